wh_bench(at_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AtBench.cpp DEPS modem modem_cx modemsim_at platform_windows)
