#!/usr/bin/env bash
# Cross-builds the libraries that do not need GStreamer (codec, parsers, records, board
# peripherals and board I/O) for aarch64 with their unit tests, and runs the tests under
# qemu-aarch64. One build type, no sanitizers: this checks the Arm code paths (NEON among them).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build-aarch64}
cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
  -DZV_PLATFORM=sim -DZV_GSTREAMER=OFF -DZV_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && ctest --output-on-failure --timeout 300 -L unit)
