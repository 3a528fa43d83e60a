#!/usr/bin/env bash
# Zip extraction, side by side: `melodrift unzip` versus Info-ZIP's `unzip -q -o` on a 300 MB
# archive of 2000 small HTML pages and four large binary files (bench/tools/make_unzip_archive.py).
# Reports wall time of both (hyperfine), checks that both wrote the same files, and prints the
# speed ratio (target: melodrift at least 0.9x unzip's speed).
# The archive is made once into the cache folder (outside git): build-bench/ by default.
# With --blocks it also compares copy block sizes (bench/unzip_blocks.cpp) on that archive.
#   bench/unzip.sh [RUNS] [--blocks]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${MELODRIFT_BENCH_CACHE:-$root/build-bench}
build=$cache/build
runs=5
blocks=no
for arg in "$@"; do
  case $arg in
    --blocks) blocks=yes ;;
    *) runs=$arg ;;
  esac
done
work=$cache/unzip
archive=$work/site.zip
out=$work/out
mkdir -p "$work"

if [ ! -s "$archive" ]; then
  echo "making $archive (once)..." >&2
  python3 "$root/bench/tools/make_unzip_archive.py" "$archive"
fi

echo "building the command line (release)..." >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_BENCH=ON \
  -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF >/dev/null
cmake --build "$build" --target melodrift bench_unzip_blocks -j2 >/dev/null

# Each run starts from an empty folder, so both write every file anew.
melodrift_cmd="$build/bin/melodrift unzip --dir $out/melodrift $archive"
unzip_cmd="unzip -q -o $archive -d $out/unzip"
hyperfine --warmup 1 --runs "$runs" --export-json "$work/unzip.json" \
  --prepare "rm -rf $out && mkdir -p $out" \
  -n melodrift "$melodrift_cmd >/dev/null" -n unzip "$unzip_cmd"

rm -rf "$out" && mkdir -p "$out"
$melodrift_cmd >/dev/null
$unzip_cmd
diff -r "$out/melodrift/site" "$out/unzip" >/dev/null && same=yes || same=NO
rm -rf "$out"

python3 - "$work/unzip.json" "$(stat -c %s "$archive")" "$same" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
mine, theirs = results["melodrift"], results["unzip"]
mib = int(sys.argv[2]) / (1 << 20)
print()
print(f"archive: {mib:.0f} MiB; same files written: {sys.argv[3]}")
print(f"{'':10}{'wall mean (s)':>15}{'stddev':>10}{'MiB/s':>10}")
for name, r in (("melodrift", mine), ("unzip", theirs)):
    print(f"{name:10}{r['mean']:>15.3f}{r['stddev']:>10.3f}{mib / r['mean']:>10.1f}")
print(f"speed melodrift/unzip: {theirs['mean'] / mine['mean']:.2f}x (target >= 0.9)")
PY

if [ "$blocks" = yes ]; then
  # Into memory when possible, so the disk's write-back does not drown the difference.
  shm=/dev/shm
  [ -d "$shm" ] || shm=$work
  MELODRIFT_BENCH_ZIP=$archive MELODRIFT_BENCH_OUT=$shm "$build/bin/bench_unzip_blocks"
fi
