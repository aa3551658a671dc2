#include <unistd.h>

#include <system_error>
#include <thread>

#include "platform/core/Faults.h"
#include "platform/threads/Threads.h"
#include "platform/threads/internal/LocalObjects.h"

using platform::threads::detail::ThreadObject;
using platform::threads::detail::ThreadRecord;
using platform::threads::detail::TheHub;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*attributes*/, SIZE_T /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (platform::faults::ShouldFail(platform::faults::Call::kCreateThread)) return nullptr;
  if (start == nullptr || (flags & ~STACK_SIZE_PARAM_IS_A_RESERVATION) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>();
  try {
    std::thread([object, start, parameter] {
      {
        std::lock_guard<std::mutex> guard(TheHub().lock);
        object->tid = GetCurrentThreadId();
        TheHub().changed.notify_all();
      }
      DWORD code = start(parameter);
      ThreadRecord::Current().Exit();  // abandon before the handle is signalled, as Windows does
      std::lock_guard<std::mutex> guard(TheHub().lock);
      object->exitCode = code;
      object->done = true;
      platform::threads::detail::NotifyChangedLocked();
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId != nullptr) {
    // The new thread tells its id at once; this is not a timed wait.
    std::unique_lock<std::mutex> lock(TheHub().lock);
    TheHub().changed.wait(lock, [&] { return object->tid != 0; });
    *threadId = object->tid;
  }
  return platform::NewHandle(object);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto object = platform::LookupHandleAs<ThreadObject>(thread);
  if (object == nullptr || exitCode == nullptr) {
    SetLastError(object == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(TheHub().lock);
  *exitCode = object->done ? object->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // Kept per thread: gettid is a system call, and callers log it often. A
  // child after fork has a new id.
  thread_local int pid = 0;
  thread_local DWORD tid = 0;
  if (pid != platform::threads::detail::CurrentPid()) {
    pid = platform::threads::detail::CurrentPid();
    tid = static_cast<DWORD>(gettid());
  }
  return tid;
}
