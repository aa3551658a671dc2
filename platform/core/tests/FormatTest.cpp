/*
 * Exercises the Windows-style printf and scanf families for 16-bit and 8-bit text, mostly through
 * tables whose rows hold a label, a call or its input, and the expected result. Formatting rows go
 * through F, which takes a length and a text from the same arguments, and CheckRows compares both.
 * Tests that write into memory first fill it with a known value, so a missing terminator, a store
 * that is too wide or a write after a failure shows in the cells. Scanning rows call swscanf
 * directly and check its result together with what reached the target.
 */
#include "platform/core/Format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Must not occur in the texts under test, because the scan tests find the end of the stored text
// by searching for it. U+CCCC is itself a Hangul syllable, so a new row with Korean text has to
// avoid that character.
constexpr WCHAR kPattern = 0xCCCC;

// Readable form of wide text for failure messages (non-ASCII as \uXXXX).
std::string Show(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // An escape needs six characters and a terminator. A char16_t ends at 0xFFFF, so %04X never
      // gives more than four digits.
      char hex[16];
      std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

// The two answers come from separate calls, so a row also catches counting and writing that
// disagree.
struct Formatted {
  int length;  // _vscwprintf's answer: -1 for a malformed format
  std::u16string text;
};

// Runs the same arguments through both calls. The first call uses up args, so the copy has to be
// taken before it, and each list needs its own va_end.
Formatted F(const WCHAR* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  Formatted got{_vscwprintf(format, args), platform::FormatV(format, again)};
  va_end(again);
  va_end(args);
  return got;
}

struct FormatRow {
  const char* label;
  // Filled while the initializer list is built, so the conversions of a whole table have run
  // before CheckRows looks at its first row.
  Formatted got;
  std::u16string expected;
  // Expects length -1, while text must still equal the output produced before the bad directive.
  bool malformed = false;
};

// Lengths are in characters without the terminator, so "[abc]" counts 5. A failed row does not
// stop the loop, and its label tells which one it was.
void CheckRows(std::initializer_list<FormatRow> rows) {
  for (const FormatRow& r : rows) {
    EXPECT_EQ(Show(r.got.text), Show(r.expected)) << r.label;
    EXPECT_EQ(r.got.length, r.malformed ? -1 : static_cast<int>(r.expected.size())) << r.label;
  }
}

TEST(Format, Integers) {
  // The l rows pass int and unsigned arguments, because l means 32 bits here even where the
  // compiler's long has 64. h and hh cut the value: 70000 - 65536 = 4464 and 257 - 256 = 1. A
  // precision switches the zero flag off, so %08.3d makes 007 and fills up with five blanks. The
  // prefix counts towards the width: in %#06x, 0x and 001f make six.
  CheckRows({
      {"decimal", F(u"%d", 42), u"42"},
      {"negative", F(u"%d", -7), u"-7"},
      {"i is d", F(u"%i", -12), u"-12"},
      {"int minimum", F(u"%d", INT_MIN), u"-2147483648"},
      {"unsigned of -1", F(u"%u", -1), u"4294967295"},
      {"hex lower", F(u"%x", 0xBEEF), u"beef"},
      {"hex upper", F(u"%X", 0xBEEF), u"BEEF"},
      {"alternate hex", F(u"%#x", 255), u"0xff"},
      {"alternate hex of zero has no prefix", F(u"%#x", 0), u"0"},
      {"alternate upper hex", F(u"%#X", 255), u"0XFF"},
      {"alternate hex with zero padding", F(u"%#06x", 0x1F), u"0x001f"},
      {"zero-padded hex", F(u"%04x", 0x1B), u"001b"},
      {"two-digit byte", F(u"%2.2x", 5), u"05"},
      {"two-digit byte, wider value", F(u"%2.2x", 0x1FF), u"1ff"},
      {"translation key", F(u"%04x%04x", 1033, 1252), u"040904e4"},
      {"right-aligned width", F(u"%3d|", 5), u"  5|"},
      {"left-aligned width", F(u"%-3d|", 5), u"5  |"},
      {"plus flag", F(u"%+d", 5), u"+5"},
      {"space flag", F(u"% d", 5), u" 5"},
      {"zero padding after the sign", F(u"%05d", -42), u"-0042"},
      {"precision gives minimum digits", F(u"%.3d", 7), u"007"},
      {"precision turns zero padding off", F(u"%08.3d", 7), u"     007"},
      {"zero with precision 0 is empty", F(u"[%.0d]", 0), u"[]"},
      {"left flag beats zero flag", F(u"%-05d|", 3), u"3    |"},
      {"octal", F(u"%o", 8), u"10"},
      {"alternate octal", F(u"%#o", 8), u"010"},
      {"long is 32 bits", F(u"%ld %lu %lx", 2147483647, 4294967295u, 0xDEADBEEFu), u"2147483647 4294967295 deadbeef"},
      {"I64 signed", F(u"%I64d", INT64_MIN), u"-9223372036854775808"},
      {"I64 unsigned", F(u"%I64u", UINT64_MAX), u"18446744073709551615"},
      {"I64 hex", F(u"%I64x", 0x123456789ABCDEFull), u"123456789abcdef"},
      {"ll forms", F(u"%lld %llu", -5ll, 6ull), u"-5 6"},
      {"size_t form", F(u"%Iu %zu", std::size_t{7}, std::size_t{8}), u"7 8"},
      {"h truncates to 16 bits", F(u"%hd %hu", 70000, 65537), u"4464 1"},
      {"hh truncates to 8 bits", F(u"%hhu", 257), u"1"},
      {"star width", F(u"%*d", 5, 42), u"   42"},
      {"negative star width left-aligns", F(u"%*d|", -4, 7), u"7   |"},
      {"star precision", F(u"%.*d", 4, 7), u"0007"},
      {"negative star precision is none", F(u"%.*d", -1, 7), u"7"},
      {"pointer has 16 upper-case digits", F(u"%p", reinterpret_cast<void*>(0x12AB)), u"00000000000012AB"},
      {"percent", F(u"100%%"), u"100%"},
      {"no directive", F(u"plain text"), u"plain text"},
  });
}

TEST(Format, TextAndCharacters) {
  // Has no terminator, so %.2S must stop after two bytes; looking for a third would read past the
  // array.
  static const char kUnterminated[2] = {'x', 'y'};
  const WCHAR* nullWide = nullptr;
  const char* nullNarrow = nullptr;
  // In a wide format s takes wide text and S 8-bit text, while hs, ls and ws fix the width
  // themselves. Byte 0x80 becomes U+20AC, as in Windows-1252. Where char is signed, '\x80' arrives
  // as a negative int, so %C has to use its low byte. The NUL row gives length 3 explicitly, since
  // a plain literal would end the expected text after the a.
  CheckRows({
      {"s is wide in a wide format", F(u"[%s]", u"abc"), u"[abc]"},
      {"S is 8-bit in a wide format", F(u"[%S]", "abc"), u"[abc]"},
      {"S goes through the ANSI code page", F(u"%S", "\x80\xE9"), u"\u20AC\u00E9"},
      {"hs is always 8-bit", F(u"%hs", "n"), u"n"},
      {"ls and ws are always wide", F(u"%ls%ws", u"l", u"w"), u"lw"},
      {"null wide string", F(u"%s", nullWide), u"(null)"},
      {"null 8-bit string", F(u"%S", nullNarrow), u"(null)"},
      {"precision cuts", F(u"%.3s", u"abcdef"), u"abc"},
      {"precision stops reading an unterminated text", F(u"%.2S", kUnterminated), u"xy"},
      {"width pads left", F(u"%5s|", u"ab"), u"   ab|"},
      {"minus pads right", F(u"%-5s|", u"ab"), u"ab   |"},
      {"zero flag pads text with zeros", F(u"%05s", u"ab"), u"000ab"},
      {"wide character", F(u"%c", u'\u20AC'), u"\u20AC"},
      {"8-bit character", F(u"%C", '\x80'), u"\u20AC"},
      {"character with width", F(u"%3c", u'x'), u"  x"},
      {"NUL character is written", F(u"a%cb", 0), std::u16string(u"a\0b", 3)},
  });
}

TEST(Format, FloatingPoint) {
  // 0.75 lies exactly between 0.7 and 0.8 and goes to the even digit, 0.8. For %+08.2f the text
  // +3.14 has five characters, so three zeros go between the sign and the digits. The argument for
  // %Lf has to be a double, not a long double.
  CheckRows({
      {"default precision", F(u"%f", 1.5), u"1.500000"},
      {"two decimals", F(u"%.2f", 2.5), u"2.50"},
      {"one decimal", F(u"%.1f", 0.75), u"0.8"},
      {"exponent has two digits", F(u"%e", 12345.678), u"1.234568e+04"},
      {"upper exponent", F(u"%E", 0.5), u"5.000000E-01"},
      {"g short", F(u"%g", 0.0001), u"0.0001"},
      {"g large", F(u"%g", 1e20), u"1e+20"},
      {"width and flags", F(u"%+08.2f", 3.14159), u"+0003.14"},
      {"star precision", F(u"%.*f", 3, 2.0), u"2.000"},
      {"L takes a double as on Windows", F(u"%Lf", 1.0), u"1.000000"},
      {"float step as logged", F(u"NOTIFY_STEP, %f.", 0.25), u"NOTIFY_STEP, 0.250000."},
  });
}

TEST(Format, MalformedFormats) {
  // Output stops at the first directive that cannot be completed, so the b in "a%kb" is not
  // written. The %n row passes a null pointer, so storing a count through it would crash the test.
  CheckRows({
      {"lone percent at the end", F(u"abc%"), u"abc", true},
      {"unknown conversion", F(u"a%kb", 1), u"a", true},
      {"n is refused", F(u"x%n", nullptr), u"x", true},
      {"ends after width", F(u"%5"), u"", true},
      {"ends after length", F(u"%l"), u"", true},
      {"ends after flags", F(u"%-"), u"", true},
      {"text before the bad directive is kept", F(u"%d then %y", 3), u"3 then ", true},
  });
  EXPECT_EQ(_scwprintf(nullptr), -1);
}

TEST(Format, EightBitFormats) {
  char buf[32];
  // In an 8-bit format the letters swap: s and c take 8-bit arguments, S and C wide ones. U+4E2D
  // has no byte in the code page and becomes a question mark, so the result is still one byte per
  // character, 7 in all.
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%s|%S|%I64d", "a", u"\u00E9\u4E2D", -1ll), 7);
  EXPECT_STREQ(buf, "a|\xE9?|-1");
  EXPECT_EQ(_snprintf(buf, sizeof buf, "%c%C%hc%lc", 'a', u'\u00E9', 'b', u'\u20AC'), 4);
  // The literal is split because \xE9 would otherwise take the following b as another hex digit.
  EXPECT_STREQ(buf, "a\xE9" "b\x80");
  // 2.25 lies exactly between 2.2 and 2.3 and goes to the even digit; width 5 then adds two zeros.
  // With 0x1a and the blank that makes 10.
  EXPECT_EQ(sprintf_s(buf, sizeof buf, "%#x %05.1f", 26, 2.25), 10);
  EXPECT_STREQ(buf, "0x1a 002.2");
  EXPECT_EQ(_scprintf("%d%%", 100), 4);
  EXPECT_EQ(_scprintf("%q"), -1);
}

// Output buffers start filled with a pattern so that untouched cells show.
TEST(Format, BufferRules) {
  // The functions differ when space runs short. _snwprintf adds a terminator only if a cell is
  // left over, so an exact fit returns 2 with no terminator. swprintf_s drops the text and leaves
  // an empty string, while swprintf keeps what fits and terminates it. Both of these return -1, so
  // the cells have to tell them apart.
  struct Row {
    const char* label;
    std::function<int(WCHAR*)> call;
    int ret;
    std::u16string buffer;  // the first 6 cells afterwards
  } rows[] = {
      {"_snwprintf fits with terminator", [](WCHAR* b) { return _snwprintf(b, 4, u"%s", u"ab"); }, 2,
       {u'a', u'b', 0, kPattern, kPattern, kPattern}},
      {"_snwprintf exact fit is not terminated", [](WCHAR* b) { return _snwprintf(b, 2, u"%s", u"ab"); }, 2,
       {u'a', u'b', kPattern, kPattern, kPattern, kPattern}},
      {"_snwprintf overflow gives -1 and count characters", [](WCHAR* b) { return _snwprintf(b, 2, u"%d", 1234); },
       -1, {u'1', u'2', kPattern, kPattern, kPattern, kPattern}},
      {"_snwprintf size query with a null buffer", [](WCHAR*) { return _snwprintf(nullptr, 0, u"%d", 1234); }, 4,
       std::u16string(6, kPattern)},
      {"_snwprintf null buffer with a count", [](WCHAR*) { return _snwprintf(nullptr, 5, u"%d", 1); }, -1,
       std::u16string(6, kPattern)},
      {"_snwprintf malformed format", [](WCHAR* b) { return _snwprintf(b, 6, u"%y"); }, -1,
       std::u16string(6, kPattern)},
      {"swprintf_s fits", [](WCHAR* b) { return swprintf_s(b, 3, u"%d", 42); }, 2,
       {u'4', u'2', 0, kPattern, kPattern, kPattern}},
      {"swprintf_s needs room for the terminator", [](WCHAR* b) { return swprintf_s(b, 2, u"%d", 42); }, -1,
       {0, kPattern, kPattern, kPattern, kPattern, kPattern}},
      {"swprintf_s zero size", [](WCHAR* b) { return swprintf_s(b, 0, u"x"); }, -1, std::u16string(6, kPattern)},
      {"swprintf truncates and terminates", [](WCHAR* b) { return swprintf(b, 3, u"%s", u"abcd"); }, -1,
       {u'a', u'b', 0, kPattern, kPattern, kPattern}},
      {"swprintf fits", [](WCHAR* b) { return swprintf(b, 5, u"%s", u"abcd"); }, 4,
       {u'a', u'b', u'c', u'd', 0, kPattern}},
      {"wsprintfW", [](WCHAR* b) { return wsprintfW(b, u"%04x%04x", 1033, 1252); }, 8,
       {u'0', u'4', u'0', u'9', u'0', u'4'}},
  };
  for (const Row& r : rows) {
    // The wsprintfW row fills all 8 cells, and its terminator falls on the string's own end slot,
    // which may hold nothing but zero. A row with a longer result needs a larger buffer.
    std::u16string buf(8, kPattern);
    EXPECT_EQ(r.call(buf.data()), r.ret) << r.label;
    EXPECT_EQ(Show(buf.substr(0, 6)), Show(r.buffer)) << r.label;
  }
}

TEST(Format, WsprintfStopsAt1024Characters) {
  std::u16string longText(2000, u'x');
  // Longer than the limit, so that a write beyond it can be seen. The 1024 cells include the
  // terminator: 1023 characters, then zero in cell 1023.
  std::u16string buf(1100, kPattern);
  EXPECT_EQ(wsprintfW(buf.data(), u"%s", longText.c_str()), 1023);
  EXPECT_EQ(buf[1022], u'x');
  EXPECT_EQ(buf[1023], 0);
  EXPECT_EQ(buf[1024], kPattern);
}

TEST(Format, CountThenFormatAgree) {
  // The logging pattern: count, allocate count + 1, format with that limit.
  const WCHAR* fmt = u"XRelease, XFree: 0x%x.\n";
  int n = _scwprintf(fmt, 0x57u);
  ASSERT_EQ(n, 23);
  // The count leaves out the terminator, so the limit is 24 and the buffer has 25 cells, one of
  // them beyond the limit.
  std::u16string buf(static_cast<std::size_t>(n) + 2, kPattern);
  EXPECT_EQ(_snwprintf(buf.data(), static_cast<std::size_t>(n) + 1, fmt, 0x57u), n);
  // Comparing through c_str() reads up to the first zero, so a missing terminator would bring a
  // pattern cell into the text.
  EXPECT_EQ(buf.c_str(), std::u16string(u"XRelease, XFree: 0x57.\n"));
}

// ---------------------------------------------------------------------------
// The scanner.

constexpr std::uint32_t kUntouched = 0x7A7A7A7A;

TEST(Scan, IntegerFields) {
  // A result of -1 means the input ran out before a first conversion, and 0 means a mismatch. Once
  // %*d has consumed the 5, the end of input gives 0 although nothing was stored. Values wrap at
  // 32 bits: 4294967298 - 4294967296 = 2. A width covers sign and prefix, so %4x on 0x1234 has two
  // digits left and reads 0x12.
  struct Row {
    const char16_t* label;
    const char16_t* input;
    const char16_t* format;
    int ret;
    std::uint32_t value;  // kUntouched: not stored
  } rows[] = {
      {u"decimal", u"42", u"%d", 1, 42},
      {u"leading blanks", u" \t\r\n42", u"%d", 1, 42},
      {u"plus sign", u"+17", u"%d", 1, 17},
      {u"minus sign", u"-17", u"%d", 1, static_cast<std::uint32_t>(-17)},
      {u"stops at a non-digit", u"12ab", u"%d", 1, 12},
      {u"unsigned takes a sign", u"-1", u"%u", 1, 0xFFFFFFFFu},
      {u"hex without prefix", u"ff", u"%x", 1, 0xFF},
      {u"hex with prefix", u"0x1A", u"%x", 1, 0x1A},
      {u"hex with upper prefix", u"0XbC", u"%X", 1, 0xBC},
      {u"hex prefix alone reads zero", u"0x", u"%x", 1, 0},
      {u"negative hex", u"-0x10", u"%x", 1, static_cast<std::uint32_t>(-16)},
      {u"i decides hex", u"0x10", u"%i", 1, 16},
      {u"i decides octal", u"010", u"%i", 1, 8},
      {u"i decimal", u"10", u"%i", 1, 10},
      {u"octal", u"17", u"%o", 1, 15},
      {u"d does not take a hex prefix", u"0x10", u"%d", 1, 0},
      {u"width limits digits", u"12345", u"%3d", 1, 123},
      {u"width counts the sign", u"-12345", u"%3d", 1, static_cast<std::uint32_t>(-12)},
      {u"width counts the prefix", u"0x1234", u"%4x", 1, 0x12},
      {u"long is 32 bits", u"4294967295", u"%lu", 1, 0xFFFFFFFFu},
      {u"overflow wraps", u"4294967298", u"%u", 1, 2},
      {u"literal text around", u"CSQ: 17,99", u"CSQ: %d,", 1, 17},
      {u"suppressed field is not counted", u"1 2", u"%*d %d", 1, 2},
      {u"percent literal", u"50%7", u"50%%%d", 1, 7},
      // Malformed input.
      {u"no digits", u"abc", u"%d", 0, kUntouched},
      {u"sign alone", u"-", u"%d", 0, kUntouched},
      {u"double sign", u"+-5", u"%d", 0, kUntouched},
      {u"empty input is EOF", u"", u"%d", -1, kUntouched},
      {u"blank input is EOF", u"   ", u"%d", -1, kUntouched},
      {u"literal mismatch", u"CSQ 17", u"CSQ: %d", 0, kUntouched},
      {u"input ends inside the literal", u"CS", u"CSQ: %d", -1, kUntouched},
      {u"end after a suppressed field", u"5", u"%*d %d", 0, kUntouched},
      {u"hex digit beyond f", u"g1", u"%x", 0, kUntouched},
      {u"unknown conversion ends the scan", u"5", u"%y%d", 0, kUntouched},
      {u"format ends inside a directive", u"5", u"%", 0, kUntouched},
  };
  for (const Row& r : rows) {
    // Set again for each row, so a failed scan shows that it stored nothing. There is room for a
    // single 32-bit result, so a format in this table may store one field of at most four bytes.
    std::uint32_t value = kUntouched;
    EXPECT_EQ(swscanf(r.input, r.format, &value), r.ret) << Show(r.label);
    EXPECT_EQ(value, r.value) << Show(r.label);
  }
}

TEST(Scan, IntegerSizesStoreTheirWidthOnly) {
  struct Row {
    const char* label;
    const char16_t* input;
    const char16_t* format;
    // The low byte comes first, so the table assumes a little-endian machine: 0x1234 is stored as
    // 34 12, and 258 = 0x102 leaves 02 in one byte. The longest store takes 8 bytes, and the last
    // two reveal an overrun.
    std::uint8_t bytes[10];  // the target and what follows it, filled with 0xCC before
  } rows[] = {
      {"h stores two bytes", u"-2", u"%hd", {0xFE, 0xFF, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
      {"hu", u"65535", u"%hu", {0xFF, 0xFF, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
      {"hx", u"0x1234", u"%hx", {0x34, 0x12, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
      {"hh stores one byte", u"258", u"%hhu", {0x02, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
      {"plain stores four", u"-1", u"%d", {0xFF, 0xFF, 0xFF, 0xFF, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
      {"l stores four, as on Windows", u"-1", u"%ld", {0xFF, 0xFF, 0xFF, 0xFF, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC}},
      {"I64 stores eight", u"-2", u"%I64d", {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xCC, 0xCC}},
      {"ll stores eight", u"0x0102030405060708", u"%llx", {8, 7, 6, 5, 4, 3, 2, 1, 0xCC, 0xCC}},
  };
  for (const Row& r : rows) {
    // An eight-byte store needs this alignment, which a plain byte array does not guarantee.
    alignas(8) std::uint8_t target[10];
    std::memset(target, 0xCC, sizeof target);
    EXPECT_EQ(swscanf(r.input, r.format, target), 1) << r.label;
    EXPECT_EQ(0, std::memcmp(target, r.bytes, sizeof target)) << r.label;
  }
}

TEST(Scan, CountOfCharactersReadIsStoredButNotCounted) {
  int value = 0, read = -1, readAgain = -1;
  short small = 0x7A7A;
  // The result is 1 because %n is not a field, although it takes an argument of its own.
  EXPECT_EQ(swscanf(u"  12ab", u"%d%n", &value, &read), 1);
  EXPECT_EQ(value, 12);
  EXPECT_EQ(read, 4) << "blanks and digits";
  // The first %n stores 0 before anything is read and the second stores 1 after the literal.
  // Having used up the input this way gives 0, not -1.
  EXPECT_EQ(swscanf(u"x", u"%nx%n", &read, &readAgain), 0) << "no field stored";
  EXPECT_EQ(read, 0);
  EXPECT_EQ(readAgain, 1);
  EXPECT_EQ(swscanf(u"abc", u"abc%hn", &small), 0);
  EXPECT_EQ(small, 3) << "h stores a short";
}

TEST(Scan, TextFields) {
  struct Row {
    const char* label;
    const char16_t* input;
    const char16_t* format;
    int ret;
    // %s and sets add a terminator, so their rows include it through an explicit length; %c adds
    // none. An empty string means that the first cell still holds the pattern: after a failed
    // match not even a terminator may be written.
    std::u16string stored;  // the target up to the first pattern cell
  } rows[] = {
      {"s reads a word", u"  hello world", u"%s", 1, std::u16string(u"hello\0", 6)},
      {"s width", u"abcdef", u"%3s", 1, std::u16string(u"abc\0", 4)},
      {"c reads one, blanks included", u" x", u"%c", 1, u" "},
      {"c with width, no terminator", u"abcd", u"%3c", 1, u"abc"},
      {"c width beyond the input keeps what there is", u"ab", u"%5c", 1, u"ab"},
      {"c after a blank directive", u"   q", u" %c", 1, u"q"},
      {"scan set range", u"abc123", u"%[a-z]", 1, std::u16string(u"abc\0", 4)},
      {"negated set up to a comma", u"Vendor name,42", u"%[^,]", 1, std::u16string(u"Vendor name\0", 12)},
      {"bracket first belongs to the set", u"]]x", u"%[]]", 1, std::u16string(u"]]\0", 3)},
      {"dash last is literal", u"a-b+", u"%[ab-]", 1, std::u16string(u"a-b\0", 4)},
      {"set with width", u"aaaa", u"%2[a]", 1, std::u16string(u"aa\0", 3)},
      {"wide text survives", u"\uD55C\uAE00 x", u"%s", 1, std::u16string(u"\uD55C\uAE00\0", 3)},
      // Malformed input and formats.
      {"set matches nothing", u"123", u"%[a-z]", 0, u""},
      {"unclosed set ends the scan", u"abc", u"%[abc", 0, u""},
      {"s at end of input", u"   ", u"%s", -1, u""},
      {"c at end of input", u"", u"%c", -1, u""},
  };
  for (const Row& r : rows) {
    std::u16string target(16, kPattern);
    EXPECT_EQ(swscanf(r.input, r.format, target.data()), r.ret) << r.label;
    // If no pattern cell is left, find gives npos and the whole target is compared.
    EXPECT_EQ(Show(target.substr(0, target.find(kPattern))), Show(r.stored)) << r.label;
  }
}

TEST(Scan, EightBitTargets) {
  char narrow[8];
  // Bytes of 0xCC after the text would show a missing terminator, so the array is filled again
  // before the next scan.
  std::memset(narrow, 0xCC, sizeof narrow);
  EXPECT_EQ(swscanf(u"\u00E9t\u20AC", u"%S", narrow), 1);
  EXPECT_STREQ(narrow, "\xE9t\x80");
  std::memset(narrow, 0xCC, sizeof narrow);
  EXPECT_EQ(swscanf(u"\u4E2Dz", u"%hs", narrow), 1);
  EXPECT_STREQ(narrow, "?z") << "a character outside the code page";
  // %C may store one byte and no terminator here, since a second byte would fall outside the
  // variable.
  char one = 0;
  EXPECT_EQ(swscanf(u"\u20AC", u"%C", &one), 1);
  EXPECT_EQ(one, '\x80');
}

TEST(Scan, FormatsOfTheSystem) {
  // Three letters and the terminator fill this array exactly. A blank in the format takes a run of
  // blanks, so both blanks before the 5 match. %u reads 07 and 09 as decimal, where %i would take
  // the leading zero for octal and stop before the 9.
  WCHAR month[4];
  unsigned day = 0, year = 0, hour = 0, minute = 0, second = 0;
  EXPECT_EQ(swscanf(u"(Date: Mar  5 2008, Time: 14:07:09)", u"(Date: %3s %u %u, Time: %u:%u:%u)", month, &day,
                    &year, &hour, &minute, &second),
            6);
  EXPECT_EQ(std::u16string(month), u"Mar");
  EXPECT_EQ(day, 5u);
  EXPECT_EQ(year, 2008u);
  EXPECT_EQ(hour, 14u);
  EXPECT_EQ(minute, 7u);
  EXPECT_EQ(second, 9u);

  // A month name longer than three letters leaves the rest unread and the
  // next field fails to match: five fewer fields.
  EXPECT_EQ(swscanf(u"(Date: March 5 2008, Time: 1:2:3)", u"(Date: %3s %u %u, Time: %u:%u:%u)", month, &day,
                    &year, &hour, &minute, &second),
            1);

  // One cell more than the widths 64 and 1024, which do not count the terminator. A wider field in
  // the format needs a larger array here.
  WCHAR type[65], cmd[1025], answer[1025];
  int timeout = 0;
  EXPECT_EQ(swscanf(u"a AT+CFUN=1 OK 3000", u"%64s %1024s %1024s %d", type, cmd, answer, &timeout), 4);
  EXPECT_EQ(std::u16string(cmd), u"AT+CFUN=1");
  EXPECT_EQ(timeout, 3000);
  // Input that ends after some fields gives the number stored so far, not -1.
  EXPECT_EQ(swscanf(u"a AT+CFUN=1", u"%64s %1024s %1024s %d", type, cmd, answer, &timeout), 2);
}

TEST(Scan, NullArgumentsAreEof) {
  int v = 0;
  // A null input or format gives the same -1 as empty input, so the result alone does not tell
  // them apart.
  EXPECT_EQ(swscanf(nullptr, u"%d", &v), -1);
  EXPECT_EQ(swscanf(u"1", nullptr), -1);
}

}  // namespace
