# The AT command engine and the application port.
#
# modem_at: the pure parts (line assembly, answer classification and reading,
# command and answer text), no I/O; their tests and fuzz target link them alone.

wh_library(modem_at
  SOURCES AnswerLine.cpp AtText.cpp LineAssembler.cpp
  DEPS modem_codecs)

wh_tests(modem_at_tests
  SOURCES tests/LineAssemblerTest.cpp tests/AnswerLineTest.cpp tests/AtTextTest.cpp
  DEPS modem_at)

wh_fuzzer(modem_at_line_fuzzer SOURCES tests/AtLineFuzzer.cpp DEPS modem_at)
