// Fuzzes the request decoder that reads packets from other processes.
#include <cstddef>
#include <cstdint>

#include "platform/windows/internal/RemoteWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::windows::detail::wire;
  if (auto r = DecodeRequest(std::span(data, size))) {
    auto again = EncodeRequest(*r);
    if (r->className && !again) __builtin_trap();  // whatever decodes must encode back
  }
  DecodeReply(std::span(data, size));
  return 0;
}
