// Start-up of the updater: switches, the log, the language, the checks that
// may end the program (operating system, administrator, single instance,
// string sets, the package resource, the flashing library), then the wizard or
// console mode; and the exit code.
//
//   InternalInitInstance
//     log level 1, title, command line, preset switches (string 2060)
//     user-interface mode ("tpw", "c", "std")
//     the user interface's message boxes (not in console mode, where the
//     log stays off the terminal unless "log" puts it in its file)
//     language (LanguageSelection.h)         cancelled: end, exit code 1
//     update flags (SetFlashingSwitches)
//     operating system                       box 1026, exit code 1
//     administrator (effective uid 0)        box 1025 / 1038, exit code 1
//     privilege (none exist here)
//     log file ("log"), only now: it is written as root
//     single instance                        first one brought forward, silent end (0)
//     string sets 2048, 2049                 box 1025, exit code 1
//     exactly one package resource           box 1025, exit code 1
//     flashing library                       silent end, exit code 1
//     placeholders, then console mode or the wizard (WizardRunner)
#pragma once

#include <functional>
#include <memory>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"
#include "support/CommandLine.h"
#include "updater/LanguageSelection.h"
#include "updater/Resources.h"
#include "updater/Seams.h"

namespace updater {

// The single-instance guard: a named mutex, and the error its creation left.
class CSingleInstance {
 public:
  explicit CSingleInstance(LPCWSTR name);
  virtual ~CSingleInstance();
  CSingleInstance(const CSingleInstance&) = delete;
  CSingleInstance& operator=(const CSingleInstance&) = delete;

  // When another instance holds the mutex: four times, 100 ms apart, finds the
  // window of class `windowClass` and title `title` (either null: any; in any
  // process of the user) and asks it to come to the front (UwmBringForward);
  // returns 1. Otherwise 0.
  BOOL BringForward(LPCWSTR windowClass, LPCWSTR title) const;
  DWORD CreationError() const { return error_; }
  // Whether this process holds the name; when not, CreationError says why
  // (ERROR_ACCESS_DENIED: another user's object or file holds it).
  bool Held() const { return mutex_ != nullptr; }

 private:
  HANDLE mutex_;
  DWORD error_;
};

// Posted (across processes) to the updater's window by a second instance:
// the window shows itself normally in the topmost band (ComeForward).
UINT UwmBringForward();
void ComeForward(HWND window);

inline constexpr const char16_t* kInstanceMutexName = u"Global\\Kestrino.E1DF6727-B4E9-4f0a-B9BC-27F9D911F7F1";
inline constexpr const char16_t* kLanguageMutexName = u"Global\\Kestrino.C4EA0642-6BC7-47d3-A616-70E61338F7B2";
// The wizard's window class: a second updater finds the first one's wizard by
// it, whatever language its title is in.
inline constexpr const char16_t* kWizardWindowClass = u"Kestrino.UpdaterWizard";

// Message boxes of the updater (through the user interface; logged without
// one).
class CMessenger {
 public:
  // String `id` of the current resource module, or "Application error."
  static void ReportError(UINT id);
  // String 1024 (or its English fallback), "\n\n(%X)" with the code.
  static void ReportCrash(DWORD code);
  // A failure that ends the program: a damaged firmware package is named as
  // such (string 1042, the words console mode prints), any other code gets
  // the crash box. The code follows either text.
  static void ReportFailure(DWORD code);
};

// Sets the update flags from the switches of the command line and of the
// preset list (names compared without regard to case there).
void SetFlashingSwitches(const CommandLine& commandLine, const CStringSet& presets);
// Whether a switch is given: on the command line (case-sensitive) or, when
// `preset` allows it, in the preset list (ignoring case).
bool HasSwitch(const CommandLine& commandLine, const CStringSet& presets, const char16_t* name, bool preset);

// Privileges do not exist on this system: TRUE with the last error 0.
BOOL AddProcessPrivilege(LPCWSTR privilege);

// Asks the program's own main window whether it may close
// (WM_QUERYENDSESSION, 100 ms unless hung) and posts WM_CLOSE to it: 1, or
// 0 when the window refused. The close is posted, not waited for: the process
// to end is the caller's own.
BOOL CloseRunningInstance(HWND mainWindow);

// The log file "Kestrino.log" of this process.
CLogToFile& TheLog();
// Where start-up opens it ("Kestrino.log" in the current folder; tests move
// it).
std::u16string LogFileName();
void SetLogFileName(std::u16string name);

// An exception escaped a window procedure: the crash box, the main window
// asked to close (when there is one) and the exit-code word set.
void OnWindowProcedureException(HWND mainWindow);

// What runs after the checks: the wizard (the user interface installs it) and
// the language dialog.
struct StartupHooks {
  std::function<void()> runWizard;
  LanguageChooser chooseLanguage;
  // The message boxes of the user interface, installed (but in console mode)
  // before the first check, so that start-up's boxes reach the screen.
  UiApi* ui = nullptr;
};

class CAppMain {
 public:
  // Creates the single-instance guard and the language-dialog guard (tests
  // give them names of their own).
  explicit CAppMain(const char16_t* instanceMutex = kInstanceMutexName,
                    const char16_t* languageMutex = kLanguageMutexName);
  virtual ~CAppMain();

  // Runs start-up; always FALSE (no message loop follows).
  BOOL InitInstance(const WCHAR* commandLine, const StartupHooks& hooks);
  // The process exit code: 1 when the exit-code word is set, else 0.
  int ExitInstance();

  CLogToFile& Log() { return TheLog(); }
  // Held from start to end: a second updater's language dialog sees it.
  const CSingleInstance& LanguageGuard() const { return *languageGuard_; }

 private:
  void InternalInitInstance(const WCHAR* commandLine, const StartupHooks& hooks);
  void RunConsole();
  // Console mode: the wizard's actions in order, without windows. 0 or the
  // failure (also stored in the exit-code word).
  DWORD ConsoleUpdate();

  std::unique_ptr<CSingleInstance> instance_;
  std::unique_ptr<CSingleInstance> languageGuard_;
  CommandLine commandLine_{u""};
  CStringSet presets_;
  DWORD quit_ = 0;
  bool flashInitialised_ = false;
  bool quietConsole_ = false;
};

// Console mode's key prompt reads from here (tests replace it); -1 is the end
// of input.
void SetConsoleKeyReader(std::function<int()> reader);

}  // namespace updater
