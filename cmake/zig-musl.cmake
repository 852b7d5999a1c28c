# Builds against musl, the device's C library, with zig 0.11.0's clang, musl
# and libc++ (made once by scripts/musl-toolchain into ORN_MUSL_CACHE,
# /var/cache/orn/musl), and libcrypto and GoogleTest built with it.
# Included by <arch>-linux-musl.cmake, which sets ORN_MUSL_ARCH first.
#
# x86_64: the programs link dynamically against Debian's musl runtime
# (/lib/ld-musl-x86_64.so.1, package musl), so that the platform simulator
# can be preloaded into them as into the glibc builds; libc++ is linked in.
# aarch64: everything is static, as a device without a shared C++ library
# runs it; the unit tests run under qemu-aarch64-static.
if(DEFINED ENV{ORN_MUSL_CACHE})
  set(ORN_MUSL_CACHE $ENV{ORN_MUSL_CACHE})
else()
  set(ORN_MUSL_CACHE /var/cache/orn/musl)
endif()
set(ORN_MUSL_TRIPLE ${ORN_MUSL_ARCH}-linux-musl)
set(ORN_MUSL_PREFIX ${ORN_MUSL_CACHE}/${ORN_MUSL_TRIPLE})
if(NOT EXISTS ${ORN_MUSL_CACHE}/bin/${ORN_MUSL_TRIPLE}-c++)
  message(FATAL_ERROR "no musl toolchain in ${ORN_MUSL_CACHE}: "
          "scripts/musl-toolchain fetch ${ORN_MUSL_ARCH} (make build LIBC=musl runs it)")
endif()

set(ORN_LIBC musl)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ORN_MUSL_ARCH})
set(CMAKE_C_COMPILER ${ORN_MUSL_CACHE}/bin/${ORN_MUSL_TRIPLE}-cc)
set(CMAKE_CXX_COMPILER ${ORN_MUSL_CACHE}/bin/${ORN_MUSL_TRIPLE}-c++)
set(CMAKE_AR ${ORN_MUSL_CACHE}/bin/${ORN_MUSL_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORN_MUSL_CACHE}/bin/${ORN_MUSL_TRIPLE}-ranlib CACHE FILEPATH "")
# zig's linker driver takes --whole-archive but not --push-state.
set(_CMAKE_LINKER_PUSHPOP_STATE_SUPPORTED FALSE CACHE INTERNAL "")

# Libraries and headers from the toolchain's prefix only, never the host's.
set(CMAKE_FIND_ROOT_PATH ${ORN_MUSL_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${ORN_MUSL_PREFIX}/lib/pkgconfig)
set(OPENSSL_ROOT_DIR ${ORN_MUSL_PREFIX})
set(OPENSSL_USE_STATIC_LIBS TRUE)

# zig's linker writes a 16 MiB stack size into PT_GNU_STACK, which musl
# takes as every thread's default stack (up to 8 MiB). The device's
# toolchain writes none, so threads get musl's own 128 KiB: so do ours.
set(link "-Wl,-z,stack-size=0")
if(ORN_MUSL_ARCH STREQUAL "x86_64")
  # Debian's libc.so comes first: a symbol it lacks fails the link here,
  # not the program's start on the device's older musl.
  string(APPEND link " -L${ORN_MUSL_PREFIX}/rt -l:libc.so")
else()
  string(APPEND link " -static")
  set(ORN_STATIC_LINK ON)
  set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${link}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${link}")
