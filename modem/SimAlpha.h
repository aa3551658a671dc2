// Texts of the SIM (phone-book names, the modem's UCS2 strings) in their
// hexadecimal forms: untagged UCS2, and the tagged alpha-identifier codings of
// 3GPP TS 31.102 annex A, whose first byte names the coding:
//   0x80  UCS2, two bytes per character, high byte first;
//   0x81  count, origin byte b (origin b << 7), one byte per character;
//   0x82  count, 16-bit origin (high byte first), one byte per character.
// In 0x81 and 0x82 a byte below 0x80 is a GSM default-alphabet code, any
// other byte is origin + (byte AND 0x7F).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/WinTypes.h"

namespace GSM {

inline constexpr BYTE kSimAlphaGsm = 0x00;
inline constexpr BYTE kSimAlphaUcs2 = 0x80;
inline constexpr BYTE kSimAlphaUcs2Base7 = 0x81;
inline constexpr BYTE kSimAlphaUcs2Base16 = 0x82;

// The most compact coding for text: 0 when the GSM alphabet encodes every
// character (and for empty text), 0x81 or 0x82 when the foreign characters lie
// within 128 of an origin (stored in origin), else 0x80 (origin untouched).
BYTE ChooseSimAlphaCoding(std::u16string_view text, std::uint16_t& origin);

// Sizes of the encoded text for coding 0x80, 0x81 or 0x82: units is the number
// of characters (0x80) or of one-byte units (0x81, 0x82: two for an extension
// character, at most 255 units, the text cut before the unit that would pass
// that); bytes is the length of the encoded form, with the tag byte when
// tagged. Empty text and coding 0 give 0 and 0.
void GetSimAlphaLength(std::u16string_view text, BYTE coding, bool tagged, std::size_t& bytes, std::size_t& units);

// Encodes text for the SIM. Tagged: in the coding ChooseSimAlphaCoding picks,
// with coding 0 giving the text itself unchanged (not hexadecimal). Untagged:
// plain hexadecimal UCS2. Empty text gives empty output. Always succeeds.
std::u16string EncodeSimAlpha(std::u16string_view text, bool tagged);

// Decodes hexadecimal SIM text (tagged: with its coding byte; untagged: UCS2).
// gsmInUcs2: for UCS2 text whose characters are all below 128, take them as
// GSM default-alphabet codes (a chipset sends its GSM strings that way).
// Returns false, with out empty, for text that is not hexadecimal, has a
// length its coding does not allow or names an unknown coding.
bool DecodeSimAlpha(std::u16string_view hex, std::u16string& out, bool tagged, bool gsmInUcs2);

}  // namespace GSM
