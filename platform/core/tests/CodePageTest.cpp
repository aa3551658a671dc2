/*
 * Pins how MultiByteToWideChar and WideCharToMultiByte convert, fail and report errors for code
 * page 1252, UTF-8, 949 and 932. ToWide and ToNarrow do the groundwork: they fill a buffer with a
 * pattern, set the last error to a marker, make one call and return everything it could have
 * changed. The expected buffers can therefore include cells that must stay untouched. Other tests
 * convert there and back, or call the functions directly where the helpers cannot produce the
 * arguments. The 949 and 932 tests are skipped when the system lacks those code pages.
 */
#include "platform/core/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/LastError.h"

namespace {

// No conversion in the tables yields this value, so a cell that still holds it was not written.
constexpr WCHAR kWidePattern = 0xCCCC;
constexpr char kNarrowPattern = '\xCC';

struct WideResult {
  int ret;
  DWORD error;
  std::u16string buf;  // the whole output buffer, pattern included
};

// Calls MultiByteToWideChar into a buffer of cap characters filled with a
// pattern, so that cells the call did not touch show.
WideResult ToWide(UINT cp, DWORD flags, std::string_view in, int inLen, int cap) {
  // The view carries no terminator of its own, so with inLen -1 the caller must pass text that is
  // followed by a NUL.
  std::u16string buf(static_cast<std::size_t>(cap), kWidePattern);
  // Successful calls are expected to leave this marker in place, which shows that they do not
  // touch the last error.
  SetLastError(0xDEAD);
  // Capacity 0 passes a null buffer, which makes the call a size query.
  int ret = MultiByteToWideChar(cp, flags, in.data(), inLen, cap ? buf.data() : nullptr, cap);
  return {ret, GetLastError(), buf};
}

struct NarrowResult {
  int ret;
  DWORD error;
  std::string buf;
  BOOL usedDefault;
};

NarrowResult ToNarrow(UINT cp, DWORD flags, std::u16string_view in, int inLen, int cap,
                      LPCSTR defaultChar = nullptr, bool askUsed = true) {
  std::string buf(static_cast<std::size_t>(cap), kNarrowPattern);
  // Neither TRUE nor FALSE, so a call that fails before setting the flag can be told from one that
  // clears it.
  BOOL used = 7;
  SetLastError(0xDEAD);
  // For UTF-8 the flag pointer itself is refused, so askUsed lets those tests pass null.
  int ret = WideCharToMultiByte(cp, flags, in.data(), inLen, cap ? buf.data() : nullptr, cap, defaultChar,
                                askUsed ? &used : nullptr);
  return {ret, GetLastError(), buf, used};
}

std::u16string W(std::initializer_list<char16_t> units) { return std::u16string(units); }

TEST(MultiByteToWideChar, ConvertsUnderWindowsRules) {
  // With length -1 the terminator is converted and counted: "AT" returns 3 and leaves the fourth
  // cell alone. A buffer that is too small returns 0 but still receives what fits. In UTF-8, the
  // truncated E2 82 becomes one U+FFFD as the valid start of a sequence, while C0 AF gives two and
  // ED A0 80 three, one for each byte.
  struct Row {
    const char* label;
    UINT cp;
    DWORD flags;
    // A std::string keeps embedded NULs and still ends in a terminator for the rows that pass -1.
    std::string in;
    int inLen;  // as passed; -1 includes the terminator
    int cap;
    int ret;
    DWORD error;  // 0xDEAD: last error untouched
    std::u16string buf;
  } rows[] = {
      {"ascii with terminator", CP_ACP, 0, "AT", -1, 4, 3, 0xDEAD, W({'A', 'T', 0, kWidePattern})},
      {"explicit length leaves no terminator", CP_ACP, 0, "AT", 2, 3, 2, 0xDEAD, W({'A', 'T', kWidePattern})},
      {"size query counts the terminator", CP_ACP, 0, "abc", -1, 0, 4, 0xDEAD, u""},
      {"embedded NUL with explicit length", 1252, 0, std::string("a\0b", 3), 3, 3, 3, 0xDEAD, W({'a', 0, 'b'})},
      {"1252 euro, quotes and y diaeresis", 1252, 0, "\x80\x93\x94\x9F", 4, 4, 4, 0xDEAD,
       W({0x20AC, 0x201C, 0x201D, 0x0178})},
      {"1252 upper half is Latin-1", 1252, 0, "\xA0\xE9\xFF", 3, 3, 3, 0xDEAD, W({0xA0, 0xE9, 0xFF})},
      {"1252 undefined bytes map to C1 controls", 1252, MB_ERR_INVALID_CHARS, "\x81\x8D\x8F\x90\x9D", 5, 5, 5,
       0xDEAD, W({0x81, 0x8D, 0x8F, 0x90, 0x9D})},
      {"OEM is the same table", CP_OEMCP, MB_PRECOMPOSED, "\x80", 1, 1, 1, 0xDEAD, W({0x20AC})},
      {"buffer too small gets what fits", CP_ACP, 0, "abcd", -1, 2, 0, ERROR_INSUFFICIENT_BUFFER, W({'a', 'b'})},
      {"buffer one short of the terminator", CP_ACP, 0, "ab", -1, 2, 0, ERROR_INSUFFICIENT_BUFFER, W({'a', 'b'})},
      {"zero input length", CP_ACP, 0, "ab", 0, 4, 0, ERROR_INVALID_PARAMETER, std::u16string(4, kWidePattern)},
      {"input length below -1", CP_ACP, 0, "ab", -2, 4, 0, ERROR_INVALID_PARAMETER, std::u16string(4, kWidePattern)},
      {"unknown code page", 12345, 0, "ab", -1, 4, 0, ERROR_INVALID_PARAMETER, std::u16string(4, kWidePattern)},
      {"composite flag not offered", CP_ACP, 0x2, "ab", -1, 4, 0, ERROR_INVALID_FLAGS, std::u16string(4, kWidePattern)},
      {"UTF-8 two, three and four bytes", CP_UTF8, 0, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 9, 4, 4, 0xDEAD,
       W({0xE9, 0x20AC, 0xD83D, 0xDE00})},
      {"UTF-8 stray continuation byte", CP_UTF8, 0, "a\x80z", 3, 3, 3, 0xDEAD, W({'a', 0xFFFD, 'z'})},
      {"UTF-8 overlong slash", CP_UTF8, 0, "\xC0\xAF", 2, 2, 2, 0xDEAD, W({0xFFFD, 0xFFFD})},
      {"UTF-8 encoded surrogate", CP_UTF8, 0, "\xED\xA0\x80", 3, 3, 3, 0xDEAD, W({0xFFFD, 0xFFFD, 0xFFFD})},
      {"UTF-8 above U+10FFFF", CP_UTF8, 0, "\xF4\x90\x80\x80", 4, 4, 4, 0xDEAD,
       W({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD})},
      {"UTF-8 truncated sequence is one replacement", CP_UTF8, 0, "\xE2\x82z", 3, 3, 2, 0xDEAD,
       W({0xFFFD, 'z', kWidePattern})},
      {"UTF-8 truncated at the end", CP_UTF8, 0, "\xF0\x9F\x98", 3, 2, 1, 0xDEAD, W({0xFFFD, kWidePattern})},
      {"UTF-8 strict rejects invalid input", CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFFz", 3, 3, 0,
       ERROR_NO_UNICODE_TRANSLATION, std::u16string(3, kWidePattern)},
      {"UTF-8 strict accepts valid input", CP_UTF8, MB_ERR_INVALID_CHARS, "\xC3\xA9", 2, 1, 1, 0xDEAD, W({0xE9})},
      {"UTF-8 refuses MB_PRECOMPOSED", CP_UTF8, MB_PRECOMPOSED, "a", 1, 1, 0, ERROR_INVALID_FLAGS, W({kWidePattern})},
  };
  for (const Row& r : rows) {
    WideResult got = ToWide(r.cp, r.flags, r.in, r.inLen, r.cap);
    EXPECT_EQ(got.ret, r.ret) << r.label;
    EXPECT_EQ(got.error, r.error) << r.label;
    // A size query has no buffer, so its result is the return value alone.
    if (r.cap > 0) {
      EXPECT_EQ(got.buf, r.buf) << r.label;
    }
  }
}

TEST(MultiByteToWideChar, RejectsNullAndOverlappingBuffers) {
  WCHAR out[4];
  // Cleared before each call, so the error seen must come from the call under test.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, -1, out, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, nullptr, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  // A negative capacity is refused like a null pointer.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, out, -1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  char shared[16] = "abc";
  SetLastError(0);
  // The input takes bytes 0 to 3 of the array, terminator included, and the output would start at
  // byte 2. Writing would destroy input not yet read, so the call must refuse.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, shared, -1, reinterpret_cast<LPWSTR>(shared + 2), 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(WideCharToMultiByte, ConvertsUnderWindowsRules) {
  // U+0100 is missing from 1252, so it becomes '?' and sets the flag, even in a size query. A
  // surrogate pair counts as one character: D83D DE00 'x' gives 2 bytes. U+008D returns to byte
  // 8D, which 1252 leaves undefined, but U+0080 cannot, because byte 80 is the euro sign.
  struct Row {
    const char* label;
    UINT cp;
    DWORD flags;
    std::u16string in;
    int inLen;
    int cap;
    // Null selects '?', as the expected buffers show.
    LPCSTR defaultChar;
    int ret;
    DWORD error;
    std::string buf;
    BOOL usedDefault;  // 7: the flag was left alone
  } rows[] = {
      {"ascii with terminator", CP_ACP, 0, u"AT", -1, 4, nullptr, 3, 0xDEAD, std::string("AT\0\xCC", 4), FALSE},
      {"size query", CP_ACP, 0, u"AT", -1, 0, nullptr, 3, 0xDEAD, "", FALSE},
      {"1252 typography", 1252, 0, W({0x20AC, 0x2122, 0xE9}), 3, 3, nullptr, 3, 0xDEAD, "\x80\x99\xE9", FALSE},
      {"character the code page lacks", CP_ACP, 0, W({'a', 0x0100, 'b'}), 3, 3, nullptr, 3, 0xDEAD, "a?b", TRUE},
      {"no best fit either way", CP_OEMCP, WC_NO_BEST_FIT_CHARS, W({0x0100}), 1, 1, nullptr, 1, 0xDEAD, "?", TRUE},
      {"caller's default character", CP_ACP, 0, W({0x4E2D}), 1, 1, "#", 1, 0xDEAD, "#", TRUE},
      {"surrogate pair is one default character", CP_ACP, 0, W({0xD83D, 0xDE00, 'x'}), 3, 3, nullptr, 2, 0xDEAD,
       "?x\xCC", TRUE},
      {"C1 control round trips to its byte", 1252, 0, W({0x8D}), 1, 1, nullptr, 1, 0xDEAD, "\x8D", FALSE},
      {"C1 control outside the table", 1252, 0, W({0x80}), 1, 1, nullptr, 1, 0xDEAD, "?", TRUE},
      {"size query still reports the default", CP_ACP, 0, W({0x0100}), 1, 0, nullptr, 1, 0xDEAD, "", TRUE},
      {"buffer too small gets what fits", CP_ACP, 0, u"abcd", -1, 3, nullptr, 0, ERROR_INSUFFICIENT_BUFFER, "abc",
       FALSE},
      {"unknown code page", 437, 0, u"a", 1, 2, nullptr, 0, ERROR_INVALID_PARAMETER, "\xCC\xCC", 7},
      {"UTF-8 refuses best-fit flag", CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, 2, nullptr, 0, ERROR_INVALID_FLAGS,
       "\xCC\xCC", 7},
      {"1252 refuses the UTF-8 strict flag", 1252, WC_ERR_INVALID_CHARS, u"a", 1, 2, nullptr, 0, ERROR_INVALID_FLAGS,
       "\xCC\xCC", 7},
  };
  for (const Row& r : rows) {
    NarrowResult got = ToNarrow(r.cp, r.flags, r.in, r.inLen, r.cap, r.defaultChar);
    EXPECT_EQ(got.ret, r.ret) << r.label;
    EXPECT_EQ(got.error, r.error) << r.label;
    EXPECT_EQ(got.buf, r.buf) << r.label;
    EXPECT_EQ(got.usedDefault, r.usedDefault) << r.label;
  }
}

TEST(WideCharToMultiByte, Utf8UnderWindowsRules) {
  // A lone surrogate is written as U+FFFD, the three bytes EF BF BD, so 'a', D800, 'b' gives 1 + 3
  // + 1 = 5 bytes. With the strict flag the call fails instead.
  struct Row {
    const char* label;
    DWORD flags;
    std::u16string in;
    int ret;
    DWORD error;
    std::string buf;
  } rows[] = {
      {"BMP and astral", 0, W({0xE9, 0x20AC, 0xD83D, 0xDE00}), 9, 0xDEAD, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone high surrogate", 0, W({'a', 0xD800, 'b'}), 5, 0xDEAD, "a\xEF\xBF\xBD" "b"},
      {"lone low surrogate at the end", 0, W({0xDC00}), 3, 0xDEAD, "\xEF\xBF\xBD"},
      {"strict rejects a lone surrogate", WC_ERR_INVALID_CHARS, W({'a', 0xDC00}), 0, ERROR_NO_UNICODE_TRANSLATION, ""},
  };
  for (const Row& r : rows) {
    // The longest result is 2 + 3 + 4 = 9 bytes, so a capacity of 16 never limits a row.
    NarrowResult got = ToNarrow(CP_UTF8, r.flags, r.in, static_cast<int>(r.in.size()), 16, nullptr, false);
    EXPECT_EQ(got.ret, r.ret) << r.label;
    EXPECT_EQ(got.error, r.error) << r.label;
    // Compares the bytes reported as written and ignores the pattern behind them; a failed call
    // compares as empty.
    EXPECT_EQ(got.buf.substr(0, static_cast<std::size_t>(got.ret > 0 ? got.ret : 0)), r.buf) << r.label;
  }
  // The used-default flag means nothing for UTF-8, and Windows refuses it.
  NarrowResult withFlag = ToNarrow(CP_UTF8, 0, u"a", 1, 4, nullptr, true);
  EXPECT_EQ(withFlag.ret, 0);
  EXPECT_EQ(withFlag.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A default character is refused for UTF-8 as well, even without the flag pointer.
  NarrowResult withDefault = ToNarrow(CP_UTF8, 0, u"a", 1, 4, "?", false);
  EXPECT_EQ(withDefault.error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, EveryByteOf1252RoundTrips) {
  std::string all;
  // Starts at 1, which leaves 255 bytes. The counter is an int because an 8-bit one would wrap
  // before reaching 256.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide(all.size(), 0);
  // The strict flag makes the point that bytes without a 1252 character, such as 81, still count
  // as valid input.
  ASSERT_EQ(MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, all.data(), static_cast<int>(all.size()), wide.data(),
                                static_cast<int>(wide.size())),
            255);
  std::string back(all.size(), 0);
  // Starts as TRUE, so the final check proves that the call cleared it.
  BOOL used = TRUE;
  ASSERT_EQ(WideCharToMultiByte(1252, 0, wide.data(), 255, back.data(), 255, nullptr, &used), 255);
  EXPECT_EQ(back, all);
  EXPECT_FALSE(used);
}

TEST(CodePage, Utf8RoundTripsEveryPlane) {
  // Chosen at the edges of the UTF-8 lengths: U+07FF is the last 2-byte character and U+0800 the
  // first 3-byte one. The pairs are U+10000 and U+10FFFF, the first and last that take 4 bytes.
  // The closing 0 is part of the string, so it is counted in size().
  std::u16string text = W({'A', 0x7FF, 0x800, 0xFFFD, 0xD800, 0xDC00, 0xDBFF, 0xDFFF, 0});
  // A first call with no buffer asks for the size, and the second converts into exactly that much
  // room.
  int need = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), -1, nullptr, 0, nullptr, nullptr);
  // One term per character, the terminator last: 18 bytes.
  ASSERT_EQ(need, 1 + 2 + 3 + 3 + 4 + 4 + 1);
  std::string utf8(static_cast<std::size_t>(need), 0);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, utf8.data(), need, nullptr, nullptr), need);
  std::u16string back(text.size(), 0);
  // The 9 units returned include the terminator, matching text.size(), and the strict flag
  // confirms that the bytes are well formed.
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), -1, back.data(),
                                static_cast<int>(back.size())),
            static_cast<int>(text.size()));
  EXPECT_EQ(back, text);
}

