// The dialog base and the filtered edit, on a small modeless dialog driven
// by the headless test driver.
#include <gtest/gtest.h>

#include <string>

#include "connmgr/services/tests/FakeCx.h"
#include "connmgr/ui/DlgBase.h"
#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/Edit.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/windows/Dialogs.h"

namespace {

// The ids also serve as string ids: the hover test expects the string with a control's own id as
// its tip, so renumbering a control changes that test.
enum : int { kEdit = 201, kReadOnly = 202, kLabel = 203, kValue = 204, kButton = 205 };

// Adds WS_CHILD and WS_VISIBLE to each control, so callers pass only the styles that differ.
// Positions and sizes are in dialog units, not pixels.
DialogItemTemplate Item(DWORD id, const char16_t* cls, DWORD style, short x, short y, short cx, short cy) {
  DialogItemTemplate item;
  item.id = id;
  item.className = cls;
  item.style = WS_CHILD | WS_VISIBLE | style;
  item.x = x;
  item.y = y;
  item.cx = cx;
  item.cy = cy;
  return item;
}

class TestDialog : public CDlgBase {
 public:
  // The style has no WS_VISIBLE, so the dialog stays hidden until the fixture shows it.
  TestDialog() {
    template_.style = WS_POPUP | WS_CAPTION;
    template_.cx = 200;
    template_.cy = 100;
    template_.title = u"Test";
    template_.items = {
        Item(kEdit, WC_EDITW, WS_BORDER | ES_AUTOHSCROLL, 7, 7, 100, 12),
        Item(kReadOnly, WC_EDITW, WS_BORDER | ES_READONLY, 7, 25, 100, 12),
        Item(kLabel, WC_STATICW, SS_LEFT, 7, 45, 40, 8),
        Item(kValue, WC_STATICW, SS_LEFT, 50, 45, 40, 8),
        Item(kButton, WC_BUTTONW, 0, 120, 7, 50, 14),
    };
  }
  BOOL Make() { return CreateIndirect(&template_); }
  BOOL OnInitDialog() override {
    CDlgBase::OnInitDialog();
    // The controls exist by now. Subclassing sends their messages through CEdtBase; without it the
    // tests would type into plain edits that have no filter.
    edit.SubclassDlgItem(kEdit, this);
    readOnly.SubclassDlgItem(kReadOnly, this);
    return TRUE;
  }
  CEdtBase edit;
  CEdtBase readOnly;

 private:
  DialogTemplate template_;
};

class DlgBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeCx::Install();
    // The control classes have to be registered before the dialog is made, as its template names
    // them.
    platform::ui::RegisterControlClasses();
    ASSERT_TRUE(dialog.Make());
    dialog.ShowWindow(SW_SHOW);
  }
  void TearDown() override { dialog.DestroyWindow(); }
  CString Text(int id) {
    CString text;
    dialog.GetDlgItemText(id, text);
    return text;
  }
  // Gives a control's rectangle in the dialog's client coordinates. MapWindowPoints treats the
  // RECT as two points, hence the 2.
  RECT ClientRect(int id) {
    RECT rect{};
    ::GetWindowRect(::GetDlgItem(dialog.m_hWnd, id), &rect);
    ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  // Declared before the dialog, so it is built first and destroyed last and is there for the
  // dialog's whole life.
  platform::ui::TestDriver driver;
  TestDialog dialog;
};

// One question to the filter: may ch be entered after previous when the field holds text? The mode
// and coding go to SetInputMode and SetUnicode.
struct CharCase {
  const char* name;
  INT mode;
  INT coding;
  char16_t ch;
  char16_t previous;
  std::u16string text;
  BOOL allowed;
};

// GoogleTest finds this function by the argument's type and prints the case name instead of the
// raw bytes.
void PrintTo(const CharCase& c, std::ostream* out) { *out << c.name; }

class CharFilterTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(CharFilterTest, FollowsInputMode) {
  FakeCx::Install();
  const CharCase& c = GetParam();
  // This edit has no window, so the answer comes from the two settings and the three arguments
  // alone.
  CEdtBase edit;
  edit.SetInputMode(c.mode);
  edit.SetUnicode(c.coding);
  EXPECT_EQ(edit.IsCharAllowed(c.ch, c.previous, c.text.c_str()), c.allowed);
}

// These lengths lie just below the 160 places of a GSM text, where a letter takes one place and
// the euro sign two. After 159 the letter fits (160) but the euro does not (161); after 158 the
// euro just fits (160).
const std::u16string k159(159, u'a');
const std::u16string k158(158, u'a');

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Modes, CharFilterTest,
    ::testing::Values(
        CharCase{"any_text_takes_letters", 0, 0, u'x', 0, u"", TRUE},
        CharCase{"phone_digit", 2, 0, u'7', u'1', u"1", TRUE},
        CharCase{"phone_star_and_hash", 2, 0, u'#', u'*', u"*", TRUE},
        CharCase{"phone_plus_at_start", 2, 0, u'+', 0, u"", TRUE},
        CharCase{"phone_plus_after_digit_refused", 2, 0, u'+', u'1', u"123", FALSE},
        CharCase{"phone_letter_refused", 2, 0, u'a', 0, u"", FALSE},
        CharCase{"recipients_semicolon", 3, 0, u';', u'5', u"+445", TRUE},
        CharCase{"recipients_plus_after_semicolon", 3, 0, u'+', u';', u"+445;", TRUE},
        CharCase{"recipients_plus_after_digit_refused", 3, 0, u'+', u'5', u"+445", FALSE},
        CharCase{"apn_dot_and_dash", 4, 0, u'-', u'.', u"web.", TRUE},
        CharCase{"apn_blank_refused", 4, 0, u' ', u'b', u"web", FALSE},
        CharCase{"apn_non_ascii_letter_refused", 4, 0, u'\u00e9', 0, u"", FALSE},
        CharCase{"sms_gsm_letter_at_159", 1, 0, u'a', u'a', k159, TRUE},
        CharCase{"sms_gsm_euro_at_159_refused", 1, 0, u'\u20ac', u'a', k159, FALSE},
        CharCase{"sms_gsm_euro_at_158", 1, 0, u'\u20ac', u'a', k158, TRUE},
        CharCase{"sms_ucs2_euro_at_159", 1, 2, u'\u20ac', u'a', k159, TRUE},
        CharCase{"sms_gsm_outside_alphabet_refused", 1, 0, u'\u4e2d', 0, u"", FALSE}),
    [](const ::testing::TestParamInfo<CharCase>& info) { return std::string(info.param.name); });

TEST_F(DlgBaseTest, TypedAndPastedCharactersFollowTheFilter) {
  dialog.edit.SetInputMode(CEdtBase::kPhoneNumber);
  // Typing is filtered one character at a time: the letter is refused, and so is the second plus
  // because it is not at the start, which leaves +123.
  ASSERT_TRUE(driver.Type(dialog.m_hWnd, kEdit, u"+12a+3"));
  EXPECT_EQ(Text(kEdit), CString(u"+123"));

  ASSERT_TRUE(driver.Paste(dialog.m_hWnd, kEdit, u"45x6"));
  EXPECT_EQ(Text(kEdit), CString(u"+123")) << "one letter refuses the whole paste";
  ASSERT_TRUE(driver.Paste(dialog.m_hWnd, kEdit, u"456"));
  EXPECT_EQ(Text(kEdit), CString(u"+123456"));

  // The paste reaches the control, but a read-only edit keeps its text.
  ASSERT_TRUE(driver.Paste(dialog.m_hWnd, kReadOnly, u"1"));
  EXPECT_EQ(Text(kReadOnly), CString(u""));
}

