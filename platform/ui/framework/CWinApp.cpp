/*
 * Starts and ends a program around its one registered CWinApp object. RunApplication builds a
 * command line from argv and hands it to AfxWinMain, which fills in the object, prepares the
 * thread and calls InitInstance, then Run or, on failure, ExitInstance. The object must be
 * constructed before that, because its constructor registers it in g_app.
 */
#include "platform/ui/framework/CWinApp.h"

#include <string>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/files/Files.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/ui/framework/internal/ThreadState.h"

namespace {

// The first CWinApp constructed holds this place until it is destroyed; later ones do not replace
// it.
CWinApp* g_app = nullptr;

// "/opt/demo.bin" gives "demo". A dot in first position is no extension, so ".demo" stays whole.
CString ProgramBaseName() {
  WCHAR path[1024] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, path, 1024);
  CString name(path, static_cast<int>(length));
  int slash = std::max(name.ReverseFind(u'\\'), name.ReverseFind(u'/'));
  name = name.Mid(slash + 1);
  int dot = name.ReverseFind(u'.');
  return dot > 0 ? name.Left(dot) : name;
}

CString WideFromUtf8(const char* text) {
  // The length includes the terminating null, so an empty text gives 1 and not 0.
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return CString(text);  // not UTF-8: through the ANSI code page
  CString wide;
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.GetBuffer(length), length);
  wide.ReleaseBuffer();
  return wide;
}

}  // namespace

CWinApp::CWinApp(LPCWSTR appName) {
  if (appName != nullptr) {
    appName_ = appName;
    m_pszAppName = appName_;
  }
  // Points into cmdLine_, so it must be set again whenever that string changes, as AfxWinMain
  // does.
  m_lpCmdLine = const_cast<LPWSTR>(cmdLine_.GetString());
  if (g_app == nullptr) g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::Run() {
  // InitInstance has to set m_pMainWnd, or the loop starts with the quit message already queued.
  if (m_pMainWnd == nullptr) {
    // A program without a main window has nothing to wait for.
    ::PostQuitMessage(0);
  }
  return CWinThread::Run();
}

int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return g_app; }

LPCWSTR AfxGetAppName() { return g_app != nullptr ? g_app->m_pszAppName : nullptr; }

HINSTANCE AfxGetInstanceHandle() { return g_app != nullptr ? g_app->m_hInstance : nullptr; }

HINSTANCE AfxGetResourceHandle() { return platform::CurrentResourceModule(); }

void AfxSetResourceHandle(HINSTANCE module) { platform::SetCurrentResourceModule(module); }

int AfxWinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPWSTR cmdLine, int cmdShow) {
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return -1;
  app->m_hInstance = instance;
  app->cmdLine_ = cmdLine != nullptr ? cmdLine : u"";
  app->m_lpCmdLine = const_cast<LPWSTR>(app->cmdLine_.GetString());
  app->m_nCmdShow = cmdShow;
  if (app->m_pszAppName == nullptr) {
    // A name given to the constructor wins, then the title string resource, then the program's
    // file name.
    if (!app->appName_.LoadString(nullptr, AFX_IDS_APP_TITLE)) app->appName_ = ProgramBaseName();
    app->m_pszAppName = app->appName_;
  }
  // The thread is attached and connected before InitInstance, which may already create windows.
  app->AttachToCurrentThread();
  platform::ui::detail::ConnectThreadToBackend();
  if (!app->InitInstance()) {
    if (app->m_pMainWnd != nullptr && app->m_pMainWnd->m_hWnd != nullptr) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}

namespace platform::ui {

int RunApplication(int argc, char** argv) {
  CString line;
  for (int i = 1; i < argc; ++i) {
    CString argument = WideFromUtf8(argv[i]);
    if (i > 1) line += u' ';
    // Quotes keep an argument in one piece: the arguments a b and c become "a b" c, and an empty
    // one becomes "" so that it keeps its place.
    if (argument.FindOneOf(u" \t") >= 0 || argument.IsEmpty())
      line += u'"' + argument + u'"';
    else
      line += argument;
  }
  return AfxWinMain(nullptr, nullptr, const_cast<LPWSTR>(line.GetString()), 1);
}

}  // namespace platform::ui
