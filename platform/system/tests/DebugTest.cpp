/*
 * Checks that a capture receives debug text, that a null text adds nothing, and that the last
 * error stays.
 */
#include "platform/system/Debug.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/core/LastError.h"

TEST(DebugOutput, CaptureReceivesTextsAndLastErrorSurvives) {
  std::vector<std::u16string> seen;
  platform::system::SetDebugOutputCapture([&](const std::u16string& t) { seen.push_back(t); });
  SetLastError(ERROR_ACCESS_DENIED);
  OutputDebugStringW(u"Cx: Port opened\n");
  OutputDebugStringW(nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The capture refers to the local vector, so it is removed before the test ends.
  platform::system::SetDebugOutputCapture({});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], u"Cx: Port opened\n");
}
