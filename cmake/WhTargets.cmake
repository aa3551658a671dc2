# WH_DEV_TOLERANT (developer builds in a shared tree only, never CI): sources
# that do not exist yet are dropped, and a target left without sources is
# skipped, so one engineer's half-written folder does not stop another's build.
option(WH_DEV_TOLERANT "Skip missing sources (shared-tree development only)" OFF)

function(wh_existing_sources out)
  set(kept "")
  foreach(src ${ARGN})
    if(IS_ABSOLUTE ${src})
      set(path ${src})
    else()
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT WH_DEV_TOLERANT OR EXISTS ${path})
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# wh_library(name SOURCES ... DEPS ...): a static library including from the tree root.
function(wh_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  wh_existing_sources(A_SOURCES ${A_SOURCES})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${WH_ROOT})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# Every test program compiles against one precompiled header of GoogleTest, GoogleMock and the
# standard headers tests use most, built once per build folder: parsing them again in each of
# the tree's test sources is the largest single part of a build.
function(wh_test_pch_target)
  if(TARGET wh_test_pch)
    return()
  endif()
  # An executable, so that the header is compiled as position-independent executable code
  # exactly like the test programs that use it (a library's would not fit them).
  file(WRITE ${CMAKE_BINARY_DIR}/wh_test_pch.cpp "int main() { return 0; }\n")
  add_executable(wh_test_pch ${CMAKE_BINARY_DIR}/wh_test_pch.cpp)
  target_link_libraries(wh_test_pch PRIVATE GTest::gmock GTest::gtest Threads::Threads)
  # Every test program compiles with -pthread (the drawing libraries ask for it, and a
  # header compiled without it would not fit those programs).
  target_compile_options(wh_test_pch PRIVATE -pthread ${WH_TEST_OPTIMIZATION})
  target_precompile_headers(wh_test_pch PRIVATE
    <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <functional> <map> <memory> <mutex>
    <optional> <string> <string_view> <thread> <vector>)
endfunction()

# The sanitizer builds use it always; the plain build when asked (-DWH_TEST_PCH=ON).
if(WH_SANITIZE OR WH_TSAN)
  set(WH_TEST_PCH_DEFAULT ON)
else()
  set(WH_TEST_PCH_DEFAULT OFF)
endif()
option(WH_TEST_PCH "Compile test programs against one shared precompiled header" ${WH_TEST_PCH_DEFAULT})

# Test code is compiled at its own optimisation level, after the build type's flags so that it
# wins: most of a build is compiling test programs (assertion macros, matchers and fixtures
# expand to much code), while what runs fast or is checked for warnings at -O2 is the product
# code. -Og keeps the flow analysis that -Wall's warnings need; the sanitizer builds, whose
# instrumentation multiplies the cost of optimising, compile tests at -O0 (the libraries they
# test keep -O1 there). Empty: the build type's level.
if(WH_SANITIZE OR WH_TSAN)
  set(WH_TEST_OPTIMIZATION_DEFAULT -O0)
else()
  set(WH_TEST_OPTIMIZATION_DEFAULT -Og)
endif()
set(WH_TEST_OPTIMIZATION ${WH_TEST_OPTIMIZATION_DEFAULT} CACHE STRING
  "Optimisation flag for the objects of test programs (empty: the build type's)")

# All test programs, so that a build folder that only runs tests (the sanitizer passes)
# builds them and what they need, and no benchmark, fuzzer or stand-alone program.
add_custom_target(wh_all_tests)

set(WH_TEST_STATE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/TestState.cpp)

# Test files of a program marked UNITY are compiled a few at a time as one source (CMake's unity
# build): each object then pays once for the precompiled header, the tree's headers and the
# test framework's templates its files share. Such files must not define the same name in their
# anonymous namespaces.
option(WH_TEST_UNITY "Compile the test files of programs marked UNITY in batches" ON)
set(WH_TEST_UNITY_BATCH 8 CACHE STRING "Test files per unity source")

# wh_tests(name [UNITY] SOURCES ... DEPS ...): one GoogleTest program, its cases found by ctest.
function(wh_tests name)
  cmake_parse_arguments(A "UNITY" "" "SOURCES;DEPS" ${ARGN})
  wh_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    # Tolerant developer build: keep the target so that later commands on it work.
    file(WRITE ${CMAKE_BINARY_DIR}/wh_no_tests_yet.cpp "")
    set(A_SOURCES ${CMAKE_BINARY_DIR}/wh_no_tests_yet.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${WH_ROOT})
  target_compile_options(${name} PRIVATE ${WH_TEST_OPTIMIZATION})
  # Tests never touch the user's own registry, devices, window directory or
  # named objects, nor those of another test case running at the same time.
  target_sources(${name} PRIVATE ${WH_TEST_STATE_SOURCE})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(WH_TEST_PCH)
    wh_test_pch_target()
    target_precompile_headers(${name} REUSE_FROM wh_test_pch)
    # A program whose options the header does not fit reads the headers as text
    # instead: a note, not a failed build.
    target_compile_options(${name} PRIVATE -pthread -Wno-error=invalid-pch)
  endif()
  if(A_UNITY AND WH_TEST_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${WH_TEST_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # g++ takes the test files a unity source includes for headers, and warns of a test class
      # derived from a fixture in an anonymous namespace as if other sources could include it;
      # each test file is still compiled exactly once.
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  add_dependencies(wh_all_tests ${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}." PROPERTIES TIMEOUT 120)
endfunction()

# wh_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target, built only with WH_FUZZ under clang.
function(wh_fuzzer name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(WH_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${A_SOURCES})
    target_include_directories(${name} PRIVATE ${WH_ROOT})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name} PRIVATE ${A_DEPS})
  endif()
endfunction()
