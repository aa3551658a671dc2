/*
 * Takes the program from its command line to an exit code: InitInstance works through the start-up
 * checks in a fixed order, then hands over to the wizard hook or to console mode, and ExitInstance
 * undoes what was set up. The steps share AppState(): mode and flags are written early and read
 * later, and a failure leaves a nonzero exitCode there. Message texts come from string resources
 * with built-in fallbacks and end in ShowBox. ExitInstance has to run after InitInstance, because
 * it shuts the flashing library down and gives the debug output back.
 */
#include "updater/AppMain.h"

#include <cstdio>

#include "platform/system/Debug.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "support/XSystem.h"
#include "updater/DeviceAccess.h"
#include "updater/PageActions.h"
#include "updater/Resolver.h"
#include "updater/Seams.h"
#include "updater/UpdateSequence.h"
#include "updater/UpdaterState.h"
#include "updater/VersionCheck.h"

namespace updater {

namespace {

std::mutex g_keyLock;
std::function<int()> g_keyReader;

// The reader is copied under the lock but called after it is released: a key prompt can block for
// a long time, and a reader that itself calls SetConsoleKeyReader would otherwise deadlock.
int ReadKey() {
  std::function<int()> reader;
  {
    std::lock_guard<std::mutex> hold(g_keyLock);
    reader = g_keyReader;
  }
  return reader ? reader() : std::getchar();
}

std::string Narrow(const CString& text) {
  std::string narrow;
  for (char16_t c : text.View()) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

// Ui() is asked on each call, so a box shown before InternalInitInstance installs the hook's
// interface goes wherever Ui() points at that moment.
void ShowBox(const CString& text) {
  if (UiApi* ui = Ui(); ui != nullptr) {
    ui->MessageBox(text, CString(), kMbOk | kMbIconExclamation);
  } else {
    // Console mode and a program without its windows: the text goes to the
    // error output.
    std::fprintf(stderr, "%s\n", Narrow(text).c_str());
  }
}

// Version 5.0 on the NT platform passes, 4.0 does not. A failed version query counts as too old,
// so start-up is refused rather than continued on a guess.
BOOL IsWin2000OrLater() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  return GetVersionInfo(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion > 4;
}

}  // namespace

// The log is built on first use, which C++ makes thread-safe, and all callers get the same object.
CLogToFile& TheLog() {
  static CLogToFile log;
  return log;
}

namespace {
std::mutex g_logNameLock;
std::u16string g_logName = u"Kestrino.log";
}  // namespace

// Returns a copy, so the caller's string stays valid when another thread sets a new name.
std::u16string LogFileName() {
  std::lock_guard<std::mutex> hold(g_logNameLock);
  return g_logName;
}

// InternalInitInstance reads the name once, when it opens the log; a name set after that does not
// move a log that is already open.
void SetLogFileName(std::u16string name) {
  std::lock_guard<std::mutex> hold(g_logNameLock);
  g_logName = std::move(name);
}

// A registered message has the same number in all processes that register the same text, so
// changing this string in one build stops it from reaching windows of another. The number is
// looked up once and kept.
UINT UwmBringForward() {
  static UINT message = RegisterWindowMessageW(u"UWM_BRING_FORWARD-{6C0F1D2E-8B4A-4F7E-9D35-2A6B7C9E1F04}");
  return message;
}

// SW_SHOWNORMAL also restores a minimised window. The four zeros are ignored because of SWP_NOMOVE
// and SWP_NOSIZE; only the stacking order changes.
void ComeForward(HWND window) {
  ::ShowWindow(window, SW_SHOWNORMAL);
  ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

// The exit code is set whether or not the window agrees to close, so ExitInstance reports a
// failure in either case.
void OnWindowProcedureException(HWND mainWindow) {
  CMessenger::ReportCrash(static_cast<DWORD>(E_FAIL));
  if (mainWindow != nullptr) CloseRunningInstance(mainWindow);
  AppState().exitCode = 1;
}

// An empty function brings back std::getchar, since ReadKey tests the reader before calling it.
void SetConsoleKeyReader(std::function<int()> reader) {
  std::lock_guard<std::mutex> hold(g_keyLock);
  g_keyReader = std::move(reader);
}

// CSingleInstance

CSingleInstance::CSingleInstance(LPCWSTR name) {
  // The mutex is created unowned and is not waited for: only the existence of its name counts.
  // When the name already exists, a valid handle still comes back and the last error alone tells
  // the difference, so it has to be read before any other call can change it.
  mutex_ = CreateMutexW(nullptr, FALSE, name);
  error_ = GetLastError();
}

CSingleInstance::~CSingleInstance() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

// A failed creation such as ERROR_ACCESS_DENIED also returns 0 here, which is why start-up checks
// Held() afterwards. The result is 1 even when no window was found.
BOOL CSingleInstance::BringForward(LPCWSTR windowClass, LPCWSTR title) const {
  if (error_ != ERROR_ALREADY_EXISTS) return 0;
  // The window belongs to the other process: it is asked to come forward.
  for (int i = 0; i < 4; ++i) {
    // Posting does not wait for the other process, so a hung first instance cannot block this one.
    // The loop goes on after a hit, so all four rounds run and take about 400 ms.
    if (HWND window = FindWindowW(windowClass, title); window != nullptr) PostMessageW(window, UwmBringForward(), 0, 0);
    Sleep(100);
  }
  return 1;
}

// CMessenger

void CMessenger::ReportError(UINT id) {
  CString text;
  // A string that cannot be loaded is logged and replaced, so the user still gets a message. The
  // exit code is left to the caller.
  if (!LoadUiString(id, text)) {
    XLogEx(XLOG_ERROR, u"CMessenger::ReportError, LoadString: NOK.");
    text = u"Application error.";
  }
  ShowBox(text);
}

void CMessenger::ReportCrash(DWORD code) {
  CString text;
  if (!LoadUiString(1024, text)) {
    XLogEx(XLOG_ERROR, u"CMessenger::ReportCrash, LoadString: NOK.");
    text = u"A serious error was detected. The application will be terminated.";
  }
  // The code follows in upper-case hexadecimal without a prefix: E_FAIL gives "(80004005)".
  text.AppendFormat(u"\n\n(%X)", code);
  ShowBox(text);
}

void CMessenger::ReportFailure(DWORD code) {
  if (code != kPackageDamaged) return ReportCrash(code);
  CString text;
  if (!LoadUiString(1042, text)) {
    XLogEx(XLOG_ERROR, u"CMessenger::ReportFailure, LoadString: NOK.");
    text = kPackageDamagedText;
  }
  text.AppendFormat(u"\n\n(%X)", code);
  ShowBox(text);
}

// Switches

bool HasSwitch(const CommandLine& commandLine, const CStringSet& presets, const char16_t* name, bool preset) {
  // With `preset` false only the command line counts, so a preset list cannot turn on "test" or
  // "skipswinstallation".
  return commandLine.hasArg(name) || (preset && presets.Contains(name));
}

void SetFlashingSwitches(const CommandLine& commandLine, const CStringSet& presets) {
  State& state = AppState();
  state.updateFlags |= kFlagsAlwaysSet;
  const char16_t* method = u"CAppMain::SetFlashingSwitches";
  // Flags are only ever added, and of each pair the "ignore" switch wins: with both
  // /ignoreflashing and /enforceflashing given, only kFlagIgnoreFirmware is set.
  if (HasSwitch(commandLine, presets, u"ignoreflashing", true)) {
    state.updateFlags |= kFlagIgnoreFirmware;
    XLogEx(XLOG_DETAIL, u"%s: Continue without real FW update - /ignoreflashing switch used", method);
  } else if (HasSwitch(commandLine, presets, u"enforceflashing", true)) {
    state.updateFlags |= kFlagEnforceFirmware;
    XLogEx(XLOG_DETAIL, u"%s: Enforce real flashing - /enforceflashing switch used", method);
  }
  if (HasSwitch(commandLine, presets, u"ignoreswupdate", true)) {
    state.updateFlags |= kFlagIgnoreSoftware;
    XLogEx(XLOG_DETAIL, u"%s: Ignore software update - /ignoreswupdate switch used", method);
  } else if (HasSwitch(commandLine, presets, u"enforceswupdate", true)) {
    state.updateFlags |= kFlagEnforceSoftware;
    XLogEx(XLOG_DETAIL, u"%s: Enforce sw update - /enforceswupdate switch used", method);
  }
  if (HasSwitch(commandLine, presets, u"skipswinstallation", false)) {
    state.skipInstallation = 1;
    state.updateFlags |= kFlagSkipInstallation;
    XLogEx(XLOG_DETAIL, u"%s: Skip sw installation - /skipswinstallation switch used", method);
  }
  if (HasSwitch(commandLine, presets, u"test", false)) {
    state.testMode = 1;
    XLogEx(XLOG_DETAIL, u"%s: Test mode active - /test switch used", method);
  }
}

BOOL AddProcessPrivilege(LPCWSTR) {
  SetLastError(0);
  return TRUE;
}

BOOL CloseRunningInstance(HWND mainWindow) {
  DWORD_PTR answer = 0;
  // The call fails when the window is hung, and a zero answer is a refusal. Both end in 0 without
  // a WM_CLOSE being posted.
  if (!SendMessageTimeoutW(mainWindow, WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 100,
                           &answer) ||
      answer == 0)
    return 0;
  // The window belongs to this very process: waiting for the process to end
  // here would wait for ourselves until the time-out.
  PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  return 1;
}

// CAppMain

CAppMain::CAppMain(const char16_t* instanceMutex, const char16_t* languageMutex)
    : instance_(std::make_unique<CSingleInstance>(instanceMutex)),
      languageGuard_(std::make_unique<CSingleInstance>(languageMutex)) {}

CAppMain::~CAppMain() = default;

BOOL CAppMain::InitInstance(const WCHAR* commandLine, const StartupHooks& hooks) {
  try {
    // Any exception from start-up stops here and becomes a crash box and exit code 1, so the
    // caller can go on to ExitInstance.
    InternalInitInstance(commandLine, hooks);
  } catch (...) {
    XLogEx(XLOG_ERROR, u"CAppMain::InitInstance: NOK.");
    CMessenger::ReportCrash(static_cast<DWORD>(E_FAIL));
    AppState().exitCode = 1;
  }
  return FALSE;
}

void CAppMain::InternalInitInstance(const WCHAR* commandLine, const StartupHooks& hooks) {
  State& state = AppState();
  XSetLogLevel(1);
  CString title;
  if (!title.LoadString(nullptr, 0xE000)) title = u"Updater Utility";
  commandLine_.assign(commandLine ? commandLine : u"");
  // Emptied first so that entries of an earlier run do not count as switches in this one.
  presets_.clear();
  presets_.Init(nullptr, 2060);

  // The first match wins, in the order tpw, c, std; "/tpw /c" therefore does not start console
  // mode. With none of them uiMode keeps the value it had.
  if (HasSwitch(commandLine_, presets_, u"tpw", true)) {
    state.uiMode = kUiTpw;
    state.welcomeFlags = 0x303;
  } else if (HasSwitch(commandLine_, presets_, u"c", true)) {
    state.uiMode = kUiConsole;
  } else if (HasSwitch(commandLine_, presets_, u"std", true)) {
    state.uiMode = kUiStd;
  }

  const bool logWanted = HasSwitch(commandLine_, presets_, u"log", true);
  if (state.uiMode == kUiConsole) {
    // The console shows the run's own messages; the log goes to its file
    // ("log") or nowhere.
    platform::system::SetDebugOutputCapture([](const std::u16string&) {});
    // Remembers that the output was captured here, so that ExitInstance gives back only what this
    // run took.
    quietConsole_ = true;
  } else if (hooks.ui != nullptr) {
    SetUiApi(hooks.ui);
  }

  if (!SetUiLanguage(commandLine_, presets_, hooks.chooseLanguage)) quit_ = 1;
  if (quit_) return;
  // The title was first loaded before the language was settled, so it is loaded again before
  // Placeholders() gets it.
  LoadUiString(0xE000, title);

  SetFlashingSwitches(commandLine_, presets_);

  // A failure shown to the user ends the program with exit code 1.
  auto refuse = [&](UINT id) {
    CMessenger::ReportError(id);
    state.exitCode = 1;
  };
  if (!IsWin2000OrLater()) return refuse(1026);
  if (!System().IsAdministrator()) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance, CheckIfAdmin IsAdmin: %d.", 0);
    return refuse(1038);
  }
  if (!AddProcessPrivilege(u"SeTcbPrivilege")) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance, AddProcessPrivilege failed: 0x%x.", XGetLastError());
    return refuse(1038);
  }

