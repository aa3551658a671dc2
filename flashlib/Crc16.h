// CRC-16/X.25 of the diagnostics and download framing: reflected polynomial
// 0x8408 (x^16 + x^12 + x^5 + 1), initial value 0xFFFF, final complement. The
// check value of "123456789" is 0x906E. The frame carries it low byte first.
#pragma once

#include <cstddef>

#include "platform/core/WinTypes.h"

namespace flash {

WORD Crc16(const BYTE* data, std::size_t length);

}  // namespace flash
