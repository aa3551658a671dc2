// Resource images arrive from disk (language libraries): parsing must refuse
// any damage without reading outside the image, and a string block or
// version record inside must be walked safely.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/ResourceImage.h"
#include "platform/files/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto entries = platform::files::ParseResourceImage(data, size, error);
  if (!entries) return 0;
  for (const auto& e : *entries) {
    if (e.type == platform::files::ResourceKey(WORD{16}) &&
        platform::files::IsValidVersionRecord(data + e.offset, e.size)) {
      std::vector<BYTE> block(data + e.offset, data + e.offset + e.size);
      LPVOID value;
      UINT length;
      if (VerQueryValueW(block.data(), u"\\StringFileInfo\\040904e4\\BuildId", &value, &length)) {
        volatile auto first = *static_cast<const BYTE*>(value);
        (void)first;
      }
    }
  }
  return 0;
}
