// Feeds arbitrary bytes to the card database parser and the detection-method
// reader for every Windows version.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "carddetect/CardDb.h"
#include "carddetect/DetectionMethod.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  for (int osIndex : {1, 2, 3, 4, 5, 7, 99}) {
    std::vector<veskor::VkCardDbRecord> table;
    veskor::ReadCardDb(text, size, osIndex, table);
    for (const auto& r : table) {
      veskor::DetermineDetectionMethod(veskor::DetectionKind::AppPort, r.Name.c_str(), r.AppPortDetect);
    }
  }
  return 0;
}
