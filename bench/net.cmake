wh_bench(net_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NetBench.cpp DEPS platform_net modemsim_at platform_devices)
