/*
 * Folds data into the running CRC eight bytes at a time through tables built at compile time, then
 * takes the last zero to seven bytes singly.
 */
#include "flashlib/Crc16.h"

namespace flash {
namespace {

using Tables = std::array<std::array<WORD, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    WORD crc = static_cast<WORD>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<WORD>((crc >> 1) ^ 0x8408) : static_cast<WORD>(crc >> 1);
    t[0][i] = crc;
  }
  // Row k is row k - 1 pushed through one more zero byte, so row 0 must be complete first.
  for (unsigned k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<WORD>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
  return t;
}

}  // namespace

constinit const Tables kCrc16Tables = MakeTables();

WORD Crc16Update(WORD reg, const BYTE* data, std::size_t length) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) reg = Crc16Fold8(reg, LoadLittle64(data + i));
  for (; i < length; ++i) reg = Crc16Byte(reg, data[i]);
  return reg;
}

WORD Crc16(const BYTE* data, std::size_t length) { return static_cast<WORD>(~Crc16Update(kCrc16Start, data, length)); }

}  // namespace flash
