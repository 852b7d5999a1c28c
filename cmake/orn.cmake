# Helpers shared by every folder's CMakeLists.txt.

if(ORN_TESTS AND NOT CMAKE_CROSSCOMPILING_EMULATOR_DISABLED)
  find_package(GTest QUIET)
endif()
find_package(benchmark QUIET)
include(GoogleTest OPTIONAL)

# orn_unit_test(NAME SOURCES... LIBS ...): one GoogleTest binary whose cases
# are registered with CTest one by one.
function(orn_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ORN_TESTS OR NOT GTest_FOUND)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  # The tests' own files are mostly GoogleTest's macros, which the optimizer
  # takes three to four times as long over (under the sanitizer) and which
  # gain nothing from it; the code under test keeps the build's level.
  foreach(src ${T_SOURCES})
    get_filename_component(path ${src} ABSOLUTE)
    if(path MATCHES "^${CMAKE_SOURCE_DIR}/tests/")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS -O0)
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                       PROPERTIES ENVIRONMENT "ORN_SRC=${CMAKE_SOURCE_DIR};ORN_BUILD=${CMAKE_BINARY_DIR}")
endfunction()

# orn_fuzz_target(NAME SOURCES... LIBS ... CORPUS dir): a libFuzzer target
# with ORN_FUZZ, otherwise the same entry point linked to a replay driver and
# run by CTest over its seed corpus, so every target builds and runs in
# every configuration.
function(orn_fuzz_target name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ORN_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(fuzz_${name} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cc)
  endif()
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  # zig's driver (the musl builds) takes no --wrap: a target that wraps a C
  # library function is defined but neither built nor run there.
  if(ORN_LIBC STREQUAL "musl" AND "${F_LIBS}" MATCHES "--wrap")
    set_target_properties(fuzz_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  if(NOT ORN_FUZZ AND ORN_TESTS)
    set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
    if(F_CORPUS)
      set(corpus ${F_CORPUS})
    endif()
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_${name} ${corpus})
  endif()
endfunction()
