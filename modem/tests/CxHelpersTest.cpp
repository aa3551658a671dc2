/*
 * Runs a table of characters through CxIsValidChar and compares the returned cost, which is the
 * number of units the character takes in the given coding, or 0 when it cannot be coded. Each
 * row's label also becomes its test name. A separate test covers CxFreeMemory with null and with a
 * block from XAlloc.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "modem/Cx.h"
#include "platform/core/CodePage.h"
#include "support/XMemory.h"

namespace {

struct CharCostRow {
  const char* label;
  WCHAR character;
  SmsCoding coding;
  UINT codePage;
  INT expected;
};

void PrintTo(const CharCostRow& row, std::ostream* os) { *os << row.label; }

class CxIsValidCharTest : public testing::TestWithParam<CharCostRow> {};

TEST_P(CxIsValidCharTest, CostsUnits) {
  const CharCostRow& row = GetParam();
  EXPECT_EQ(CxIsValidChar(row.character, row.coding, row.codePage), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CxIsValidCharTest,
    testing::Values(CharCostRow{"GSM letter", u'A', SmsCodingGsm7bit, 0, 1},
                    CharCostRow{"GSM euro sign needs the escape", u'\u20AC', SmsCodingGsm7bit, 0, 2},
                    CharCostRow{"GSM lacks a CJK character", u'\u4E2D', SmsCodingGsm7bit, 0, 0},
                    CharCostRow{"UCS2 anything", u'\u4E2D', SmsCodingUcs2, 0, 1},
                    CharCostRow{"8-bit 1252 letter", u'e', SmsCoding8bit, 1252, 1},
                    CharCostRow{"8-bit 1252 lacks a CJK character", u'\u4E2D', SmsCoding8bit, 1252, 0},
                    CharCostRow{"8-bit UTF-8 counts bytes", u'\u20AC', SmsCoding8bit, CP_UTF8, 3},
                    CharCostRow{"8-bit code page that does not exist", u'e', SmsCoding8bit, 4711, 0},
                    CharCostRow{"unknown coding", u'e', static_cast<SmsCoding>(7), 0, 0}),
    [](const testing::TestParamInfo<CharCostRow>& info) {
      std::string name;
      // The cast matters because std::isalnum is undefined for negative char values. "GSM letter"
      // becomes GSM_letter, and labels must still differ after this replacement, since the test
      // names of a suite have to be unique.
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(CxFreeMemoryTest, FreesLibraryBlocksAndAcceptsNull) {
  EXPECT_EQ(CxFreeMemory(nullptr), S_OK);
  EXPECT_EQ(CxFreeMemory(XAlloc(32)), S_OK);
}

}  // namespace
