#include "modem/Thread.h"

#include "modem/CxResult.h"
#include "platform/core/LastError.h"
#include "platform/threads/Threads.h"
#include "support/XLog.h"

namespace {

constexpr DWORD kStartTimeoutMs = 10000;
constexpr DWORD kStopTimeoutMs = 10000;

// The process-wide thread-start lock. Created before any library object and
// deleted at exit; the flag tells whether it exists, so that a thread ending
// during exit does not touch a deleted lock.
class ThreadStartLock {
 public:
  ThreadStartLock() {
    InitializeCriticalSection(&section_);
    ready_ = true;
  }
  ~ThreadStartLock() {
    ready_ = false;
    DeleteCriticalSection(&section_);
  }
  void Enter() {
    if (ready_) EnterCriticalSection(&section_);
  }
  void Leave() {
    if (ready_) LeaveCriticalSection(&section_);
  }

 private:
  CRITICAL_SECTION section_{};
  bool ready_ = false;
};

ThreadStartLock g_threadStartLock;

class StartLockGuard {
 public:
  StartLockGuard() { g_threadStartLock.Enter(); }
  ~StartLockGuard() { g_threadStartLock.Leave(); }
  StartLockGuard(const StartLockGuard&) = delete;
  StartLockGuard& operator=(const StartLockGuard&) = delete;
};

}  // namespace

Thread::~Thread() { Close(); }

bool Thread::IsRunning() const {
  StartLockGuard guard;
  return running_ != 0;
}

DWORD Thread::ThreadFn(LPVOID object) {
  auto* self = static_cast<Thread*>(object);
  SetEvent(self->startEvent_);
  self->Run();
  StartLockGuard guard;
  self->running_ = 0;
  XLogEx(XLOG_DETAIL, u"Cx: Thread 0x%x's loop is returning", GetCurrentThreadId());
  return 0;
}

void Thread::Start() {
  DWORD waitResult = WAIT_FAILED;
  {
    StartLockGuard guard;
    if (running_) return;
    if (threadHandle_ != nullptr) {
      CloseHandle(threadHandle_);
      threadHandle_ = nullptr;
    }
    if (startEvent_ == nullptr) startEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (startEvent_ != nullptr) {
      threadHandle_ = CreateThread(nullptr, 0, &Thread::ThreadFn, this, 0, &threadId_);
    }
    if (threadHandle_ != nullptr) {
      waitResult = WaitForSingleObject(startEvent_, kStartTimeoutMs);
      running_ = waitResult == WAIT_OBJECT_0 ? 1 : 0;
      if (waitResult == WAIT_TIMEOUT) SetLastError(WAIT_TIMEOUT);
    }
    if (running_) return;
  }
  const HRESULT failure = CxResultFromWin32(GetLastError());
  if (threadHandle_ != nullptr) {
    // The thread exists but did not report in time: it may still come up and
    // run its body on this object. Ask it to return and wait for its end
    // (outside the start lock, which the thread takes when it ends) before
    // the handles go.
    Stop();
    WaitForSingleObject(threadHandle_, INFINITE);
  }
  Close();
  CxThrow(failure);
}

void Thread::StopAndWait() {
  if (threadHandle_ == nullptr) {
    XLogEx(XLOG_DETAIL, u"Cx: Thread was not created - nothing to terminate");
    return;
  }
  XLogEx(XLOG_DETAIL, u"Cx: Stopping thread 0x%x...", threadId_);
  if (Stop()) {
    DWORD rc = WaitForSingleObject(threadHandle_, kStopTimeoutMs);
    if (rc == WAIT_TIMEOUT) {
      XLogEx(XLOG_ERROR, u"Cx: Thread termination timed out");
      // The body still runs on this object and its port: closing now would
      // pull them away under it. Wait until it has really ended.
      rc = WaitForSingleObject(threadHandle_, INFINITE);
    }
    if (rc != WAIT_OBJECT_0) {
      XLogEx(XLOG_ERROR, u"Cx: Waiting for the thread failed with 0x%x", CxResultFromWin32(GetLastError()));
    }
  }
  XLogEx(XLOG_DETAIL, u"Cx: Closing handle for thread 0x%x", threadId_);
  Close();
}

void Thread::Close() {
  platform::LastErrorKeeper keep;
  StartLockGuard guard;
  if (threadHandle_ != nullptr) CloseHandle(threadHandle_);
  threadHandle_ = nullptr;
  threadId_ = 0;
  running_ = 0;
  if (startEvent_ != nullptr) CloseHandle(startEvent_);
  startEvent_ = nullptr;
}
