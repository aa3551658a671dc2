/*
 * Exercises toolbars through their messages: clicks and check groups, button layout, the raised
 * look under the mouse, and tooltips whose texts the parent supplies. The fixture builds a
 * five-item bar and empties the parent's log, so each of its tests sees only what it causes
 * itself. Buttons are addressed in two ways, by index for rectangles and by command for state and
 * text, and mixing them up reaches the wrong button. The last test needs a parent with its own
 * background, so it registers a window class instead of using the fixture.
 */
#include <gtest/gtest.h>

#include "platform/time/Clock.h"
#include "platform/ui/controls/ToolBar.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/windows/TestLoop.h"

namespace {

// Turns a notification code into the word the expected logs use. Other codes are written as signed
// numbers, since the common-control codes are negative values held in a UINT.
std::string Name(UINT code) {
  if (code == NM_CLICK) return "click";
  if (code == TTN_GETDISPINFOW) return "needtext";
  if (code == TTN_SHOW) return "show";
  if (code == TTN_POP) return "pop";
  return std::to_string(static_cast<int>(code));
}

// The bar holds Inbox (index 0), Sent (1), a separator (2), Delete (3, disabled) and New (4), with
// the commands 32771 to 32774 on the four buttons.
class ToolBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.codeName = Name;
    parent.onNotify = [](NMHDR* h) -> LRESULT {
      // Answers the tooltip's request by copying into the structure's own buffer, so no string has
      // to outlive the call. The copy has no bounds check: a text must fit szText with its
      // terminator. Commands other than 32771 get an empty text.
      if (h->code == TTN_GETDISPINFOW) {
        auto* info = reinterpret_cast<NMTTDISPINFOW*>(h);
        std::u16string text = h->idFrom == 32771 ? u"Received SMS messages" : u"";
        std::copy(text.begin(), text.end(), info->szText);
        info->szText[text.size()] = 0;
      }
      return 0;
    };
    bar = parent.Create(TOOLBARCLASSNAMEW, TBSTYLE_FLAT | TBSTYLE_TOOLTIPS, 0xE800);
    ASSERT_NE(bar, nullptr);
    // The bar has to know the size of TBBUTTON before it can read the array passed to
    // TB_ADDBUTTONSW.
    SendMessageW(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageW(bar, TB_SETBITMAPSIZE, 0, MAKELPARAM(32, 32));
    TBBUTTON buttons[] = {
        {0, 32771, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, reinterpret_cast<INT_PTR>(u"Inbox")},
        {1, 32772, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, reinterpret_cast<INT_PTR>(u"Sent")},
        {0, 0, 0, TBSTYLE_SEP, {}, 0, -1},
        {2, 32773, 0, TBSTYLE_BUTTON, {}, 0, reinterpret_cast<INT_PTR>(u"Delete")},
        {3, 32774, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, reinterpret_cast<INT_PTR>(u"New")},
    };
    ASSERT_TRUE(SendMessageW(bar, TB_ADDBUTTONSW, 5, reinterpret_cast<LPARAM>(buttons)));
    // Drops whatever was logged during set-up, so the exact comparisons in the tests start from an
    // empty log.
    parent.Take();
  }
  // Takes an index, not a command, and gives a point in the bar's client coordinates, ready for
  // mouse messages.
  POINT Middle(int index) {
    RECT rc{};
    SendMessageW(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc));
    return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2};
  }

  // Members are destroyed in reverse order, so virtual time outlasts the parent and its windows.
  platform::time::VirtualTimeScope virtualTime;
  controltest::Parent parent;
  HWND bar = nullptr;
};

TEST_F(ToolBarTest, ButtonsClickCheckAndRefuseWhenDisabled) {
  EXPECT_EQ(SendMessageW(bar, TB_BUTTONCOUNT, 0, 0), 5);
  EXPECT_EQ(SendMessageW(bar, TB_COMMANDTOINDEX, 32774, 0), 4);
  RECT first{}, separator{};
  SendMessageW(bar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  SendMessageW(bar, TB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&separator));
  // 32 + 6 + 13 + 2 makes 53 pixels.
  EXPECT_EQ(first.bottom - first.top, 32 + 6 + 13 + 2);  // image, padding and a line of text
  EXPECT_EQ(separator.right - separator.left, 8);

  POINT inbox = Middle(0), sent = Middle(1), del = Middle(3), add = Middle(4);
  controltest::Click(bar, inbox.x, inbox.y);
  controltest::Click(bar, sent.x, sent.y);
  controltest::Click(bar, del.x, del.y);  // disabled: nothing
  SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(add.x, add.y));
  SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(inbox.x, inbox.y));  // released elsewhere: nothing
  // For each click the command comes before the notification; 59392 is the bar's own id, 0xE800.
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"command 32771 0", "notify 59392 click", "command 32772 0",
                                                     "notify 59392 click"}));
  // Both buttons are TBSTYLE_CHECKGROUP neighbours, so the click on Sent checked it and released
  // Inbox.
  EXPECT_FALSE(SendMessageW(bar, TB_ISBUTTONCHECKED, 32771, 0));  // its group moved on
  EXPECT_TRUE(SendMessageW(bar, TB_ISBUTTONCHECKED, 32772, 0));

  SendMessageW(bar, TB_ENABLEBUTTON, 32773, TRUE);
  controltest::Click(bar, del.x, del.y);
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"command 32773 0", "notify 59392 click"}));
  WCHAR text[16];
  // The result is the length without the terminator, and the button is named by its command.
  EXPECT_EQ(SendMessageW(bar, TB_GETBUTTONTEXTW, 32773, reinterpret_cast<LPARAM>(text)), 6);
  EXPECT_EQ(std::u16string(text), u"Delete");
}

