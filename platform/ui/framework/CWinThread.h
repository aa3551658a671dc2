// CWinThread: a thread with a message loop whose thread messages go through
// a message map (ON_THREAD_MESSAGE), with idle processing and a main window.
//
// On Linux as in MFC:
// - CreateThread starts the thread: it takes the application's main window
//   when it has none of its own, runs InitInstance and then Run, or
//   ExitInstance at once when InitInstance returns FALSE; ExitInstance's
//   value is the thread's exit code. CreateThread returns after the thread's
//   message queue exists, so PostThreadMessage works at once.
// - With m_bAutoDelete (the default) the object deletes itself when the
//   thread ends; m_hThread is then closed with it.
// - Run: while the queue is empty, OnIdle(0), OnIdle(1), ... until it
//   returns FALSE; then one message at a time through PumpMessage
//   (PreTranslateMessage, else DispatchMessageW; a message without a window
//   goes through this object's map); a message after which idle work is due
//   (IsIdleMessage) starts the idle count again. WM_QUIT ends Run with
//   ExitInstance.
// - When the loop would wait, the user-interface backend is asked first
//   (platform/ui/backend): headless tests script what the user does there.
// Where it differs from MFC: CreateThread's flags must be 0 (no
// CREATE_SUSPENDED); there are no run-time classes (create the object with
// new and call CreateThread).
#pragma once

#include "platform/threads/Threads.h"
#include "platform/ui/framework/CCmdTarget.h"
#include "platform/windows/Windows.h"

#ifndef WM_IDLEUPDATECMDUI
#define WM_IDLEUPDATECMDUI 0x0363
#endif

class CException;
class CWnd;

class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  // Closes m_hThread.
  ~CWinThread() override;

  // FALSE, with the last error, when flags are not 0 or no thread could start.
  BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES security = nullptr);
  BOOL PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const;
  operator HANDLE() const { return m_hThread; }

  virtual CWnd* GetMainWnd();

  virtual BOOL InitInstance();
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  // FALSE when the message read was WM_QUIT.
  virtual BOOL PumpMessage();
  // Idle work while the queue is empty: count 0 sends WM_IDLEUPDATECMDUI
  // (wParam TRUE) to the visible main window's object and to the objects of
  // its descendants, whose command states then follow their update handlers;
  // count 1 frees temporary objects. TRUE asks for another call.
  virtual BOOL OnIdle(LONG count);
  // FALSE for messages after which no idle work is due (WM_PAINT, 0x0118,
  // a mouse move to where the last one was).
  virtual BOOL IsIdleMessage(MSG* msg);
  // The exit code: wParam of WM_QUIT when the loop ended, else 0.
  virtual int ExitInstance();
  // An exception escaped a window procedure of this thread: reports it
  // (ReportError) and returns 0; -1 for WM_CREATE.
  virtual LRESULT ProcessWndProcException(CException* e, const MSG* msg);
  // Deletes the object when m_bAutoDelete.
  virtual void Delete();

  // Dispatches a thread message (no window) through the map; FALSE when no
  // entry handles it.
  BOOL DispatchThreadMessage(MSG* msg);

  CWnd* m_pMainWnd = nullptr;
  CWnd* m_pActiveWnd = nullptr;
  BOOL m_bAutoDelete = TRUE;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  MSG m_msgCur{};

 protected:
  // Called on a new thread (CreateThread) and by AfxWinMain.
  void AttachToCurrentThread();

 private:
  static DWORD ThreadEntry(LPVOID param);

  MSG m_lastIdleMsg{};
  friend int AfxWinMain(HINSTANCE, HINSTANCE, LPWSTR, int);
  DECLARE_MESSAGE_MAP()
};

// The CWinThread of the calling thread (the application on the thread that
// runs AfxWinMain), or null.
CWinThread* AfxGetThread();

// Ends the calling thread's loop (PostQuitMessage).
void AfxPostQuitMessage(int exitCode);
