# Frame codec throughput: RLE encode/decode, grey JPEG and LZ4 against memcpy of the same IR frame.
add_executable(codec_bench ${CMAKE_CURRENT_SOURCE_DIR}/codec_bench.cpp)
target_link_libraries(codec_bench PRIVATE zv_codec zv_sdk benchmark::benchmark zv_warnings)
if(TARGET PkgConfig::LZ4)
  target_link_libraries(codec_bench PRIVATE PkgConfig::LZ4)
  target_compile_definitions(codec_bench PRIVATE ZV_HAVE_LZ4=1)
endif()
