#include "platform/ui/framework/CWinThread.h"

#include <condition_variable>
#include <mutex>

#include "platform/core/LastError.h"
#include "platform/ui/backend/Backend.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CException.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/ui/framework/internal/ThreadState.h"
#include "platform/windows/Dialogs.h"
#include "platform/windows/Menus.h"

namespace {

using platform::ui::detail::CurrentThreadState;

constexpr UINT kWmPaint = 0x000F;
constexpr UINT kWmMouseMove = 0x0200;
constexpr UINT kWmNcMouseMove = 0x00A0;
constexpr UINT kWmSysTimer = 0x0118;  // caret blink: no idle work after it

// What the creating thread waits for: the new thread has its queue.
struct Startup {
  CWinThread* thread;
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
};

}  // namespace

CWinThread* AfxGetThread() { return CurrentThreadState().thread; }

namespace platform::ui::detail {

void ConnectThreadToBackend() {
  platform::windows::SetMenuTracker([](HMENU menu, HWND owner, POINT at) {
    return platform::ui::CurrentBackend().TrackPopupMenu(menu, 0, at, owner);
  });
  // The dialog manager's modal loops wait through the backend too; one that
  // nothing will ever end (headless, nothing scripted) ends with -1.
  platform::windows::SetModalIdleHook([](HWND modal) {
    if (!platform::ui::CurrentBackend().Idle(modal)) ::EndDialog(modal, -1);
    return true;
  });
}

}  // namespace platform::ui::detail

void AfxPostQuitMessage(int exitCode) { ::PostQuitMessage(exitCode); }

CWinThread::CWinThread() = default;

CWinThread::~CWinThread() {
  if (m_hThread != nullptr) ::CloseHandle(m_hThread);
  if (CurrentThreadState().thread == this) CurrentThreadState().thread = nullptr;
}

void CWinThread::AttachToCurrentThread() {
  CurrentThreadState().thread = this;
  m_nThreadID = ::GetCurrentThreadId();
  // The queue exists from the first look at it.
  MSG probe;
  ::PeekMessageW(&probe, nullptr, 0, 0, PM_NOREMOVE);
}

DWORD CWinThread::ThreadEntry(LPVOID param) {
  auto* startup = static_cast<Startup*>(param);
  CWinThread* self = startup->thread;
  self->AttachToCurrentThread();
  if (self->m_pMainWnd == nullptr) {
    if (CWinApp* app = AfxGetApp()) self->m_pMainWnd = app->m_pMainWnd;
  }
  {
    // Notified under the lock: the creator may return and destroy `startup` (on its stack) as
    // soon as it sees `started`, so the notification must not come after the lock is released.
    std::lock_guard<std::mutex> guard(startup->mu);
    startup->started = true;
    startup->cv.notify_one();
  }  // `startup` belongs to the creator from here on

  int code = self->InitInstance() ? self->Run() : self->ExitInstance();
  CurrentThreadState().thread = nullptr;
  platform::ui::detail::DeleteTemporaries();
  self->Delete();
  return static_cast<DWORD>(code);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT /*stackSize*/, LPSECURITY_ATTRIBUTES security) {
  if (flags != 0 || m_hThread != nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Startup startup{this, {}, {}, false};
  DWORD id = 0;
  HANDLE handle = ::CreateThread(security, 0, &CWinThread::ThreadEntry, &startup, 0, &id);
  if (handle == nullptr) return FALSE;
  m_hThread = handle;
  std::unique_lock<std::mutex> lock(startup.mu);
  startup.cv.wait(lock, [&] { return startup.started; });
  return TRUE;
}

BOOL CWinThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  return ::PostThreadMessageW(m_nThreadID, message, wParam, lParam);
}

CWnd* CWinThread::GetMainWnd() { return m_pActiveWnd != nullptr ? m_pActiveWnd : m_pMainWnd; }

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::Run() {
  bool idle = true;
  LONG idleCount = 0;
  for (;;) {
    while (idle && !::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = false;
    }
    if (!::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      // Nothing to do until the person acts; headless with nothing scripted,
      // nobody ever will, and the loop ends.
      if (platform::ui::CurrentBackend().Idle(nullptr)) continue;
      ::PostQuitMessage(-1);
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(&m_msgCur)) {
        idle = true;
        idleCount = 0;
      }
    } while (::PeekMessageW(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

BOOL CWinThread::PumpMessage() {
  if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) return FALSE;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::DispatchThreadMessage(MSG* msg) {
  const AFX_MSGMAP_ENTRY* entry = platform::ui::detail::FindMessageEntry(GetMessageMap(), msg->message);
  if (entry == nullptr) return FALSE;
  AfxMsgCall call;
  call.message = msg->message;
  call.wParam = msg->wParam;
  call.lParam = msg->lParam;
  return entry->pfn(this, call) ? TRUE : FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  if (msg->hwnd == nullptr) return DispatchThreadMessage(msg);
  // The objects from the target up to its top-level window; a message of a
  // window outside the main window gets the main window's look last.
  CWnd* main = AfxGetMainWnd();
  HWND top = ::GetAncestor(msg->hwnd, GA_ROOT);
  if (CWnd::WalkPreTranslateTree(top, msg)) return TRUE;
  return main != nullptr && main->m_hWnd != nullptr && main->m_hWnd != top && main->PreTranslateMessage(msg);
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count == 0) {
    CWnd* main = m_pMainWnd;
    if (main != nullptr && main->m_hWnd != nullptr && ::IsWindowVisible(main->m_hWnd)) {
      HWND top = main->m_hWnd;
      AfxCallWndProc(main, top, WM_IDLEUPDATECMDUI, TRUE, 0);
      // Only objects of the framework take it; a window may go meanwhile.
      ::EnumChildWindows(
          top,
          [](HWND child, LPARAM) -> BOOL {
            if (CWnd* wnd = CWnd::FromHandlePermanent(child)) AfxCallWndProc(wnd, child, WM_IDLEUPDATECMDUI, TRUE, 0);
            return TRUE;
          },
          0);
    }
    return TRUE;
  }
  platform::ui::detail::DeleteTemporaries();
  platform::ui::detail::DeleteTemporaryMenus();
  platform::ui::detail::DeleteTemporaryGdiObjects();
  return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  if (msg->message == kWmMouseMove || msg->message == kWmNcMouseMove) {
    // Only a move that moved.
    if (msg->message == m_lastIdleMsg.message && msg->pt.x == m_lastIdleMsg.pt.x &&
        msg->pt.y == m_lastIdleMsg.pt.y)
      return FALSE;
    m_lastIdleMsg = *msg;
    return TRUE;
  }
  return msg->message != kWmPaint && msg->message != kWmSysTimer ? TRUE : FALSE;
}

int CWinThread::ExitInstance() {
  return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0;
}

LRESULT CWinThread::ProcessWndProcException(CException* e, const MSG* msg) {
  if (msg != nullptr && msg->message == WM_CREATE) return -1;
  e->ReportError();
  return 0;
}

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

BEGIN_MESSAGE_MAP(CWinThread, CCmdTarget)
END_MESSAGE_MAP()