TEST(CodePage, Korean949) {
  // Skipping leaves the test here, so nothing below runs without the converter.
  if (!IsValidCodePage(949)) GTEST_SKIP() << "this system's iconv has no CP949";
  // "한글" (Hangul) in 949 is C7 D1 B1 DB.
  const std::string hangul = "\xC7\xD1\xB1\xDB";
  // Two bytes make one character, so 4 bytes fill two cells and the third keeps the pattern.
  WideResult wide = ToWide(949, MB_ERR_INVALID_CHARS, hangul, 4, 3);
  EXPECT_EQ(wide.ret, 2);
  EXPECT_EQ(wide.buf, W({0xD55C, 0xAE00, kWidePattern}));

  // 1 + 2 + 2 bytes and one '?' for the Thai letter make 6 of the 7 cells.
  NarrowResult narrow = ToNarrow(949, 0, W({'A', 0xD55C, 0xAE00, 0x0E01}), 4, 7);
  EXPECT_EQ(narrow.ret, 6) << "Thai is not in 949";
  EXPECT_EQ(narrow.buf, "A\xC7\xD1\xB1\xDB?\xCC");
  EXPECT_TRUE(narrow.usedDefault);

  // The literal is split so that the hex escape does not swallow the 'A'. C7 and 'A' form no pair:
  // the lead byte alone is replaced, and 'A' is read again as a character of its own.
  WideResult broken = ToWide(949, 0, "\xC7" "A\xC7", 3, 4);
  EXPECT_EQ(broken.ret, 3) << "a lead byte before ASCII and a lead byte at the end";
  EXPECT_EQ(broken.buf, W({0xFFFD, 'A', 0xFFFD, kWidePattern}));
  WideResult strict = ToWide(949, MB_ERR_INVALID_CHARS, "\xC7", 1, 4);
  EXPECT_EQ(strict.ret, 0);
  EXPECT_EQ(strict.error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, Japanese932) {
  if (!IsValidCodePage(932)) GTEST_SKIP() << "this system's iconv has no CP932";
  // "日本" is 93 FA 96 7B; the half-width katakana "ｱ" (U+FF71) is the single byte B1.
  WideResult wide = ToWide(932, MB_ERR_INVALID_CHARS, "\x93\xFA\x96\x7B\xB1" "A", 6, 5);
  EXPECT_EQ(wide.ret, 4);
  EXPECT_EQ(wide.buf, W({0x65E5, 0x672C, 0xFF71, 'A', kWidePattern}));

  // The sizes are 1, 2, 1 and 1, the last being the default character, so two of the 7 cells stay
  // untouched.
  NarrowResult narrow = ToNarrow(932, 0, W({'A', 0x65E5, 0xFF71, 0x0E01}), 4, 7);
  EXPECT_EQ(narrow.ret, 5) << "Thai is not in 932";
  EXPECT_EQ(narrow.buf, "A\x93\xFA\xB1?\xCC\xCC");
  EXPECT_TRUE(narrow.usedDefault);

  WideResult strict = ToWide(932, MB_ERR_INVALID_CHARS, "\x93", 1, 4);
  EXPECT_EQ(strict.ret, 0) << "a lead byte at the end";
  EXPECT_EQ(strict.error, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(CodePage, Queries) {
  // CP_ACP and CP_OEMCP therefore convert with the 1252 table in the tests above.
  EXPECT_EQ(GetACP(), 1252u);
  EXPECT_EQ(GetOEMCP(), 1252u);
  EXPECT_TRUE(IsValidCodePage(1252));
  EXPECT_TRUE(IsValidCodePage(CP_UTF8));
  // The conversion functions accept CP_ACP all the same, so this query does not tell what they
  // take.
  EXPECT_FALSE(IsValidCodePage(CP_ACP)) << "a placeholder, not a code page";
  // Agrees with the conversion table, where 437 fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(IsValidCodePage(437));
  EXPECT_FALSE(IsValidCodePage(0xFFFF));
}

}  // namespace
