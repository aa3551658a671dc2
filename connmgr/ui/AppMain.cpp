#include "connmgr/ui/AppMain.h"

#include <mutex>

#include "connmgr/services/Settings.h"
#include "connmgr/ui/Branding.h"
#include "connmgr/ui/DlgMain.h"
#include "platform/files/Files.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/MessageBox.h"
#include "support/XLog.h"

// One instance per user: the object is the user's own (a name without the
// machine-wide prefix), so another user's instance neither blocks nor is
// found.
const WCHAR kInstanceMutexName[] = u"Local\\Wanderhawk_Connect_0F2557C1-C462-4719-99BA-3EAA8912FD57";
const WCHAR kMainWindowClass[] = u"CLASS_NAME_A2064FAF-DC1F-47b9-B9A5-7CE73A6B13E0";

namespace {

constexpr UINT IDS_INSTANCE_MUTEX_FAILED = 149;
constexpr UINT IDS_ACTIVATE_FAILED = 57348;

HANDLE g_hLogFile = INVALID_HANDLE_VALUE;

void WriteLog(const void* data, DWORD bytes) {
  DWORD written = 0;
  ::WriteFile(g_hLogFile, data, bytes, &written, nullptr);
}

// Threads log at the same time: each line is made whole and written at once,
// under a lock, so lines never run into each other.
void LogSink(const WCHAR* text, void*) {
  if (g_hLogFile == INVALID_HANDLE_VALUE) return;
  CString line;
  line.Format(u"%d: [0x%x] ", static_cast<int>(::GetTickCount()), ::GetCurrentThreadId());
  line += text;
  line += u"\r\n";
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  WriteLog(static_cast<LPCWSTR>(line), static_cast<DWORD>(line.GetLength() * sizeof(WCHAR)));
}

void ShowStartupMessage(LPCWSTR text) { AfxMessageBox(text, MB_OK); }

CString FormatString(UINT id) {
  CString format;
  format.LoadString(id);
  CString text;
  text.Format(format, AfxGetAppName());
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CAppMain, CWinApp)
  ON_COMMAND(ID_HELP_COMMAND, &CAppMain::OnHelp)
END_MESSAGE_MAP()

CAppMain::CAppMain() = default;
CAppMain::~CAppMain() = default;

void CAppMain::OnHelp() {
  CWnd* main = AfxGetMainWnd();
  connmgr::ui::OpenHelpDocument(main != nullptr ? main->m_hWnd : nullptr, CSettings::GetInstance().GetHelpFile());
}

CString CAppMain::LogFilePath() {
  WCHAR folder[MAX_PATH] = {};
  if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder))) {
    return CString();
  }
  CString path(folder);
  path += u"\\";
  path += AfxGetAppName();
  if (!::CreateDirectoryW(path, nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return CString();
  path += u"\\";
  path += AfxGetAppName();
  path += u".txt";
  return path;
}

void CAppMain::OpenLogFile() {
  XSetLogLevel(1);
  CString path = LogFilePath();
  // A new file every run, never through a symbolic link: the old name is
  // removed (a link itself, not what it points to) and the file is created
  // exclusively, which also refuses a link planted in between.
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!path.IsEmpty()) {
    ::DeleteFileW(path);
    file = ::CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_FLAG_WRITE_THROUGH, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    XLogEx(3, u"Dv: CAppMain::InitInstance, CreateFile: 0x%x.", ::GetLastError());
    return;
  }
  g_hLogFile = file;
  XSetLogCallback(&LogSink, nullptr);
}

void CAppMain::CloseLogFile() {
  if (g_hLogFile != INVALID_HANDLE_VALUE) ::CloseHandle(g_hLogFile);
  g_hLogFile = INVALID_HANDLE_VALUE;
}

BOOL CAppMain::ActivateExistingInstance() {
  HWND window = ::FindWindowW(kMainWindowClass, nullptr);
  if (window == nullptr) return FALSE;
  return ::PostMessageW(window, WM_APP_SHOW_MAIN_WINDOW, 0, 0);
}

BOOL CAppMain::RegisterMainWindowClass() {
  WNDCLASSW dialogClass{};
  if (!::GetClassInfoW(nullptr, u"#32770", &dialogClass)) {
    XLogEx(3, u"Dv: FAILED to GetClassInfo");
    return FALSE;
  }
  dialogClass.lpszClassName = kMainWindowClass;
  dialogClass.hInstance = AfxGetInstanceHandle();
  if (!::RegisterClassW(&dialogClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    XLogEx(3, u"Dv: FAILED to RegisterClass");
    return FALSE;
  }
  return TRUE;
}

BOOL CAppMain::InitInstance() {
  CSettings& settings = CSettings::GetInstance();
  settings.Load(m_lpCmdLine);
  if (settings.HasLogSwitch()) OpenLogFile();
  XLogEx(3, u"Dv: Product name    : %s", AfxGetAppName());

  platform::ui::RegisterControlClasses();
  CWinApp::InitInstance();

  m_hInstanceMutex = ::CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  if (m_hInstanceMutex == nullptr) {
    ShowStartupMessage(FormatString(IDS_INSTANCE_MUTEX_FAILED));
    return FALSE;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    XLogEx(3, u"Dv: An instance of this application already exists.");
    ::CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = nullptr;
    if (!ActivateExistingInstance()) {
      ShowStartupMessage(FormatString(IDS_ACTIVATE_FAILED));
      XLogEx(3, u"Dv: Unable to activate the previous instance.");
    }
    return FALSE;
  }
  if (!settings.IsValid()) {
    ShowStartupMessage(u"Wrong build. Invalid settings.");
    return FALSE;
  }

  if (!RegisterMainWindowClass()) return FALSE;

  auto* mainWindow = new CDlgMain();
  m_pMainWnd = mainWindow;
  if (!mainWindow->Create()) {
    XLogEx(3, u"Dv: Failed to create the main window.");
    m_pMainWnd = nullptr;
    delete mainWindow;
    return FALSE;
  }
  if (!settings.HasNoShowSwitch()) mainWindow->ShowAndActivate();
  return TRUE;
}

int CAppMain::ExitInstance() {
  ::UnregisterClassW(kMainWindowClass, AfxGetInstanceHandle());
  int result = CWinApp::ExitInstance();
  if (m_hInstanceMutex != nullptr) ::CloseHandle(m_hInstanceMutex);
  m_hInstanceMutex = nullptr;
  CloseLogFile();
  return result;
}
