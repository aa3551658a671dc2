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

  BOOL InitInstance() override;
  // ID_HELP (the main window's Help command, F1): opens the help document
  // the operator branding found (CSettings::GetHelpFile) with the desktop's
  // viewer; nothing when there is none.
  afx_msg void OnHelp();
  int ExitInstance() override;

  // Posts "show the main window" to the running instance's main window;
  // FALSE when none is found.
  static BOOL ActivateExistingInstance();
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
  HANDLE m_hInstanceMutex = nullptr;
  DECLARE_MESSAGE_MAP()
};

// The names of the program's single-instance object and main window class.
extern const WCHAR kInstanceMutexName[];
extern const WCHAR kMainWindowClass[];
