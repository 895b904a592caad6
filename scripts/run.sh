#!/usr/bin/env bash
# Builds the camera server for the simulated camera and board and runs it in the foreground.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DZV_PLATFORM=sim >/dev/null
# What running the box and the README's client session need; the test command builds the rest.
cmake --build build --target camera-server zvsim zvdiscover zvctl
mkdir -p build/run
# The boot-mode recovery images the server looks for under ./firmware/.
build/tools/zvsim/zvsim firmware build/run/firmware
cd build/run
exec ../src/app/camera-server
