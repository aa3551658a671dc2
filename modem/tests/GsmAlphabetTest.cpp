/*
 * Checks the conversion between UTF-16 and the GSM 7-bit alphabet, first for single characters,
 * then for whole strings, and the hex text helpers. Characters of the extension table take two
 * codes, 0x1B and then their own, so the encoder reports through a flag that the escape is needed.
 * The string tests build on this: assigning text writes both codes and decoding joins them again.
 * Each test makes its own objects, so they can run in any order.
 */
#include "modem/GsmAlphabet.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

#include "modem/GsmString.h"
#include "modem/HexWriter.h"

namespace {

using namespace GSM;

struct EncodeCase {
  const char* label;
  char16_t ch;
  BYTE code;
  BYTE escape;
};

class UnicodeToGsmCharTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(UnicodeToGsmCharTest, Encodes) {
  const EncodeCase& c = GetParam();
  // 0xEE is neither 0 nor 1, so a flag left alone can be told from one that was written. The
  // escape column of rows that cannot be encoded is therefore not compared.
  BYTE escape = 0xEE;
  EXPECT_EQ(UnicodeToGsmChar(c.ch, &escape), c.code);
  EXPECT_EQ(escape, c.code == kGsmNotEncodable ? 0xEE : c.escape) << "flag untouched only for 255";
}

// Some rows lose information on purpose: 0x00C1 gives 0x41, which decodes to a plain A. Such
// characters cannot be checked by encoding and decoding back.
INSTANTIATE_TEST_SUITE_P(Table, UnicodeToGsmCharTest, testing::Values(
    EncodeCase{"at_sign_is_code_0", u'@', 0x00, 0},
    EncodeCase{"dollar", u'$', 0x02, 0},
    EncodeCase{"low_line", u'_', 0x11, 0},
    EncodeCase{"line_feed", u'\n', 0x0A, 0},
    EncodeCase{"carriage_return", u'\r', 0x0D, 0},
    EncodeCase{"grave_accent_not_encodable", u'`', kGsmNotEncodable, 0},
    EncodeCase{"escape_itself_not_encodable", 0x001B, kGsmNotEncodable, 0},
    EncodeCase{"form_feed_as_page_break", 0x000C, 0x0A, 1},
    EncodeCase{"A_acute_becomes_A", 0x00C1, 0x41, 0},
    EncodeCase{"c_cedilla_becomes_capital", 0x00E7, 0x09, 0},
    EncodeCase{"y_diaeresis_becomes_y", 0x00FF, 0x79, 0},
    EncodeCase{"greek_small_alpha_becomes_A", 0x03B1, 0x41, 0},
    EncodeCase{"greek_capital_omega", 0x03A9, 0x15, 0},
    EncodeCase{"greek_final_sigma", 0x03C2, 0x18, 0},
    EncodeCase{"greek_unassigned_in_range", 0x0380, kGsmNotEncodable, 0},
    EncodeCase{"left_square_bracket_escaped", u'[', 0x3C, 1},
    EncodeCase{"circumflex_escaped", u'^', 0x14, 1},
    EncodeCase{"euro_escaped", 0x20AC, 0x65, 1},
    EncodeCase{"cyrillic_not_encodable", 0x0416, kGsmNotEncodable, 0},
    EncodeCase{"high_surrogate_not_encodable", 0xD83D, kGsmNotEncodable, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(GsmAlphabetTest, ExtensionCharactersNeedTheFlag) {
  // Without a flag the caller could not learn that an escape is needed, and 0x3C alone would read
  // as a less-than sign, so the character is refused.
  EXPECT_EQ(UnicodeToGsmChar(u'[', nullptr), kGsmNotEncodable);
  EXPECT_EQ(UnicodeToGsmChar(u'A', nullptr), 0x41);
}

TEST(GsmAlphabetTest, DefaultAlphabetRoundTrips) {
  for (BYTE code = 0; code < 128; ++code) {
    // The escape code decodes to 0x001B, which the encoder refuses, so it has no way back.
    if (code == kGsmEscape) continue;
    const char16_t ch = GsmCharToUnicode(code, false);
    // Starting at 1 shows that the encoder writes 0 for default characters and does not just leave
    // the flag.
    BYTE escape = 1;
    EXPECT_EQ(UnicodeToGsmChar(ch, &escape), code) << int(code);
    EXPECT_EQ(escape, 0);
  }
}

TEST(GsmAlphabetTest, Decoding) {
  EXPECT_EQ(GsmCharToUnicode(0x09, false), 0x00C7);
  EXPECT_EQ(GsmCharToUnicode(0x15, false), 0x03A9);
  EXPECT_EQ(GsmCharToUnicode(0x1B, false), 0x001B);
  EXPECT_EQ(GsmCharToUnicode(0x65, true), 0x20AC);
  EXPECT_EQ(GsmCharToUnicode(0x41, true), u'A');     // undefined there: the default alphabet's character
  EXPECT_EQ(GsmCharToUnicode(0x00, true), u'@');
  EXPECT_EQ(GsmCharToUnicode(0x0A, true), 0x000C);   // page break
  EXPECT_EQ(GsmCharToUnicode(0x1B, true), u' ');     // reserved second escape
  // Single codes above 0x7F are refused here in both tables, whereas decoding a GsmString masks
  // off the top bit.
  EXPECT_EQ(GsmCharToUnicode(0x80, false), kGsmNoCharacter);
  EXPECT_EQ(GsmCharToUnicode(0xFF, true), kGsmNoCharacter);
}

TEST(GsmAlphabetTest, SeptetCount) {
  // The bracket takes two septets, so 1 + 2 + 1 = 4.
  EXPECT_EQ(GsmSeptetCount(u"a[b"), 4u);
  EXPECT_EQ(GsmSeptetCount(u"\u20AC\u20AC"), 4u);
  EXPECT_EQ(GsmSeptetCount(u"a\u0416b"), 2u);  // the Cyrillic letter counts 0
  EXPECT_EQ(GsmSeptetCount(u""), 0u);
  EXPECT_EQ(GsmSeptetCount(u"a\fb"), 4u);  // the form feed is escaped
  EXPECT_TRUE(IsGsmChar(u'~'));
  EXPECT_FALSE(IsGsmChar(u'`'));
}

TEST(GsmStringTest, AssignEscapesAndDropsForeignCharacters) {
  GsmString s;
  s.Assign(u"a[\u0416\u20AC");
  // The codes are 61, 1B 3C, nothing for the Cyrillic letter, then 1B 65. A wrong count ends the
  // test here, before five bytes are read from the data.
  ASSERT_EQ(s.Count(), 5);
  const BYTE expected[] = {0x61, 0x1B, 0x3C, 0x1B, 0x65};
  EXPECT_TRUE(std::equal(expected, expected + 5, s.Data()));
  EXPECT_EQ(s.Decode(), u"a[\u20AC");
  s.Assign(u"\u0416");
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Decode(), u"");
}

TEST(GsmStringTest, DecodeMasksAndEscapesOneByteOnly) {
  GsmString s;
  for (BYTE b : {BYTE(0xC1), BYTE(0x1B), BYTE(0x28), BYTE(0x28), BYTE(0x1B)}) s.Append(b);
  // 0xC1 masks to 'A'; the escape selects the extension table for one byte; a
  // trailing escape produces nothing.
  EXPECT_EQ(s.Decode(), u"A{(");
}

TEST(GsmStringTest, EscapesTheStandardDefinesAndThoseItDoesNot) {
  struct Row {
    const char* label;
    std::vector<BYTE> codes;
    std::u16string text;
  } rows[] = {
      {"page break is a form feed", {0x61, 0x1B, 0x0A, 0x62}, u"a\fb"},
      {"undefined extension code shows the default character", {0x1B, 0x41, 0x1B, 0x09}, u"A\u00C7"},
      {"second escape shows a space", {0x1B, 0x1B, 0x28}, u" ("},
      {"defined extension character", {0x1B, 0x65}, u"\u20AC"},
  };
  for (const Row& row : rows) {
    GsmString s;
    // Codes are appended raw, so the rows can hold sequences that assigning text would not
    // produce. In 1B 1B 28 the second escape is used up as the escaped code, which leaves 28 as a
    // plain parenthesis and not a brace.
    for (BYTE b : row.codes) s.Append(b);
    EXPECT_EQ(s.Decode(), row.text) << row.label;
  }
  GsmString formFeed;
  formFeed.Assign(u"a\fb");
  ASSERT_EQ(formFeed.Count(), 4);
  const BYTE expected[] = {0x61, 0x1B, 0x0A, 0x62};
  EXPECT_TRUE(std::equal(expected, expected + 4, formFeed.Data()));
  EXPECT_EQ(formFeed.Decode(), u"a\fb");
}

TEST(HexWriterTest, NeverWritesPastItsCapacity) {
  // The capacity counts hex digits, not bytes. Two bytes fill four of the five, so only the high
  // digit C of 0xC3 still fits.
  HexWriter w(5);
  w.AppendByte(0xAB);
  w.AppendByte(0x0F);
  w.AppendByte(0xC3);
  EXPECT_EQ(w.Text(), u"AB0FC");
  EXPECT_EQ(w.Count(), 5u);
  EXPECT_EQ(w.Take(), u"AB0FC");
}

TEST(HexWriterTest, HexHelpers) {
  EXPECT_TRUE(IsHexString(u"09afAF"));
  EXPECT_TRUE(IsHexString(u""));
  EXPECT_FALSE(IsHexString(u"0G"));
  EXPECT_FALSE(IsHexString(u"0 1"));
  // The first digit is the high half and letter case does not matter: 10 * 16 + 15 = 0xAF.
  EXPECT_EQ(HexPairToByte(u'a', u'F'), 0xAF);
  EXPECT_EQ(HexPairToByte(u'0', u'9'), 0x09);
}

}  // namespace
