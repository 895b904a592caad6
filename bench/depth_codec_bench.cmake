# Lossless depth coding on realistic frames, against RVL, zlib and LZ4 of the same frames.
find_package(ZLIB)
find_package(PNG)
if(ZLIB_FOUND AND PNG_FOUND)
  add_executable(depth_codec_bench ${CMAKE_CURRENT_SOURCE_DIR}/depth_codec_bench.cpp
    ${PROJECT_SOURCE_DIR}/tests/encoding/RealisticDepth.cpp)
  target_include_directories(depth_codec_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/encoding
    ${PROJECT_SOURCE_DIR}/platform/zv-sdk/src)
  target_link_libraries(depth_codec_bench PRIVATE zv_codec zv_sdk benchmark::benchmark ZLIB::ZLIB PNG::PNG
    zv_warnings)
  target_compile_definitions(depth_codec_bench PRIVATE ZV_HAVE_PNG=1)
  if(TARGET PkgConfig::LZ4)
    target_link_libraries(depth_codec_bench PRIVATE PkgConfig::LZ4)
    target_compile_definitions(depth_codec_bench PRIVATE ZV_HAVE_LZ4=1)
  endif()
endif()
