#!/usr/bin/env bash
# `melodrift scan` side by side with grep -oE 'href="[^"]*"' on the same generated pages: one
# dense with links (about 60 bytes a link), one with no pattern at all and a listing (one link a
# line in running text, about 100,000 links in 50 MB), 50 MB each by default.
# Both run in the C locale, their output read through a pipe (grep skips the work when its
# output is /dev/null). Then the scan alone, in memory (bench_scan).
#   bench/scan.sh [MB]        MELODRIFT_BENCH_DIR picks the build folder (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb=${1:-50}
build=${MELODRIFT_BENCH_DIR:-build-bench}
runs=${SCAN_BENCH_RUNS:-7}

source bench/tools/release_build.sh
release_build "$build" melodrift bench_scan

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bin/bench_scan" --write-pages "$work" "$size_mb"
printf '<html></html>\n' >"$work/tiny.html"
export MELODRIFT_HOME=$work/home LC_ALL=C
base=http://bench.example/music/index.html

# Median of one farm-bench row ("A cpu s  min median max").
median() { awk -v row="$1" '$1 " " $2 == row { print $5 }' "$2"; }
rate() { awk -v mb="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.0f MB/s", mb / s; else print "-" }'; }

echo "== start-up alone: melodrift scan on a 14-byte page"
farm-bench -n "$runs" -- "$build/bin/melodrift" scan "$work/tiny.html" | tee "$work/tiny.txt"
startup=$(median "A cpu" "$work/tiny.txt")

for page in dense empty listing; do
  echo
  echo "== $page page, $size_mb MB: A = melodrift scan, B = grep"
  farm-bench -n "$runs" --timeout 600 --vs "grep -oE 'href=\"[^\"]*\"' $work/$page.html" -- \
    "$build/bin/melodrift" scan --base "$base" "$work/$page.html" | tee "$work/$page.txt"
  a_wall=$(median "A wall" "$work/$page.txt")
  a_cpu=$(median "A cpu" "$work/$page.txt")
  b_wall=$(median "B wall" "$work/$page.txt")
  b_cpu=$(median "B cpu" "$work/$page.txt")
  a_peak=$(median "A peak" "$work/$page.txt")
  scan_cpu=$(awk -v a="$a_cpu" -v s="$startup" 'BEGIN { print a - s }')
  echo "-- $page: melodrift $(rate "$size_mb" "$a_wall") wall, $(rate "$size_mb" "$a_cpu") cpu," \
    "$(rate "$size_mb" "$scan_cpu") cpu without start-up; grep $(rate "$size_mb" "$b_wall") wall," \
    "$(rate "$size_mb" "$b_cpu") cpu; melodrift's peak resident memory $a_peak MiB"
done

echo
echo "== the scan alone, in memory (16 MB pages)"
"$build/bin/bench_scan" --benchmark_min_time=1
