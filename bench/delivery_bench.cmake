# Frame delivery of the stream sources: user-space copies and CPU per frame, blocks against the
# copy into a fresh 16 MiB buffer per delivery.
add_executable(delivery_bench ${CMAKE_CURRENT_SOURCE_DIR}/delivery_bench.cpp)
target_link_libraries(delivery_bench PRIVATE zv_rtsp zv_encoding zv_sdk benchmark::benchmark zv_warnings)
