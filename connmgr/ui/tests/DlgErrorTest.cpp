// Result codes in words, the error dialog, and the self-closing warning.
#include <gtest/gtest.h>

#include "connmgr/ui/DlgError.h"
#include "connmgr/ui/DlgPin.h"
#include "connmgr/ui/DlgWarning.h"
#include "connmgr/ui/tests/DlgFixture.h"
#include "modem/CxResult.h"
#include "platform/windows/WorkArea.h"

namespace {

struct CodeCase {
  const char* name;
  // Unsigned, because codes with the top bit set don't fit a signed 32-bit value inside braces;
  // the test casts them to HRESULT.
  DWORD code;
  // The same code can give different texts depending on this value: 0x84010010 is a wrong PUK with
  // 1 and a wrong PIN with 0.
  LPARAM detail;
  // Matters here for 0x8401000A, where 2 and 3 add different advice on unplugging the unit and 0
  // adds none.
  INT removability;
  const char16_t* text;
};

void PrintTo(const CodeCase& c, std::ostream* out) { *out << c.name; }

class ErrorTextTest : public DlgTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(ErrorTextTest, GivesTheTextOfTheCode) {
  const CodeCase& c = GetParam();
  // Written for each case, also when it is 0, so that the result doesn't depend on what the cache
  // held before.
  WriteCache([&](CachedCorvexData& data) { data.removability = c.removability; });
  EXPECT_EQ(ErrorTextForCode(static_cast<HRESULT>(c.code), c.detail), CString(c.text));
}

// The low 16 bits hold the error number that the case names and fallback texts give in decimal:
// 0x84010032 ends in 0x32, which is 50, and 0x84020132 in 0x132, which is 306. Where a text ends
// in a bracketed code, that is the whole code in lower-case hex, as in 0x8007026f. Some texts come
// without it, so a changed text must be matched in full.
INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorTextTest,
    ::testing::Values(
        CodeCase{"cme_16_after_puk", 0x84010010, 1, 0, u"Incorrect PUK code."},
        CodeCase{"cme_16_after_pin", 0x84010010, 0, 0, u"Incorrect PIN code."},
        CodeCase{"cme_50_falls_back", 0x84010032, 0, 0, u"Unknown firmware error (50). [0x84010032]"},
        CodeCase{"cme_3_in_the_table", 0x84010003, 0, 0, u"Operation not allowed. [0x84010003]"},
        CodeCase{"cme_901_of_the_maker", 0x84010385, 0, 0,
                 u"Inserted USIM card needs service registration with SKT. Please change USIM card. [0x84010385]"},
        CodeCase{"cme_10_removable_safely", 0x8401000A, 0, 2,
                 u"SIM card is not inserted. Please safely stop and unplug your unit, insert the SIM card and plug it "
                 u"back in again."},
        CodeCase{"cme_10_unplug", 0x8401000A, 0, 3,
                 u"SIM card is not inserted. Please unplug your unit, insert the SIM card and plug it back in again."},
        CodeCase{"cme_10_other_removability", 0x8401000A, 0, 0, u"SIM card is not inserted."},
        CodeCase{"cme_13_sim_failure", 0x8401000D, 1, 0,
                 u"SIM failure. Please reinsert the SIM and restart the application.\nIf the problem persists, please "
                 u"contact the telecom provider from which you acquired this SIM."},
        CodeCase{"cme_900", 0x84010384, 0, 0, u"SIM failure or SIM not inserted."},
        CodeCase{"cme_25_setting_the_apn", 0x84010019, 1, 0,
                 u"Unable to complete the operation.\nPlease make sure that APN is correct."},
        CodeCase{"cme_25_elsewhere", 0x84010019, 0, 0, u"Unable to complete the operation. [0x84010019]"},
        CodeCase{"cms_310_in_the_table", 0x84020136, 0, 0, u"(U)SIM not inserted. [0x84020136]"},
        CodeCase{"cms_306_falls_back", 0x84020132, 0, 0, u"Unknown SMS error (306). [0x84020132]"},
        CodeCase{"cms_with_detail_is_a_failed_connection", 0x84020136, 1, 0,
                 u"The connection has failed. [0x84020136]"},
        CodeCase{"library_error_32", 0x84000020, 0, 0,
                 u"Currently there is EVDO firmware loaded on the device. In order to use Wanderhawk Connect, you "
                 u"need to load UMTS firmware on the device."},
        CodeCase{"library_error_17", 0x84000011, 0, 0, u"The connection has failed. [0x84000011]"},
        CodeCase{"other_library_error_even_with_detail", 0x84000002, 1, 0,
                 u"Unable to complete the operation. [0x84000002]"},
        CodeCase{"connection_failure_reason", 0x84040007, 0, 0, u"The connection has failed. [0x84040007]"},
        CodeCase{"windows_error", 0x80070005, 0, 0, u"Unable to complete the operation. [0x80070005]"},
        CodeCase{"windows_error_with_detail", 0x80070005, 1, 0, u"The connection has failed. [0x80070005]"},
        CodeCase{"update_error", 0x80040012, 0, 0, u"Unable to complete the operation. [0x80040012]"},
        CodeCase{"adapter_driver_missing", 0x84000016, 0, 0,
                 u"The modem's network adapter cannot be used: its driver is missing on this computer. [0x84000016]"},
        CodeCase{"dial_up_not_set_up", 0x8007026F, 1, 0,
                 u"The connection has failed. [0x8007026f]\nDial-up is not set up on this computer: "
                 u"/etc/ppp/peers/wanderhawk is missing or cannot be read. Run the one-time system set-up as root "
                 u"(scripts/install-system)."},
        CodeCase{"dial_up_refused_at_once", 0x80070289, 0, 0,
                 u"Unable to complete the operation. [0x80070289]\nYou may not run the dial-up program pppd: add "
                 u"your user to the group dip and log in again."}),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

TEST_F(DlgTest, ModemTextRulesOnBuffersAndIdsPastTheTable) {
  WCHAR buffer[64];
  EXPECT_EQ(GetModemErrorText(CxMakeCmeError(3), nullptr, 64), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // One character has room for the terminator only, so it is refused just like a missing buffer.
  EXPECT_EQ(GetModemErrorText(CxMakeCmeError(3), buffer, 1), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // This is 0x84010003 without its top bit: the number is in the table, but the code doesn't
  // report a failure.
  EXPECT_EQ(GetModemErrorText(0x04010003, buffer, 64), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "no failure bit";
  // Here the failure bit is set, but the code belongs to Windows and not to the modem, so this
  // function has no text for it.
  EXPECT_EQ(GetModemErrorText(static_cast<HRESULT>(0x80070005u), buffer, 64), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // 42000 + 30000 is past 65535; wrapped it would land on string 6464.
  ASSERT_EQ(GetModemErrorText(CxMakeCmsError(30000), buffer, 64), 0u);
  // The fallback text comes without the bracketed code; that is added by ErrorTextForCode, as the
  // cases above show.
  EXPECT_EQ(CString(buffer), CString(u"Unknown SMS error (30000)."));
  ASSERT_EQ(GetModemErrorText(CxMakeCmeError(65535), buffer, 64), 0u);
  // 65535 is the largest number that fits the low 16 bits of a code.
  EXPECT_EQ(CString(buffer), CString(u"Unknown firmware error (65535)."));

  // Cut to the buffer, both the text and the fallback.
  ASSERT_EQ(GetModemErrorText(CxMakeCmeError(0), buffer, 6), 0u);
  // Six characters are five letters and the terminator. A text that is too long is cut and still
  // counts as success, unlike a buffer of one character.
  EXPECT_EQ(CString(buffer), CString(u"Phone"));
  // Number 50 has no text of its own, so the fallback string 40099 is used and cut to seven
  // letters and the terminator.
  ASSERT_EQ(LoadErrorString(40000, 50, 40099, buffer, 8), 0u);
  EXPECT_EQ(CString(buffer), CString(u"Unknown"));
  EXPECT_NE(LoadErrorString(40000, 50, 4242, buffer, 64), 0u) << "no fallback either";
}

TEST_F(DlgTest, ClosingTheErrorBringsAVisiblePinDialogToTheFront) {
  auto* pin = new CDlgPin(main);
  ASSERT_TRUE(pin->Create(CDlgPin::IDD, main));
  pin->ShowWindow(SW_SHOW);
  auto* error = new CDlgError(main);
  ASSERT_TRUE(error->Create(CDlgError::IDD, main));
  // Creating the dialog doesn't show it; SetErrorCode below sets the text, shows the window and
  // brings it to the front.
  EXPECT_FALSE(error->IsWindowVisible());

  error->SetErrorCode(CxMakeCmeError(16), 0);
  EXPECT_TRUE(error->IsWindowVisible());
  EXPECT_EQ(::GetForegroundWindow(), error->m_hWnd);
  EXPECT_EQ(Text(error->m_hWnd, 1118), CString(u"Incorrect PIN code."));
  Render(error->m_hWnd, "error");

  ASSERT_TRUE(driver.Click(error->m_hWnd, IDCANCEL));
  EXPECT_FALSE(error->IsWindowVisible());
  // The PIN dialog was visible all along but behind the error; closing the error has to give it
  // the foreground back so that the user can go on typing.
  EXPECT_EQ(::GetForegroundWindow(), pin->m_hWnd);

  error->DestroyWindow();
  delete error;
  pin->DestroyWindow();
  delete pin;
}

TEST_F(DlgTest, TheWarningSitsBottomRightAndClosesAfterFiveSeconds) {
  // The desktop keeps a panel 40 pixels high at the bottom of the screen.
  const RECT abovePanel{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN) - 40};
  platform::windows::SetWorkArea(&abovePanel);
  ASSERT_TRUE(CDlgWarning::ShowWarning(u"Please do not remove the device whilst connected."));
  // The override is taken back right after the warning is shown, so the position checked below was
  // worked out while showing it.
  platform::windows::SetWorkArea(nullptr);
  CDlgWarning* warning = CDlgWarning::Current();
  ASSERT_NE(warning, nullptr);
  // The handle is kept because the warning object can't be asked any more once the window has
  // closed.
  HWND hwnd = warning->m_hWnd;
  EXPECT_TRUE(::IsWindowVisible(hwnd));
  RECT rect{};
  ::GetWindowRect(hwnd, &rect);
  EXPECT_EQ(rect.right, abovePanel.right);
  EXPECT_EQ(rect.bottom, abovePanel.bottom) << "above the panel, not under it";
  Render(hwnd, "warning");

  driver.AdvanceClock(3000);
  // A second warning replaces the text and keeps the first one's timer.
  ASSERT_TRUE(CDlgWarning::ShowWarning(u"Second"));
  // The same object is used again, so at most one warning is on the screen.
  EXPECT_EQ(CDlgWarning::Current(), warning);
  EXPECT_EQ(Text(hwnd, 1088), CString(u"Second"));
  // 3000 + 1999 makes 4999 ms since the first warning, one short of the limit. Had the second
  // warning restarted the timer, the window would last until 8000 ms and the check after the next
  // step would fail.
  driver.AdvanceClock(1999);
  EXPECT_TRUE(::IsWindow(hwnd));
  driver.AdvanceClock(1);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(CDlgWarning::Current(), nullptr);

  ASSERT_TRUE(CDlgWarning::ShowWarning(u"Third"));
  // The old window is gone, so the third warning has a new one and its handle has to be fetched
  // again.
  hwnd = CDlgWarning::Current()->m_hWnd;
  ::SendMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
  EXPECT_FALSE(::IsWindow(hwnd)) << "Escape and the close box close it";
  EXPECT_EQ(CDlgWarning::Current(), nullptr);
  // Called with no warning open: closing twice has to be harmless.
  CDlgWarning::Close();
}

}  // namespace
