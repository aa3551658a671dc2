// One image in the simulated device's flash memory. Storage comes in pages
// that are allocated, and erased to 0xFF, once, on the first write that
// touches them: a write never moves or copies what is stored already, however
// the image grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/modemsim/download/DlFraming.h"

namespace modemsim::download {

class FlashImage {
 public:
  // Stores n bytes at offset (nothing for n == 0).
  void Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n);
  // The bytes up to the last one written; 0xFF where nothing was.
  Bytes Contents() const;
  std::uint64_t Size() const { return size_; }
  // The first n bytes (fewer when the image is shorter).
  Bytes Head(std::size_t n) const;

 private:
  static constexpr std::size_t kPageBytes = 64 * 1024;
  std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
  std::uint64_t size_ = 0;
};

// The version text an image tells in its first bytes (printable ASCII ended
// by a NUL, at most 127 characters), or an empty text.
std::string TellsVersion(const FlashImage& image);

}  // namespace modemsim::download