// Like Middle, this goes by index. The rectangle starts at zero, so a request that fills nothing
// in yields an empty one.
RECT ItemRect(HWND bar, int index) {
  RECT rc{};
  SendMessageW(bar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rc));
  return rc;
}

TEST_F(ToolBarTest, ButtonsShareTheWidestTextsWidthAndWrappedOnesStandInAColumn) {
  // "Delete" is the widest text; every button takes its width, "New" too.
  LONG width = ItemRect(bar, 0).right - ItemRect(bar, 0).left;
  // The text must push the width past 39, that is the 32-pixel image plus 7.
  EXPECT_GT(width, 32 + 7);
  // Index 2 is left out because the separator keeps its own width.
  for (int i : {1, 3, 4}) EXPECT_EQ(ItemRect(bar, i).right - ItemRect(bar, i).left, width) << i;
  SendMessageW(bar, TB_SETBUTTONSIZE, 0, MAKELPARAM(20, 20));
  EXPECT_EQ(ItemRect(bar, 4).right - ItemRect(bar, 4).left, width) << "a smaller size leaves room for the texts";
  SendMessageW(bar, TB_SETBUTTONSIZE, 0, MAKELPARAM(width + 30, 50));
  EXPECT_EQ(ItemRect(bar, 4).right - ItemRect(bar, 4).left, width + 30) << "a larger size is taken";

  // Each button ending its row: one column, the separator a gap between rows.
  for (int command : {32771, 32772, 32773, 32774}) {
    // The wrap bit is added to the state read back, as TB_SETSTATE replaces the whole state;
    // without this the enabled buttons would become disabled and the click on New at the end would
    // do nothing.
    LRESULT state = SendMessageW(bar, TB_GETSTATE, static_cast<WPARAM>(command), 0);
    SendMessageW(bar, TB_SETSTATE, static_cast<WPARAM>(command), MAKELPARAM(state | TBSTATE_WRAP, 0));
  }
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // The separator's command is 0, so it is reached by its index, 2, instead.
  info.dwMask = TBIF_STATE | TBIF_BYINDEX;
  info.fsState = TBSTATE_WRAP;
  SendMessageW(bar, TB_SETBUTTONINFOW, 2, reinterpret_cast<LPARAM>(&info));
  // The size set above asked for a height of 50, but image, padding and text need 53, and the
  // larger value wins.
  const LONG row = ItemRect(bar, 0).bottom - ItemRect(bar, 0).top;
  EXPECT_EQ(row, 32 + 6 + 13 + 2) << "the texts need more than the size asked for";
  // With rows of 53 the tops are 2, 55, 108, 116 and 169: the separator at 108 adds only its 8
  // pixels before Delete.
  struct Expected {
    int index;
    LONG top;
  } rows[] = {{0, 2}, {1, 2 + row}, {2, 2 + 2 * row}, {3, 2 + 2 * row + 8}, {4, 2 + 3 * row + 8}};
  for (const auto& row : rows) {
    RECT rc = ItemRect(bar, row.index);
    EXPECT_EQ(rc.left, 0) << row.index;
    EXPECT_EQ(rc.top, row.top) << row.index;
  }
  EXPECT_EQ(ItemRect(bar, 2).bottom - ItemRect(bar, 2).top, 8);
  // Clicking New at its new place shows that hit testing follows the wrapped layout.
  POINT last = Middle(4);
  controltest::Click(bar, last.x, last.y);
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"command 32774 0", "notify 59392 click"}));
}

