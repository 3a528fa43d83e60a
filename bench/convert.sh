#!/usr/bin/env bash
# Music conversion, side by side: the engine versus the ffmpeg command, on a 10-minute
# 1280x720 H.264 + AAC 44100 Hz stereo MP4 turned into 16-bit 22050 Hz stereo AIFF.
# Reports wall time (hyperfine) and peak resident memory (/usr/bin/time) of both, and the ratios.
# The input is made once into the cache folder (outside git): build-bench/ by default.
#   bench/convert.sh [RUNS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MELODRIFT_BENCH_CACHE:-$root/build-bench}
build=$cache/build
runs=${1:-5}
input=$cache/movie-10min-720p.mp4
mkdir -p "$cache"

if [ ! -s "$input" ]; then
  echo "making $input (once)..." >&2
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i testsrc2=size=1280x720:rate=25:duration=600 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=600 \
    -c:v libx264 -preset ultrafast -b:v 2500k -pix_fmt yuv420p \
    -c:a aac -b:a 128k -ac 2 -ar 44100 -shortest "$input.part.mp4"
  mv "$input.part.mp4" "$input"
fi

echo "building the engine driver (release)..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_BENCH=ON \
  -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF >/dev/null
cmake --build "$build" --target engine_convert -j2 >/dev/null

engine_out=$cache/engine.aif
ffmpeg_out=$cache/ffmpeg.aif
engine_cmd="$build/bin/engine_convert $input $engine_out aif"
ffmpeg_cmd="ffmpeg -nostdin -y -i $input -vn -ac 2 -ar 22050 -c:a pcm_s16be $ffmpeg_out"

hyperfine --warmup 1 --runs "$runs" --export-json "$cache/convert.json" \
  --prepare "rm -f $engine_out $ffmpeg_out" \
  -n engine "$engine_cmd 2>/dev/null" -n ffmpeg "$ffmpeg_cmd 2>/dev/null"

# Peak memory: the largest of three runs each.
peak() {
  local max=0 kb
  for _ in 1 2 3; do
    rm -f "$engine_out" "$ffmpeg_out"
    kb=$( { /usr/bin/time -f '%M' sh -c "$1 2>/dev/null" ; } 2>&1 | tail -1)
    [ "$kb" -gt "$max" ] && max=$kb
  done
  echo "$max"
}
engine_kb=$(peak "$engine_cmd")
ffmpeg_kb=$(peak "$ffmpeg_cmd")

python3 - "$cache/convert.json" "$engine_kb" "$ffmpeg_kb" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
engine, ffmpeg = results["engine"], results["ffmpeg"]
ekb, fkb = int(sys.argv[2]), int(sys.argv[3])
print()
print(f"{'':8}{'wall mean (s)':>15}{'stddev':>10}{'peak RSS (MiB)':>16}")
for name, r, kb in (("engine", engine, ekb), ("ffmpeg", ffmpeg, fkb)):
    print(f"{name:8}{r['mean']:>15.3f}{r['stddev']:>10.3f}{kb / 1024:>16.1f}")
print(f"ratio engine/ffmpeg: wall {engine['mean'] / ffmpeg['mean']:.2f}x (target <= 1.0), "
      f"peak memory {ekb / fkb:.2f}x (target <= 1.2)")
PY
ls -l "$engine_out" "$ffmpeg_out" 2>/dev/null || true
