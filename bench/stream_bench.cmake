# Streaming: the real camera-server with all five stream kinds at once, one TCP client each, against a
# plain gst-rtsp-server appsrc reference run by this same program in a child process.
add_executable(stream_bench
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_cpu.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_process.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_reference.cpp)
target_compile_definitions(stream_bench PRIVATE CAMERA_SERVER_PATH="$<TARGET_FILE:camera-server>")
target_link_libraries(stream_bench PRIVATE PkgConfig::GST benchmark::benchmark Threads::Threads zv_warnings)
add_dependencies(stream_bench camera-server)
