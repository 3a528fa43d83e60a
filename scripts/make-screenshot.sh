#!/usr/bin/env bash
# Writes docs/screenshot.png: the desktop window with five tabs restored from a previous run,
# each on a small page served from 127.0.0.1 with three media links, drawn without a display;
# and docs/files.png: the files pane on a documents folder of a few generated files.
#   scripts/make-screenshot.sh [BUILD_DIR]   (default build-qt, configured with -DMELODRIFT_QT=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-qt}
cmake --build "$build" -j2 --target melodrift-desktop >/dev/null

work=$(mktemp -d)
server_pid=
cleanup() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/tools/desktop_site.sh"

MELODRIFT_HOME=$work/home QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
  "$build/bin/melodrift-desktop" --screenshot "$root/docs/screenshot.png" "$base/page1.html" \
  2>/dev/null
echo "wrote docs/screenshot.png"

docs=$work/files/Documents
mkdir -p "$docs/Music/Live"
ffmpeg -loglevel error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
  -t 3 -c:v mpeg4 -c:a aac -shortest "$docs/Evening concert.mp4"
ffmpeg -loglevel error -f lavfi -i sine=frequency=330 -t 2 "$docs/Music/Opening theme.mp3"
cp "$docs/Music/Opening theme.mp3" "$docs/Field sounds.mp3"
(cd "$docs" && python3 -c 'import zipfile; z = zipfile.ZipFile("Lecture notes.zip", "w"); z.writestr("notes.txt", "notes"); z.close()')
# Older files are not drawn as new.
touch -d '2 hours ago' "$docs/Field sounds.mp3" "$docs/Music"
MELODRIFT_HOME=$work/files QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
  "$build/bin/melodrift-desktop" --files --screenshot "$root/docs/files.png" 2>/dev/null
echo "wrote docs/files.png"
