#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   0. the sources as clang-format writes them
#   1. core, command line, tests and benchmarks with AddressSanitizer + UndefinedBehaviorSanitizer
#   2. the Qt desktop app and its headless tests (no sanitizers: Chromium brings its own allocator)
#   3. the libFuzzer targets, each run for a fixed time
# Warnings are errors throughout.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

jobs=${MELODRIFT_JOBS:-$(nproc)}
# Reuse the compiler cache across clones of the project.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

step "format check"
# Every tracked source as clang-format writes it, so a diff shows only what changed.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror

step "sanitizer build"
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMELODRIFT_SANITIZE=ON -DMELODRIFT_WERROR=ON -DMELODRIFT_QT=OFF -DMELODRIFT_BENCH=ON >/dev/null
cmake --build build-test -j "$jobs"

step "core tests"
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 600

if [ -f shell/qt/CMakeLists.txt ]; then
  step "desktop build"
  cmake -S . -B build-qt -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMELODRIFT_QT=ON -DMELODRIFT_CORE=OFF -DMELODRIFT_WERROR=ON >/dev/null
  cmake --build build-qt -j "$jobs"
  step "desktop tests"
  QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 \
    QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu \
    ctest --test-dir build-qt --output-on-failure --timeout 600
fi

if compgen -G "tests/fuzz/fuzz_*.cpp" >/dev/null; then
  step "fuzz build"
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMELODRIFT_FUZZ=ON -DMELODRIFT_TESTS=OFF -DMELODRIFT_CORE=OFF -DMELODRIFT_QT=OFF \
    -DMELODRIFT_WERROR=ON >/dev/null
  cmake --build build-fuzz -j "$jobs"
  for src in tests/fuzz/fuzz_*.cpp; do
    name=$(basename "$src" .cpp)
    # The page scanner gets longer: it is the widest surface of outside input.
    seconds=20
    [ "$name" = fuzz_scan ] && seconds=30
    step "$name for ${seconds}s"
    corpus=build-fuzz/corpus/$name
    mkdir -p "$corpus"
    seeds=()
    [ -d "tests/fuzz/corpus/$name" ] && seeds=("tests/fuzz/corpus/$name")
    "build-fuzz/bin/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 "$corpus" "${seeds[@]}" 2>&1 | tail -n 3
  done
fi

step "all tests passed"
