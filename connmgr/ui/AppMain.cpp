#include "connmgr/ui/AppMain.h"

#include <clocale>
#include <ctime>
#include <mutex>
#include <vector>

#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/LanguageHelper.h"
#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/ui/Branding.h"
#include "connmgr/ui/DlgMain.h"
#include "platform/core/Version.h"
#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "platform/system/Machine.h"
#include "platform/threads/Process.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/MessageBox.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

// One instance per user: the object is the user's own (a name without the
// machine-wide prefix), so another user's instance neither blocks nor is
// found.
const WCHAR kInstanceMutexName[] = u"Local\\Wanderhawk_Connect_0F2557C1-C462-4719-99BA-3EAA8912FD57";
const WCHAR kMainWindowClass[] = u"CLASS_NAME_A2064FAF-DC1F-47b9-B9A5-7CE73A6B13E0";

namespace {

constexpr UINT IDS_INSTANCE_MUTEX_FAILED = 149;
constexpr UINT IDS_PROBE_FAILED = 150;
constexpr UINT IDS_OTHER_DEVICE_USER = 57345;
constexpr UINT IDS_ACTIVATE_FAILED = 57348;

// The other programs that use the device, each known by the object it holds
// while it runs; probed in this order.
constexpr const WCHAR* kOtherDeviceUsers[] = {
    u"Global\\MOSAIC_SETTER_E5FBD808-205E-4252-90EE-B28E781004F0",
    u"Global\\Qb.02B641B8-5023-4486-A532-6A355BCEAA2E",
    u"Global\\Yd.C10901CC-FAA6-4437-98D3-F263B976B8B7",
};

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
  // exclusively, which also refuses a link planted in between. The log names
  // operators and numbers: only the user may read it.
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!path.IsEmpty()) {
    ::DeleteFileW(path);
    file = ::CreatePrivateFileW(path, FILE_SHARE_READ);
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

void CAppMain::LogHeader() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  XLogEx(XLOG_ERROR, u"Dv: Log started     : %d-%02d-%02d, %d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
         local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  // The system the program really runs on (kernel and distribution), not
  // the Windows version the libraries' version tests are answered with.
  std::u16string system = platform::system::OperatingSystemDescription();
  if (!system.empty()) {
    XLog(u"Dv: Operating system: %s", system.c_str());
  } else {
    XLog(u"Dv: Operating system: Unable to get the version.");
  }
  XLogEx(XLOG_ERROR, u"Dv: Product name    : %s", AfxGetAppName());
  XLogEx(XLOG_ERROR, u"Dv: Product version : %s", GetApplicationVersion().GetString());
  LPWSTR build = XGetVersionInfoString(nullptr, 1033, 1252, u"BuildId");
  XLogEx(XLOG_ERROR, u"Dv: Build Id : %s", build != nullptr ? build : u"");
  XRelease(build);
}

void CAppMain::LoadLanguageLibrary() {
  LanguageEntry language = CLanguageHelper::GetSelectedLanguage();
  if (language.IsEnglish()) return;
  CString name = language.GetModuleName();
  XLogEx(XLOG_DETAIL, u"Dv: Loading %s.", name.GetString());
  CString path = CLanguageHelper::GetModulePath(language);
  if (!XFileExists(path)) return;
  m_hLanguageModule = ::LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  XLogEx(XLOG_DETAIL, u"Dv: Loading %s %s (0x%x)", name.GetString(), m_hLanguageModule != nullptr ? u"suceeded" : u"failed",
         ::GetLastError());
  if (m_hLanguageModule != nullptr) AfxSetResourceHandle(m_hLanguageModule);
}

namespace {

// Ends the process of a running instance: asks its main window (when one was
// found) to exit without a question and waits up to `waitMs` for the process
// to end, then kills it and waits for it to be gone. 0 once it no longer
// runs; else the failure's code.
DWORD EndInstanceProcess(DWORD processId, HWND window, DWORD waitMs) {
  // The process is had before it is asked to go, so that a quick exit is not
  // taken for a failure.
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
  if (process == nullptr) return XGetLastError();
  if (window != nullptr) ::PostMessageW(window, WM_COMMAND, IDM_SILENT_EXIT, 0);
  DWORD result = 0;
  if (::WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0) {
    XLogEx(XLOG_DETAIL, u"Dv: CAppMain::TerminateExistingInstance: stopped.");
  } else if (!::TerminateProcess(process, static_cast<UINT>(E_FAIL))) {
    result = XGetLastError();
  } else if (::WaitForSingleObject(process, waitMs) != WAIT_OBJECT_0) {
    // Never reported as ended while it still runs.
    result = WAIT_TIMEOUT;
  } else {
    XLogEx(XLOG_DETAIL, u"Dv: CAppMain::TerminateExistingInstance: terminated.");
  }
  ::CloseHandle(process);
  return result;
}

}  // namespace

DWORD CAppMain::TerminateExistingInstance(HANDLE instanceObject) {
  XLogEx(XLOG_DETAIL, u"Dv: CAppMain::TerminateExistingInstance");
  HWND window = ::FindWindowW(kMainWindowClass, nullptr);
  if (window != nullptr) {
    DWORD processId = 0;
    if (::GetWindowThreadProcessId(window, &processId) == 0 || processId == 0) return XGetLastError();
    return EndInstanceProcess(processId, window, kStopWaitMs);
  }
  // No window answers, yet an instance may run: one that is stopped or hung
  // answers no look-up, but still holds the single-instance object. It is
  // ended as a hung instance is, after the wait.
  std::vector<DWORD> holders;
  if (instanceObject != nullptr) holders = platform::threads::OtherProcessesHolding(instanceObject);
  if (holders.empty()) {
    XLogEx(XLOG_DETAIL, u"Dv: CAppMain::TerminateExistingInstance: not found.");
    return 0;
  }
  DWORD result = 0;
  for (DWORD processId : holders) {
    XLogEx(XLOG_WARNING, u"Dv: CAppMain::TerminateExistingInstance: process %u holds the instance, its window does not answer.",
           processId);
    DWORD ended = EndInstanceProcess(processId, nullptr, kStopWaitMs);
    if (result == 0) result = ended;
  }
  return result;
}

void CAppMain::RunCommandMode() {
  CSettings& settings = CSettings::GetInstance();
  m_bCommandMode = TRUE;
  m_nCommandExitCode = TerminateExistingInstance(m_hInstanceMutex);
  XLogEx(XLOG_DETAIL, u"Dv: CAppMain::InitInstance, TerminateExistingInstance: 0x%x.", m_nCommandExitCode);
  if (settings.HasBulldozeSwitch()) {
    BOOL deleted = CRegistryHelper::DeleteAll();
    if (settings.IsStartupShortcutPresent()) {
      settings.SetStartupShortcut(FALSE);
      if (settings.IsStartupShortcutPresent()) deleted = FALSE;
    }
    XLogEx(XLOG_DETAIL, u"Dv: CAppMain::Bulldoze %s.", deleted ? u"suceeded" : u"failed");
  }
  if (settings.HasAddShortcutSwitch() && !settings.SetStartupShortcut(TRUE)) {
    DWORD error = XGetLastError();
    XLogEx(XLOG_ERROR, u"Dv: CAppMain::AddShortcut failed: 0x%x.", error);
    // The exit code tells the caller the program will not start with the session.
    if (m_nCommandExitCode == 0) m_nCommandExitCode = error != 0 ? error : static_cast<DWORD>(E_FAIL);
  }
}

BOOL CAppMain::ProbeOtherDeviceUsers() {
  for (const WCHAR* name : kOtherDeviceUsers) {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) {
      ShowStartupMessage(FormatString(IDS_PROBE_FAILED));
      return FALSE;
    }
    bool running = ::GetLastError() == ERROR_ALREADY_EXISTS;
    ::CloseHandle(mutex);
    if (running) {
      ShowStartupMessage(FormatString(IDS_OTHER_DEVICE_USER));
      XLogEx(XLOG_ERROR, u"Dv: Another application that uses the device was detected.");
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CAppMain::InitInstance() {
  // The user's locale for every category, as a desktop program runs: dates,
  // month names and the character set follow the user, also where no window
  // toolkit set it (a command mode, a run without a display).
  std::setlocale(LC_ALL, "");
  CSettings& settings = CSettings::GetInstance();
  settings.Load(m_lpCmdLine);
  // The instance object is made first and judged below: a second start must
  // not replace the running instance's log file.
  m_hInstanceMutex = ::CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  DWORD instanceError = m_hInstanceMutex == nullptr ? ::GetLastError() : ERROR_SUCCESS;
  m_bOtherInstance = m_hInstanceMutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS;
  if (settings.HasLogSwitch() && !m_bOtherInstance) OpenLogFile();
  LogHeader();
  LoadLanguageLibrary();

  if (settings.HasStopSwitch() || settings.HasBulldozeSwitch() || settings.HasAddShortcutSwitch()) {
    RunCommandMode();
    return FALSE;
  }

  platform::ui::RegisterControlClasses();
  CWinApp::InitInstance();

  if (!ProbeOtherDeviceUsers()) return FALSE;

  if (m_hInstanceMutex == nullptr) {
    ::SetLastError(instanceError);
    ShowStartupMessage(FormatString(IDS_INSTANCE_MUTEX_FAILED));
    return FALSE;
  }
  if (m_bOtherInstance) {
    XLogEx(XLOG_ERROR, u"Dv: An instance of this application already exists.");
    ::CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = nullptr;
    if (!ActivateExistingInstance()) {
      ShowStartupMessage(FormatString(IDS_ACTIVATE_FAILED));
      XLogEx(XLOG_ERROR, u"Dv: Unable to activate the previous instance.");
    }
    return FALSE;
  }
  if (!settings.IsValid()) {
    ShowStartupMessage(u"Wrong build. Invalid settings.");
    return FALSE;
  }
  const CAutoProfiles& profiles = CAutoProfiles::GetInstance();
  if (!profiles.IsValid()) {
    ShowStartupMessage(profiles.HasDuplicates() ? u"Wrong build. Duplicated auto profiles."
                                                : u"Wrong build. Invalid auto profiles.");
    return FALSE;
  }

  if (!RegisterMainWindowClass()) return FALSE;

  // A history save that a kill cut short left a copy of its month behind.
  CConnectionHistory::RemoveUnfinishedSaves();

  auto* mainWindow = new CDlgMain();
  m_pMainWnd = mainWindow;
  if (!mainWindow->Create()) {
    XLogEx(XLOG_ERROR, u"Dv: Failed to create the main window.");
    m_pMainWnd = nullptr;
    delete mainWindow;
    return FALSE;
  }
  if (!settings.HasNoShowSwitch()) mainWindow->ShowAndActivate();
  return TRUE;
}

int CAppMain::ExitInstance() {
  if (m_hLanguageModule != nullptr) {
    AfxSetResourceHandle(AfxGetInstanceHandle());
    ::FreeLibrary(m_hLanguageModule);
    m_hLanguageModule = nullptr;
  }
  ::UnregisterClassW(kMainWindowClass, AfxGetInstanceHandle());
  int result = CWinApp::ExitInstance();
  if (m_bCommandMode) result = static_cast<int>(m_nCommandExitCode);
  if (m_hInstanceMutex != nullptr) ::CloseHandle(m_hInstanceMutex);
  m_hInstanceMutex = nullptr;
  CloseLogFile();
  return result;
}
