/*
 * Converts text between UTF-8 and five character sets, going through Unicode code points in both
 * directions. EncodeText splits its input with CodePoints and writes each character in the chosen
 * set, with "?" standing in where the 7-bit and Latin-1 forms have no match. DecodeText does the
 * reverse but is strict: the first invalid unit makes the whole result nullopt, so no partial text
 * comes back. The hexadecimal form of the GSM alphabet is a wrapper around the plain one in both
 * directions. The functions share only constant tables and keep no state between calls.
 */
#include "tools/modemsim/at/TextCoding.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <vector>

#include "platform/core/CodePage.h"

namespace modemsim {

namespace {

// 3GPP TS 23.038 6.2.1: the default alphabet, septet to Unicode (0x1B is the
// escape to the extension table).
constexpr std::array<char16_t, 128> kGsmDefault = {
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC, 0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8,
    0x000D, 0x00C5, 0x00E5, 0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8, 0x03A3, 0x0398,
    0x039E, 0x001B, 0x00C6, 0x00E6, 0x00DF, 0x00C9, 0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x00A1,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7, 0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0};

// 3GPP TS 23.038 6.2.1.1: the extension table (septet after 0x1B).
struct Extension {
  unsigned char septet;
  char16_t unicode;
};
// No entry maps to U+0000, so DecodeGsm can use 0 as its mark for "not found"; a new entry must
// keep to that.
constexpr Extension kGsmExtension[] = {{0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D},
                                       {0x2F, 0x005C}, {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D},
                                       {0x40, 0x007C}, {0x65, 0x20AC}};

// Output digits are upper case, while HexDigit accepts either case on input.
constexpr char kHex[] = "0123456789ABCDEF";

// UTF-8 into code points (malformed sequences give U+FFFD) and back,
// through the platform's UTF-8 conversion.
std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  if (utf8.empty()) return out;
  // The first call only measures and the second fills the buffer, so both must get the same input
  // and flags. A result of 0 or less gives an empty list.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::u16string units(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), units.data(), n);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    // A high surrogate counts as half of a pair only when a low one follows; the bound is tested
    // before units[i + 1] is read. The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // U+1F600, and ++i steps over its second half.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[++i] - 0xDC00));
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// Splits a code point above U+FFFF into a surrogate pair, because the platform conversion takes
// UTF-16. DecodeText pairs surrogates before calling this, so a lone half does not arrive here.
void AppendUtf8(std::string& out, char32_t cp) {
  char16_t units[2];
  int n = 1;
  if (cp >= 0x10000) {
    units[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    units[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    n = 2;
  } else {
    units[0] = static_cast<char16_t>(cp);
  }
  // One code point needs at most four bytes in UTF-8, so eight are enough.
  char bytes[8];
  const int written = WideCharToMultiByte(CP_UTF8, 0, units, n, bytes, sizeof bytes, nullptr, nullptr);
  out.append(bytes, static_cast<std::size_t>(written > 0 ? written : 0));
}

// One character in the GSM alphabet (one or two septets); "?" when absent.
void AppendGsm(std::string& out, char32_t cp) {
  for (std::size_t s = 0; s < kGsmDefault.size(); ++s) {
    // Septet 0x1B is skipped because written alone it would turn the next septet into an extension
    // code; U+001B in the input therefore becomes "?".
    if (s != 0x1B && kGsmDefault[s] == cp) {
      out.push_back(static_cast<char>(s));
      return;
    }
  }
  for (const Extension& e : kGsmExtension) {
    if (e.unicode == cp) {
      // The euro sign U+20AC is not in the default table and comes out as the two bytes 1B 65.
      out.push_back('\x1B');
      out.push_back(static_cast<char>(e.septet));
      return;
    }
  }
  out.push_back('?');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects one septet per byte, not packed septets.
std::optional<std::string> DecodeGsm(std::string_view septets) {
  std::string out;
  for (std::size_t i = 0; i < septets.size(); ++i) {
    const auto s = static_cast<unsigned char>(septets[i]);
    // This also keeps the index inside the 128 entries of the table.
    if (s > 0x7F) return std::nullopt;
    if (s != 0x1B) {
      AppendUtf8(out, kGsmDefault[s]);
      continue;
    }
    // Moves on to the code after the escape; an escape with nothing after it fails the whole text.
    if (++i == septets.size()) return std::nullopt;
    const auto e = static_cast<unsigned char>(septets[i]);
    char32_t cp = 0;
    for (const Extension& x : kGsmExtension) {
      if (x.septet == e) cp = x.unicode;
    }
    // An undefined extension code shows the default table's character.
    if (cp == 0) {
      // Extension codes are all below 0x80, so a byte above 0x7F always reaches this check, which
      // must come before the table lookup.
      if (e > 0x7F) return std::nullopt;
      cp = kGsmDefault[e];
    }
    AppendUtf8(out, cp);
  }
  return out;
}

}  // namespace

const char* CharsetName(Charset charset) {
  switch (charset) {
    case Charset::kGsm: return "GSM";
    case Charset::kIra: return "IRA";
    case Charset::kLatin1: return "8859-1";
    case Charset::kUcs2: return "UCS2";
    case Charset::kHex: return "HEX";
  }
  // Reached only by a value outside the enumerators.
  return "IRA";
}

std::optional<Charset> CharsetFromName(std::string_view name) {
  std::string upper;
  // The cast matters because toupper is undefined for negative values other than EOF, which a
  // plain char above 0x7F can be.
  for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // Comparing against CharsetName keeps the spellings in one place; a new set must be added to
  // this list too.
  for (Charset c : {Charset::kGsm, Charset::kIra, Charset::kLatin1, Charset::kUcs2, Charset::kHex}) {
    if (upper == CharsetName(c)) return c;
  }
  return std::nullopt;
}

std::string EncodeText(std::string_view utf8, Charset charset) {
  std::string out;
  const std::vector<char32_t> cps = CodePoints(utf8);
  switch (charset) {
    case Charset::kGsm:
      for (char32_t cp : cps) AppendGsm(out, cp);
      break;
    case Charset::kHex: {
      // The GSM bytes are built first and then spelled out, so an escape pair becomes four digits:
      // the euro sign gives "1B65".
      std::string gsm;
      for (char32_t cp : cps) AppendGsm(gsm, cp);
      for (char c : gsm) {
        out.push_back(kHex[(static_cast<unsigned char>(c) >> 4) & 0xF]);
        out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
      }
      break;
    }
    case Charset::kIra:
      // A character beyond U+FFFF is a single code point here, so it gives one "?", not two.
      for (char32_t cp : cps) out.push_back(cp < 0x80 ? static_cast<char>(cp) : '?');
      break;
    case Charset::kLatin1:
      for (char32_t cp : cps) out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
      break;
    case Charset::kUcs2:
      for (char32_t cp : cps) {
        std::uint16_t units[2];
        int n = 1;
        if (cp >= 0x10000) {
          units[0] = static_cast<std::uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
          units[1] = static_cast<std::uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
          n = 2;
        } else {
          units[0] = static_cast<std::uint16_t>(cp);
        }
        for (int k = 0; k < n; ++k) {
          // Highest digit first, with leading zeros kept: "A" is written as "0041".
          for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(units[k] >> shift) & 0xF]);
        }
      }
      break;
  }
  return out;
}

std::optional<std::string> DecodeText(std::string_view text, Charset charset) {
  switch (charset) {
    case Charset::kGsm:
      return DecodeGsm(text);
    case Charset::kHex: {
      if (text.size() % 2 != 0) return std::nullopt;
      std::string gsm;
      for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = HexDigit(text[i]);
        const int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The pair can give up to 0xFF; DecodeGsm then refuses anything above 0x7F.
        gsm.push_back(static_cast<char>(hi * 16 + lo));
      }
      return DecodeGsm(gsm);
    }
    case Charset::kIra:
      for (char c : text) {
        if (static_cast<unsigned char>(c) > 0x7F) return std::nullopt;
      }
      // ASCII bytes are already valid UTF-8, so the text is returned unchanged.
      return std::string(text);
    case Charset::kLatin1: {
      std::string out;
      // Latin-1 byte values equal their code points; the unsigned cast keeps 0xE9 from turning
      // negative. It becomes the bytes C3 A9.
      for (char c : text) AppendUtf8(out, static_cast<unsigned char>(c));
      return out;
    }
    case Charset::kUcs2: {
      if (text.size() % 4 != 0) return std::nullopt;
      std::string out;
      // Holds a high surrogate until its low half arrives; 0 means none is waiting, which cannot
      // clash with a real surrogate.
      char32_t high = 0;
      for (std::size_t i = 0; i < text.size(); i += 4) {
        char32_t unit = 0;
        for (std::size_t k = 0; k < 4; ++k) {
          const int d = HexDigit(text[i + k]);
          if (d < 0) return std::nullopt;
          unit = unit * 16 + static_cast<char32_t>(d);
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          if (high != 0) return std::nullopt;
          high = unit;
          continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          if (high == 0) return std::nullopt;
          AppendUtf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
          high = 0;
          continue;
        }
        // An ordinary unit may not come between the two halves of a pair.
        if (high != 0) return std::nullopt;
        AppendUtf8(out, unit);
      }
      // Catches a text that ends after the first half of a pair, such as "D83D" alone.
      if (high != 0) return std::nullopt;
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace modemsim
