wh_bench(flashlib_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FlashlibBench.cpp
  DEPS flashlib flashlib_testsupport modemsim_download platform_serial)
