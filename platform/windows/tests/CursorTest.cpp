/*
 * Checks the mouse cursor and the messages that follow the pointer: shared system cursors, hover
 * and leave tracking, the choice of cursor for the window under the pointer, and the hook told of
 * changes. The tests move the pointer with SetCursorPos, then read GetCursor or the messages a
 * window recorded. Hover runs on virtual time, so its deadline is exact to the millisecond. The
 * current cursor is shared state, so tests that depend on a starting cursor set it first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
  // Maps the handle back to the number behind IDC_WAIT, 32514.
  EXPECT_EQ(platform::windows::SystemCursorId(wait), 32514);
  HCURSOR before = SetCursor(wait);
  EXPECT_EQ(GetCursor(), wait);
  // SetCursor returns the cursor it replaces, so this one call both restores the old cursor and
  // checks that the wait cursor was in force.
  EXPECT_EQ(SetCursor(before), wait);
  SetLastError(0);
  EXPECT_EQ(LoadCursorW(nullptr, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(Cursor, HoverAfterTheHoverTimeAndLeaveWhenTheMouseGoes) {
  platform::time::VirtualTimeScope virtualTime;
  TestWindow top(nullptr);
  // The window covers x 100 to 300 and y 100 to 200, so (150, 120) lies in it and (50, 50) does
  // not.
  SetWindowPos(top.hwnd(), nullptr, 100, 100, 200, 100, SWP_NOZORDER);
  ShowWindow(top.hwnd(), SW_SHOW);
  SetCursorPos(150, 120);
  EXPECT_EQ(WindowFromPoint(POINT{150, 120}), top.hwnd());
  EXPECT_EQ(WindowFromPoint(POINT{50, 50}), nullptr);

  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, top.hwnd(), HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&track));
  auto count = [&](UINT msg) {
    // The record is read afresh and keeps what it had, so counts are totals since the window was
    // made.
    auto ids = top.Ids(true);
    return std::count(ids.begin(), ids.end(), msg);
  };
  // One millisecond short of the hover time must yield nothing; the next one completes it.
  // HOVER_DEFAULT in the request stands for this same time.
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
  // A query fills the structure with the tracking still in force. Hover and leave have both been
  // delivered by now, so no flags remain.
  TRACKMOUSEEVENT query{sizeof(TRACKMOUSEEVENT), TME_QUERY, nullptr, 0};
  TrackMouseEvent(&query);
  EXPECT_EQ(query.dwFlags, 0u);
}

// The cursor over a window is the window's to set: asked before the mouse
// message, the parent first, then the class cursor of the window under the
// pointer in its client area.
struct SetCursorCase {
  const char* label;
  LPCWSTR childCursor;  // the child's class cursor (null: none)
  bool parentTakesIt;   // the parent answers WM_SETCURSOR with the hand
  bool childDisabled;
  bool captured;        // a window of the thread has the capture
  LRESULT hit;          // what SendSetCursor reports
  LPCWSTR shown;        // the cursor afterwards (null: left as it was, the cross)
};
// Lets a failing case print its label in place of the raw bytes of the structure.
void PrintTo(const SetCursorCase& c, std::ostream* os) { *os << c.label; }

class SetCursorCases : public ::testing::TestWithParam<SetCursorCase> {};

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The window's user data is the switch set by each case. Answering TRUE ends the matter, so the
  // child's class cursor is not applied; otherwise the default procedure decides.
  if (msg == WM_SETCURSOR && GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0) {
    SetCursor(LoadCursorW(nullptr, IDC_HAND));
    return TRUE;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_P(SetCursorCases, TheWindowUnderThePointerSetsIt) {
  const SetCursorCase& c = GetParam();
  WNDCLASSW parentClass{};
  parentClass.lpfnWndProc = &ParentProc;
  parentClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  parentClass.lpszClassName = u"WhSetCursorParent";
  RegisterClassW(&parentClass);
  WNDCLASSW childClass{};
  childClass.lpfnWndProc = &DefWindowProcW;
  childClass.hCursor = c.childCursor != nullptr ? LoadCursorW(nullptr, c.childCursor) : nullptr;
  childClass.lpszClassName = u"WhSetCursorChild";
  // Both classes are registered anew in each case because the child's cursor differs; a child
  // class left over from the previous case would make this fail.
  ASSERT_NE(RegisterClassW(&childClass), 0);
  HWND parent = CreateWindowExW(0, u"WhSetCursorParent", u"", WS_OVERLAPPED | WS_VISIBLE, 100, 100, 300, 200, nullptr,
                                nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"WhSetCursorChild", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 30, parent, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  SetWindowLongPtrW(parent, GWLP_USERDATA, c.parentTakesIt ? 1 : 0);
  if (c.childDisabled) EnableWindow(child, FALSE);
  if (c.captured) SetCapture(parent);
  // The child covers 10 to 60 across and 10 to 40 down in the parent's client area, so (20, 20) is
  // inside it.
  POINT at{20, 20};
  ClientToScreen(parent, &at);
  SetCursorPos(at.x, at.y);
  // No case expects the cross as a new cursor, so finding it afterwards proves that nothing was
  // set.
  HCURSOR before = LoadCursorW(nullptr, IDC_CROSS);
  SetCursor(before);

  EXPECT_EQ(platform::windows::SendSetCursor(child, WM_MOUSEMOVE), c.hit);
  EXPECT_EQ(GetCursor(), c.shown != nullptr ? LoadCursorW(nullptr, c.shown) : before);

  ReleaseCapture();
  // Destroying the parent takes the child with it. The windows must go before their classes, since
  // a class still in use cannot be unregistered.
  DestroyWindow(parent);
  UnregisterClassW(u"WhSetCursorChild", nullptr);
  UnregisterClassW(u"WhSetCursorParent", nullptr);
}

// The capture case also has the parent willing to show the hand, so a parent asked by mistake
// would be noticed. Labels become test names and so hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cursor, SetCursorCases,
    ::testing::Values(
        SetCursorCase{"Class_cursor_of_the_window_under_the_pointer", IDC_IBEAM, false, false, false, HTCLIENT, IDC_IBEAM},
        SetCursorCase{"The_parent_is_asked_first", IDC_IBEAM, true, false, false, HTCLIENT, IDC_HAND},
        SetCursorCase{"A_class_without_a_cursor_leaves_it", nullptr, false, false, false, HTCLIENT, nullptr},
        SetCursorCase{"A_disabled_window_refuses_the_mouse_and_shows_the_arrow", IDC_IBEAM, false, true, false, HTERROR,
                      IDC_ARROW},
        SetCursorCase{"Nothing_is_asked_while_a_window_has_the_capture", IDC_IBEAM, true, false, true, HTNOWHERE,
                      nullptr}),
    [](const testing::TestParamInfo<SetCursorCase>& info) { return std::string(info.param.label); });

// A backend hears of each change of the cursor, and only of a change.
std::vector<HCURSOR>* g_shown = nullptr;
// The hook is a plain function and cannot carry a reference to the test's vector, hence the global
// pointer; while that is null, calls are dropped.
void RecordCursor(HCURSOR cursor) {
  if (g_shown != nullptr) g_shown->push_back(cursor);
}

TEST(Cursor, TheHookHearsEachChange) {
  std::vector<HCURSOR> shown;
  g_shown = &shown;
  HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  // Set before the hook is installed, so the starting cursor is known and goes unrecorded.
  SetCursor(arrow);
  platform::windows::SetCursorHook(&RecordCursor);
  SetCursor(wait);
  // Setting the same cursor again is no change and must not be reported, while the null cursor
  // that follows is one.
  SetCursor(wait);
  SetCursor(nullptr);
  SetCursor(arrow);
  platform::windows::SetCursorHook(nullptr);
  // The recorder still points at the vector here, so a call after the hook's removal would show up
  // as a fourth entry.
  SetCursor(wait);
  g_shown = nullptr;
  SetCursor(arrow);
  EXPECT_EQ(shown, (std::vector<HCURSOR>{wait, nullptr, arrow}));
}

}  // namespace
