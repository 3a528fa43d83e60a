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

site=$work/site
mkdir -p "$site" "$work/home/config"
titles=("Evening Concert Recordings" "Field Sounds & Birdsong" "Lecture Series: Acoustics"
        "Morning Radio Archive" "Live Session Videos")
for i in 1 2 3 4 5; do
  cat >"$site/page$i.html" <<PAGE
<!doctype html><html><head><meta charset="utf-8"><title>${titles[i-1]//&/&amp;}</title>
<style>body{font-family:sans-serif;margin:2em;color:#222}a{display:block;margin:.4em 0}</style>
</head><body><h1>${titles[i-1]//&/&amp;}</h1><p>Three recordings of this week:</p>
<a href="media/opening-theme-$i.mp3">Opening theme (MP3)</a>
<a href="media/full-set-$i.mp4">Full set (video)</a>
<a href="media/interview-$i.m4a">Interview (AAC)</a>
</body></html>
PAGE
done

# A plain file server on a port the system picks; it says the port on its first line.
python3 - "$site" >"$work/port" 2>/dev/null <<'PY' &
import functools, http.server, socketserver, sys
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
with socketserver.TCPServer(("127.0.0.1", 0), handler) as server:
    print(server.server_address[1], flush=True)
    server.serve_forever()
PY
server_pid=$!
for _ in $(seq 50); do [[ -s $work/port ]] && break; sleep 0.1; done
port=$(head -n1 "$work/port")
base=http://127.0.0.1:$port

# The tabs a previous run left open.
python3 - "$work/home/config/settings.json" "$base" <<'PY'
import json, sys
path, base = sys.argv[1], sys.argv[2]
settings = {"tab order": ["1", "2", "3", "4", "5"]}
for i in range(1, 6):
    settings[f"saved url {i}"] = f"{base}/page{i}.html"
    settings[f"saved referer {i}"] = f"{base}/page{i}.html"
json.dump(settings, open(path, "w"), indent=2)
PY

MELODRIFT_HOME=$work/home QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
  QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
  "$build/bin/melodrift-desktop" --screenshot "$root/docs/screenshot.png" "$base/page1.html" \
  2> >(grep -v propagateSizeHints >&2)
echo "wrote docs/screenshot.png"
