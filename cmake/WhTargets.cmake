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

# wh_tests(name SOURCES ... DEPS ...): one GoogleTest program, its cases found by ctest.
function(wh_tests name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  wh_existing_sources(A_SOURCES ${A_SOURCES})
  if(NOT A_SOURCES)
    # Tolerant developer build: keep the target so that later commands on it work.
    file(WRITE ${CMAKE_BINARY_DIR}/wh_no_tests_yet.cpp "")
    set(A_SOURCES ${CMAKE_BINARY_DIR}/wh_no_tests_yet.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${WH_ROOT})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  # Tests never touch the user's own registry or window directory.
  set(state ${CMAKE_BINARY_DIR}/test-state)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${name}." PROPERTIES TIMEOUT 120
    ENVIRONMENT "WH_REGISTRY_ROOT=${state}/registry/${name};WH_WINDOWS_DIR=${state}/windows/${name}")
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
