// BMP files come from disk ("Logo.bmp" beside the program) and from
// resources: the reader must refuse any damage without reading outside the
// data, and a decoded image must hold exactly width x height pixels.
// Seeds: corpus/bmp.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ui/gdi/ImageReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto image = platform::gdi::ReadBmp(std::span<const std::uint8_t>(data, size), error);
  if (image && image->pixels.size() != static_cast<std::size_t>(image->width) * image->height) std::abort();
  return 0;
}
