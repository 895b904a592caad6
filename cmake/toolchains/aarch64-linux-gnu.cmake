# Cross build for 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu).
# The target's libraries come from Debian's arm64 architecture (multiarch, /usr/lib/aarch64-linux-gnu),
# the C library from the cross sysroot. Test programs run under qemu-aarch64 with that sysroot.
# With ZV_AARCH64_TARGET_ROOT (a directory holding Debian arm64 packages unpacked with dpkg-deb -x,
# see scripts/aarch64-box.sh) the target's libraries come from that root instead, GStreamer among
# them; without it the build is the GStreamer-free one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(ZV_AARCH64_SYSROOT /usr/aarch64-linux-gnu CACHE PATH "The cross compiler's sysroot (C library, loader)")
set(ZV_AARCH64_TARGET_ROOT "" CACHE PATH "Unpacked Debian arm64 packages to build against (empty: the arm64 multiarch libraries)")
# try_compile projects read this file again; they need the same root to link the same way.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZV_AARCH64_SYSROOT ZV_AARCH64_TARGET_ROOT)
set(zv_target_libs "")
if(ZV_AARCH64_TARGET_ROOT)
  set(zv_target_libs ${ZV_AARCH64_TARGET_ROOT}/usr/lib/aarch64-linux-gnu ${ZV_AARCH64_TARGET_ROOT}/lib/aarch64-linux-gnu)
endif()

# Without binfmt the host cannot start an aarch64 program, so CTest and test discovery run each
# one through qemu, which finds the loader in the sysroot. The C and C++ runtime must come from the
# same place as the loader: the loader's default directories would reach the arm64 multiarch copy
# of libc first (another build of it), and a loader and libc from different builds hang in
# pthread_create. So the sysroot's lib directory goes first; the multiarch directories still
# supply the other libraries.
find_program(ZV_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The target root's libraries follow the sysroot's.
set(zv_library_path ${ZV_AARCH64_SYSROOT}/lib ${zv_target_libs})
list(JOIN zv_library_path ":" zv_library_path)
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZV_QEMU_AARCH64} -L ${ZV_AARCH64_SYSROOT} -E LD_LIBRARY_PATH=${zv_library_path})

# Programs are the host's; headers and libraries the sysroot's or the arm64 multiarch ones.
set(CMAKE_FIND_ROOT_PATH ${ZV_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config answers for the target: only the arm64 .pc files.
set(ENV{PKG_CONFIG_PATH} "")
if(ZV_AARCH64_TARGET_ROOT)
  # The root's .pc files name /usr paths; the sysroot setting puts the root in front of them.
  set(ENV{PKG_CONFIG_LIBDIR}
      ${ZV_AARCH64_TARGET_ROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${ZV_AARCH64_TARGET_ROOT}/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${ZV_AARCH64_TARGET_ROOT})
  # The linker resolves the libraries' own dependencies (libunwind, libdw, liborc, ...) there.
  foreach(dir IN LISTS zv_target_libs)
    string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
    string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${dir}")
  endforeach()
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
endif()
