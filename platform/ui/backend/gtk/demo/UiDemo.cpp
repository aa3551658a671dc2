// The sample dialog with a tray icon, shown by whatever backend the process
// chooses: the program scripts/screenshot and a person can look at to see the
// on-screen backend at work. Closing the dialog ends it; a right click on the
// tray icon opens a small menu.
#include <algorithm>

#include "platform/ui/backend/gtk/GtkBackend.h"
#include "platform/ui/backend/sample/SampleDialog.h"
#include "platform/ui/framework/CMenu.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/NotifyIcon.h"
#include "platform/windows/Cursors.h"

namespace {

using namespace platform::ui::sample;

constexpr UINT kOpenCommand = 1, kCloseCommand = 2;

class DemoDialog : public SampleDialog {
 public:
  BOOL OnInitDialog() override {
    SampleDialog::OnInitDialog();
    icon_.cbSize = sizeof icon_;
    icon_.hWnd = m_hWnd;
    icon_.uID = 1;
    icon_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    icon_.uCallbackMessage = kTrayMessage;
    icon_.hIcon = ::LoadIconW(nullptr, IDI_INFORMATION);
    const char16_t tip[] = u"Wanderhawk UI demo";
    std::copy(std::begin(tip), std::end(tip), icon_.szTip);
    Shell_NotifyIconW(NIM_ADD, &icon_);
    return TRUE;
  }
  afx_msg LRESULT OnTrayIcon(WPARAM, LPARAM mouse) {
    if (mouse == WM_LBUTTONDBLCLK) {
      ShowWindow(SW_SHOW);
    } else if (mouse == WM_RBUTTONUP) {
      CMenu menu;
      menu.CreatePopupMenu();
      menu.AppendMenu(MF_STRING, kOpenCommand, u"&Open");
      menu.AppendMenu(MF_SEPARATOR, 0, nullptr);
      menu.AppendMenu(MF_STRING, kCloseCommand, u"&Close");
      POINT at{};
      ::GetCursorPos(&at);
      UINT command = menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, this);
      if (command == kCloseCommand) EndDialog(IDCANCEL);
      if (command == kOpenCommand) ShowWindow(SW_SHOW);
    }
    return 0;
  }
  void RemoveIcon() { Shell_NotifyIconW(NIM_DELETE, &icon_); }

 private:
  NOTIFYICONDATAW icon_{};
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(DemoDialog, SampleDialog)
  ON_MESSAGE(kTrayMessage, &DemoDialog::OnTrayIcon)
END_MESSAGE_MAP()

class DemoApp : public CWinApp {
 public:
  DemoApp() : CWinApp(u"Wanderhawk UI demo") {}
  BOOL InitInstance() override {
    platform::ui::RegisterControlClasses();
    DemoDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    dialog.RemoveIcon();
    m_pMainWnd = nullptr;
    return FALSE;
  }
};

DemoApp theApp;

}  // namespace

int main(int argc, char** argv) {
  platform::ui::gtk::UseGtkWhenDisplayed();
  return platform::ui::RunApplication(argc, argv);
}
