// The test driver over a small dialog of stand-in controls: clicks reach the
// dialog's handlers, typed characters pass the control's own filter first,
// tray clicks and timers arrive, boxes are answered, modal loops follow the
// script, and the window is written as a PNG.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/ui/framework/NotifyIcon.h"

namespace {

// Written by the dialog's handlers and shared by the tests of this program; the fixture clears it
// before each test.
std::vector<std::string> g_log;

// A stand-in button and edit: BM_CLICK notifies the parent, WM_CHAR appends.
LRESULT CALLBACK ItemProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Sent, not posted, so the dialog's handler has finished by the time BM_CLICK returns.
  if (msg == BM_CLICK) {
    ::SendMessageW(::GetParent(hwnd), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(hwnd), BN_CLICKED),
                   reinterpret_cast<LPARAM>(hwnd));
    return 0;
  }
  if (msg == WM_CHAR) {
    WCHAR text[64] = {};
    // The 63 includes the terminating zero, so at most 62 characters come back. The new one then
    // lands at index 62 at the latest, and the zeroed array still ends the text at index 63.
    int length = static_cast<int>(::SendMessageW(hwnd, WM_GETTEXT, 63, reinterpret_cast<LPARAM>(text)));
    text[length] = static_cast<WCHAR>(wParam);
    ::SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The static initialiser registers the class on the first call only, since registering the same
// name twice in a process fails. Later calls just return the name.
const char16_t* ItemClass() {
  static bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &ItemProc;
    wc.lpszClassName = u"DriverTestItem";
    return ::RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return u"DriverTestItem";
}

// An edit that takes digits only, as the program's filtered edits do.
class DigitsOnly : public CWnd {
 public:
  // Default() goes on to ItemProc, which appends the character. A character that isn't a digit
  // stops here and leaves the text as it was.
  afx_msg void OnChar(UINT ch, UINT, UINT) {
    if (ch >= u'0' && ch <= u'9') Default();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DigitsOnly, CWnd)
  ON_WM_CHAR()
END_MESSAGE_MAP()

constexpr UINT kTrayMessage = WM_APP + 1;

class SampleDialog : public CDialog {
 public:
  SampleDialog() {
    template_.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    template_.cx = 120;
    template_.cy = 50;
    template_.title = u"Driver";
    // Both controls share the column, size and class; just the id, the row and the text differ.
    auto item = [](DWORD id, short y, std::u16string text) {
      DialogItemTemplate i;
      i.id = id;
      i.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
      i.x = 5;
      i.y = y;
      i.cx = 60;
      i.cy = 12;
      // Building the template registers the class as a side effect, so it exists before the dialog
      // manager has to create a control from it.
      i.className = ItemClass();
      i.text = std::move(text);
      return i;
    };
    template_.items = {item(1000, 5, u"Ask"), item(1001, 20, u"")};
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    // The base class goes first, and control 1001 must exist before DigitsOnly can be put in front
    // of its procedure.
    pin_.SubclassDlgItem(1001, this);
    return TRUE;
  }
  afx_msg void OnAsk() {
    // Runs a modal box inside the click's handler, so the answer has to be queued before the
    // click.
    int answer = AfxMessageBox(u"Continue?", MB_YESNO);
    g_log.push_back(answer == IDYES ? "yes" : "no");
  }
  afx_msg LRESULT OnTray(WPARAM id, LPARAM mouse) {
    // Logs the mouse message as a decimal number: WM_RBUTTONUP is 0x0205 and appears as 517.
    g_log.push_back("tray " + std::to_string(id) + " " + std::to_string(mouse));
    return 0;
  }
  afx_msg void OnTimer(UINT_PTR id) { g_log.push_back("timer " + std::to_string(id)); }
  DialogTemplate template_;
  DigitsOnly pin_;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SampleDialog, CDialog)
  ON_BN_CLICKED(1000, &SampleDialog::OnAsk)
  ON_MESSAGE(kTrayMessage, &SampleDialog::OnTray)
  ON_WM_TIMER()
END_MESSAGE_MAP()

class Driver : public ::testing::Test {
 protected:
  // The dialog is created modeless, so a test body can drive it directly without a modal loop of
  // its own.
  void SetUp() override {
    g_log.clear();
    ASSERT_TRUE(dialog.CreateIndirect(&dialog.template_));
  }
  void TearDown() override { dialog.DestroyWindow(); }
  // Members are built in this order and destroyed in reverse, so the clock is already virtual when
  // the driver and the dialog are made and stays so until both are gone.
  platform::time::VirtualTimeScope virtualTime;
  platform::ui::TestDriver driver;
  SampleDialog dialog;
};

TEST_F(Driver, ClickReachesTheHandlerAndTheQueuedAnswer) {
  driver.AnswerNextMessageBox(IDNO);
  ASSERT_TRUE(driver.Click(dialog.m_hWnd, 1000));
  driver.AnswerNextMessageBox(IDYES);
  ASSERT_TRUE(driver.Click(dialog.m_hWnd, 1000));
  // The first click took the first answer and the second click the second, so each answer serves
  // one box.
  EXPECT_EQ(g_log, (std::vector<std::string>{"no", "yes"}));
  EXPECT_FALSE(driver.Click(dialog.m_hWnd, 4242));  // no such control
  EXPECT_EQ(driver.backend().UnansweredMessageBoxes(), 0);
}

TEST_F(Driver, TypedCharactersPassTheControlsFilterFirst) {
  // The letter is dropped on the way, yet Type still succeeds, because it reports on the typing
  // and not on what the control kept.
  ASSERT_TRUE(driver.Type(dialog.m_hWnd, 1001, u"12a3"));
  CString text;
  dialog.GetDlgItemText(1001, text);
  EXPECT_EQ(text, CString(u"123"));
}

TEST_F(Driver, TrayClicksAndTimersArrive) {
  NOTIFYICONDATAW icon{};
  icon.cbSize = sizeof icon;
  icon.hWnd = dialog.m_hWnd;
  icon.uID = 1;
  icon.uFlags = NIF_MESSAGE;
  icon.uCallbackMessage = kTrayMessage;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
  EXPECT_TRUE(driver.TrayEvent(dialog.m_hWnd, 1, WM_RBUTTONUP));
  dialog.SetTimer(124, 5000, nullptr);
  // One millisecond short of the 5000 of the timer, so the log must still hold just the tray
  // entry; the next millisecond makes the timer fire.
  driver.AdvanceClock(4999);
  EXPECT_EQ(g_log, (std::vector<std::string>{"tray 1 517"}));
  driver.AdvanceClock(1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"tray 1 517", "timer 124"}));
  // The timer and the icon are taken away again before the fixture destroys their window.
  dialog.KillTimer(124);
  Shell_NotifyIconW(NIM_DELETE, &icon);
}

