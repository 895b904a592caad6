# Third-party libraries, all from Debian packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(ZV_GSTREAMER)
  pkg_check_modules(GST REQUIRED IMPORTED_TARGET
    gstreamer-1.0 gstreamer-base-1.0 gstreamer-app-1.0 gstreamer-rtp-1.0
    gstreamer-rtsp-1.0 gstreamer-rtsp-server-1.0 gstreamer-sdp-1.0)
endif()
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
if(ZV_SDK_IMPL STREQUAL "sim")
  # The simulated camera's H.264 stream.
  pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)
endif()
if(ZV_BUILD_TESTS)
  include(cmake/GoogleTestTarget.cmake)
  include(GoogleTest)
endif()
if(ZV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  pkg_check_modules(LZ4 IMPORTED_TARGET liblz4)
endif()
