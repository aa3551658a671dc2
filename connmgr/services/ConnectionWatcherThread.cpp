/*
 * Polls the interface count on a thread of its own. Start creates the thread and waits until its
 * message queue exists; the thread then sets a one-second timer and dispatches messages until Stop
 * posts WM_QUIT. Each tick reaches OnTimer through the g_watcher pointer, and a changed count goes
 * into g_interfaceCount before the main window is told. Both globals are atomic because they are
 * shared between threads.
 */
#include "connmgr/services/ConnectionWatcherThread.h"

#include "connmgr/services/WorkerMessages.h"
#include "platform/threads/Threads.h"
#include "support/XLog.h"

namespace {
std::atomic<int> g_interfaceCount{0};
// A timer callback carries no user pointer, so TimerProc finds its object here.
std::atomic<CConnectionWatcherThread*> g_watcher{nullptr};
}  // namespace

CConnectionWatcherThread::CConnectionWatcherThread(HWND mainWindow, InterfaceCounter counter)
    : mainWindow_(mainWindow), counter_(std::move(counter)) {}

// Joining the thread here keeps it from using counter_ and mainWindow_ after they are destroyed.
CConnectionWatcherThread::~CConnectionWatcherThread() { Stop(); }

int CConnectionWatcherThread::GetInterfaceCount() { return g_interfaceCount.load(); }

bool CConnectionWatcherThread::Start() {
  // The thread's queue must exist before Stop can post WM_QUIT to it.
  ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = CreateThread(nullptr, 0, &CConnectionWatcherThread::ThreadMain, this, 0, &threadId_);
  if (thread_ != nullptr) WaitForSingleObject(ready_, INFINITE);
  CloseHandle(ready_);
  ready_ = nullptr;
  return thread_ != nullptr;
}

void CConnectionWatcherThread::Stop() {
  // Makes a second call, or a call without a successful Start, do nothing.
  if (thread_ == nullptr) return;
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

DWORD WINAPI CConnectionWatcherThread::ThreadMain(LPVOID parameter) {
  auto* self = static_cast<CConnectionWatcherThread*>(parameter);
  MSG msg;
  // A thread gets its message queue with its first message call. This peek forces that before
  // ready_ is signalled; otherwise a WM_QUIT posted early would be lost and Stop would wait
  // forever.
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  SetEvent(self->ready_);
  self->InitInstance();
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return static_cast<DWORD>(self->ExitInstance());
}

BOOL CConnectionWatcherThread::InitInstance() {
  g_watcher.store(this);
  // With no window the timer belongs to the calling thread's queue, so this must run on the thread
  // that pumps the messages, and KillTimer needs the id returned here.
  timer_ = SetTimer(nullptr, 0, 1000, &CConnectionWatcherThread::TimerProc);
  return TRUE;
}

int CConnectionWatcherThread::ExitInstance() {
  if (timer_ != 0) KillTimer(nullptr, timer_);
  timer_ = 0;
  XLogEx(XLOG_INFO, u"Dv: CConnectionWatcherThread::ExitInstance");
  // The exchange writes to its first argument when it fails, hence the copy. The pointer is
  // cleared only if it still names this object, so a watcher registered later stays in place.
  CConnectionWatcherThread* self = this;
  g_watcher.compare_exchange_strong(self, nullptr);
  return 0;
}

void CALLBACK CConnectionWatcherThread::TimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (CConnectionWatcherThread* watcher = g_watcher.load()) watcher->OnTimer();
}

void CConnectionWatcherThread::OnTimer() {
  int count = counter_ ? counter_() : 0;
  // The stored count starts at 0, so a first tick that finds no interface posts nothing.
  if (count == g_interfaceCount.load()) return;
  // Stored before posting, so the window reads the new count when the message arrives.
  g_interfaceCount.store(count);
  PostMessageW(mainWindow_, WM_APP_INTERFACE_COUNT, 0, 0);
}
