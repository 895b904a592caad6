# Firmware upload throughput of the real camera-server against a plain TCP exchange of the same packets.
add_executable(upload_bench
  ${CMAKE_CURRENT_SOURCE_DIR}/upload_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_process.cpp)
target_compile_definitions(upload_bench PRIVATE CAMERA_SERVER_PATH="$<TARGET_FILE:camera-server>")
target_link_libraries(upload_bench PRIVATE zv_control_client zv_board_io benchmark::benchmark Threads::Threads zv_warnings)
add_dependencies(upload_bench camera-server)
