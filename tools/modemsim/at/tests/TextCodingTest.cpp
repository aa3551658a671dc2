/*
 * Checks the conversion between UTF-8 and the character sets a DTE can select. A table of cases
 * drives one parameterized test, which encodes each text and, where nothing was lost, decodes the
 * result back. The two directions treat bad input differently: encoding puts a substitute for what
 * it cannot express, while decoding refuses the whole string with nullopt.
 */
#include "tools/modemsim/at/TextCoding.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>

namespace modemsim {
namespace {

struct CodingCase {
  const char* label;
  Charset charset;
  std::string utf8;
  std::string coded;
  bool roundTrip;  // decoding coded gives utf8 back
};

void PrintTo(const CodingCase& c, std::ostream* os) { *os << c.label; }

class Coding : public testing::TestWithParam<CodingCase> {};

TEST_P(Coding, EncodesAndDecodes) {
  const CodingCase& c = GetParam();
  EXPECT_EQ(EncodeText(c.utf8, c.charset), c.coded) << c.label;
  // A substituted character cannot be recovered: the ? sent for one the GSM set lacks would decode
  // as a plain question mark.
  if (c.roundTrip) {
    EXPECT_EQ(DecodeText(c.coded, c.charset), c.utf8) << c.label;
  }
}

// The GSM form of @ is a zero byte, so that case gives its length of 3; a plain literal would end
// there. HEX writes the GSM codes as digits: @A is 00 41.
INSTANTIATE_TEST_SUITE_P(
    Cases, Coding,
    testing::Values(
        CodingCase{"GSM letters and digits", Charset::kGsm, "Abc 12", "Abc 12", true},
        CodingCase{"GSM at, dollar, underscore", Charset::kGsm, "@$_", std::string("\x00\x02\x11", 3), true},
        CodingCase{"GSM euro through the escape", Charset::kGsm, "\xE2\x82\xAC", "\x1B\x65", true},
        CodingCase{"GSM lacks the character", Charset::kGsm, "\xE4\xB8\xAD", "?", false},
        CodingCase{"HEX of the GSM form", Charset::kHex, "@A", "0041", true},
        CodingCase{"IRA outside ASCII", Charset::kIra, "\xC3\xA9t\xC3\xA9", "?t?", false},
        CodingCase{"Latin-1", Charset::kLatin1, "\xC3\xA9", "\xE9", true},
        CodingCase{"UCS2 basic plane", Charset::kUcs2, "A\xC3\xA9", "004100E9", true},
        CodingCase{"UCS2 surrogate pair", Charset::kUcs2, "\xF0\x9F\x98\x80", "D83DDE00", true},
        CodingCase{"malformed UTF-8 in", Charset::kUcs2, "\xC3", "FFFD", false},
        CodingCase{"overlong UTF-8 in", Charset::kIra, "\xC0\xAF", "??", false}),
    [](const testing::TestParamInfo<CodingCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "Latin-1" becomes
      // Latin_1. Labels have to stay distinct after this. The cast keeps a negative char from
      // reaching isalnum, which is undefined.
      std::string name;
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(DecodeText, RefusesWhatTheSetCannotHold) {
  EXPECT_EQ(DecodeText("004", Charset::kUcs2), std::nullopt);         // odd length
  EXPECT_EQ(DecodeText("00G1", Charset::kUcs2), std::nullopt);        // not hexadecimal
  EXPECT_EQ(DecodeText("D83D", Charset::kUcs2), std::nullopt);        // lone high surrogate
  EXPECT_EQ(DecodeText("DE00D83D", Charset::kUcs2), std::nullopt);    // low before high
  EXPECT_EQ(DecodeText("\x1B", Charset::kGsm), std::nullopt);         // escape at the end
  EXPECT_EQ(DecodeText("\x80", Charset::kGsm), std::nullopt);         // not a septet
  EXPECT_EQ(DecodeText("\xE9", Charset::kIra), std::nullopt);
  EXPECT_EQ(DecodeText("1", Charset::kHex), std::nullopt);
  // An undefined extension code shows the default table's character.
  EXPECT_EQ(DecodeText("\x1B" "A", Charset::kGsm), "A");
}

// UTF-8 is the form texts have on the simulator's side of the conversion, not a set that can be
// chosen by name.
TEST(CharsetNames, ReadWithoutCase) {
  EXPECT_EQ(CharsetFromName("ucs2"), Charset::kUcs2);
  EXPECT_EQ(CharsetFromName("8859-1"), Charset::kLatin1);
  EXPECT_EQ(CharsetFromName("UTF-8"), std::nullopt);
  EXPECT_STREQ(CharsetName(Charset::kGsm), "GSM");
}

}  // namespace
}  // namespace modemsim
