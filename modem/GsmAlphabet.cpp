/*
 * Converts single characters between UTF-16 and the GSM 7-bit default alphabet with its extension
 * table. Decoding reads the code-ordered tables directly; encoding uses reverse tables built from
 * them at compile time, together with substitutes for Latin and Greek letters the alphabet lacks.
 * Those substitutes make encoding lossy: such text decodes to the replacement letter. An extension
 * character is reported as a code plus an escape flag, and the caller must place the escape code
 * before it. IsGsmChar and GsmSeptetCount both rely on the encoder, so they agree with what it
 * accepts.
 */
#include "modem/GsmAlphabet.h"

#include <array>
#include <utility>

namespace GSM {
namespace {

// 3GPP TS 23.038 6.2.1, default alphabet by code.
constexpr std::array<char16_t, 128> kDefaultAlphabet{
    0x0040, 0x00A3, 0x0024, 0x00A5, 0x00E8, 0x00E9, 0x00F9, 0x00EC,  // 0x00
    0x00F2, 0x00C7, 0x000A, 0x00D8, 0x00F8, 0x000D, 0x00C5, 0x00E5,  // 0x08
    0x0394, 0x005F, 0x03A6, 0x0393, 0x039B, 0x03A9, 0x03A0, 0x03A8,  // 0x10
    0x03A3, 0x0398, 0x039E, 0x001B, 0x00C6, 0x00E6, 0x00DF, 0x00C9,  // 0x18
    0x0020, 0x0021, 0x0022, 0x0023, 0x00A4, 0x0025, 0x0026, 0x0027,  // 0x20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 0x30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x38
    0x00A1, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 0x40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 0x50
    0x0058, 0x0059, 0x005A, 0x00C4, 0x00D6, 0x00D1, 0x00DC, 0x00A7,  // 0x58
    0x00BF, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 0x60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 0x70
    0x0078, 0x0079, 0x007A, 0x00E4, 0x00F6, 0x00F1, 0x00FC, 0x00E0,  // 0x78
};

// 3GPP TS 23.038 6.2.1.1, extension table: the page break (0x0A) as a form
// feed and the printable characters.
constexpr std::array<std::pair<BYTE, char16_t>, 10> kExtension{{
    {0x0A, 0x000C}, {0x14, 0x005E}, {0x28, 0x007B}, {0x29, 0x007D}, {0x2F, 0x005C},
    {0x3C, 0x005B}, {0x3D, 0x007E}, {0x3E, 0x005D}, {0x40, 0x007C}, {0x65, 0x20AC},
}};
// Form feed and the euro sign lie outside the range extensionAscii covers, so the encoder tests
// for them separately. Their codes here and in kEuroCode repeat entries of kExtension and must
// stay equal to them.
constexpr BYTE kFormFeedCode = 0x0A;
constexpr char16_t kFormFeed = 0x000C;

// Latin letters with diacritics the alphabet lacks, sent as their base letter.
constexpr std::array<std::pair<char16_t, BYTE>, 35> kLatinSubstitutes{{
    {0x00C0, 0x41}, {0x00C1, 0x41}, {0x00C2, 0x41}, {0x00C3, 0x41},
    {0x00C8, 0x45}, {0x00CA, 0x45}, {0x00CB, 0x45},
    {0x00CC, 0x49}, {0x00CD, 0x49}, {0x00CE, 0x49}, {0x00CF, 0x49},
    {0x00D2, 0x4F}, {0x00D3, 0x4F}, {0x00D4, 0x4F}, {0x00D5, 0x4F},
    {0x00D9, 0x55}, {0x00DA, 0x55}, {0x00DB, 0x55},
    {0x00DD, 0x59},
    {0x00E1, 0x61}, {0x00E2, 0x61}, {0x00E3, 0x61},
    {0x00E7, 0x09},
    {0x00EA, 0x65}, {0x00EB, 0x65},
    {0x00ED, 0x69}, {0x00EE, 0x69}, {0x00EF, 0x69},
    {0x00F3, 0x6F}, {0x00F4, 0x6F}, {0x00F5, 0x6F},
    {0x00FA, 0x75}, {0x00FB, 0x75},
    {0x00FD, 0x79}, {0x00FF, 0x79},
}};

// Greek letters (and the archaic forms in U+03D0-U+03DF) by the default-alphabet
// letter that stands for them.
struct GreekGroup {
  // Must be a plain default-alphabet code, since the encoder returns it without an escape.
  BYTE code;
  std::u16string_view characters;
};
constexpr std::array<GreekGroup, 27> kGreek{{
    {0x10, u"\u0394\u03B4"},
    {0x12, u"\u03A6\u03C6\u03D5"},
    {0x13, u"\u0393\u03B3"},
    {0x14, u"\u039B\u03BB\u03DE"},
    {0x15, u"\u038F\u03A9\u03C9\u03CE"},
    {0x16, u"\u03A0\u03C0\u03D6"},
    {0x17, u"\u03A8\u03C8"},
    {0x18, u"\u03A3\u03C2\u03C3"},
    {0x19, u"\u0398\u03B8\u03D1"},
    {0x1A, u"\u039E\u03BE"},
    {0x2F, u"\u03DC"},
    {0x3C, u"\u03DB"},
    {0x3E, u"\u03DD"},
    {0x41, u"\u0386\u0391\u03AC\u03B1"},
    {0x42, u"\u0392\u03B2\u03D0"},
    {0x45, u"\u0388\u0395\u03AD\u03B5"},
    {0x48, u"\u0389\u0397\u03AE\u03B7"},
    {0x49, u"\u038A\u0390\u0399\u03AA\u03AF\u03B9\u03CA"},
    {0x4B, u"\u039A\u03BA"},
    {0x4D, u"\u039C\u03BC"},
    {0x4E, u"\u039D\u03BD"},
    {0x4F, u"\u038C\u039F\u03BF\u03CC"},
    {0x50, u"\u03A1\u03C1"},
    {0x54, u"\u03A4\u03C4"},
    {0x58, u"\u03A7\u03C7"},
    {0x59, u"\u038E\u03A5\u03AB\u03B0\u03C5\u03CB\u03CD\u03D2\u03D3\u03D4"},
    {0x5A, u"\u0396\u03B6"},
}};

// Bounds of the greek table. A character added to kGreek must lie within them.
constexpr char16_t kGreekFirst = 0x0380;
constexpr char16_t kGreekLast = 0x03DF;
// The narrowest useful span: it holds the eight ASCII characters of kExtension, from the opening
// bracket to the tilde.
constexpr char16_t kExtensionAsciiFirst = 0x0058;
constexpr char16_t kExtensionAsciiLast = 0x007F;
constexpr char16_t kEuroSign = 0x20AC;

// Reverse tables indexed by character minus the start of its range; kGsmNotEncodable marks a gap.
// The opening bracket U+005B, for example, is at extensionAscii[3] and holds 0x3C.
struct EncodeTables {
  std::array<BYTE, 0x100> latin{};
  std::array<BYTE, kGreekLast - kGreekFirst + 1> greek{};
  std::array<BYTE, kExtensionAsciiLast - kExtensionAsciiFirst + 1> extensionAscii{};
};

constexpr EncodeTables MakeEncodeTables() {
  EncodeTables t;
  // Gaps need the marker because a zero entry would read as code 0x00, the at sign.
  for (auto& c : t.latin) c = kGsmNotEncodable;
  for (auto& c : t.greek) c = kGsmNotEncodable;
  for (auto& c : t.extensionAscii) c = kGsmNotEncodable;
  for (std::size_t code = 0; code < kDefaultAlphabet.size(); ++code) {
    const char16_t ch = kDefaultAlphabet[code];
    // The escape code is left out so that a U+001B in the text cannot be sent as a bare escape,
    // which would change the meaning of the next code. The alphabet's ten Greek capitals fall
    // outside this table and come from kGreek.
    if (ch < 0x100 && code != kGsmEscape) t.latin[ch] = static_cast<BYTE>(code);
  }
  for (const auto& [ch, code] : kLatinSubstitutes) t.latin[ch] = code;
  for (const auto& group : kGreek)
    for (char16_t ch : group.characters) t.greek[ch - kGreekFirst] = group.code;
  // Skips the form feed and the euro sign, which have no slot here.
  for (const auto& [code, ch] : kExtension)
    if (ch >= kExtensionAsciiFirst && ch <= kExtensionAsciiLast) t.extensionAscii[ch - kExtensionAsciiFirst] = code;
  return t;
}

// Being constexpr, it also checks the tables: a kGreek character outside the range would index
// past the array and stop the build.
constexpr EncodeTables kEncode = MakeEncodeTables();

constexpr std::size_t CountLatin() {
  std::size_t n = 0;
  for (BYTE c : kEncode.latin) n += c != kGsmNotEncodable;
  return n;
}
// 128 codes less the escape and ten Greek capitals leave 117. The sum with 35 holds only if no
// substitute repeats another or replaces a character the alphabet already has.
static_assert(CountLatin() == 152, "Latin-1 range: 117 alphabet characters and 35 transliterations");

constexpr BYTE kEuroCode = 0x65;

}  // namespace

// The caller consumes the escape code itself and passes escape as true for the code after it. Code
// 0x65 gives the letter e without it and the euro sign with it; 0x41 gives A either way. Codes
// from 0x80 up have no character.
char16_t GsmCharToUnicode(BYTE code, bool escape) {
  if (code >= kDefaultAlphabet.size()) return kGsmNoCharacter;
  if (!escape) return kDefaultAlphabet[code];
  for (const auto& [extCode, ch] : kExtension)
    if (extCode == code) return ch;
  // 3GPP TS 23.038 6.2.1.1: a second escape (reserved for another extension
  // table) shows as a space, any other code the extension table lacks as the
  // default alphabet's character.
  if (code == kGsmEscape) return u' ';
  return kDefaultAlphabet[code];
}

// Tries plain codes first, then the extension table. Greek alpha U+0391 becomes 0x41, the code of
// Latin A; the opening brace becomes 0x28 with *escape set to 1. A caller passing null for escape
// gets only characters that need no escape.
BYTE UnicodeToGsmChar(char16_t ch, BYTE* escape) {
  BYTE code = kGsmNotEncodable;
  if (ch < 0x100) code = kEncode.latin[ch];
  if (code == kGsmNotEncodable && ch >= kGreekFirst && ch <= kGreekLast) code = kEncode.greek[ch - kGreekFirst];
  if (code != kGsmNotEncodable) {
    if (escape != nullptr) *escape = 0;
    return code;
  }
  if (ch >= kExtensionAsciiFirst && ch <= kExtensionAsciiLast) code = kEncode.extensionAscii[ch - kExtensionAsciiFirst];
  else if (ch == kEuroSign) code = kEuroCode;
  else if (ch == kFormFeed) code = kFormFeedCode;
  // *escape is not written on this path, so it means something only when a code was returned.
  if (code == kGsmNotEncodable || escape == nullptr) return kGsmNotEncodable;
  *escape = 1;
  return code;
}

// Passes a real escape flag, since with null the extension characters would count as not
// encodable.
bool IsGsmChar(char16_t ch) {
  BYTE escape = 0;
  return UnicodeToGsmChar(ch, &escape) != kGsmNotEncodable;
}

// Extension characters take two septets, for the escape and the code, so "A" followed by a euro
// sign counts 3. Characters that cannot be encoded add nothing, surrogate halves among them; use
// IsGsmChar to detect them.
std::size_t GsmSeptetCount(std::u16string_view text) {
  std::size_t units = 0;
  for (char16_t ch : text) {
    BYTE escape = 0;
    if (UnicodeToGsmChar(ch, &escape) != kGsmNotEncodable) units += escape ? 2 : 1;
  }
  return units;
}

}  // namespace GSM
