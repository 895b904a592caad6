#!/usr/bin/env bash
# Checks the library layout, then builds and runs every test: a plain build, an
# AddressSanitizer+UndefinedBehaviorSanitizer build, a ThreadSanitizer build of the threaded unit tests, the board flavour, the aarch64
# cross build under qemu, the whole server on aarch64 under qemu, the OpenWrt package checks, and
# the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The library layout first: it needs only a configure and fails in a second.
python3 scripts/check-layout.py build-layout

jobs=$(nproc)
# Line tables are enough for sanitizer reports and failing tests' stacks, and full debug
# information makes every build here about a fifth slower.
opt="-O2 -g1 -DNDEBUG"
common=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$opt"
        "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$opt")
# BUILD_TARGET narrows a build to what its tests need.
build_and_test() {
  local dir=$1; shift
  local ctest_args=$1; shift
  cmake -S . -B "$dir" -G Ninja "${common[@]}" "$@" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" ${BUILD_TARGET:+--target $BUILD_TARGET}
  # shellcheck disable=SC2086
  (cd "$dir" && ctest --output-on-failure --timeout 300 $ctest_args)
}

# The whole-process tests run once, in the sanitized build, which also checks the server and the
# clients for memory errors; the plain build runs the unit tests and builds the benchmarks.
build_and_test build "-L unit" -DZV_PLATFORM=sim
# The client library installed on its own and an app outside the build linked against it.
bash scripts/client-example.sh build
build_and_test build-asan "" -DZV_PLATFORM=sim -DZV_SANITIZE=address,undefined -DZV_BUILD_BENCH=OFF
BUILD_TARGET=unit_tests build_and_test build-tsan "-L unit" -DZV_PLATFORM=sim -DZV_SANITIZE=thread -DZV_BUILD_BENCH=OFF
# The board flavour: the server against the vendor libraries' headers (the simulation's
# implementations linked in their place) and the board's own I/O paths.
build_and_test build-board "" -DZV_PLATFORM=board -DZV_BUILD_BENCH=OFF
# aarch64: the libraries without GStreamer and their unit tests under qemu.
bash scripts/cross-test.sh build-aarch64
# aarch64: the whole server against Debian's arm64 GStreamer under qemu, driven by the host's
# clients from the plain build, its frames compared with the host server's.
bash scripts/aarch64-box.sh build-aarch64-box
bash scripts/check-openwrt.sh

if [ -x scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
echo "all tests passed"
