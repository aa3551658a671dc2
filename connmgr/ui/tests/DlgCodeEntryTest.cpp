// The PIN, PUK and change-PIN dialogs: when OK may be pressed, what they post
// to the main window, when they ask before closing, and the trials-left line.
#include <gtest/gtest.h>

#include "connmgr/ui/DlgChangePin.h"
#include "connmgr/ui/DlgPin.h"
#include "connmgr/ui/DlgPuk.h"
#include "connmgr/ui/tests/DlgFixture.h"

namespace {

// The PIN and PUK dialogs share kPin and kTrials, while the change-PIN dialog has numbers of its
// own for its three fields.
enum : int { kPin = 1027, kConfirm = 1028, kPuk = 1039, kCurrent = 1054, kNew = 1056, kNewConfirm = 1058, kTrials = 1051 };

class CodeEntryTest : public DlgTest {
 protected:
  // Creates, resets and shows a dialog in that order, so each test starts with empty fields. The
  // caller owns the result and hands it to Drop.
  template <class D>
  D* Make() {
    auto* dialog = new D(main);
    // EXPECT is used because the ASSERT macros return without a value and can't stand in a
    // function that returns a pointer.
    EXPECT_TRUE(dialog->Create(dialog->GetTemplateId(), main));
    dialog->Reset();
    dialog->ShowWindow(SW_SHOW);
    return dialog;
  }
  // The window has to be destroyed before its object is deleted, as its messages are handled by
  // that object.
  void Drop(CDialog* dialog) {
    dialog->DestroyWindow();
    delete dialog;
  }
};

TEST_F(CodeEntryTest, PinOkNeedsFourDigitsAndTheEditTakesEightDigitsAtMost) {
  CDlgPin* pin = Make<CDlgPin>();
  HWND hwnd = pin->m_hWnd;
  EXPECT_FALSE(IsEnabled(hwnd, IDOK));
  // The letter is dropped, which leaves three digits, one fewer than OK needs.
  ASSERT_TRUE(driver.Type(hwnd, kPin, u"12a3"));
  EXPECT_EQ(Text(hwnd, kPin), CString(u"123")) << "digits only";
  EXPECT_FALSE(IsEnabled(hwnd, IDOK));
  ASSERT_TRUE(driver.Type(hwnd, kPin, u"4"));
  EXPECT_TRUE(IsEnabled(hwnd, IDOK));
  // Typing adds to the text: 1234 and 56789 would make nine digits, so the last one is refused.
  ASSERT_TRUE(driver.Type(hwnd, kPin, u"56789"));
  EXPECT_EQ(Text(hwnd, kPin), CString(u"12345678")) << "a ninth digit cannot be typed";
  Render(hwnd, "pin");

  ASSERT_TRUE(driver.Click(hwnd, IDOK));
  EXPECT_FALSE(pin->IsWindowVisible());
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_PIN_DIALOG);
  EXPECT_EQ(main->posted[0].wParam, PIN_ENTERED);
  // The change-PIN dialog posts the same message with PIN_CHANGED here, so lParam is what tells
  // the two apart.
  EXPECT_EQ(main->posted[0].lParam, 0);
  // The message carries no code; it is read from the dialog's member, which therefore has to keep
  // it after the window is hidden.
  EXPECT_EQ(pin->m_pin, CString(u"12345678"));

  // Shown again: the old code is gone and OK waits for a new one.
  pin->Reset();
  EXPECT_TRUE(pin->m_pin.IsEmpty());
  EXPECT_EQ(Text(hwnd, kPin), CString(u""));
  EXPECT_FALSE(IsEnabled(hwnd, IDOK));
  ::SendMessageW(hwnd, WM_COMMAND, IDOK, 0);
  // A command sent directly doesn't pass through the disabled button, so the handler has to check
  // the state itself.
  EXPECT_EQ(main->posted.size(), 1u) << "Enter with OK disabled sends nothing";
  Drop(pin);
}

