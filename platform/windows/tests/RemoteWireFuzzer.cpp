// Fuzzes the decoders that read packets from other processes: the raw input,
// and the input laid over a valid request after its magic, so that the fuzzer
// reaches the field checks without first guessing the size and magic.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/windows/internal/RemoteWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::windows::detail::wire;
  DecodeRequest(std::span(data, size));
  DecodeReply(std::span(data, size));

  auto packet = *EncodeRequest(Request{});
  std::copy_n(data, std::min(size, packet.size() - 4), packet.begin() + 4);
  if (auto r = DecodeRequest(packet)) {
    // Whatever decodes encodes back to the same bytes.
    auto again = EncodeRequest(*r);
    if (!again || *again != packet) __builtin_trap();
  }
  return 0;
}
