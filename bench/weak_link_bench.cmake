# Streaming over a shaped link between two network namespaces, against plain TCP on the same link.
# Needs root, ip and tc when run (it skips without them); CI only builds it.
add_executable(weak_link_bench
  ${CMAKE_CURRENT_SOURCE_DIR}/weak_link_bench.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/weak_link_client.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/weak_link_network.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/weak_link_tcp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stream_bench_process.cpp)
target_compile_definitions(weak_link_bench PRIVATE CAMERA_SERVER_PATH="$<TARGET_FILE:camera-server>")
target_link_libraries(weak_link_bench PRIVATE benchmark::benchmark Threads::Threads zv_warnings)
add_dependencies(weak_link_bench camera-server)