TEST_F(CodeEntryTest, CancellingThePinEntryAsksButSwitchingTheRequestDoesNot) {
  CDlgPin* pin = Make<CDlgPin>();
  HWND hwnd = pin->m_hWnd;
  // Cancel in the question means going back to the entry: the dialog stays open and nothing is
  // posted.
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            u"If you do not enter your PIN code, you will not be able to make a connection with Wanderhawk Connect.");
  EXPECT_TRUE(pin->IsWindowVisible());
  EXPECT_TRUE(main->posted.empty());

  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
  EXPECT_FALSE(pin->IsWindowVisible());
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].wParam, PIN_CANCELLED);

  // Switching the PIN request off is optional, unlike the entry needed for a connection, so Cancel
  // closes the dialog without the question but still posts its message.
  pin->m_nMode = PIN_MODE_DISABLE;
  pin->ShowWindow(SW_SHOW);
  ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
  // The boxes add up over the whole test; the two are those from the entry mode above.
  EXPECT_EQ(Boxes().size(), 2u) << "no second question";
  EXPECT_FALSE(pin->IsWindowVisible());
  EXPECT_EQ(main->posted.size(), 2u);
  Drop(pin);
}

TEST_F(CodeEntryTest, PukRefusesDifferingNewPinsAndAsksOnlyWhenEnteringThePin) {
  CDlgPuk* puk = Make<CDlgPuk>();
  HWND hwnd = puk->m_hWnd;
  ASSERT_TRUE(driver.Type(hwnd, kPuk, u"12345678"));
  ASSERT_TRUE(driver.Type(hwnd, kPin, u"1111"));
  // Two of the three fields are filled; OK waits for the confirmation as well.
  EXPECT_FALSE(IsEnabled(hwnd, IDOK));
  ASSERT_TRUE(driver.Type(hwnd, kConfirm, u"2222"));
  EXPECT_TRUE(IsEnabled(hwnd, IDOK)) << "OK counts characters only";
  Render(hwnd, "puk");

  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(hwnd, IDOK));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"New PIN codes are different.");
  // After the refusal the dialog stays open, so only the confirmation has to be corrected before
  // the next try.
  EXPECT_TRUE(puk->IsWindowVisible());
  EXPECT_TRUE(main->posted.empty());

  ::SetDlgItemTextW(hwnd, kConfirm, u"1111");
  std::u16string handedOver;
  // The function captures local variables by reference and stays set on the dialog, so the dialog
  // must not call it once this test has returned.
  puk->SetCodeHandOver([&](UINT id, LPCWSTR first, LPCWSTR second, INT mode) {
    EXPECT_EQ(id, CDlgPuk::IDD);
    EXPECT_EQ(mode, PIN_MODE_ENTER);
    // The order matters: whoever handles the posted message may rely on the codes having been
    // handed over already.
    EXPECT_TRUE(main->posted.empty()) << "handed over before the answer is posted";
    handedOver = std::u16string(first) + u"/" + second;
  });
  ASSERT_TRUE(driver.Click(hwnd, IDOK));
  EXPECT_EQ(handedOver, u"12345678/1111");
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_PUK_DIALOG);
  EXPECT_EQ(main->posted[0].wParam, PUK_ENTERED);
  EXPECT_EQ(puk->m_puk, CString(u"12345678"));
  EXPECT_EQ(puk->m_newPin, CString(u"1111"));
  EXPECT_FALSE(puk->IsWindowVisible());

  // Opened while switching the PIN request: Cancel closes without a question.
  puk->m_nPinMode = PIN_MODE_ENABLE;
  puk->Reset();
  puk->ShowWindow(SW_SHOW);
  EXPECT_TRUE(puk->m_puk.IsEmpty());
  ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
  // The one box is still the complaint about the differing PINs; Cancel added none in this mode.
  EXPECT_EQ(Boxes().size(), 1u);
  ASSERT_EQ(main->posted.size(), 2u);
  EXPECT_EQ(main->posted[1].wParam, PUK_CANCELLED);

  // Back in the entry mode the question returns, so the mode is looked at when Cancel is pressed
  // and not just at creation.
  puk->m_nPinMode = PIN_MODE_ENTER;
  puk->ShowWindow(SW_SHOW);
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1], u"If you do not enter your PUK code and your new PIN code, you will not be able to make a "
                        u"connection with Wanderhawk Connect.");
  EXPECT_TRUE(puk->IsWindowVisible());
  Drop(puk);
}

