// Phone numbers in the codec's binary form: the digits as semi-octets the way
// 3GPP TS 23.040 (9.1.2.3) carries them, with an international flag.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace SMS {

inline constexpr int kMaxAddressDigits = 20;

struct AddressRecord {
  BYTE international;  // 1 when the text began with "+"
  BYTE digitCount;     // number of digits, at most 20
  BYTE digits[10];     // semi-octets, low nibble first; 0xF fills the last high nibble of an odd count
};
static_assert(sizeof(AddressRecord) == 12);

// Builds the record of a dialled number. A leading "+" sets the international
// flag; blanks, tabs, line ends and "()-./[]" are skipped; letters become
// their keypad digits (ABC 2 ... WXYZ 9); digits and "#" are kept; "*" or any
// other character ends the number, as does the 21st digit.
void EncodeAddress(std::u16string_view text, AddressRecord& record);

// The text of a record: "+" first when international, then the digits
// (0-9, "#", and "a" to "c" for the values 12 to 14).
std::u16string DecodeAddressRecord(const AddressRecord& record);

}  // namespace SMS
