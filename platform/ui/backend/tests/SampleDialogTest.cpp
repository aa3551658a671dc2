// The sample dialog (platform/ui/backend/sample) driven end to end by the
// test driver inside its modal loop: every control kind, a tray icon, a popup
// menu and a message box; the dialog is written as a PNG into the folder for
// test pictures (sample-dialog.png) for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/ui/backend/TestDriver.h"
#include "platform/ui/backend/sample/SampleDialog.h"
#include "platform/ui/framework/CWinThread.h"
#include "platform/ui/framework/NotifyIcon.h"

namespace {

using namespace platform::ui::sample;

// The test thread as the program's user-interface thread: the modal loop
// offers messages to the dialog's PreTranslateMessage through it.
class UiThread : public CWinThread {
 public:
  UiThread() {
    m_bAutoDelete = FALSE;
    AttachToCurrentThread();
  }
};

CString Text(HWND dialog, int id) {
  WCHAR text[128] = {};
  ::GetDlgItemTextW(dialog, id, text, 128);
  return CString(text);
}

TEST(SampleDialog, EveryControlKindDrivenEndToEndAndRenderedToPng) {
  platform::time::VirtualTimeScope virtualTime;
  platform::ui::RegisterControlClasses();
  platform::ui::TestDriver driver;
  UiThread thread;
  SampleDialog dialog;
  const auto png = platform::ui::TestDriver::PictureFolder() / "sample-dialog.png";
  std::filesystem::remove(png);

  driver.Then([&] {
    HWND d = dialog.m_hWnd;
    EXPECT_TRUE(driver.backend().IsShown(d));
    ASSERT_TRUE(driver.Type(d, kName, u"Wanderhawk"));
    ASSERT_TRUE(driver.Type(d, kPin, u"12a34"));
    ASSERT_TRUE(driver.Paste(d, kPin, u"5x"));  // refused: not all digits
    ASSERT_TRUE(driver.Paste(d, kPin, u"56"));
    EXPECT_EQ(Text(d, kPin), CString(u"123456"));

    ASSERT_TRUE(driver.Click(d, kUmts));
    ASSERT_TRUE(driver.Click(d, kAutoConnect));
    ASSERT_TRUE(driver.CheckRow(d, kNetworks, 1, true));
    ASSERT_TRUE(driver.SelectListViewRow(d, kNetworks, 1));
    EXPECT_EQ(Text(d, kMessage), CString(u"Selected: Operator B"));
    WCHAR status[64] = {};
    ::SendDlgItemMessageW(d, kStatus, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(status));
    EXPECT_EQ(CString(status), CString(u"Operator B"));

    for (int second = 0; second < 3; ++second) driver.AdvanceClock(1000);
    EXPECT_EQ(::SendDlgItemMessageW(d, kProgress, PBM_GETPOS, 0, 0), 3000000);

    driver.AnswerNextMessageBox(IDYES);
    ASSERT_TRUE(driver.Click(d, kApply));
    driver.ChooseNextMenuCommand(kCommandAutoConnect);
    ASSERT_TRUE(driver.Click(d, kMore));

    ASSERT_TRUE(driver.ClickToolBarButton(d, kToolBar, kToolConnect));
    ASSERT_TRUE(driver.ClickToolBarButton(d, kToolBar, kToolSent));
    HWND bar = ::GetDlgItem(d, kToolBar);
    EXPECT_TRUE(::SendMessageW(bar, TB_ISBUTTONCHECKED, kToolSent, 0));
    EXPECT_FALSE(::SendMessageW(bar, TB_ISBUTTONCHECKED, kToolInbox, 0));
    ASSERT_TRUE(driver.SelectListBoxRow(d, kProfiles, 1));
    EXPECT_EQ(::SendDlgItemMessageW(d, kProfiles, LB_GETCURSEL, 0, 0), 1);
    ASSERT_TRUE(driver.ClickLink(d, kHelpLink, 0));

    // The tip shows once the mouse has rested on Apply for the initial delay.
    ASSERT_TRUE(driver.Hover(d, kApply));
    EXPECT_FALSE(::IsWindowVisible(dialog.tip_));
    driver.AdvanceClock(500);
    EXPECT_TRUE(::IsWindowVisible(dialog.tip_));
    ASSERT_TRUE(driver.Leave(d, kApply));

    NOTIFYICONDATAW icon{};
    icon.cbSize = NOTIFYICONDATAW_V3_SIZE;
    icon.hWnd = d;
    icon.uID = 1;
    icon.uFlags = NIF_MESSAGE | NIF_TIP;
    icon.uCallbackMessage = kTrayMessage;
    std::copy_n(u"Sample", 7, icon.szTip);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &icon));
    ASSERT_TRUE(driver.TrayEvent(d, 1, WM_LBUTTONDBLCLK));
    EXPECT_EQ(driver.backend().TrayIcon(d, 1)->tip, u"Sample");
    Shell_NotifyIconW(NIM_DELETE, &icon);

    ASSERT_TRUE(driver.Hover(d, kMore));
    HDC dc = ::GetDC(dialog.more_.m_hWnd);
    EXPECT_EQ(::GetPixel(dc, 2, 2), kHotColour);  // the owner drew the hot face
    ::ReleaseDC(dialog.more_.m_hWnd, dc);

    EXPECT_TRUE(driver.SaveWindowAsPng(d, png));
    ASSERT_TRUE(driver.Click(d, IDOK));
  });

  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_FALSE(driver.backend().IsShown(dialog.m_hWnd));
  EXPECT_EQ(dialog.name, CString(u"Wanderhawk"));
  EXPECT_EQ(dialog.nameChanges, 11);  // the text written at initialisation, then one per character typed
  EXPECT_EQ(dialog.technology, 1);
  EXPECT_EQ(dialog.autoConnect, BST_CHECKED);
  EXPECT_EQ(dialog.log,
            (std::vector<std::string>{"technology 112", "row 1 ticked 1", "apply yes", "menu 448", "toolbar connect",
                                      "folder sent", "profile WAP", "link help", "tip Save the settings",
                                      "tray 1 double click"}));
  EXPECT_EQ(driver.backend().UnansweredMessageBoxes(), 0);
  EXPECT_EQ(driver.backend().Stalls(), 0);

  std::ifstream in(png, std::ios::binary);
  char magic[8] = {};
  in.read(magic, 8);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

}  // namespace
