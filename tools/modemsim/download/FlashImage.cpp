/*
 * Keeps an image as a table of 64 KiB pages in which a null entry stands for bytes never written,
 * so a large gap costs one pointer per page. Write fills the table and raises size_; Contents,
 * Head and TellsVersion work on flat copies made from it, with 0xFF for the gaps.
 */
#include "tools/modemsim/download/FlashImage.h"

#include <algorithm>
#include <cstring>

namespace modemsim::download {

void FlashImage::Write(std::uint64_t offset, const std::uint8_t* data, std::size_t n) {
  // With offset and n both 0, end - 1 below would wrap round and ask for an enormous page table.
  if (n == 0) return;
  const std::uint64_t end = offset + n;
  // The last byte decides: a write ending at 65536 needs page 0 only.
  const std::size_t lastPage = static_cast<std::size_t>((end - 1) / kPageBytes);
  if (pages_.size() <= lastPage) pages_.resize(lastPage + 1);
  while (offset < end) {
    const auto page = static_cast<std::size_t>(offset / kPageBytes);
    const auto at = static_cast<std::size_t>(offset % kPageBytes);
    const std::size_t chunk = std::min<std::uint64_t>(kPageBytes - at, end - offset);
    if (!pages_[page]) {
      pages_[page] = std::make_unique_for_overwrite<std::uint8_t[]>(kPageBytes);
      std::memset(pages_[page].get(), 0xFF, kPageBytes);
    }
    std::memcpy(pages_[page].get() + at, data, chunk);
    data += chunk;
    offset += chunk;
  }
  size_ = std::max(size_, end);
}

Bytes FlashImage::Contents() const {
  Bytes out(static_cast<std::size_t>(size_), 0xFF);
  for (std::size_t page = 0; page < pages_.size(); ++page) {
    if (!pages_[page]) continue;
    const std::size_t at = page * kPageBytes;
    // size_ lies past the start of the last page, so out.size() - at cannot wrap.
    std::memcpy(out.data() + at, pages_[page].get(), std::min<std::size_t>(kPageBytes, out.size() - at));
  }
  return out;
}

Bytes FlashImage::Head(std::size_t n) const {
  Bytes out(static_cast<std::size_t>(std::min<std::uint64_t>(n, size_)), 0xFF);
  for (std::size_t at = 0; at < out.size(); at += kPageBytes) {
    const std::size_t page = at / kPageBytes;
    if (page < pages_.size() && pages_[page])
      std::memcpy(out.data() + at, pages_[page].get(), std::min(kPageBytes, out.size() - at));
  }
  return out;
}

std::string TellsVersion(const FlashImage& image) {
  const Bytes head = image.Head(128);
  std::string text;
  for (std::uint8_t b : head) {
    if (b == 0) return text;
    if (b < 0x20 || b > 0x7E) return {};
    text.push_back(static_cast<char>(b));
  }
  return {};  // no NUL within the first 128 bytes
}

}  // namespace modemsim::download
