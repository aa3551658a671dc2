// The control-device socket messages from both ends: the first byte says
// which end reads the rest (even: the server reads a client's message; odd:
// a client reads the server's answer, with the next byte as its output
// capacity). Whatever is read must lie within the message.
#include <cstddef>
#include <cstdint>

#include "platform/devices/internal/ControlWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::devices::detail;
  if (size < 1) return 0;
  const bool clientSide = (data[0] & 1) != 0;
  const unsigned char* message = data + 1;
  const std::size_t length = size - 1;
  if (!clientSide) {
    if (const auto read = ReadClientMessage(message, length)) {
      if (read->input < message || read->input + read->inputLength != message + length) __builtin_trap();
    } else if (length >= 12) {
      __builtin_trap();
    }
    return 0;
  }
  const std::size_t capacity = length > 0 ? message[0] : 0;
  if (const auto read = ReadServerAnswer(message, length, capacity)) {
    if (read->outputLength > capacity || read->output + read->outputLength > message + length) __builtin_trap();
  }
  return 0;
}
