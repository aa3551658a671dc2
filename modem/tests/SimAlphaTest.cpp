/*
 * Checks the conversion of text to the hex string of a SIM alpha field and back: the choice of
 * coding, decoding, encoding and the length count. Tables drive the decoder and the encoder
 * through parameterised tests, and encoded text is fed back to the decoder so that the two must
 * agree. Tagged strings begin with a coding byte (80, 81 or 82), untagged ones do not. The tests
 * call free functions and share no state, so their order does not matter.
 */
#include "modem/SimAlpha.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace GSM;

TEST(SimAlphaTest, ChoosesTheCompactCoding) {
  // A marker that shows the GSM coding leaves origin untouched. The brackets are in the GSM
  // extension table, so they do not force UCS2.
  std::uint16_t origin = 0xEEEE;
  EXPECT_EQ(ChooseSimAlphaCoding(u"", origin), kSimAlphaGsm);
  EXPECT_EQ(ChooseSimAlphaCoding(u"Hello [World]", origin), kSimAlphaGsm);
  EXPECT_EQ(origin, 0xEEEE);
  // Cyrillic within the block U+0400-U+047F.
  EXPECT_EQ(ChooseSimAlphaCoding(u"\u0410\u043D\u043D\u0430 K", origin), kSimAlphaUcs2Base7);
  // The origin is the start of the 128-block: U+0410 and U+043D both round down to 0x0400. The
  // space and the K are GSM characters and stay out of the range.
  EXPECT_EQ(origin, 0x0400);
  // U+0470 and U+0490 cross a 128-block boundary but lie within 128 of each other.
  EXPECT_EQ(ChooseSimAlphaCoding(u"\u0470\u0490", origin), kSimAlphaUcs2Base16);
  // Here the origin is the lowest character itself, so U+0490 lies at offset 0x20, below the limit
  // of 0x80.
  EXPECT_EQ(origin, 0x0470);
  // Chinese and Cyrillic far apart.
  EXPECT_EQ(ChooseSimAlphaCoding(u"\u4E2D\u0410", origin), kSimAlphaUcs2);
}

struct DecodeCase {
  const char* label;
  std::u16string hex;
  bool tagged;
  // With this set, untagged 0040 is the GSM code 0x40 (U+00A1), not the at sign; a character such
  // as 0416 makes the whole string real UCS2 again.
  bool gsmInUcs2;
  bool ok;
  std::u16string text;
};

class DecodeSimAlphaTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSimAlphaTest, Decodes) {
  const DecodeCase& c = GetParam();
  // Filled beforehand so that a failed decode must empty it, not leave the old text.
  std::u16string out = u"stale";
  EXPECT_EQ(DecodeSimAlpha(c.hex, out, c.tagged, c.gsmInUcs2), c.ok);
  EXPECT_EQ(out, c.text);
}

// In 810208D041 the count is 2, the base 08 shifted left by 7 gives 0x0400, D0 has its top bit set
// and adds 0x50 for U+0450, and 41 is the GSM code of A. In 8202047095A0 the base is the full
// 0470, so 95 adds 0x15. The count is of bytes, not characters: 1B65C1 counts 3 for two
// characters.
INSTANTIATE_TEST_SUITE_P(Table, DecodeSimAlphaTest, testing::Values(
    DecodeCase{"tagged_ucs2", u"800041", true, false, true, u"A"},
    DecodeCase{"tagged_base7", u"810208D041", true, false, true, u"\u0450A"},
    DecodeCase{"tagged_base16", u"8202047095A0", true, false, true, u"\u0485\u0490"},
    DecodeCase{"base7_escape_then_euro", u"8103081B65C1", true, false, true, u"\u20AC\u0441"},
    DecodeCase{"base7_page_break_and_undefined_extension", u"8104081B0A1B41", true, false, true, u"\fA"},
    DecodeCase{"base7_second_escape_is_a_space", u"8103081B1B28", true, false, true, u" ("},
    DecodeCase{"untagged_ucs2_lower_case", u"00e9004a", false, false, true, u"\u00E9J"},
    DecodeCase{"untagged_at_sign_on_other_cards", u"0040", false, false, true, u"@"},
    DecodeCase{"untagged_gsm_code_on_broadcom", u"0040", false, true, true, u"\u00A1"},
    DecodeCase{"broadcom_flag_ignored_for_real_ucs2", u"00400416", false, true, true, u"@\u0416"},
    DecodeCase{"empty", u"", true, false, true, u""},
    DecodeCase{"odd_length", u"80004", true, false, false, u""},
    DecodeCase{"not_hex", u"80004G", true, false, false, u""},
    DecodeCase{"ucs2_tagged_length_not_2_mod_4", u"80004100", true, false, false, u""},
    DecodeCase{"untagged_length_not_multiple_of_4", u"004100", false, false, false, u""},
    DecodeCase{"base7_count_disagrees", u"810308D041", true, false, false, u""},
    DecodeCase{"base7_too_short", u"8102", true, false, false, u""},
    DecodeCase{"base16_too_short", u"820104", true, false, false, u""},
    DecodeCase{"unknown_coding", u"830041", true, false, false, u""}),
    [](const auto& info) { return std::string(info.param.label); });

