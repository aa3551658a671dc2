// CWinApp: the application object, and the framework's start of a program.
//
// On Linux as in MFC: the program defines one global object derived from
// CWinApp; its main() calls AfxWinMain (or platform::ui::RunApplication with
// argc and argv), which runs on the calling thread (the user-interface
// thread):
//   InitInstance; TRUE: Run (the message loop) until WM_QUIT, then
//   ExitInstance; FALSE: the main window, when one was made, is destroyed and
//   ExitInstance runs at once.
// ExitInstance's value is the process exit code. CWinApp::ExitInstance gives
// the wParam of the WM_QUIT that ended the loop, 0 when the loop never ran.
// The application name (m_pszAppName, AfxGetAppName) is the constructor's
// argument, else string 57344 (AFX_IDS_APP_TITLE) of the program, else the
// program file's name without extension. The resource handle
// (AfxGetResourceHandle) is where strings and dialogs are loaded from: the
// program (null) until a language module is made current.
// Where it differs from MFC: a second CWinApp object in the process (a
// plug-in's) does not replace the first as AfxGetApp.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/framework/CWinThread.h"

#define AFX_IDS_APP_TITLE 0xE000

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCWSTR appName = nullptr);
  ~CWinApp() override;

  BOOL InitInstance() override;
  int Run() override;
  int ExitInstance() override;

  LPCWSTR m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;
  // The command line after the program's name ("" when none).
  LPWSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = 1;  // SW_SHOWNORMAL

 private:
  CString appName_;
  CString cmdLine_;
  friend int AfxWinMain(HINSTANCE, HINSTANCE, LPWSTR, int);
  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
LPCWSTR AfxGetAppName();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// Makes a module current for strings, dialogs and menus (also for
// CString::LoadString); null goes back to the program's own resources.
void AfxSetResourceHandle(HINSTANCE module);

// Runs the application object on the calling thread (see the top) and
// returns the process exit code. cmdLine: the arguments after the program's
// name. -1 without an application object.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR cmdLine, int cmdShow);

namespace platform::ui {
// AfxWinMain with the command line built from argv[1..]: arguments joined by
// one space, each holding a space or a tab in double quotes.
int RunApplication(int argc, char** argv);
}  // namespace platform::ui
