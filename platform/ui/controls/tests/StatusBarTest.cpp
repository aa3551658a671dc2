/*
 * Checks a status bar's placement, panes, icon and tooltips by sending it messages and reading
 * back results, pixels and the parent's log. Panes are set first with SB_SETPARTS, because texts,
 * tips, icons and mouse positions all refer to them by index. The tooltip tests run on virtual
 * time: a mouse move starts the wait, AdvanceAndPump lets it elapse, and the two helpers find the
 * tip window through its owner. Mouse positions are client coordinates picked to fall inside a
 * chosen pane.
 */
#include <gtest/gtest.h>

#include "platform/time/Clock.h"
#include "platform/ui/controls/StatusBar.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/TestLoop.h"

namespace {

TEST(StatusBar, PanesTextsTipsAndPlace) {
  controltest::Parent parent;
  parent.codeName = [](UINT code) {
    return code == NM_CLICK ? "click" : code == NM_DBLCLK ? "dblclick" : code == NM_RCLICK ? "rclick" : "";
  };
  // 99 is no pane of this bar, so a notification that never came would not pass for one.
  DWORD_PTR lastPane = 99;
  parent.onNotify = [&](NMHDR* h) {
    // The cast holds for the mouse notifications sent here, whose structure begins with the NMHDR.
    lastPane = reinterpret_cast<NMMOUSE*>(h)->dwItemSpec;
    return 0;
  };
  HWND bar = parent.Create(STATUSCLASSNAMEW, SBT_TOOLTIPS, 59393);
  RECT rc, client;
  GetWindowRect(bar, &rc);
  GetClientRect(parent.hwnd(), &client);
  // The rectangle is converted from screen to parent coordinates as two points, its top-left and
  // bottom-right corners.
  MapWindowPoints(nullptr, parent.hwnd(), reinterpret_cast<POINT*>(&rc), 2);
  EXPECT_EQ(rc.bottom, client.bottom);
  EXPECT_EQ(rc.top, client.bottom - kStatusBarHeight);
  EXPECT_EQ(rc.right, client.right);

  // These are right edges, not widths: pane 1 covers 100 to 250, and -1 carries the last pane to
  // the end of the bar.
  int rights[] = {100, 250, -1};
  EXPECT_TRUE(SendMessageW(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights)));
  int back[3] = {};
  EXPECT_EQ(SendMessageW(bar, SB_GETPARTS, 3, reinterpret_cast<LPARAM>(back)), 3);
  EXPECT_EQ(back[1], 250);
  // The pane index sits in the low byte of wParam and the drawing flags above it; SB_GETTEXTW
  // returns those flags in its high word and the text length, here 9, in its low word.
  EXPECT_TRUE(SendMessageW(bar, SB_SETTEXTW, 1 | SBT_NOBORDERS, reinterpret_cast<LPARAM>(u"Connected")));
  WCHAR text[32];
  LRESULT r = SendMessageW(bar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
  EXPECT_EQ(LOWORD(r), 9);
  EXPECT_EQ(HIWORD(r), SBT_NOBORDERS);
  EXPECT_EQ(std::u16string(text), u"Connected");
  // Three parts give the indexes 0 to 2, so 3 is refused.
  EXPECT_FALSE(SendMessageW(bar, SB_SETTEXTW, 3, reinterpret_cast<LPARAM>(u"no such pane")));

  SendMessageW(bar, SB_SETTIPTEXTW, 2, reinterpret_cast<LPARAM>(u"Signal strength: excellent"));
  WCHAR tip[8];
  SendMessageW(bar, SB_GETTIPTEXTW, MAKEWPARAM(2, 8), reinterpret_cast<LPARAM>(tip));
  EXPECT_EQ(std::u16string(tip), u"Signal ");  // cut to the buffer (7 and the terminator)

  RECT pane;
  ASSERT_TRUE(SendMessageW(bar, SB_GETRECT, 2, reinterpret_cast<LPARAM>(&pane)));
  // A pane starts 2 pixels after the right edge of the one before it: 250 + 2 = 252.
  EXPECT_EQ(pane.left, 252);
  EXPECT_EQ(pane.right, client.right);
  // The release alone makes the notification; x = 120 falls in pane 1 and x = 300 in pane 2.
  SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(120, 5));
  EXPECT_EQ(lastPane, 1u);
  SendMessageW(bar, WM_RBUTTONUP, 0, MAKELPARAM(300, 5));
  EXPECT_EQ(lastPane, 2u);
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"notify 59393 click", "notify 59393 rclick"}));

  // The parent passes its WM_SIZE on; the bar follows the new size.
  MoveWindow(parent.hwnd(), 0, 0, 500, 400, FALSE);
  // The message carries zeros, so the bar has to take its new width from the parent itself.
  SendMessageW(bar, WM_SIZE, 0, 0);
  GetClientRect(bar, &rc);
  EXPECT_EQ(rc.right, 500);
}

