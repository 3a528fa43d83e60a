#!/usr/bin/env bash
# Stream joining and segment decryption, side by side with the standard tools over the same
# 1 GiB: joining 256 segments of 4 MiB into one file versus `cat` (target: at least 0.9x its
# speed), and AES-128-CBC decryption versus `openssl enc -d -aes-128-cbc` (target: at least 0.9x
# its speed). Every result is checked byte for byte. hyperfine takes the times, runs taking turns.
# The data is made once into the cache folder (build-bench/ by default); the work happens on
# /dev/shm when it has room, so that the disk does not blur the comparison.
#   bench/streams.sh [RUNS]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MELODRIFT_BENCH_CACHE:-$root/build-bench}
build=$cache/build
runs=${1:-5}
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

echo "building the stream tools (release)..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_BENCH=ON \
  -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF >/dev/null
cmake --build "$build" --target stream_tools -j2 >/dev/null
tools=$build/bin/stream_tools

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
