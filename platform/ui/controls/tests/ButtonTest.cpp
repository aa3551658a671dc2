/*
 * Checks the button control from outside, by sending it window messages and reading back its state
 * and what its parent received. A table of styles and inputs runs through one parameterised test
 * that compares the parent's log, the check state, the pushed state and the mouse capture.
 * Separate tests cover radio groups, dialog codes with style changes, and owner drawing, which
 * needs a painter installed for the time of the test. Each test makes its own parent window, so
 * logs do not mix.
 */
#include <gtest/gtest.h>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/windows/Painter.h"

namespace {

using controltest::Parent;

// The ways a case can operate the button. PressAndLeave drags off before releasing, and
// ClickDisabled tries both the mouse and BM_CLICK.
enum class Input { Click, ClickTwice, DoubleClick, Space, BmClick, PressAndLeave, ClickDisabled };

// One row of the table: the button is made with `style`, gets `input`, and must then have sent
// exactly `notifications`, in that order.
struct ButtonCase {
  const char* name;
  DWORD style;
  Input input;
  std::vector<std::string> notifications;
  UINT check;  // BM_GETCHECK afterwards
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of its raw bytes.
void PrintTo(const ButtonCase& c, std::ostream* os) { *os << c.name; }

class ButtonNotifications : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonNotifications, FollowTheInput) {
  const ButtonCase& c = GetParam();
  Parent parent;
  HWND b = parent.Create(WC_BUTTONW, c.style, 7, u"Go", 10, 10, 80, 20);
  // Ends the test here if creation failed, since all that follows sends messages to this window.
  ASSERT_NE(b, nullptr);
  switch (c.input) {
    case Input::Click: controltest::Click(b, 5, 5); break;
    case Input::ClickTwice:
      controltest::Click(b, 5, 5);
      controltest::Click(b, 5, 5);
      break;
    case Input::DoubleClick: controltest::DoubleClick(b, 5, 5); break;
    case Input::Space: controltest::Key(b, VK_SPACE); break;
    case Input::BmClick: SendMessageW(b, BM_CLICK, 0, 0); break;
    // The button is 80 pixels wide, so x = 200 lies outside it. The pushed look must go as soon as
    // the pointer leaves, and letting go out there must not count as a click.
    case Input::PressAndLeave:
      SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
      SendMessageW(b, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 5));
      EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
      SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(200, 5));
      break;
    case Input::ClickDisabled:
      EnableWindow(b, FALSE);
      controltest::Click(b, 5, 5);
      SendMessageW(b, BM_CLICK, 0, 0);
      break;
  }
  // Compares the whole log, so an extra notification fails the case just as a missing one does.
  EXPECT_EQ(parent.Take(), c.notifications);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.check));
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  // Whatever the input was, the button must have given the mouse back, even after a release
  // outside it.
  EXPECT_EQ(GetCapture(), nullptr);
}

// Control id 7 with code 0, BN_CLICKED.
const std::string kClicked = "command 7 0";
// Code 5 is BN_DBLCLK. The BS_NOTIFY row also expects code 6, BN_SETFOCUS, ahead of the click.
const std::string kDouble = "command 7 5";

