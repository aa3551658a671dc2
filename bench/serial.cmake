# A 64 KiB transfer over a pty through the serial port layer against raw read/write.
wh_bench(serial_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SerialBench.cpp DEPS platform_serial)
