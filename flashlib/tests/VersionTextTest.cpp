/*
 * Checks the text routines that split a device's revision line into revision and date, compare two
 * version texts and turn a month name into a number. Each is a table of inputs with the expected
 * status and outputs. Outputs are given marker values first, so the tables also fix what a failing
 * call leaves alone. CopyField fills the raw text that ParseRevisionLine then reads from the same
 * structure.
 */
#include <gtest/gtest.h>

#include <array>

#include <cstring>

#include "flashlib/VersionText.h"

namespace flash {
namespace {

// Turns a case label into a test name, where only letters, digits and underscores are accepted.
// The cast keeps negative char values away from isalnum.
std::string Label(std::string s) {
  for (char& ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return s;
}

struct RevisionCase {
  const char* label;
  const char* raw;
  FfStatus result;
  const char* revision;
  std::array<INT, 6> stamp;  // second, minute, hour, day, month, year
};

class RevisionLineTest : public ::testing::TestWithParam<RevisionCase> {};

// The markers tell two failures apart. Without a date part the call returns 0x10010009 and both
// the revision text and the 77 stay. With a date part that cannot be read it returns 0x10010008,
// but the revision has been stored and the 77 has become 0.
TEST_P(RevisionLineTest, SplitsRevisionAndDate) {
  const RevisionCase& c = GetParam();
  FirmwareInfo info;
  std::memset(&info, 0, sizeof info);
  std::strcpy(info.revision, "untouched");
  info.timeStamp[0] = 77;
  CopyField(info.raw, sizeof info.raw, c.raw);
  EXPECT_EQ(ParseRevisionLine(info), c.result);
  EXPECT_STREQ(info.revision, c.revision);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(info.timeStamp[i], c.stamp[i]) << i;
}

// Month names are accepted in any mix of the cases shown and single digits need no leading zero,
// so "Jan 2 2011" with "1:2:3" gives 3, 2, 1, 2, 1, 2011. A year of 65536 is refused, and one bad
// field leaves the entire stamp at zero.
INSTANTIATE_TEST_SUITE_P(
    Lines, RevisionLineTest,
    ::testing::Values(
        RevisionCase{"firmware revision line", "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)", 0, "2.12.0.0Hd",
                     {48, 56, 9, 29, 10, 2009}},
        RevisionCase{"month in capitals", "1.0.0 (Date: DEC 01 2010, Time: 23:59:59)", 0, "1.0.0", {59, 59, 23, 1, 12, 2010}},
        RevisionCase{"blanks before date removed", "3.1.4   \t(Date: Jan 2 2011, Time: 1:2:3)", 0, "3.1.4", {3, 2, 1, 2, 1, 2011}},
        RevisionCase{"unknown month", "2.12.0.0Hd (Date: Okt 29 2009, Time: 09:56:48)", 0x10010008, "2.12.0.0Hd",
                     {0, 0, 0, 0, 0, 0}},
        RevisionCase{"number too large", "2.1 (Date: Oct 29 65536, Time: 09:56:48)", 0x10010008, "2.1", {0, 0, 0, 0, 0, 0}},
        RevisionCase{"time missing", "2.1 (Date: Oct 29 2009)", 0x10010008, "2.1", {0, 0, 0, 0, 0, 0}},
        RevisionCase{"no date at all", "2.12.0.0Hd", 0x10010009, "untouched", {77, 0, 0, 0, 0, 0}},
        RevisionCase{"empty line", "", 0x10010009, "untouched", {77, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return Label(info.param.label); });

struct CompareCase {
  const char* label;
  const char* device;
  const char* package;
  FfStatus result;
  // Seen from the package: 1 when it is newer than the device, -1 when older, 0 when equal.
  // Checked only if the result is 0.
  int order;
};

class CompareRevisionTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareRevisionTest, OrdersPackageAgainstDevice) {
  const CompareCase& c = GetParam();
  // Preset to a value that is no valid order, so a successful call that forgets to set it fails.
  int order = 99;
  EXPECT_EQ(CompareRevision(c.device, c.package, order), c.result);
  if (c.result == 0) {
    EXPECT_EQ(order, c.order);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Versions, CompareRevisionTest,
    ::testing::Values(CompareCase{"equal with letters", "2.12.0.0Hd", "2.12.0.0Hd", 0, 0},
                      CompareCase{"package newer in second field", "2.10.0.0Hd", "2.12.0.0Hd", 0, 1},
                      CompareCase{"package older", "3.0.0.0", "2.12.0.0", 0, -1},
                      CompareCase{"fourth number missing counts as zero", "2.12.0", "2.12.0.1", 0, 1},
                      CompareCase{"three numbers each", "93.50.2", "93.60.1", 0, 1},
                      CompareCase{"numbers compare as numbers not text", "2.9.0.0", "2.10.0.0", 0, 1},
                      CompareCase{"device text not a number", "Unknown", "2.12.0", 0x20000002, 0},
                      CompareCase{"package text has two numbers", "2.12.0", "2.12", 0x20000002, 0},
                      CompareCase{"software error text", "0.00.0\n", "93.60.1", 0, 1},
                      CompareCase{"empty text", "", "1.2.3", 0x20000002, 0}),
    [](const auto& info) { return Label(info.param.label); });

// The value 87 means that the name is no month. Length is checked as well as letters, so "june" is
// refused although it begins like June's abbreviation.
TEST(MonthFromNameTest, ExactlyThreeLetters) {
  EXPECT_EQ(MonthFromName("jan"), 1);
  EXPECT_EQ(MonthFromName("Dec"), 12);
  EXPECT_EQ(MonthFromName("june"), 87);
  EXPECT_EQ(MonthFromName("ju"), 87);
  EXPECT_EQ(MonthFromName(""), 87);
}

}  // namespace
}  // namespace flash
