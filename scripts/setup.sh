#!/usr/bin/env bash
# Installs every Debian package the build, tests and benchmarks need; idempotent.
set -euo pipefail

# Every list under scripts/packages/: one or more names a line, '#' starts a comment.
PACKAGES=()
for list in "$(dirname "$0")"/packages/*.list; do
  while read -r line; do
    line=${line%%#*}
    for p in $line; do PACKAGES+=("$p"); done
  done <"$list"
done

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
