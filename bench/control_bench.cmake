# Control-channel round trips on loopback, idle against all five streams playing, on the real camera-server.
add_executable(control_bench
  ${CMAKE_CURRENT_SOURCE_DIR}/control_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_process.cpp)
target_compile_definitions(control_bench PRIVATE CAMERA_SERVER_PATH="$<TARGET_FILE:camera-server>")
target_link_libraries(control_bench PRIVATE zv_control_client PkgConfig::GST benchmark::benchmark Threads::Threads
  zv_warnings)
add_dependencies(control_bench camera-server)
