// The connection manager's application object: start-up (settings, log
// file, single instance, the main window) and shutdown.
#pragma once

#include <memory>

#include "platform/core/CString.h"
#include "platform/ui/framework/CWinApp.h"

class CDlgMain;

class CAppMain : public CWinApp {
 public:
  CAppMain();
  ~CAppMain() override;

  // Start-up, in this order: settings and command line; the log file (never
  // while another instance runs: its file stays its own); the log header;
  // the language library; a command mode ("stop", "bulldoze",
  // "addshortcut"), which ends here without a window; the other programs
  // that use the device; the single instance; the built-in tables; the main
  // window's class and the main window. TRUE only with the main window made.
  BOOL InitInstance() override;
  // ID_HELP (the main window's Help command, F1): opens the help document
  // the operator branding found (CSettings::GetHelpFile) with the desktop's
  // viewer; nothing when there is none.
  afx_msg void OnHelp();
  int ExitInstance() override;

  // Posts "show the main window" to the running instance's main window;
  // FALSE when none is found.
  static BOOL ActivateExistingInstance();
  // Ends the running instance: asks its main window to exit without a
  // question (it disconnects first) and waits up to kStopWaitMs of clock
  // time for its process to end, then kills it. When no window answers but
  // other processes hold `instanceObject` (this process's handle to the
  // single-instance object), the instance is stopped or hung: each such
  // process is killed after the same wait. 0 when none runs or it ended;
  // else the failure's code (its process could not be had or killed, or
  // still runs).
  static DWORD TerminateExistingInstance(HANDLE instanceObject = nullptr);
  static constexpr DWORD kStopWaitMs = 8192;
  // The command modes of a second start, combined in this order: the running
  // instance ended once, then "bulldoze" (the settings tree and the start-up
  // shortcut deleted), then "addshortcut" (the start-up shortcut made). The
  // process's exit code is the ending's result, else the start-up shortcut's
  // failure.
  void RunCommandMode();
  // The header every log starts with: time, system, product, version, build.
  static void LogHeader();
  // Loads the selected language's library, which then provides the texts,
  // dialogs and menus; nothing for English or a missing file.
  void LoadLanguageLibrary();
  // The log file: "<app name>.txt" in the program's per-user data folder
  // (made when missing). Empty when the folder cannot be had.
  static CString LogFilePath();
  // The main window's class: a copy of the dialog class under the name a
  // second start looks for.
  static BOOL RegisterMainWindowClass();
  // Every severity is written to LogFilePath, created
  // anew and never through a symbolic link.
  void OpenLogFile();
  static void CloseLogFile();

 private:
  // FALSE (with its message) when another program that uses the device runs.
  static BOOL ProbeOtherDeviceUsers();

  HANDLE m_hInstanceMutex = nullptr;
  BOOL m_bOtherInstance = FALSE;
  HMODULE m_hLanguageModule = nullptr;
  BOOL m_bCommandMode = FALSE;
  DWORD m_nCommandExitCode = 0;
  DECLARE_MESSAGE_MAP()
};

// The names of the program's single-instance object and main window class.
extern const WCHAR kInstanceMutexName[];
extern const WCHAR kMainWindowClass[];
