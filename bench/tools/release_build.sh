# Sourced by the bench scripts: release_build DIR TARGET... configures DIR once as a release
# build of the core with the benchmarks (no tests, no desktop) and builds those targets.
release_build() {
  local build=$1
  shift
  cmake -S "$(dirname "${BASH_SOURCE[0]}")/../.." -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DMELODRIFT_BENCH=ON -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=OFF \
    >/dev/null
  cmake --build "$build" --target "$@" -j "${MELODRIFT_JOBS:-2}" >/dev/null
}
