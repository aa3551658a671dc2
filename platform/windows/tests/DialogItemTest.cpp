/*
 * Checks how child items are found by id and how enabling and disabling them is reported. Items
 * are made from the shared test window class, which records the messages it receives. One test
 * reads the return values and last errors of the calls, the other the WM_ENABLE messages that
 * reach the item.
 */
#include <gtest/gtest.h>

#include "platform/core/LastError.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

HWND Child(HWND parent, int id, DWORD style) {
  // For a WS_CHILD window the menu parameter carries the control id, so the number is passed as a
  // handle.
  return CreateWindowExW(0, testwin::TestWindow::ClassName(), u"item", WS_CHILD | style, 0, 0, 10, 10, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}

TEST(DialogItems, FoundByIdAndEnabledWithNotice) {
  testwin::TestWindow dialog;
  HWND ok = Child(dialog.hwnd(), 1, 0);
  HWND cancel = Child(dialog.hwnd(), 2, WS_DISABLED);
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(cancel, nullptr);

  EXPECT_EQ(GetDlgItem(dialog.hwnd(), 1), ok);
  EXPECT_EQ(GetDlgCtrlID(cancel), 2);
  SetLastError(0);
  EXPECT_EQ(GetDlgItem(dialog.hwnd(), 3), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_EQ(GetDlgItem(ok, 1), nullptr);  // items belong to their own parent only

  EXPECT_FALSE(IsWindowEnabled(cancel));
  EXPECT_TRUE(EnableWindow(cancel, TRUE));   // it was disabled
  EXPECT_TRUE(IsWindowEnabled(cancel));
  EXPECT_FALSE(EnableWindow(cancel, TRUE));  // no change, no second notice
  // The result tells whether the window was disabled before, not whether the call worked; this one
  // was enabled.
  EXPECT_FALSE(EnableWindow(ok, FALSE));
  EXPECT_FALSE(IsWindowEnabled(ok));

  DestroyWindow(ok);
  EXPECT_EQ(GetDlgItem(dialog.hwnd(), 1), nullptr);
  SetLastError(0);
  EXPECT_FALSE(EnableWindow(ok, TRUE));
  // FALSE alone could also mean "was enabled", so the last error is what shows the handle was
  // dead.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(DialogItems, EnableNoticeReachesTheItem) {
  testwin::TestWindow dialog;
  testwin::TestWindow item(dialog.hwnd());  // not WS_CHILD: no id, but it can be enabled
  EnableWindow(item.hwnd(), FALSE);
  EnableWindow(item.hwnd(), FALSE);
  EnableWindow(item.hwnd(), TRUE);
  std::vector<testwin::Seen> enables;
  for (const auto& seen : item.Messages(true))
    if (seen.msg == WM_ENABLE) enables.push_back(seen);
  // Three calls give two notices, as the repeated disable changes nothing.
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[0].wParam, static_cast<WPARAM>(FALSE));
  EXPECT_EQ(enables[1].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(GetDlgCtrlID(item.hwnd()), 0);
}

}  // namespace
