// Feeds arbitrary bytes to the receiver: collect frames, un-escape, check.
#include <cstddef>
#include <cstdint>

#include "flashlib/HdlcCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  flash::HdlcCollector collector;
  for (std::size_t i = 0; i < size; ++i) {
    if (collector.Push(data[i])) {
      const auto frame = flash::UnescapeHdlc(collector.Raw().data(), collector.Raw().size());
      if (frame.size() > collector.Raw().size()) __builtin_trap();
      flash::CheckHdlcFrame(frame.data(), frame.size());
      collector.Reset();
    }
  }
  const auto frame = flash::EncodeHdlcFrame(data, size);
  flash::HdlcCollector again;
  for (std::uint8_t b : frame)
    if (again.Push(b)) break;
  const auto back = flash::UnescapeHdlc(again.Raw().data(), again.Raw().size());
  // A frame that fits the receiver comes back whole with a good CRC (an empty
  // payload leaves only the CRC, which the receiver calls too short).
  if (size + 2 <= flash::kHdlcRawLimit / 2) {
    if (back.size() != size + 2) __builtin_trap();
    if (size > 0 && flash::CheckHdlcFrame(back.data(), back.size()) != flash::HdlcCheck::Ok) __builtin_trap();
  }
  return 0;
}
