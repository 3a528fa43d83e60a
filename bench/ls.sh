#!/usr/bin/env bash
# `melodrift ls` side by side with `ls -l` on the same folder of 10,000 files (target: melodrift
# at most 1.2x the time of ls -l), both writing into a pipe, then the files pane's refresh of
# that folder with its first 50 rows in memory (bench_files_pane, target under 50 ms).
# The folder is generated in a temporary MELODRIFT_HOME and removed at the end.
#   bench/ls.sh [FILES]       MELODRIFT_BENCH_DIR picks the build folder (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-10000}
build=${MELODRIFT_BENCH_DIR:-build-bench}
runs=${LS_BENCH_RUNS:-15}

source bench/tools/release_build.sh
release_build "$build" melodrift bench_files_pane

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MELODRIFT_HOME=$work/home
dir=$MELODRIFT_HOME/Documents/big
mkdir -p "$dir"
# Music, movies and other files in turn, 16 bytes each.
python3 - "$dir" "$files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
kinds = ("song-%05d.mp3", "clip-%05d.mp4", "notes-%05d.txt")
for i in range(count):
    with open(os.path.join(folder, kinds[i % 3] % i), "wb") as f:
        f.write(b"0123456789abcdef")
PY

# One line per entry, after the way back up ("../").
listed=$("$build/bin/melodrift" ls "$dir" | grep -vc '^\.\./$')
[ "$listed" -eq "$files" ] || { echo "melodrift ls listed $listed of $files files" >&2; exit 1; }

echo "== $files files: A = melodrift ls, B = ls -l"
farm-bench -n "$runs" --warmup 2 --vs "ls -l $dir" -- "$build/bin/melodrift" ls "$dir" \
  | tee "$work/ls.txt"
awk '$1 " " $2 == "A/B wall" { printf "\nmelodrift ls / ls -l (median wall): %sx (target <= 1.2)\n", $4 }' \
  "$work/ls.txt"

echo
echo "== the files pane's refresh and first 50 rows of that folder (target < 50 ms)"
MELODRIFT_BENCH_LS_DIR=$dir "$build/bin/bench_files_pane" --benchmark_min_time=0.5
