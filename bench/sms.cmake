wh_bench(sms_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SmsBench.cpp DEPS modem_codecs)
