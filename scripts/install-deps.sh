#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: apt-get runs only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache git
  clang clang-format libclang-rt-14-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libminizip-dev zlib1g-dev libbz2-dev liblzma-dev zip unzip python3
  libcurl4-openssl-dev curl libssl-dev openssl libpsl-dev libidn2-dev publicsuffix
  # The passcode record goes to the desktop keyring; its tests run a real one on a private bus.
  libsecret-1-dev gnome-keyring libsecret-tools dbus
  # Only recommended by libcurl, so left out by --no-install-recommends: without it no HTTPS
  # server can be checked.
  ca-certificates
  nlohmann-json3-dev libcairo2-dev libjpeg62-turbo-dev libwebp-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  # The FTP server of the download tests, for the system Python (/usr/bin/python3).
  python3-pyftpdlib
  qt6-base-dev qt6-webengine-dev qt6-multimedia-dev qt6-svg-dev libgl-dev
  # The players: Qt Multimedia 6.4 decodes through GStreamer (AIFF, the converter's output, is
  # in "bad"; AAC, H.264 and MPEG-4 in libav).
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  # The desktop tests: a private session bus for the fake desktop services, and the check of
  # the installed desktop entry.
  dbus-daemon desktop-file-utils
  hyperfine time
  # The package (scripts/package.sh): dependencies computed from the programs, icons drawn from
  # the SVG.
  dpkg-dev librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
