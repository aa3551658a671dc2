# The AT command engine and the application port.
#
# modem_at: the pure parts (line assembly, answer classification and reading,
# command and answer text), no I/O; their tests and fuzz target link them alone.
# modem: the library's threads, the serial port with its receiver and the
# engine over it.

wh_library(modem_at
  SOURCES AnswerLine.cpp AtArgument.cpp AtText.cpp LineAssembler.cpp
  DEPS modem_codecs)

wh_library(modem
  SOURCES Thread.cpp Port.cpp PortLog.cpp Modem.cpp
  DEPS modem_at modem_codecs support platform_core platform_time platform_threads platform_files platform_serial)

wh_tests(modem_at_tests UNITY UNITY
  SOURCES tests/LineAssemblerTest.cpp tests/AnswerLineTest.cpp tests/AtArgumentTest.cpp tests/AtTextTest.cpp
  DEPS modem_at)

wh_tests(modem_engine_tests UNITY
  SOURCES tests/PortLogTest.cpp tests/ThreadTest.cpp tests/PortTest.cpp tests/ModemTest.cpp tests/ModemPtyTest.cpp
  DEPS modem modemsim_at)

wh_fuzzer(modem_at_line_fuzzer SOURCES tests/AtLineFuzzer.cpp DEPS modem_at)
