/*
 * Takes one variable through setting, reading, removal and a rejected name, checking lengths and
 * last errors.
 */
#include "platform/system/Environment.h"

#include <gtest/gtest.h>

#include "platform/core/LastError.h"

TEST(Environment, SetGetAndRemove) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"WH_ENV_TEST", u"Grüße"));
  WCHAR small[3];
  // The marker shows that a too small buffer is left untouched.
  for (WCHAR& c : small) c = 0xA5A5;
  EXPECT_EQ(GetEnvironmentVariableW(u"WH_ENV_TEST", small, 3), 6u);  // needed, with terminator
  EXPECT_EQ(small[0], 0xA5A5);
  WCHAR buffer[16];
  // On success the count leaves out the terminator: 5, against 6 needed above.
  EXPECT_EQ(GetEnvironmentVariableW(u"WH_ENV_TEST", buffer, 16), 5u);
  EXPECT_EQ(std::u16string(buffer), u"Grüße");
  ASSERT_TRUE(SetEnvironmentVariableW(u"WH_ENV_TEST", nullptr));
  // Cleared so that the code checked next must come from the failed lookup.
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(u"WH_ENV_TEST", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}
