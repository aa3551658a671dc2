// The GSM 7-bit default alphabet of 3GPP TS 23.038 (6.2.1) and its extension
// table (6.2.1.1), with the library's own transliterations for encoding:
// accented Latin capitals and Greek letters that the alphabet lacks map to
// their nearest default-alphabet letter. The converters never fail: a
// character outside the alphabet encodes as 255, a code above 127 decodes as
// U+FFFF.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

inline constexpr BYTE kGsmEscape = 0x1B;      // escape to the extension table
inline constexpr BYTE kGsmNotEncodable = 255;  // result of UnicodeToGsmChar for a foreign character
inline constexpr char16_t kGsmNoCharacter = 0xFFFF;

// The character of a default-alphabet code (escape == false) or of an
// extension-table code (escape == true). Code 0x1B without escape decodes to
// U+001B itself; the extension table's page break (0x0A) to a form feed
// (U+000C), its 0x1B to a space, and a code it does not define to the default
// alphabet's character for that code, as TS 23.038 6.2.1.1 asks of a
// receiver. Codes above 127 give U+FFFF. Decoders pass the code after an
// escape with escape == true, a second escape included.
char16_t GsmCharToUnicode(BYTE code, bool escape);

// The code of a character, searched in four ranges: Latin-1 (inverse of the
// default alphabet plus transliterations), Greek U+0380-U+03DF, the ASCII
// characters of the extension table and the euro sign (and the form feed, sent
// as the extension table's page break). For the last two,
// *escape is set to 1 and the code must be sent after 0x1B; otherwise it is
// set to 0. A character that cannot be encoded gives 255 and leaves *escape
// untouched. With escape == nullptr the extension characters give 255 too.
BYTE UnicodeToGsmChar(char16_t ch, BYTE* escape);

// True when one of the four ranges encodes the character.
bool IsGsmChar(char16_t ch);

// 7-bit units the text needs: 1 per default-alphabet character, 2 per
// extension character; characters that cannot be encoded count 0.
std::size_t GsmSeptetCount(std::u16string_view text);

}  // namespace GSM