  // The log file is written as root, so it is opened only now (and never
  // through a link; CLogToFile::Open).
  if (logWanted) {
    state.logWanted = 1;
    if (!TheLog().Open(LogFileName().c_str())) {
      const DWORD error = XGetLastError();
      XLogEx(XLOG_DETAIL, u"Can not open Log file from the following reason: %d.\n", error);
      // The console keeps the log off the terminal: it says so itself.
      if (state.uiMode == kUiConsole)
        std::printf("\nThe log file Kestrino.log could not be opened (error %u); the run goes on without it.",
                    static_cast<unsigned>(error));
    }
  } else {
    XLogEx(XLOG_DETAIL, u"No log switch - log in debug window");
  }
  // This comes before Held(), because a second instance also has a valid handle and Held() alone
  // would let it through. The exit code is not touched on this path.
  if (instance_->BringForward(kWizardWindowClass, nullptr)) {
    XLogEx(XLOG_DETAIL, u"CAppMain::InternalInitInstance: We already have one instance.");
    return;
  }
  // Without the guard a second updater could flash the same modem at once:
  // a name that something else holds ends the program like a running one.
  if (!instance_->Held()) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance, single-instance guard: 0x%x.", instance_->CreationError());
    return refuse(1043);
  }
  Names().clear();
  Codes().clear();
  if (DWORD result = Names().Init(state.resourceModule, 2048); result != 0) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance, names.Init: 0x%x.", result);
    return refuse(1025);
  }
  if (DWORD result = Codes().Init(state.resourceModule, 2049); result != 0) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance, codes.Init: 0x%x.", result);
    return refuse(1025);
  }
  if (DWORD result = PackageLocator().Init(nullptr, u"DATA_FILE"); result != 0) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance, CResourceImageLocator::Init: 0x%x.", result);
    return refuse(1025);
  }
  // None and several are refused alike, so Get(0) below names the one and only package.
  if (PackageLocator().GetCount() != 1) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance, CResourceImageLocator::GetCount: %d.",
           PackageLocator().GetCount());
    return refuse(1025);
  }
  state.packageFamily = PackageLocator().Get(0);
  if (Flash().Initialize(&FlashLibraryCallback) != 0) {
    XLogEx(XLOG_ERROR, u"CAppMain::Failed to initialize FlashLibrary");
    state.exitCode = 1;
    return;
  }
  // Set only after a successful Initialize; when that fails, ExitInstance does not call Shutdown.
  flashInitialised_ = true;
  // Needs Names() filled and the title in its final language, so it stays below both.
  Placeholders().Init(Names(), title);

  if (state.uiMode == kUiConsole) return RunConsole();
  if (!hooks.runWizard) {
    XLogEx(XLOG_ERROR, u"CAppMain::InternalInitInstance: this build has no wizard window; run it with /c.");
    CMessenger::ReportError(1025);
    state.exitCode = 1;
    return;
  }
  hooks.runWizard();
}

