// ICO files come from disk and from resources: the reader must refuse any
// damage without reading outside the data; every image it gives lies inside
// the data and holds width x height pixels. Seeds: corpus/ico.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/gdi/ImageReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto images = platform::gdi::ReadIco(std::span<const std::uint8_t>(data, size), error);
  if (!images) return 0;
  for (const auto& image : *images) {
    if (image.dib && image.dib->pixels.size() != static_cast<std::size_t>(image.width) * image.height) std::abort();
    if (!image.png.empty() && (image.png.data() < data || image.png.data() + image.png.size() > data + size)) {
      std::abort();
    }
  }
  return 0;
}
