#include <gtest/gtest.h>

#include "platform/core/LastError.h"
#include "platform/files/Resources.h"
#include "platform/time/Clock.h"
#include "platform/windows/Cursors.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using testwin::TestWindow;

TEST(Cursor, SystemCursorsAreStableStates) {
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(LoadCursorW(nullptr, IDC_WAIT), wait);
  EXPECT_EQ(platform::windows::SystemCursorId(wait), 32514);
  HCURSOR before = SetCursor(wait);
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_EQ(SetCursor(before), wait);
  SetLastError(0);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(Cursor, HoverAfterTheHoverTimeAndLeaveWhenTheMouseGoes) {
  platform::time::VirtualTimeScope virtualTime;
  TestWindow top(nullptr);
  SetWindowPos(top.hwnd(), nullptr, 100, 100, 200, 100, SWP_NOZORDER);
  ShowWindow(top.hwnd(), SW_SHOW);
  SetCursorPos(150, 120);
  EXPECT_EQ(WindowFromPoint(POINT{150, 120}), top.hwnd());
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), nullptr);

  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, top.hwnd(), HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&track));
  auto count = [&](UINT msg) {
    auto ids = top.Ids(true);
    return std::count(ids.begin(), ids.end(), msg);
  };
  platform::windows::AdvanceAndPump(WH_HOVER_TIME_MS - 1);
  EXPECT_EQ(count(WM_MOUSEHOVER), 0);
  platform::windows::AdvanceAndPump(1);
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(count(WM_MOUSEHOVER), 1);
  auto seen = top.Messages(true);
  auto hover = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.msg == WM_MOUSEHOVER; });
  EXPECT_EQ(hover->lParam, MAKELPARAM(50, 20));  // client coordinates of (150, 120)
  platform::windows::RunFor(2000);
  EXPECT_EQ(count(WM_MOUSEHOVER), 1);  // once per TrackMouseEvent

  SetCursorPos(160, 130);  // still inside
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(count(WM_MOUSELEAVE), 0);
  SetCursorPos(10, 10);
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(count(WM_MOUSELEAVE), 1);
  TRACKMOUSEEVENT query{sizeof(TRACKMOUSEEVENT), TME_QUERY, nullptr, 0};
  TrackMouseEvent(&query);
  EXPECT_EQ(query.dwFlags, 0u);
}

}  // namespace
