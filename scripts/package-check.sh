#!/usr/bin/env bash
# The package on a brand-new machine: a new Debian 12 root (debootstrap), `apt install` of the
# package built by scripts/package.sh, then a sample video converted by the installed
# `melodrift convert` and `melodrift-desktop --help`. Run as root from the project root:
#   bash scripts/package-check.sh [PACKAGE.deb]
# Takes a few minutes; the root is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "${1:-$(ls build-deb/melodrift_*_amd64.deb | tail -n 1)}")
R=$(mktemp -d /tmp/melodrift-package-root.XXXXXX)
LOG=${TMPDIR:-/tmp}/package-check.log

command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap >/dev/null
MIRROR=$(grep -h -m1 -oE '^URIs: *[^ ]+' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1 | awk '{print $2}')
[ -n "$MIRROR" ] || MIRROR=$(grep -h -m1 -E '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}')
cleanup() {
  for m in dev/pts dev proc sys; do umount -l "$R/$m" 2>/dev/null || true; done
  if grep -q " $R/" /proc/mounts; then echo "mounts remain under $R: not removed"; else rm -rf "$R"; fi
}
trap cleanup EXIT

echo "new Debian 12 root in $R (log: $LOG)"
debootstrap --variant=minbase bookworm "$R" "$MIRROR" >"$LOG" 2>&1
mount -t proc proc "$R/proc"; mount --rbind /sys "$R/sys"; mount --rbind /dev "$R/dev"
cp /etc/resolv.conf "$R/etc/resolv.conf"
cp "$deb" "$R/tmp/"
# The sample is made here: the new root has no ffmpeg program, and must not get one before the
# package is checked, or its libraries would hide a dependency the package forgot.
ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 \
  -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 \
  -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "$R/tmp/sample.mp4"

chroot "$R" /bin/bash -euo pipefail -c '
  export DEBIAN_FRONTEND=noninteractive HOME=/root
  apt-get update -qq
  apt-get install -y -qq /tmp/'"$(basename "$deb")"' >/dev/null
  dpkg -s melodrift | grep -E "^(Version|Depends):"
  mkdir -p /tmp/home && export MELODRIFT_HOME=/tmp/home
  cp /tmp/sample.mp4 /tmp/home/
  cd /tmp/home && melodrift convert sample.mp4
  test -s /tmp/home/sample.aif
  melodrift-desktop --help | head -n 3
  ls /usr/share/icons/hicolor/48x48/apps/melodrift.png /usr/share/applications/melodrift.desktop
' 2>&1 | tee -a "$LOG"
echo "package check passed: $(basename "$deb")"
