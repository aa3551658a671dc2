# wh_library(name SOURCES ... DEPS ...): a static library including from the tree root.
function(wh_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${WH_ROOT})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# wh_tests(name SOURCES ... DEPS ...): one GoogleTest program, its cases found by ctest.
function(wh_tests name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${WH_ROOT})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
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