TEST_F(DlgBaseTest, CtrlASelectsTheWholeText) {
  dialog.edit.SetWindowText(u"web.example");
  // Character 1 is what Ctrl+A types.
  ASSERT_TRUE(driver.Type(dialog.m_hWnd, kEdit, u"\x01"));
  // The -1 would remain if GetSel wrote nothing; the expected end, 11, is the length of
  // "web.example".
  int start = -1;
  int end = -1;
  dialog.edit.GetSel(start, end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 11);
}

TEST_F(DlgBaseTest, ToolTipsComeFromRunTimeTextsThenFromTheStringsSecondLine) {
  CString text;
  EXPECT_TRUE(dialog.GetToolTipText(32800, text));
  EXPECT_EQ(text, CString(u"Received SMS messages"));
  // A text set at run time goes before the string's second line for the same id.
  dialog.AddToolTip(32800, u"Set at run time");
  EXPECT_TRUE(dialog.GetToolTipText(32800, text));
  EXPECT_EQ(text, CString(u"Set at run time"));
  EXPECT_TRUE(dialog.GetToolTipText(4243, text));
  EXPECT_EQ(text, CString(u"No tooltip line"));
  // No string has the id 4242, so there is no tip to give, and none for id 0 either.
  EXPECT_FALSE(dialog.GetToolTipText(4242, text));
  EXPECT_FALSE(dialog.GetToolTipText(0, text));
}

// The tip the dialog's tooltip control shows now, empty while hidden.
std::u16string TipShownFor(HWND owner) {
  // The tip is found as a visible top-level window owned by the dialog. The first match is taken,
  // so the owner must have no other visible popup when this is called.
  for (HWND top : platform::windows::GetThreadTopLevelWindows()) {
    if (GetWindow(top, GW_OWNER) != owner || !IsWindowVisible(top)) continue;
    WCHAR text[128] = {};
    GetWindowTextW(top, text, 128);
    return text;
  }
  return {};
}

TEST_F(DlgBaseTest, HoveringAControlShowsItsTooltipAfterTheDelay) {
  platform::time::VirtualTimeScope virtualTime;
  // The application's loop relays the mouse to the dialog's tooltips.
  struct LoopApp : CWinApp {
    void Attach() { AttachToCurrentThread(); }
  } app;
  app.Attach();
  dialog.AddToolTip(kButton, u"Sends the message");
  ASSERT_TRUE(driver.Hover(dialog.m_hWnd, kButton));
  // One step short of the delay and then the last step: 499 shows nothing, 500 shows the tip.
  driver.AdvanceClock(499);
  EXPECT_EQ(TipShownFor(dialog.m_hWnd), u"");
  driver.AdvanceClock(1);
  EXPECT_EQ(TipShownFor(dialog.m_hWnd), u"Sends the message");
  // Onto a control with neither a text set nor a string: the tip goes and none comes.
  ASSERT_TRUE(driver.Hover(dialog.m_hWnd, kReadOnly));
  EXPECT_EQ(TipShownFor(dialog.m_hWnd), u"");
  // The full delay passes once more, so a tip that was only late would be seen here.
  driver.AdvanceClock(500);
  EXPECT_EQ(TipShownFor(dialog.m_hWnd), u"");
  // The string with the control's id; a long one is cut to the notification's 79 characters.
  ASSERT_TRUE(driver.Hover(dialog.m_hWnd, kEdit));
  driver.AdvanceClock(500);
  EXPECT_EQ(TipShownFor(dialog.m_hWnd), u"SIM SMS storage is full");
  ASSERT_TRUE(driver.Hover(dialog.m_hWnd, kValue));
  driver.AdvanceClock(500);
  // The notification's text field has 80 characters, and the terminating null takes one of them.
  EXPECT_EQ(TipShownFor(dialog.m_hWnd).size(), 79u);
}

TEST_F(DlgBaseTest, LoadStringGivesADashForAMissingString) {
  EXPECT_EQ(CDlgBase::LoadString(4242), CString(u"-"));
  // The same missing id that LoadString turns into a dash leaves the label empty here.
  dialog.SetDlgItemText(kLabel, 4242);
  EXPECT_EQ(Text(kLabel), CString(u""));
  dialog.SetDlgItemText(kLabel, 57344);
  EXPECT_EQ(Text(kLabel), CString(u"Wanderhawk Connect"));
}