TEST_F(Driver, ScriptedStepsDriveAModalDialogOfTheDialogManager) {
  DialogTemplate t = dialog.template_;
  // The step runs inside the modal loop started below, when the new dialog is the active window.
  // It posts the command, so the loop itself picks it up and delivers it to Run.
  driver.Then([] { ::PostMessageW(::GetActiveWindow(), WM_COMMAND, IDOK, 0); });
  struct Proc {
    static INT_PTR CALLBACK Run(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
      // LOWORD holds the control id and the high word the notification code. EndDialog's 77
      // becomes the result of the call that opened the dialog, which shows that the scripted
      // command ended it.
      if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
        ::EndDialog(hwnd, 77);
        return TRUE;
      }
      // TRUE for WM_INITDIALOG accepts the default focus; FALSE for other messages leaves them to
      // the dialog manager.
      return msg == WM_INITDIALOG;
    }
  };
  EXPECT_EQ(::DialogBoxIndirectParamW(nullptr, &t, nullptr, &Proc::Run, 0), 77);
  // Nothing scripted: the loop ends instead of waiting.
  EXPECT_EQ(::DialogBoxIndirectParamW(nullptr, &t, nullptr, &Proc::Run, 0), -1);
}

TEST_F(Driver, WindowWrittenAsPng) {
  auto file = std::filesystem::path(::testing::TempDir()) / "driver" / "sample.png";
  // Removes a picture left by an earlier run, which could otherwise pass for this run's result. A
  // file that isn't there is no error.
  std::filesystem::remove(file);
  ASSERT_TRUE(driver.SaveWindowAsPng(dialog.m_hWnd, file));
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  // A PNG file starts with an eight-byte signature whose second to fourth bytes spell PNG, so the
  // first byte is skipped.
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// Pictures for a person go where WH_TEST_PICTURES says, else into the test
// process's own folder, never beside the test program in the build tree.
TEST(DriverPictures, GoToTheFolderNamedElseToTheTestsOwn) {
  // The test needs WH_TEST_STATE in its environment and stops here without it, before it changes a
  // variable.
  const char* state = std::getenv("WH_TEST_STATE");
  ASSERT_NE(state, nullptr);
  const char* named = std::getenv("WH_TEST_PICTURES");
  // Copied into a string because the pointer from getenv may no longer be valid once the
  // environment changes below.
  const std::string kept = named != nullptr ? named : "";
  ::unsetenv("WH_TEST_PICTURES");
  const std::filesystem::path own = platform::ui::TestDriver::PictureFolder();
  EXPECT_EQ(own, std::filesystem::path(state) / "pictures");
  ::setenv("WH_TEST_PICTURES", "/somewhere/pictures", 1);
  EXPECT_EQ(platform::ui::TestDriver::PictureFolder(), std::filesystem::path("/somewhere/pictures"));
  // Puts the variable back for tests that run later in the same process. One that was set but
  // empty ends up unset.
  if (kept.empty()) {
    ::unsetenv("WH_TEST_PICTURES");
  } else {
    ::setenv("WH_TEST_PICTURES", kept.c_str(), 1);
  }
}

}  // namespace
