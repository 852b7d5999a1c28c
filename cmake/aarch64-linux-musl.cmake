# musl build for AArch64 (make build LIBC=musl ARCH=arm64): see zig-musl.cmake.
set(ORN_MUSL_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-musl.cmake)
