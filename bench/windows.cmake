# PostMessage -> dispatch round trips between two threads, and SendMessage across threads.
wh_bench(windows_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WindowsBench.cpp DEPS platform_windows)