TEST_F(CodeEntryTest, ChangePinKeepsOkDisabledWhileTheNewPinsDiffer) {
  CDlgChangePin* change = Make<CDlgChangePin>();
  HWND hwnd = change->m_hWnd;
  ASSERT_TRUE(driver.Type(hwnd, kCurrent, u"0000"));
  ASSERT_TRUE(driver.Type(hwnd, kNew, u"1234"));
  // One digit differs. Unlike the PUK dialog, which compares only when OK is pressed, this one
  // compares while the user types and needs no message box.
  ASSERT_TRUE(driver.Type(hwnd, kNewConfirm, u"1235"));
  EXPECT_FALSE(IsEnabled(hwnd, IDOK));
  ::SetDlgItemTextW(hwnd, kNewConfirm, u"1234");
  EXPECT_TRUE(IsEnabled(hwnd, IDOK));
  Render(hwnd, "change-pin");

  ASSERT_TRUE(driver.Click(hwnd, IDOK));
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_PIN_DIALOG);
  EXPECT_EQ(main->posted[0].wParam, PIN_ENTERED);
  EXPECT_EQ(main->posted[0].lParam, PIN_CHANGED);
  // The codes are kept as text; as a number, 0000 would lose its digits.
  EXPECT_EQ(change->m_currentPin, CString(u"0000"));
  EXPECT_EQ(change->m_newPin, CString(u"1234"));

  change->ShowWindow(SW_SHOW);
  ASSERT_TRUE(driver.Click(hwnd, IDCANCEL));
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(main->posted.size(), 2u);
  EXPECT_EQ(main->posted[1].wParam, PIN_CANCELLED);
  // Cancel carries PIN_CHANGED too, so the main window can tell it from a cancelled PIN entry.
  EXPECT_EQ(main->posted[1].lParam, PIN_CHANGED);
  Drop(change);
}

struct TrialsCase {
  const char* name;
  // When FALSE, the line stays hidden even if the counters hold usable numbers, as the first case
  // shows with 3 and 10.
  BOOL offered;
  // -1 means that the counter is unknown, while 0 is a real value and is shown as "Trials left:
  // 0".
  INT pinRetries;
  INT pukRetries;
  bool puk;
  bool shown;
  const char16_t* text;
};

void PrintTo(const TrialsCase& c, std::ostream* out) { *out << c.name; }

class TrialsLeftTest : public CodeEntryTest, public ::testing::WithParamInterface<TrialsCase> {};

TEST_P(TrialsLeftTest, FollowsTheCache) {
  const TrialsCase& c = GetParam();
  // Written before the dialog is made, so that it finds the counters when it is created and reset.
  WriteCache([&](CachedCorvexData& data) {
    data.retryCountersOffered = c.offered;
    data.pinRetries = c.pinRetries;
    data.pukRetries = c.pukRetries;
  });
  // The two dialog types are unrelated pointers to the conditional operator; casting one to the
  // base class lets the other convert to it.
  CDialog* dialog = c.puk ? static_cast<CDialog*>(Make<CDlgPuk>()) : Make<CDlgPin>();
  EXPECT_EQ(IsVisible(dialog->m_hWnd, kTrials), c.shown);
  EXPECT_EQ(Text(dialog->m_hWnd, kTrials), CString(c.text));
  Drop(dialog);
}

// The last case has a known PIN counter beside an unknown PUK counter: the PUK dialog must hide
// the line and not fall back to the 3.
INSTANTIATE_TEST_SUITE_P(
    Counters, TrialsLeftTest,
    ::testing::Values(TrialsCase{"not_offered_stays_hidden", FALSE, 3, 10, false, false, u""},
                      TrialsCase{"pin_counter", TRUE, 3, 10, false, true, u"Trials left: 3"},
                      TrialsCase{"pin_counter_zero", TRUE, 0, 10, false, true, u"Trials left: 0"},
                      TrialsCase{"puk_dialog_shows_the_puk_counter", TRUE, 3, 10, true, true, u"Trials left: 10"},
                      TrialsCase{"unknown_counter_hides_the_line", TRUE, -1, -1, false, false, u""},
                      TrialsCase{"unknown_puk_counter_hides_the_line", TRUE, 3, -1, true, false, u""}),
    [](const ::testing::TestParamInfo<TrialsCase>& info) { return std::string(info.param.name); });

}  // namespace
