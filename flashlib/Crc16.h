// CRC-16/X.25 of the diagnostics and download framing: reflected polynomial
// 0x8408 (x^16 + x^12 + x^5 + 1), initial value 0xFFFF, final complement. The
// check value of "123456789" is 0x906E. The frame carries it low byte first.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/WinTypes.h"

namespace flash {

WORD Crc16(const BYTE* data, std::size_t length);

// Byte tables: [0] is the classic one; [k] carries a byte k more bytes on through
// zeros, so that eight bytes are folded in with eight independent look-ups.
extern const std::array<std::array<WORD, 256>, 8> kCrc16Tables;

// Eight bytes into the running register (below), given as a little-endian word.
inline WORD Crc16Fold8(WORD reg, std::uint64_t word) {
  const std::uint64_t x = word ^ reg;
  const auto& t = kCrc16Tables;
  return static_cast<WORD>(t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][(x >> 24) & 0xFF] ^
                           t[3][(x >> 32) & 0xFF] ^ t[2][(x >> 40) & 0xFF] ^ t[1][(x >> 48) & 0xFF] ^ t[0][x >> 56]);
}

// Eight bytes as a little-endian word, whatever the machine's byte order.
inline std::uint64_t LoadLittle64(const BYTE* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// The running register, for a CRC over consecutive pieces: start from
// kCrc16Start, feed the pieces in order, and complement the register at the
// end (Crc16 of the whole is ~register).
inline constexpr WORD kCrc16Start = 0xFFFF;
WORD Crc16Update(WORD reg, const BYTE* data, std::size_t length);
// One byte into the running register.
inline WORD Crc16Byte(WORD reg, BYTE b) { return static_cast<WORD>((reg >> 8) ^ kCrc16Tables[0][(reg ^ b) & 0xFF]); }

}  // namespace flash
