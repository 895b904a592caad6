# Streaming: the real camera-server against a plain gst-rtsp-server appsrc reference doing the same
# work, run by this same program in a child process; all five at once, no client and each kind alone,
# round after round, the two servers' windows of each kind back to back.
add_executable(stream_bench
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_cpu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_reference.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_rle.cpp)
target_compile_definitions(stream_bench PRIVATE CAMERA_SERVER_PATH="$<TARGET_FILE:camera-server>")
target_link_libraries(stream_bench PRIVATE zv_codec PkgConfig::GST benchmark::benchmark Threads::Threads zv_warnings)
add_dependencies(stream_bench camera-server)
