#!/usr/bin/env bash
# Builds the Debian package of both programs: build-deb/melodrift_<version>_amd64.deb.
# Installs what is missing first (scripts/install-deps.sh), then builds an optimised tree without
# tests and lets CPack write the package; its dependencies come from dpkg-shlibdeps.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh

export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
jobs=${MELODRIFT_JOBS:-$(nproc)}
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DMELODRIFT_TESTS=OFF -DMELODRIFT_QT=ON -DMELODRIFT_CORE=ON -DMELODRIFT_WERROR=ON >/dev/null
cmake --build build-deb -j "$jobs"
(cd build-deb && cpack -G DEB >/dev/null)
deb=$(ls build-deb/melodrift_*_amd64.deb)
echo "$root/$deb"
