#!/usr/bin/env bash
# The players on the real desktop application, headless (no sound server: GStreamer's fallback
# sink keeps time):
#  - the music screen opened with --play on a folder of 5,000 short music files: the time from
#    the start of the process to "now playing" for the first item, beside the same start on a
#    folder of one file (target: the difference under 1 s), and the resident memory once it
#    plays, beside the one-file run (target: less than 50 MB more);
#  - a 720p H.264 movie: the time from the start to "now playing" and to the end of a 3-s movie
#    played out (--quit-when-done), and from the movie given to the player to its first frame
#    shown (the players' log line; target under 0.5 s).
#   bench/players.sh [BUILD_DIR]   (default build-qt, configured with -DMELODRIFT_QT=ON)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-qt}
cmake --build "$build" -j2 --target melodrift-desktop >/dev/null
app=$build/bin/melodrift-desktop

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1
export QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu

one=$work/one/Documents/Music
many=$work/many/Documents/Music
mkdir -p "$one" "$many" "$work/movie/Documents"
ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=440:duration=2 "$one/0000.wav"
for i in $(seq -w 0 4999); do cp "$one/0000.wav" "$many/$i.wav"; done
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -shortest "$work/movie/Documents/movie.mp4"

# Runs the application with --play on $2 in the home $1 until "now playing" (and, with a third
# argument, until it quits by itself); prints seconds to "now playing" and the RSS then in MB.
python3 - "$app" "$work" <<'PY'
import os, subprocess, sys, time
app, work = sys.argv[1:]
first_frame = None

def run(home, path, wait_end=False):
    env = dict(os.environ, MELODRIFT_HOME=home)
    start = time.monotonic()
    proc = subprocess.Popen([app, "--debug-log", "--quit-when-done", "--play", path], env=env,
                            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    playing = rss = None
    global first_frame
    for line in proc.stderr:
        if line.startswith("first frame") and first_frame is None:
            first_frame = int(line.split()[2]) / 1000
        if line.startswith("now playing") and playing is None:
            playing = time.monotonic() - start
            time.sleep(0.5)
            with open(f"/proc/{proc.pid}/status") as status:
                for field in status:
                    if field.startswith("VmRSS:"):
                        rss = int(field.split()[1]) / 1024
            if not wait_end:
                proc.terminate()
                break
    proc.wait(timeout=120)
    return playing, rss, time.monotonic() - start

for name, home in (("1 file", "one"), ("5,000 files", "many")):
    times, memories = [], []
    for _ in range(3):
        playing, rss, _ = run(f"{work}/{home}", f"{work}/{home}/Documents/Music/0000.wav")
        times.append(playing)
        memories.append(rss)
    print(f"music, {name}: now playing after {min(times):.2f} s (best of 3), RSS {min(memories):.0f} MB")
first_frame = None
playing, rss, total = run(f"{work}/movie", f"{work}/movie/Documents/movie.mp4", wait_end=True)
print(f"movie 720p: now playing after {playing:.2f} s, played out and quit after {total:.2f} s, RSS {rss:.0f} MB")
print(f"movie 720p: first frame {first_frame:.3f} s after the movie was given to the player (target <= 0.5 s)"
      if first_frame is not None else "movie 720p: no first frame reported")
PY