// A double click arrives as down, up, double-click, up. A plain push button reports that as two
// clicks, while radio and owner-drawn buttons report one click and then BN_DBLCLK without needing
// BS_NOTIFY. The automatic styles change their own check: two clicks take a check box back to
// unchecked and a three-state box on to indeterminate, whereas BS_CHECKBOX leaves the check to its
// parent.
INSTANTIATE_TEST_SUITE_P(
    Table, ButtonNotifications,
    ::testing::Values(
        ButtonCase{"push click", BS_PUSHBUTTON, Input::Click, {kClicked}, BST_UNCHECKED},
        ButtonCase{"push pressed and left", BS_PUSHBUTTON, Input::PressAndLeave, {}, BST_UNCHECKED},
        ButtonCase{"push space", BS_DEFPUSHBUTTON, Input::Space, {kClicked}, BST_UNCHECKED},
        ButtonCase{"push BM_CLICK", BS_PUSHBUTTON, Input::BmClick, {kClicked}, BST_UNCHECKED},
        ButtonCase{"push double click is two clicks", BS_PUSHBUTTON, Input::DoubleClick, {kClicked, kClicked}, BST_UNCHECKED},
        ButtonCase{"push with notify double click", BS_PUSHBUTTON | BS_NOTIFY, Input::DoubleClick,
                   {"command 7 6", kClicked, kDouble}, BST_UNCHECKED},
        ButtonCase{"disabled push", BS_PUSHBUTTON, Input::ClickDisabled, {}, BST_UNCHECKED},
        ButtonCase{"auto check box", BS_AUTOCHECKBOX, Input::Click, {kClicked}, BST_CHECKED},
        ButtonCase{"auto check box twice", BS_AUTOCHECKBOX, Input::ClickTwice, {kClicked, kClicked}, BST_UNCHECKED},
        ButtonCase{"plain check box leaves the check", BS_CHECKBOX, Input::Click, {kClicked}, BST_UNCHECKED},
        ButtonCase{"auto three-state twice", BS_AUTO3STATE, Input::ClickTwice, {kClicked, kClicked}, BST_INDETERMINATE},
        ButtonCase{"auto radio", BS_AUTORADIOBUTTON, Input::Click, {kClicked}, BST_CHECKED},
        ButtonCase{"auto radio twice stays checked", BS_AUTORADIOBUTTON, Input::ClickTwice, {kClicked, kClicked}, BST_CHECKED},
        ButtonCase{"radio double click", BS_AUTORADIOBUTTON, Input::DoubleClick, {kClicked, kDouble}, BST_CHECKED},
        ButtonCase{"owner-drawn double click", BS_OWNERDRAW, Input::DoubleClick, {kClicked, kDouble}, BST_UNCHECKED},
        ButtonCase{"group box takes no clicks", BS_GROUPBOX, Input::Click, {}, BST_UNCHECKED}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so "auto
      // three-state twice" becomes "auto_three_state_twice". Names must still differ after this
      // replacement.
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// WS_GROUP starts a group, so a, b and plain form the first and next begins the second. Clicking a
// and then b must move the check from a to b and leave the other two alone.
TEST(Button, AutoRadioButtonsUncheckTheirGroupOnly) {
  Parent parent;
  HWND a = parent.Create(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, 1);
  HWND b = parent.Create(WC_BUTTONW, BS_AUTORADIOBUTTON, 2);
  HWND plain = parent.Create(WC_BUTTONW, BS_RADIOBUTTON, 3);
  HWND next = parent.Create(WC_BUTTONW, BS_AUTORADIOBUTTON | WS_GROUP, 4);
  SendMessageW(plain, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageW(next, BM_SETCHECK, BST_CHECKED, 0);
  controltest::Click(a, 1, 1);
  controltest::Click(b, 1, 1);
  EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(plain, BM_GETCHECK, 0, 0), BST_CHECKED);  // not an auto radio button
  EXPECT_EQ(SendMessageW(next, BM_GETCHECK, 0, 0), BST_CHECKED);   // another group
  // The checked radio is the group's tab stop.
  EXPECT_TRUE(GetWindowLongPtrW(b, GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongPtrW(a, GWL_STYLE) & WS_TABSTOP);
  EXPECT_EQ(IsDlgButtonChecked(parent.hwnd(), 2), static_cast<UINT>(BST_CHECKED));
  // Checks id 1 within the range 1 to 2, which must clear id 2.
  CheckRadioButton(parent.hwnd(), 1, 2, 1);
  EXPECT_EQ(IsDlgButtonChecked(parent.hwnd(), 1), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(parent.hwnd(), 2), static_cast<UINT>(BST_UNCHECKED));
}

// WM_GETDLGCODE is how a dialog learns what kind of button it has, for example which one is the
// default. Each style must answer its own code, and BM_SETSTYLE must change the answer of a button
// that already exists.
TEST(Button, DialogCodesAndDefaultStyle) {
  Parent parent;
  struct Row {
    DWORD style;
    LRESULT code;
  } rows[] = {{BS_PUSHBUTTON, DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
              {BS_DEFPUSHBUTTON, DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
              {BS_AUTORADIOBUTTON, DLGC_BUTTON | DLGC_RADIOBUTTON},
              {BS_AUTOCHECKBOX, DLGC_BUTTON},
              {BS_GROUPBOX, DLGC_STATIC}};
  for (const auto& r : rows) {
    HWND b = parent.Create(WC_BUTTONW, r.style, 1);
    EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), r.code) << r.style;
    DestroyWindow(b);
  }
  HWND b = parent.Create(WC_BUTTONW, BS_PUSHBUTTON, 1);
  SendMessageW(b, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessageW(b, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  // BM_SETCHECK on a push button changes nothing; 3-state values need a 3-state box.
  SendMessageW(b, BM_SETCHECK, BST_CHECKED, 0);
  EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  HWND box = parent.Create(WC_BUTTONW, BS_CHECKBOX, 2);
  // A two-state box has no third state, so the value is taken as plain checked.
  SendMessageW(box, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
}

// A painter that hands out device contexts, so owner-drawn buttons draw.
class FakePainter : public platform::windows::Painter {
 public:
  // A recognisable non-null handle, not a real device context. The test below looks for the same
  // value in the DRAWITEMSTRUCT the parent gets.
  HDC OpenDC(HWND, const RECT&, bool) override { return reinterpret_cast<HDC>(static_cast<INT_PTR>(0x77)); }
  void CloseDC(HWND, HDC) override {}
  void FillRect(HDC, const RECT&, HBRUSH) override {}
  HBRUSH SysColorBrush(int) override { return nullptr; }
  HBRUSH DefaultControlColor(HDC, int) override { return nullptr; }
  HFONT DialogFont(std::u16string_view, int, int, bool) override { return nullptr; }
};

// Each UpdateWindow forces a pending paint through at once, so every state looked at yields one
// WM_DRAWITEM. The three drawings are the idle button, the pressed and focused one, and the
// disabled one.
TEST(Button, OwnerDrawnAsksTheParentWithItsState) {
  FakePainter painter;
  auto* before = platform::windows::SetPainter(&painter);
  // A lambda turned into a plain window procedure cannot capture, so the record has to be static;
  // clearing it keeps a repeated run from seeing old entries.
  static std::vector<DRAWITEMSTRUCT> drawn;
  drawn.clear();
  Parent parent;
  // This replaces the parent's own procedure, so its log stays empty in this test.
  SetWindowLongPtrW(parent.hwnd(), GWLP_WNDPROC,
                    reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                      if (m == WM_DRAWITEM) {
                        // Copies the structure, because the pointer is good only while the message
                        // is being handled.
                        drawn.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
                        return TRUE;
                      }
                      return DefWindowProcW(h, m, w, l);
                    }));
  HWND b = parent.Create(WC_BUTTONW, BS_OWNERDRAW, 9, u"", 0, 0, 30, 12);
  UpdateWindow(b);
  SendMessageW(b, WM_LBUTTONDOWN, MK_LBUTTON, 0);  // pushed and focused
  UpdateWindow(b);
  // Released outside the 30 by 12 button. No update follows until the button is disabled, so both
  // changes show in a single drawing.
  SendMessageW(b, WM_LBUTTONUP, 0, MAKELPARAM(100, 100));
  EnableWindow(b, FALSE);
  UpdateWindow(b);
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].CtlType, static_cast<UINT>(ODT_BUTTON));
  EXPECT_EQ(drawn[0].CtlID, 9u);
  EXPECT_EQ(drawn[0].itemAction, static_cast<UINT>(ODA_DRAWENTIRE));
  EXPECT_EQ(drawn[0].itemState, 0u);
  EXPECT_EQ(drawn[0].rcItem.right, 30);
  EXPECT_EQ(drawn[1].itemState, static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));
  EXPECT_EQ(drawn[2].itemState, static_cast<UINT>(ODS_DISABLED));
  EXPECT_EQ(drawn[2].hDC, reinterpret_cast<HDC>(static_cast<INT_PTR>(0x77)));
  // Puts the earlier painter back before the local one goes out of scope.
  platform::windows::SetPainter(before);
}

}  // namespace
