/*
 * Checks that RegisterWindowMessageW gives a name a number from 0xC000 to 0xFFFF, the same one on
 * repeated calls and in any letter case, and returns 0 for a name it refuses.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/windows/Windows.h"

namespace {

TEST(RegisterWindowMessage, SameNameSameNumberIgnoringCase) {
  UINT a = RegisterWindowMessageW(u"UWM_APP_SEND-{02848BB3-7C66-4a6b-8082-AF282443BCD9}");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageW(u"uwm_app_send-{02848bb3-7c66-4A6B-8082-af282443bcd9}"), a);
  EXPECT_NE(RegisterWindowMessageW(u"UWM_APP_SEND-{02848BB3-7C66-4a6b-8082-AF282443BCD8}"), a);
}

TEST(RegisterWindowMessage, ManyNamesGetDistinctNumbersInRange) {
  // Enough names that some hash to the same slot: they still get their own.
  std::set<UINT> ids;
  for (int i = 0; i < 2000; ++i) {
    std::u16string name = u"name-";
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    UINT id = RegisterWindowMessageW(name.c_str());
    ASSERT_GE(id, 0xC000u);
    ASSERT_LE(id, 0xFFFFu);
    ids.insert(id);
    // Asking again must give the number just issued; the set's size after the loop then shows that
    // no two names share one.
    EXPECT_EQ(RegisterWindowMessageW(name.c_str()), id);
  }
  EXPECT_EQ(ids.size(), 2000u);
}

TEST(RegisterWindowMessage, BadNames) {
  std::u16string tooLong(256, u'x');
  for (LPCWSTR name : {static_cast<LPCWSTR>(nullptr), u"", tooLong.c_str()}) {
    // Cleared on each pass, so the error checked below cannot be left over from the name before.
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessageW(name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  std::u16string longest(255, u'y');
  EXPECT_NE(RegisterWindowMessageW(longest.c_str()), 0u);
}

}  // namespace
