#include "tools/modemsim/download/DlFraming.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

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

// The CRC register after data, from reg (no final complement).
std::uint16_t CrcUpdate(std::uint16_t reg, const std::uint8_t* data, std::size_t length) {
  const auto& t = kCrcTables;
  std::uint16_t crc = reg;
  for (; length >= 8; data += 8, length -= 8) {
    const unsigned low = (crc ^ data[0]) & 0xFF;
    const unsigned high = ((crc >> 8) ^ data[1]) & 0xFF;
    crc = static_cast<std::uint16_t>(t[7][low] ^ t[6][high] ^ t[5][data[2]] ^ t[4][data[3]] ^ t[3][data[4]] ^
                                     t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]]);
  }
  for (; length > 0; ++data, --length) crc = static_cast<std::uint16_t>((crc >> 8) ^ t[0][(crc ^ *data) & 0xFF]);
  return crc;
}

}  // namespace

std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t length) {
  return static_cast<std::uint16_t>(CrcUpdate(0xFFFF, data, length) ^ 0xFFFF);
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

void Deframer::Append(const std::uint8_t* data, std::size_t length) {
  if (current_.size() + length > kMaxFrame) {
    broken_ = true;
    return;
  }
  current_.insert(current_.end(), data, data + length);
  crc_ = CrcUpdate(crc_, data, length);
}

// Takes the bytes between two flags (or up to the end of what came): runs of
// plain bytes whole, escapes one by one. A broken frame skips to its flag.
void Deframer::Content(const std::uint8_t* p, const std::uint8_t* end) {
  while (p < end && !broken_) {
    if (escaped_) {
      escaped_ = false;
      const std::uint8_t b = *p++;
      if (b != 0x5E && b != 0x5D) {
        // An escape of anything else breaks the frame; it is dropped at its flag.
        broken_ = true;
        return;
      }
      const std::uint8_t plain = static_cast<std::uint8_t>(b ^ 0x20);
      Append(&plain, 1);
      continue;
    }
    const void* found = std::memchr(p, 0x7D, static_cast<std::size_t>(end - p));
    const std::uint8_t* escape = found ? static_cast<const std::uint8_t*>(found) : end;
    if (escape != p) Append(p, static_cast<std::size_t>(escape - p));
    p = escape;
    if (p < end) {
      escaped_ = true;
      ++p;
    }
  }
}

void Deframer::EndFrame(std::vector<Bytes>& out) {
  if (broken_) {
    ++bad_;
  } else if (!current_.empty()) {
    // The register over a frame and its own CRC (complemented, low byte
    // first) holds a fixed residue when they match.
    if (escaped_ || current_.size() < 3 || crc_ != kCrcResidue) {
      ++bad_;
    } else {
      const std::size_t capacity = current_.capacity();
      current_.resize(current_.size() - 2);
      out.push_back(std::move(current_));
      current_ = Bytes();
      current_.reserve(capacity);
    }
  }
  current_.clear();
  crc_ = kCrcStart;
  escaped_ = false;
  broken_ = false;
}

void Deframer::Feed(const std::uint8_t* data, std::size_t length, std::vector<Bytes>& out) {
  const std::uint8_t* const end = data + length;
  for (const std::uint8_t* p = data; p < end;) {
    const void* found = std::memchr(p, 0x7E, static_cast<std::size_t>(end - p));
    const std::uint8_t* flag = found ? static_cast<const std::uint8_t*>(found) : end;
    Content(p, flag);
    if (flag == end) break;
    EndFrame(out);
    p = flag + 1;
  }
}

}  // namespace modemsim::download
