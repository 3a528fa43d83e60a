#!/usr/bin/env bash
# Installs what is missing, builds the command line and converts videos to music files.
# With no arguments it converts a sample video generated on the spot (a 440 Hz tone under a
# test picture); otherwise it converts the files named.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF >/dev/null
cmake --build build -j "$(nproc)" --target melodrift

files=()
for f in "$@"; do files+=("$(realpath "$f")"); done
if ((${#files[@]} == 0)); then
  sample_dir=$root/build/sample
  rm -rf "$sample_dir"
  mkdir -p "$sample_dir"
  sample=$sample_dir/sample.mp4
  ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=640x360:rate=25:duration=10 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 \
    -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$sample"
  echo "sample video: $sample"
  files=("$sample")
fi

exec build/bin/melodrift convert "${files[@]}"