TEST(StatusBar, PaneIconIsDrawnBeforeItsText) {
  controltest::Parent parent;
  HWND bar = parent.Create(STATUSCLASSNAMEW, 0, 59393);
  int rights[] = {100, 140, -1};
  ASSERT_TRUE(SendMessageW(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights)));
  RECT pane{};
  ASSERT_TRUE(SendMessageW(bar, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&pane)));
  // Pixels of the icon's place that differ from the bar's face.
  auto marked = [&] {
    // The whole bar is repainted before the pixels are read, so each count reflects the current
    // icon state.
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
    HDC dc = GetDC(bar);
    int count = 0;
    int top = pane.top + (pane.bottom - pane.top - 16) / 2;
    for (int y = top; y < top + 16; ++y) {
      // Each comparison adds 0 or 1 over a 16 x 16 square that starts 4 pixels into the pane, so
      // the count runs from 0 to 256.
      for (int x = pane.left + 4; x < pane.left + 20; ++x) count += GetPixel(dc, x, y) != GetSysColor(COLOR_BTNFACE);
    }
    ReleaseDC(bar, dc);
    return count;
  };
  EXPECT_EQ(marked(), 0) << "no icon yet";
  SendMessageW(bar, SB_SETICON, 1, reinterpret_cast<LPARAM>(LoadIconW(nullptr, IDI_ERROR)));
  // More than a quarter of the 256 pixels must differ, which a few stray pixels could not reach.
  EXPECT_GT(marked(), 64) << "the icon shows";
}

// The tooltip window a window made for itself, while shown.
HWND TipWindowOf(HWND owner) {
  for (HWND top : platform::windows::GetThreadTopLevelWindows()) {
    // Visibility is part of the match, so a tip window that exists but is hidden gives null, just
    // like none at all.
    if (GetWindow(top, GW_OWNER) == owner && IsWindowVisible(top)) return top;
  }
  return nullptr;
}

// The tip that window shows, empty while hidden.
std::u16string TipShownFor(HWND owner) {
  HWND tip = TipWindowOf(owner);
  if (tip == nullptr) return {};
  WCHAR text[128] = {};
  GetWindowTextW(tip, text, 128);
  return text;
}

TEST(StatusBar, ALongTipWrapsInsteadOfRunningOffTheScreen) {
  // Declared before the parent and so destroyed after it; the windows live wholly within virtual
  // time.
  platform::time::VirtualTimeScope virtualTime;
  controltest::Parent parent;
  HWND bar = parent.Create(STATUSCLASSNAMEW, SBT_TOOLTIPS, 59393);
  int rights[] = {100, -1};
  SendMessageW(bar, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(rights));
  SendMessageW(bar, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(u"Short tip"));
  SendMessageW(bar, SB_SETTIPTEXTW, 1,
               reinterpret_cast<LPARAM>(u"This user may not open the device's port (no permission; no other program "
                                        u"uses it). Install the device's udev rule and plug the device in again, or "
                                        u"add the user to the 'dialout' group and log in again."));
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(50, 5));
  platform::windows::AdvanceAndPump(500);
  HWND tip = TipWindowOf(bar);
  ASSERT_NE(tip, nullptr);
  RECT shortTip{};
  GetWindowRect(tip, &shortTip);
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(150, 5));
  platform::windows::AdvanceAndPump(500);
  // The tip window is looked up again rather than assumed to be the one found for the short tip.
  tip = TipWindowOf(bar);
  ASSERT_NE(tip, nullptr);
  RECT longTip{};
  GetWindowRect(tip, &longTip);
  EXPECT_LE(longTip.right - longTip.left, 420);
  // The bound is two short-tip heights less 8: a short tip 20 pixels high asks for at least 32.
  EXPECT_GE(longTip.bottom - longTip.top, 2 * (shortTip.bottom - shortTip.top) - 8) << "several lines";
}

TEST(StatusBar, WithToolTipsThePaneUnderTheMouseShowsItsTip) {
  platform::time::VirtualTimeScope virtualTime;
  controltest::Parent parent;
  HWND bar = parent.Create(STATUSCLASSNAMEW, SBT_TOOLTIPS, 59393);
  int rights[] = {100, 250, -1};
  SendMessageW(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(rights));
  SendMessageW(bar, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(u"SIM card is not inserted."));
  SendMessageW(bar, SB_SETTIPTEXTW, 2, reinterpret_cast<LPARAM>(u"Excellent signal"));
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(300, 5));
  // 499 ms and then 1 ms pin the delay to exactly 500: nothing shows before it, and the tip is
  // there once it is reached.
  platform::windows::AdvanceAndPump(499);
  EXPECT_EQ(TipShownFor(bar), u"");
  platform::windows::AdvanceAndPump(1);
  EXPECT_EQ(TipShownFor(bar), u"Excellent signal");
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(150, 5));  // pane 1 has no tip
  platform::windows::AdvanceAndPump(500);
  EXPECT_EQ(TipShownFor(bar), u"");
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(50, 5));
  platform::windows::AdvanceAndPump(500);
  EXPECT_EQ(TipShownFor(bar), u"SIM card is not inserted.");
  // The panes change under the mouse: the tips follow them.
  int narrower[] = {40, 250, -1};
  // x = 60 lay in pane 0 while that ended at 100; now that it ends at 40, the same point belongs
  // to pane 1.
  SendMessageW(bar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(narrower));
  SendMessageW(bar, SB_SETTIPTEXTW, 1, reinterpret_cast<LPARAM>(u"Other connections"));
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(60, 5));
  platform::windows::AdvanceAndPump(500);
  EXPECT_EQ(TipShownFor(bar), u"Other connections");
  SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(60, 5));
  // No time passes between the press and this check, so the tip must hide while the message is
  // handled.
  EXPECT_EQ(TipShownFor(bar), u"") << "a button hides the tip";
  // Without SBT_TOOLTIPS the tips are only kept.
  HWND plain = parent.Create(STATUSCLASSNAMEW, 0, 59394);
  SendMessageW(plain, SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(u"kept"));
  SendMessageW(plain, WM_MOUSEMOVE, 0, MAKELPARAM(50, 5));
  // Twice the delay that brought up a tip above.
  platform::windows::AdvanceAndPump(1000);
  EXPECT_EQ(TipShownFor(plain), u"");
}

}  // namespace
