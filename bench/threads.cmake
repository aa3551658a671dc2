# Event round trips and mutex take-and-release, unnamed against named (shared memory).
wh_bench(threads_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ThreadsBench.cpp DEPS platform_threads)
