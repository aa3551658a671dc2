#include "tools/modemsim/download/DlFraming.h"

#include <algorithm>
#include <array>

namespace modemsim::download {

namespace {

// Slicing by eight: tables[k][b] is the CRC of byte b followed by k zero
// bytes, so eight bytes fold into the register with eight look-ups.
using CrcTables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t crc = static_cast<std::uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
    tables[0][i] = crc;
  }
  for (std::size_t k = 1; k < tables.size(); ++k)
    for (unsigned i = 0; i < 256; ++i)
      tables[k][i] = static_cast<std::uint16_t>((tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF]);
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

// Frames longer than anything the device accepts are dropped.
constexpr std::size_t kMaxFrame = std::size_t{1} << 20;

}  // namespace

std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t length) {
  const auto& t = kCrcTables;
  std::uint16_t crc = 0xFFFF;
  for (; length >= 8; data += 8, length -= 8) {
    const unsigned low = (crc ^ data[0]) & 0xFF;
    const unsigned high = ((crc >> 8) ^ data[1]) & 0xFF;
    crc = static_cast<std::uint16_t>(t[7][low] ^ t[6][high] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                     t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  for (; length > 0; ++data, --length) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *data) & 0xFF]);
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
  const std::uint8_t* const end = data + length;
  for (const std::uint8_t* p = data; p < end;) {
    if (!escaped_) {
      // Ordinary bytes go in as a run; a broken frame skips to its flag.
      const std::uint8_t* run = p;
      while (run < end && *run != 0x7E && (broken_ || *run != 0x7D)) ++run;
      if (run != p) {
        if (!broken_) {
          const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(run - p), kMaxFrame + 1 - current_.size());
          current_.insert(current_.end(), p, p + take);
          if (current_.size() > kMaxFrame) broken_ = true;
        }
        p = run;
        continue;
      }
    }
    const std::uint8_t b = *p++;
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
    if (current_.size() > kMaxFrame) broken_ = true;
  }
}

}  // namespace modemsim::download