TEST_F(DlgBaseTest, MoveDlgItemsMovesTheGroupByItsFirstExistingControl) {
  RECT label = ClientRect(kLabel);
  RECT value = ClientRect(kValue);
  // No control has the id 999, so the label is the first one found and sets the distance for the
  // whole group; the 0 ends the table.
  const UINT group[] = {999, kLabel, kValue, 0};
  // The top comes before the left: the label ends up at left 10, top 60.
  dialog.MoveDlgItems(group, 60, 10);
  RECT movedLabel = ClientRect(kLabel);
  RECT movedValue = ClientRect(kValue);
  EXPECT_EQ(movedLabel.left, 10);
  EXPECT_EQ(movedLabel.top, 60);
  EXPECT_EQ(movedLabel.right - movedLabel.left, label.right - label.left);
  // The value keeps its offset from the label, so the group moves as one piece.
  EXPECT_EQ(movedValue.left - movedLabel.left, value.left - label.left);
  EXPECT_EQ(movedValue.top - movedLabel.top, value.top - label.top);

  // A missing id in the middle is skipped and does not end the list, so the button after it is
  // hidden too. The value is not listed and stays visible.
  const UINT hide[] = {kLabel, 999, kButton, 0};
  dialog.ShowDlgItems(hide, FALSE);
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog.m_hWnd, kLabel)));
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog.m_hWnd, kButton)));
  EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dialog.m_hWnd, kValue)));
}

TEST_F(DlgBaseTest, BringingToTheForegroundByForceAlsoBringsTheDialogBackOnScreen) {
  const int screenWidth = ::GetSystemMetrics(SM_CXSCREEN);
  RECT window{};
  dialog.GetWindowRect(&window);
  // With its left side at screenWidth - width, the dialog's right side just meets the edge of the
  // screen.
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  struct Case {
    const char* name;
    BOOL force;
    int left;  // where the dialog is afterwards
  } cases[] = {
      {"plain request: stays where it is", FALSE, screenWidth + 50},
      {"forced: back inside the screen", TRUE, screenWidth - width},
  };
  // Another window of the program has the foreground at first.
  HWND other = ::CreateWindowExW(0, WC_STATICW, u"other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  for (const auto& c : cases) {
    // Each round moves the dialog 50 pixels past the right edge and gives the foreground to the
    // other window, so no result is left over from the round before.
    dialog.SetWindowPos(nullptr, screenWidth + 50, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(::SetForegroundWindow(other));
    EXPECT_TRUE(dialog.BringToForeground(c.force)) << c.name;
    EXPECT_EQ(::GetForegroundWindow(), dialog.m_hWnd) << c.name;
    dialog.GetWindowRect(&window);
    EXPECT_EQ(window.left, c.left) << c.name;
    // Being brought back must move the dialog without resizing it.
    EXPECT_EQ(window.bottom - window.top, height) << c.name;
  }
  ::DestroyWindow(other);
}

TEST_F(DlgBaseTest, StaticsAndTheDialogPaintOnWhite) {
  HDC dc = ::GetDC(dialog.m_hWnd);
  // The answer to a WM_CTLCOLOR message is the background brush. The label and the dialog must
  // give the same one, or the label would stand out as a box.
  auto brush = reinterpret_cast<HBRUSH>(
      ::SendMessageW(dialog.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog.m_hWnd, kLabel))));
  EXPECT_NE(brush, nullptr);
  EXPECT_EQ(reinterpret_cast<HBRUSH>(::SendMessageW(dialog.m_hWnd, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc),
                                                    reinterpret_cast<LPARAM>(dialog.m_hWnd))),
            brush);
  ::ReleaseDC(dialog.m_hWnd, dc);
}

}  // namespace
