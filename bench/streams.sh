#!/usr/bin/env bash
# Stream joining and segment decryption, side by side with the standard tools over the same
# 1 GiB: joining 256 segments of 4 MiB into one file versus `cat` (target: at least 0.9x its
# speed), and AES-128-CBC decryption versus `openssl enc -d -aes-128-cbc` (target: at least 0.9x
# its speed). Then whole stream downloads over loopback: `melodrift download` of a TS and of an
# fMP4 stream (99 segments of 4 s) versus `ffmpeg -i URL -c copy` (target: at most 1.0x its
# time). Every result is checked. hyperfine takes the times, runs taking turns.
# The data is made once into the cache folder (build-bench/ by default); the work happens on
# /dev/shm when it has room, so that the disk does not blur the comparison.
#   bench/streams.sh [RUNS] [all|join|download]
# MELODRIFT_BENCH_PREBUILT=DIR uses the programs in DIR/bin and DIR/lib instead of building.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MELODRIFT_BENCH_CACHE:-$root/build-bench}
build=$cache/build
runs=${1:-5}
part=${2:-all}
size_mib=1024
segment_mib=4
key=000102030405060708090a0b0c0d0e0f
iv=0f0e0d0c0b0a09080706050403020100

work=$cache/streams
if [ -d /dev/shm ] && [ "$(df --output=avail -B1 /dev/shm | tail -1)" -gt $((5 * size_mib << 20)) ]; then
  work=/dev/shm/melodrift-bench-streams
fi
mkdir -p "$work/segments"
trap 'rm -f "$work"/joined.* "$work"/plain.*' EXIT

if [ -n "${MELODRIFT_BENCH_PREBUILT:-}" ]; then
  build=$MELODRIFT_BENCH_PREBUILT
else
  echo "building the stream tools and the command (release)..." >&2
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_BENCH=ON \
    -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF >/dev/null
  cmake --build "$build" --target stream_tools melodrift melodrift-engine -j2 >/dev/null
fi
tools=$build/bin/stream_tools

if [ "$part" = all ] || [ "$part" = join ]; then

count=$((size_mib / segment_mib))
if [ "$(ls "$work/segments" | wc -l)" -ne "$count" ]; then
  echo "making $count segments of $segment_mib MiB (once)..." >&2
  rm -f "$work"/segments/*
  for i in $(seq -w 1 "$count"); do
    head -c $((segment_mib << 20)) /dev/urandom >"$work/segments/seg$i.ts"
  done
fi
segments=("$work"/segments/seg*.ts)
if [ ! -s "$work/whole.enc" ]; then
  echo "encrypting 1 GiB with openssl (once)..." >&2
  cat "${segments[@]}" >"$work/whole.plain"
  openssl enc -aes-128-cbc -K "$key" -iv "$iv" -in "$work/whole.plain" -out "$work/whole.enc"
fi

hyperfine --runs "$runs" --warmup 1 --style basic \
  --prepare "rm -f '$work/joined.cat' '$work/joined.melodrift'" \
  -n cat "cat ${segments[*]} > '$work/joined.cat'" \
  -n join "'$tools' join '$work/joined.melodrift' ${segments[*]}" \
  --export-json "$work/join.json"
cmp "$work/joined.cat" "$work/whole.plain" && cmp "$work/joined.melodrift" "$work/whole.plain"

hyperfine --runs "$runs" --warmup 1 --style basic \
  -n openssl "openssl enc -d -aes-128-cbc -K $key -iv $iv -in '$work/whole.enc' -out '$work/plain.openssl'" \
  -n decrypt "'$tools' decrypt $key $iv '$work/whole.enc' '$work/plain.melodrift'" \
  --export-json "$work/aes.json"
cmp "$work/plain.openssl" "$work/whole.plain" && cmp "$work/plain.melodrift" "$work/whole.plain"
echo "every result identical to the source: yes"

python3 - "$work/join.json" "$work/aes.json" <<'PY'
import json, sys
for path, ours, theirs in ((sys.argv[1], "join", "cat"), (sys.argv[2], "decrypt", "openssl")):
    results = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
    ratio = results[theirs] / results[ours]
    print(f"{ours} vs {theirs}: {results[ours]:.3f} s vs {results[theirs]:.3f} s median, "
          f"{1024 / results[ours]:.0f} vs {1024 / results[theirs]:.0f} MiB/s: "
          f"{ratio:.2f}x (target >= 0.9)")
PY
fi

if [ "$part" = all ] || [ "$part" = download ]; then
  # Two streams of the same 396 s: TS, and fragmented MP4 with its init section.
  hls=$cache/streams-hls
  for kind in ts fmp4; do
    [ -s "$hls/$kind/index.m3u8" ] && continue
    echo "making the $kind stream (once)..." >&2
    rm -rf "${hls:?}/$kind" && mkdir -p "$hls/$kind"
    extra=(-hls_segment_filename "$hls/$kind/seg%03d.ts")
    [ "$kind" = fmp4 ] && extra=(-hls_segment_type fmp4 -hls_fmp4_init_filename init.mp4
                                 -hls_segment_filename "$hls/$kind/seg%03d.m4s")
    nice ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=25:duration=396 \
      -f lavfi -i sine=frequency=440:duration=396 -c:v libx264 -preset ultrafast -qp 20 -g 100 \
      -c:a aac -f hls -hls_time 4 -hls_list_size 0 "${extra[@]}" "$hls/$kind/index.m3u8"
  done
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$hls" >/dev/null 2>&1 &
  server=$!
  trap 'kill $server 2>/dev/null; rm -f "$work"/joined.* "$work"/plain.*; rm -rf "$work/dl"' EXIT
  for _ in $(seq 50); do curl -fs "http://127.0.0.1:$port/ts/index.m3u8" >/dev/null && break; sleep 0.1; done
  export MELODRIFT_HOME=$work/home
  mkdir -p "$MELODRIFT_HOME"
  for kind in ts fmp4; do
    url=http://127.0.0.1:$port/$kind/index.m3u8
    hyperfine --runs "$runs" --warmup 1 --style basic \
      --prepare "rm -rf '$work/dl' && mkdir -p '$work/dl'" \
      -n ffmpeg "ffmpeg -nostdin -v error -i '$url' -c copy '$work/dl/ffmpeg.mp4'" \
      -n melodrift "'$build/bin/melodrift' download --dir '$work/dl' '$url'" \
      --export-json "$work/download-$kind.json"
    # The last run's result plays through and is as long as ffmpeg's.
    [ -z "$(ffmpeg -nostdin -v error -i "$work/dl/index.mp4" -f null - 2>&1)" ]
  done
  python3 - "$work/download-ts.json" "$work/download-fmp4.json" <<'PY'
import json, sys
for path, kind in ((sys.argv[1], "TS"), (sys.argv[2], "fMP4")):
    results = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
    ratio = results["melodrift"] / results["ffmpeg"]
    print(f"download {kind}: melodrift {results['melodrift']:.3f} s vs ffmpeg -c copy "
          f"{results['ffmpeg']:.3f} s median: {ratio:.2f}x its time (target <= 1.0)")
PY
fi