struct RoundTripCase {
  const char* label;
  std::u16string text;
  std::u16string encoded;  // tagged form
};

class EncodeSimAlphaTest : public testing::TestWithParam<RoundTripCase> {};

TEST_P(EncodeSimAlphaTest, EncodesAndDecodesBack) {
  const RoundTripCase& c = GetParam();
  const std::u16string encoded = EncodeSimAlpha(c.text, true);
  EXPECT_EQ(encoded, c.encoded);
  std::u16string back;
  // GSM text comes back as it is, not as hex, so there is nothing to decode.
  if (encoded != c.text) {
    ASSERT_TRUE(DecodeSimAlpha(encoded, back, true, false));
    EXPECT_EQ(back, c.text);
  }
  // Untagged UCS2 always round-trips.
  ASSERT_TRUE(DecodeSimAlpha(EncodeSimAlpha(c.text, false), back, false, false));
  EXPECT_EQ(back, c.text);
}

// U+0410 minus 0x0400 is 0x10, written with the top bit as 90. The bracket becomes the pair 1B3C,
// so three characters give a count of 4.
INSTANTIATE_TEST_SUITE_P(Table, EncodeSimAlphaTest, testing::Values(
    RoundTripCase{"gsm_text_stays_plain", u"Anna", u"Anna"},
    RoundTripCase{"cyrillic_base7", u"\u0410\u043D\u043D\u0430", u"81040890BDBDB0"},
    RoundTripCase{"cyrillic_with_escape_and_latin", u"\u0410[a", u"810408901B3C61"},
    RoundTripCase{"across_block_base16", u"\u0470\u0490", u"8202047080A0"},
    RoundTripCase{"chinese_ucs2", u"\u4E2D\u6587", u"804E2D6587"},
    // The grave accent is foreign but below 128: origin 0, written as 0xE0. It
    // must come back as the grave accent, not as the GSM code 0x60.
    RoundTripCase{"foreign_character_below_128", u"`a", u"810200E061"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SimAlphaTest, LengthsStopBeforeTheCountByteOverflows) {
  std::size_t bytes = 0, units = 0;
  GetSimAlphaLength(u"", kSimAlphaUcs2Base7, true, bytes, units);
  EXPECT_EQ(bytes, 0u);
  EXPECT_EQ(units, 0u);
  GetSimAlphaLength(u"\u0410\u0411", kSimAlphaUcs2, true, bytes, units);
  EXPECT_EQ(units, 2u);
  // One tag byte and two bytes for each of the two characters.
  EXPECT_EQ(bytes, 5u);
  // 254 letters and one escaped character: the escape pair would make 256.
  std::u16string text(254, u'\u0410');
  text += u"[";
  GetSimAlphaLength(text, kSimAlphaUcs2Base7, true, bytes, units);
  // The pair is left out whole, not cut after its escape, as a count byte holds 255 at most.
  EXPECT_EQ(units, 254u);
  EXPECT_EQ(bytes, 254u + 3u);
  GetSimAlphaLength(text, kSimAlphaUcs2Base16, false, bytes, units);
  // Without a tag, but with a two-byte base, the header is 3 bytes again.
  EXPECT_EQ(bytes, 254u + 3u);
  const std::u16string encoded = EncodeSimAlpha(text, true);
  EXPECT_EQ(encoded.size(), 2 * (254u + 3u));
  std::u16string back;
  ASSERT_TRUE(DecodeSimAlpha(encoded, back, true, false));
  // The encoder drops what does not fit and reports no error; the count still agrees with the
  // data.
  EXPECT_EQ(back, std::u16string(254, u'\u0410'));
}

}  // namespace
