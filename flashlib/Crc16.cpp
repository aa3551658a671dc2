#include "flashlib/Crc16.h"

#include <array>

namespace flash {
namespace {

constexpr std::array<WORD, 256> MakeTable() {
  std::array<WORD, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    WORD crc = static_cast<WORD>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0x8408) : static_cast<WORD>(crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<WORD, 256> kTable = MakeTable();

}  // namespace

WORD Crc16(const BYTE* data, std::size_t length) {
  WORD crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) crc = static_cast<WORD>((crc >> 8) ^ kTable[(crc ^ data[i]) & 0xFF]);
  return static_cast<WORD>(~crc);
}

}  // namespace flash
