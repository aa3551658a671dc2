#include <gtest/gtest.h>

#include "platform/ui/controls/ProgressBar.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"

namespace {

TEST(ProgressBar, PositionsStayInsideTheRange) {
  controltest::Parent parent;
  HWND bar = parent.Create(PROGRESS_CLASSW, 0, 1);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
  // A 32-bit range beyond 16 bits (a download of 300000 bytes).
  EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE32, 0, 300000), MAKELONG(0, 100));
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 250000, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 250000);
  PBRANGE range{};
  EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 0);
  EXPECT_EQ(range.iHigh, 300000);
  EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 400000, 0), 250000);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 300000);  // clamped
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(-5), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_DELTAPOS, 1000, 0), 0);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 1000);
  // A narrower range pulls the position in.
  SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 50));
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
  // Steps wrap past the end, as on Windows.
  SendMessageW(bar, PBM_SETPOS, 45, 0);
  EXPECT_EQ(SendMessageW(bar, PBM_SETSTEP, 10, 0), 10);
  EXPECT_EQ(SendMessageW(bar, PBM_STEPIT, 0, 0), 45);
  EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 5);
  EXPECT_TRUE(parent.Take().empty());  // a progress bar notifies nobody
}

}  // namespace