TEST_F(ToolBarTest, AFlatBarRaisesTheEnabledButtonUnderTheMouseUntilItLeaves) {
  SendMessageW(bar, TB_CHECKBUTTON, 32771, FALSE);
  // The colour of a button's top-left corner, where its raised frame goes.
  auto corner = [&](int index) {
    RECT r = ItemRect(bar, index);
    COLORREF seen = 0;
    platform::gdi::UseWindowPixels(parent.hwnd(), [&](const unsigned char* pixels, int, int, int stride) {
      // The rectangle is relative to the bar but indexes the parent's pixels unconverted, so the
      // bar must sit at the parent's top-left corner. The stride is in bytes and a pixel takes
      // four.
      const unsigned char* p = pixels + r.top * stride + r.left * 4;  // BGRA
      seen = RGB(p[2], p[1], p[0]);
    });
    return seen;
  };
  // Taken before the first mouse move, this is the flat look that the later corners are compared
  // with.
  const COLORREF plain = corner(0);
  POINT inbox = Middle(0);
  POINT disabled = Middle(3);
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(inbox.x, inbox.y));
  EXPECT_NE(corner(0), plain) << "raised under the mouse";
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(disabled.x, disabled.y));
  EXPECT_EQ(corner(0), plain) << "the mouse moved on";
  // Comparing button 3 with a colour taken from button 0 works because flat corners look alike on
  // this bar.
  EXPECT_EQ(corner(3), plain) << "a disabled button is not raised";
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(inbox.x, inbox.y));
  // The mouse goes back to Inbox first, so that there is a raised button for the leave message to
  // lower.
  SendMessageW(bar, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(corner(0), plain) << "the mouse left the bar";
}

TEST_F(ToolBarTest, TooltipTextsComeFromTheParent) {
  HWND tip = reinterpret_cast<HWND>(SendMessageW(bar, TB_GETTOOLTIPS, 0, 0));
  ASSERT_NE(tip, nullptr);
  // Five items less the separator; Delete counts although it is disabled.
  EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 4);  // no tool for the separator
  POINT inbox = Middle(0);
  SendMessageW(bar, WM_MOUSEMOVE, 0, MAKELPARAM(inbox.x, inbox.y));
  platform::windows::AdvanceAndPump(500);
  EXPECT_TRUE(IsWindowVisible(tip));
  WCHAR text[64];
  GetWindowTextW(tip, text, 64);
  EXPECT_EQ(std::u16string(text), u"Received SMS messages");
  auto log = parent.Take();
  ASSERT_FALSE(log.empty());
  // The text is requested before anything else is logged, so the request comes ahead of a show
  // notification.
  EXPECT_EQ(log.front(), "notify 32771 needtext");  // the tool's id is the command
}

// A transparent bar on a green window: a button that stops being checked
// shows the window's green again, not the checked look it had.
TEST(TransparentToolBar, ShowsItsParentsBackgroundWhereAButtonWasChecked) {
  platform::time::VirtualTimeScope virtualTime;
  // The toolbar class must be registered before CreateWindowExW can name it.
  platform::ui::RegisterControlClasses();
  const COLORREF green = RGB(0, 128, 0);
  HBRUSH brush = CreateSolidBrush(green);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hbrBackground = brush;
  wc.lpszClassName = u"WhGreenToolBarParent";
  ASSERT_TRUE(RegisterClassW(&wc));
  HWND window = CreateWindowExW(0, wc.lpszClassName, u"green", WS_POPUP | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HWND bar = CreateWindowExW(0, TOOLBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TRANSPARENT,
                             0, 0, 300, 60, window, reinterpret_cast<HMENU>(0xE800), nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  // Button 1 starts out checked, which gives the first pixel reading something other than the
  // background.
  TBBUTTON buttons[] = {
      {-1, 1, TBSTATE_ENABLED | TBSTATE_CHECKED, TBSTYLE_CHECKGROUP, {}, 0, -1},
      {-1, 2, TBSTATE_ENABLED, TBSTYLE_CHECKGROUP, {}, 0, -1},
  };
  SendMessageW(bar, TB_ADDBUTTONSW, 2, reinterpret_cast<LPARAM>(buttons));
  RECT first{};
  SendMessageW(bar, TB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  auto pixelInFirst = [&] {
    COLORREF seen = 0;
    platform::gdi::UseWindowPixels(window, [&](const unsigned char* pixels, int, int, int stride) {
      // Four pixels in from the corner lies inside the button. The bar is at 0,0 in a frameless
      // popup, so its coordinates serve for the window's pixels too.
      const unsigned char* p = pixels + (first.top + 4) * stride + (first.left + 4) * 4;  // BGRA
      seen = RGB(p[2], p[1], p[0]);
    });
    return seen;
  };
  EXPECT_NE(pixelInFirst(), green) << "checked";
  // The 1 is a command, which belongs to the button at index 0, the one whose pixel is read.
  SendMessageW(bar, TB_CHECKBUTTON, 1, FALSE);
  EXPECT_EQ(pixelInFirst(), green) << "no longer checked";
  // The window has to be gone before its class can be unregistered.
  DestroyWindow(window);
  UnregisterClassW(wc.lpszClassName, nullptr);
  DeleteObject(brush);
}

}  // namespace
