#!/usr/bin/env bash
# Writes docs/screenshot.png: the desktop window with five tabs restored from a previous run,
# each on a small page served from 127.0.0.1 with three media links, drawn without a display.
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
