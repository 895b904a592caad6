#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build directory and runs each for
# FUZZ_SECONDS seconds (default 30). A crash or leak fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-30}
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: fuzz targets skipped"
  exit 0
fi

dir=build-fuzz
targets=(rle_decompress_fuzz depth_decode_fuzz h264_parser_fuzz control_dispatcher_fuzz)
cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZV_BUILD_FUZZ=ON -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --target "${targets[@]}" -j "$(nproc)"

# Small seeds so the fuzzer starts from well-formed inputs.
seed() {
  local corpus=$1 name=$2 bytes=$3
  mkdir -p "$corpus"
  printf '%b' "$bytes" >"$corpus/$name"
}
seed "$dir/corpus/rle_decompress_fuzz" run '\x17\x00\x00\x08\x0c\x00\x0a\x0a\x0a\x0b\x0b\x0b\x0c\x0c\x00\x50\x90\x50\x90\x50\x90\x50\x90'
seed "$dir/corpus/rle_decompress_fuzz" long '\x0f\x02\x00\xff\xff\x02\x32\x00\x32\x32\x32\x32\x32\x32\x32\x32\x00\x00\xff\x00\xff\x00\xff\x00\xff'
# 3 x 2 depth frame 0 1000 1001 / 0 0 1002, coded (the README's example); a raw-stored 1 x 1 frame.
seed "$dir/corpus/depth_decode_fuzz" coded '\x02\x00\x01LDC\x02\x42\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40\x48\xa1\x0f\x38\x01'
seed "$dir/corpus/depth_decode_fuzz" raw '\x00\x00\x00LDC\x00\xe8\x03'
seed "$dir/corpus/control_dispatcher_fuzz" get '\x00\x01\x14\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x52\x42\x02\x00\x01\x00\x07\x00\xd4\x07\x00\x00'
seed "$dir/corpus/control_dispatcher_fuzz" slice '\x00\x01\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x14\x00\x00\x00\x00\x00\x00\x00\x52\x42\x06\x00\x12\x00\x01\x00\xc1\x0f\x00\x00\x10\x00\x00\x00\x00\x02\x00\x00'
seed "$dir/corpus/h264_parser_fuzz" key '\x16\x00\x00\x00\x01\x67\x0a\x0b\x0c\x00\x00\x00\x01\x68\x0d\x0e\x0f\x00\x00\x00\x01\x65\x88\x00\x00\x00\x00\x00'

for t in "${targets[@]}"; do
  echo "fuzzing $t for ${seconds}s"
  "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$dir/corpus/$t"
done
