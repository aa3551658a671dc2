#include "tools/modemsim/download/DlFraming.h"

#include <array>

namespace modemsim::download {

namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = MakeCrcTable();

}  // namespace

std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t length) {
  std::uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) crc = static_cast<std::uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
  return static_cast<std::uint16_t>(crc ^ 0xFFFF);
}

Bytes Frame(const Bytes& payload) {
  Bytes body = payload;
  const std::uint16_t crc = FrameCrc(payload.data(), payload.size());
  body.push_back(static_cast<std::uint8_t>(crc));
  body.push_back(static_cast<std::uint8_t>(crc >> 8));
  Bytes out{0x7E};
  for (std::uint8_t b : body) {
    if (b == 0x7E || b == 0x7D) {
      out.push_back(0x7D);
      out.push_back(b == 0x7E ? 0x5E : 0x5D);
    } else {
      out.push_back(b);
    }
  }
  out.push_back(0x7E);
  return out;
}

void Deframer::Feed(const std::uint8_t* data, std::size_t length, std::vector<Bytes>& out) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = data[i];
    if (b == 0x7E) {
      if (broken_) {
        ++bad_;
      } else if (!current_.empty()) {
        if (escaped_ || current_.size() < 3) {
          ++bad_;
        } else {
          const std::size_t n = current_.size() - 2;
          const std::uint16_t got = static_cast<std::uint16_t>(current_[n] | (current_[n + 1] << 8));
          if (got == FrameCrc(current_.data(), n)) {
            current_.resize(n);
            out.push_back(current_);
          } else {
            ++bad_;
          }
        }
      }
      current_.clear();
      escaped_ = false;
      broken_ = false;
      continue;
    }
    if (broken_) continue;
    if (escaped_) {
      escaped_ = false;
      if (b != 0x5E && b != 0x5D) {
        // An escape of anything else breaks the frame; it is dropped at its flag.
        broken_ = true;
        continue;
      }
      current_.push_back(b ^ 0x20);
    } else if (b == 0x7D) {
      escaped_ = true;
    } else {
      current_.push_back(b);
    }
    // Frames longer than anything the device accepts are dropped.
    if (current_.size() > (1u << 20)) broken_ = true;
  }
}

}  // namespace modemsim::download
