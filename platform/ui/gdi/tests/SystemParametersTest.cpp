/*
 * Checks that SystemParametersInfoW reports the work area as the whole screen until SetWorkArea
 * supplies a rectangle, and refuses what it can't answer. The area is state shared by the whole
 * process, so a test that sets it must clear it again before it ends.
 */
#include <gtest/gtest.h>

#include "platform/core/LastError.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/WorkArea.h"

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(SystemParameters, TheWorkAreaIsTheScreenUntilTheDesktopGivesItsOwn) {
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // Values no screen would give, so an unwritten rectangle is noticed.
  RECT area{-7, -7, -7, -7};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_TRUE(SameRect(area, screen));

  const RECT abovePanel{0, 0, 1280, 984};
  platform::windows::SetWorkArea(&abovePanel);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_TRUE(SameRect(area, abovePanel));

  // Left and right are both 10, so the width is 0 despite the height of 490.
  const RECT empty{10, 10, 10, 500};
  platform::windows::SetWorkArea(&empty);
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_TRUE(SameRect(area, screen)) << "an empty area counts as none";
  // Takes the setting back for the tests that follow.
  platform::windows::SetWorkArea(nullptr);
}

TEST(SystemParameters, OtherActionsAndNoRectangleAreRefused) {
  RECT area{-7, -7, -7, -7};
  SetLastError(0);
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETWORKAREA, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_FALSE(SystemParametersInfoW(0x0068 /* SPI_GETWHEELSCROLLLINES, which we do not have */, 0, &area, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(SameRect(area, RECT{-7, -7, -7, -7})) << "left as it was";
}

}  // namespace
