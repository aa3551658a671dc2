// The connection watcher: once a second it counts the network interfaces
// that are up and, when the count changes, stores it and posts
// WM_APP_INTERFACE_COUNT (wParam 0, lParam 0) to the main window, which reads
// the count with GetInterfaceCount. The count comes from a function given at
// construction (the program's adapter list; tests give their own).
#pragma once

#include <atomic>
#include <functional>

#include "platform/core/WinTypes.h"
#include "platform/windows/Windows.h"

class CConnectionWatcherThread {
 public:
  using InterfaceCounter = std::function<int()>;

  CConnectionWatcherThread(HWND mainWindow, InterfaceCounter counter);
  ~CConnectionWatcherThread();
  CConnectionWatcherThread(const CConnectionWatcherThread&) = delete;
  CConnectionWatcherThread& operator=(const CConnectionWatcherThread&) = delete;

  bool Start();
  // Posts WM_QUIT and waits for the thread's end.
  void Stop();

  // The thread's steps (tests run them on their own thread).
  BOOL InitInstance();
  int ExitInstance();
  void OnTimer();

  // The last count, written only by the watcher.
  static int GetInterfaceCount();

 private:
  static DWORD WINAPI ThreadMain(LPVOID self);
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);

  HWND mainWindow_;
  InterfaceCounter counter_;
  UINT_PTR timer_ = 0;
  HANDLE thread_ = nullptr;
  HANDLE ready_ = nullptr;
  DWORD threadId_ = 0;
};
