#!/usr/bin/env bash
# Installs every Debian package the build, tests and benchmarks need; idempotent.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  clang libclang-rt-14-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools
  libturbojpeg0-dev libcjson-dev libopenh264-dev
  libgtest-dev libgmock-dev libbenchmark-dev liblz4-dev
  ffmpeg
  # The aarch64 cross build: compiler, user-mode emulator, GoogleTest's sources, and the target's
  # libraries from Debian's arm64 architecture.
  g++-aarch64-linux-gnu qemu-user googletest
  libturbojpeg0-dev:arm64 libcjson-dev:arm64 libopenh264-dev:arm64
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

new_arch=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
  new_arch=1
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ "$new_arch" -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