// The flags are cleared after use, so a second call neither shuts the library down twice nor
// resets the output again. The exit-code word may hold a full error code such as 0x80004005; the
// process returns just 1 for it.
int CAppMain::ExitInstance() {
  VkHelper().Cleanup();
  if (flashInitialised_) Flash().Shutdown();
  flashInitialised_ = false;
  // The clean-up's own log lines stay off the console too: the terminal is
  // given back only now.
  if (quietConsole_) platform::system::SetDebugOutputCapture(nullptr);
  quietConsole_ = false;
  return AppState().exitCode != 0 ? 1 : 0;
}

DWORD CAppMain::ConsoleUpdate() {
  State& state = AppState();
  SetPumpWhileWaiting(true);
  // Logs and prints the failed step and keeps its code. Each later step builds on the one before,
  // so the first failure ends the update.
  auto fail = [&](DWORD code, const char* what) {
    XLogEx(XLOG_ERROR, u"CAppMain::RunConsole: %S: 0x%x.", what, code);
    std::printf("\n%s failed (0x%X).", what, static_cast<unsigned>(code));
    state.exitCode = code;
    return code;
  };

  if (DWORD r = WelcomeDo(); r != 0) return fail(r, "Loading the package");
  std::printf("\nLooking for the modem...");
  // Messages here begin with a line break instead of ending in one, so without the flush this text
  // could stay in the buffer during the long wait that follows.
  std::fflush(stdout);
  // Card detection lives on this thread; the waits pump its messages.
  if (DWORD r = PreparationDo(nullptr); r != 0) return fail(r, "Preparing the modem");
  std::printf("\nFirmware on the modem: %s %s", Narrow(state.deviceFirmwareVersion).c_str(),
              Narrow(state.deviceFirmwareDate).c_str());
  // Decided before printing, and after PreparationDo, so that the two answers shown are the ones
  // the update goes on with.
  ConfirmationDecide();
  std::printf("\nFirmware update: %s, software update: %s.", state.firmwareUpdate ? "yes" : "no",
              state.softwareUpdate ? "yes" : "no");
  std::fflush(stdout);
  if (DWORD r = FirmwareUpdateDo(nullptr); r != 0) return fail(r, "The update");
  CongratulationsDo(nullptr);
  std::printf(state.packageUnreadable && state.settingsOnly ? "\nThe update has finished (settings only)."
                                                            : "\nThe update has finished.");
  return 0;
}

void CAppMain::RunConsole() {
  // The result can be dropped because a failure is already in the exit-code word. The prompt
  // appears after a failure too, so the messages can be read.
  ConsoleUpdate();
  std::printf("\nType 'Y' when finished typing keys: ");
  std::fflush(stdout);
  for (;;) {
    int key = ReadKey();
    // A negative key is the end of input. Without this test a closed or exhausted input would keep
    // the loop spinning forever. Other keys, line breaks included, are skipped.
    if (key < 0) break;
    if (key == 'Y' || key == 'y') {
      std::printf("Y\r\n");
      break;
    }
  }
  std::fflush(stdout);
}

}  // namespace updater
