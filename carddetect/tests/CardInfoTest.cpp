/*
 * Checks which record sizes VkIsValidCardInfoSize accepts. One table carries the expected answer
 * for both builds, and VK_UPDATER_BUILD picks the column to compare.
 */
#include <gtest/gtest.h>

#include "carddetect/Veskor.h"

namespace {

struct SizeRow {
  DWORD size;
  bool connMgr;
  bool updater;
};

// Every version of the record, and sizes between and around them.
TEST(CardInfo, AcceptedSizesPerBuild) {
  // The two columns differ at 6288 alone, which the updater build accepts and the other refuses.
  const SizeRow rows[] = {
      {0, false, false},    {1596, true, true},   {1600, false, false}, {2636, true, true},
      {3156, true, true},   {3676, true, true},   {4196, true, true},   {4716, true, true},
      {5000, false, false}, {5240, true, true},   {5248, true, true},   {6288, false, true},
      {7000, false, false}, {0xFFFFFFFF, false, false},
  };
  for (const auto& row : rows) {
#ifdef VK_UPDATER_BUILD
    EXPECT_EQ(VkIsValidCardInfoSize(row.size) != FALSE, row.updater) << row.size;
#else
    EXPECT_EQ(VkIsValidCardInfoSize(row.size) != FALSE, row.connMgr) << row.size;
#endif
  }
}

}  // namespace
