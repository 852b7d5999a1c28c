# musl build for x86_64 (make build LIBC=musl): see zig-musl.cmake.
set(ORN_MUSL_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-musl.cmake)
