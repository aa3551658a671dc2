/*
 * Converts text between UTF-16 and the hexadecimal forms used by a SIM. To encode,
 * ChooseSimAlphaCoding picks a coding and origin, GetSimAlphaLength finds the size and where a
 * long text is cut, and EncodeSimAlpha writes the bytes. The last two must weigh characters alike,
 * or the count byte would not match what follows it. DecodeSimAlpha checks the length against the
 * coding before it reads a character.
 */
#include "modem/SimAlpha.h"

#include <algorithm>

#include "modem/GsmAlphabet.h"
#include "modem/HexWriter.h"

namespace GSM {
namespace {

constexpr std::size_t kMaxUnits = 255;  // the count byte of 0x81 and 0x82

// Units of a character in the 0x81/0x82 codings.
std::size_t UnitsOf(char16_t ch) {
  BYTE escape = 0;
  if (UnicodeToGsmChar(ch, &escape) == kGsmNotEncodable) return 1;
  return escape ? 2 : 1;
}

// The caller must have checked that hex holds at least 2 * byteIndex + 2 digits; byte 3 is digits
// 6 and 7.
BYTE ReadByte(std::u16string_view hex, std::size_t byteIndex) {
  return HexPairToByte(hex[2 * byteIndex], hex[2 * byteIndex + 1]);
}

}  // namespace

BYTE ChooseSimAlphaCoding(std::u16string_view text, std::uint16_t& origin) {
  bool foreign = false;
  char16_t lo = 0xFFFF;
  char16_t hi = 0;
  for (char16_t ch : text) {
    if (IsGsmChar(ch)) continue;
    foreign = true;
    lo = std::min(lo, ch);
    hi = std::max(hi, ch);
  }
  if (!foreign) return kSimAlphaGsm;
  // The origin byte of 0x81 holds bits 7 to 14, so the origin is lo rounded down to a multiple of
  // 128, and lo must be below 0x8000. Characters 0x041F to 0x0442 give block 0x0400 and coding
  // 0x81; 0x0470 to 0x0490 reach 144 past that block but span only 32, so they take 0x82 with
  // origin 0x0470.
  const unsigned block = lo & 0x7F80u;
  if (lo < 0x8000 && hi - block < 128) {
    origin = static_cast<std::uint16_t>(block);
    return kSimAlphaUcs2Base7;
  }
  if (hi - lo < 128) {
    origin = lo;
    return kSimAlphaUcs2Base16;
  }
  return kSimAlphaUcs2;
}

void GetSimAlphaLength(std::u16string_view text, BYTE coding, bool tagged, std::size_t& bytes, std::size_t& units) {
  bytes = 0;
  units = 0;
  if (text.empty()) return;
  const std::size_t tag = tagged ? 1 : 0;
  switch (coding) {
    case kSimAlphaUcs2:
      units = text.size();
      bytes = 2 * units + tag;
      return;
    case kSimAlphaUcs2Base7:
    case kSimAlphaUcs2Base16:
      for (char16_t ch : text) {
        const std::size_t cost = UnitsOf(ch);
        // This break leaves the loop, not the switch. At 254 units an extension character no
        // longer fits and the count stays 254, so an escape is not parted from its code.
        if (units + cost > kMaxUnits) break;
        units += cost;
      }
      // Six Cyrillic letters, tagged in 0x81, take 6 units, count, origin and tag: 9 bytes.
      bytes = units + (coding == kSimAlphaUcs2Base7 ? 2 : 3) + tag;
      return;
    default:
      return;
  }
}

std::u16string EncodeSimAlpha(std::u16string_view text, bool tagged) {
  if (text.empty()) return {};
  std::uint16_t origin = 0;
  BYTE coding = kSimAlphaUcs2;
  if (tagged) {
    coding = ChooseSimAlphaCoding(text, origin);
    if (coding == kSimAlphaGsm) return std::u16string(text);
  }
  std::size_t bytes = 0;
  std::size_t units = 0;
  GetSimAlphaLength(text, coding, tagged, bytes, units);
  HexWriter writer(static_cast<std::uint32_t>(2 * bytes + 1));
  if (tagged) writer.AppendByte(coding);
  if (coding == kSimAlphaUcs2) {
    for (char16_t ch : text) {
      writer.AppendByte(static_cast<BYTE>(ch >> 8));
      writer.AppendByte(static_cast<BYTE>(ch & 0xFF));
    }
    return writer.Take();
  }
  writer.AppendByte(static_cast<BYTE>(units));
  if (coding == kSimAlphaUcs2Base7) {
    writer.AppendByte(static_cast<BYTE>(origin >> 7));
  } else {
    writer.AppendByte(static_cast<BYTE>(origin >> 8));
    writer.AppendByte(static_cast<BYTE>(origin & 0xFF));
  }
  // Spending the units already counted ends a cut text at the same character as in
  // GetSimAlphaLength.
  std::size_t remaining = units;
  for (char16_t ch : text) {
    BYTE escape = 0;
    const BYTE code = UnicodeToGsmChar(ch, &escape);
    const std::size_t cost = (code != kGsmNotEncodable && escape) ? 2 : 1;
    if (cost > remaining) break;
    remaining -= cost;
    if (code == kGsmNotEncodable) {
      // The origin was chosen from these characters, so the offset is 0 to 127; with origin
      // 0x0400, 0x041F becomes 0x9F.
      writer.AppendByte(static_cast<BYTE>(0x80 + (ch - origin)));
    } else {
      if (escape) writer.AppendByte(kGsmEscape);
      writer.AppendByte(code);
    }
  }
  return writer.Take();
}

bool DecodeSimAlpha(std::u16string_view hex, std::u16string& out, bool tagged, bool gsmInUcs2) {
  out.clear();
  if (hex.empty()) return true;
  if (!IsHexString(hex) || hex.size() % 2 != 0) return false;

  const std::size_t length = hex.size();
  BYTE coding = kSimAlphaUcs2;
  std::size_t first = 0;  // byte index of the first character
  std::size_t count = 0;  // characters (0x80) or bytes (0x81, 0x82)
  char16_t origin = 0;
  if (tagged) {
    coding = ReadByte(hex, 0);
    switch (coding) {
      case kSimAlphaUcs2:
        // Two digits for the tag and four per character leave a remainder of 2.
        if (length % 4 != 2) return false;
        first = 1;
        count = (length - 2) / 4;
        break;
      case kSimAlphaUcs2Base7:
        if (length < 6) return false;
        count = ReadByte(hex, 1);
        // The count must cover the whole text, so trailing filler is refused: 6 units need exactly
        // 18 digits.
        if (length != 2 * count + 6) return false;
        origin = static_cast<char16_t>(ReadByte(hex, 2) << 7);
        first = 3;
        break;
      case kSimAlphaUcs2Base16:
        if (length < 8) return false;
        count = ReadByte(hex, 1);
        if (length != 2 * count + 8) return false;
        origin = static_cast<char16_t>((ReadByte(hex, 2) << 8) | ReadByte(hex, 3));
        first = 4;
        break;
      default:
        return false;
    }
  } else {
    if (length % 4 != 0) return false;
    count = length / 4;
  }

  auto unitAt = [&](std::size_t i) -> char16_t {
    if (coding == kSimAlphaUcs2)
      return static_cast<char16_t>((ReadByte(hex, first + 2 * i) << 8) | ReadByte(hex, first + 2 * i + 1));
    const BYTE b = ReadByte(hex, first + i);
    return (b & 0x80) ? static_cast<char16_t>(origin + (b & 0x7F)) : static_cast<char16_t>(b);
  };

  bool gsmCodes = coding != kSimAlphaUcs2;
  // One character of 128 or above makes the whole text plain UCS2.
  if (coding == kSimAlphaUcs2 && gsmInUcs2) {
    gsmCodes = true;
    for (std::size_t i = 0; i < count && gsmCodes; ++i) gsmCodes = unitAt(i) < 0x80;
  }

  out.reserve(count);
  bool escape = false;
  for (std::size_t i = 0; i < count; ++i) {
    const char16_t unit = unitAt(i);
    // In 0x81/0x82 a byte with the high bit set is a character even when
    // origin + offset lands below 128; only plain bytes are GSM codes.
    const bool isCode = gsmCodes && unit < 0x80 &&
                        (coding == kSimAlphaUcs2 || (ReadByte(hex, first + i) & 0x80) == 0);
    if (!isCode) {
      out.push_back(unit);
      escape = false;
      continue;
    }
    // An escape yields no character itself but sends the next code to the extension table: 0x1B
    // 0x65 is the euro sign.
    if (unit == kGsmEscape && !escape) {
      escape = true;
      continue;
    }
    out.push_back(GsmCharToUnicode(static_cast<BYTE>(unit), escape));
    escape = false;
  }
  return true;
}

}  // namespace GSM
