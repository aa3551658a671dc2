// The listener thread and exclusive use across processes.
//
// Two named objects are shared by every library instance: the exclusive-use
// mutex, held by the instance that uses the card, and the suspension event,
// which an instance that wants the card to itself signals so that the others
// let go. The event is always manual-reset (whoever creates it), so looking
// at it never consumes a request; the listener thread never takes the mutex
// for itself, it only learns that the mutex is free and leaves the taking to
// the initialising thread, which owns the mutex for the instance.
#include <atomic>

#include "carddetect/internal/ObjectNames.h"
#include "carddetect/internal/VkState.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"

namespace veskor {
namespace {

// What the listener thread waits for. ListenerThreadFn reads the duty at the top of each pass, so
// a new one takes effect when the current wait ends; that is why SetDuty also signals the wake
// event.
enum ListenerDuty : LONG {
  LdIdle = 0,
  LdStop = 1,
  LdWaitForSuspend = 2,
  LdWaitMutex = 3,
  LdWaitForSuspendAndMutex = 4,
};

// Appended to both object names each time they are built, without a lock, so set it before the
// listener starts. Instances with different suffixes do not see each other.
std::u16string& Suffix() {
  static std::u16string suffix;
  return suffix;
}

// The atomics are read by the listener thread as well as by callers of the API. A non-null mutex
// means that this instance owns it, because VkGrabExclusiveMutex clears the handle when its wait
// fails.
struct ExclusiveState {
  std::atomic<bool> exclusive{false};
  HANDLE mutex = nullptr;     // held by the initialising thread
  HANDLE ownEvent = nullptr;  // while in exclusive use
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  std::atomic<bool> running{false};
  HANDLE started = nullptr;
  HANDLE wake = nullptr;
  std::atomic<LONG> duty{LdIdle};
};

ExclusiveState& X() {
  static ExclusiveState state;
  return state;
}

// The duty is stored before the signal, otherwise the thread could wake, read the old duty and
// sleep again. When the listener calls this itself, the auto-reset event stays signalled and its
// next wait returns at once, which costs one extra pass.
void SetDuty(LONG duty) {
  ExclusiveState& x = X();
  if (!x.running || x.duty == duty) {
    return;
  }
  x.duty = duty;
  SetEvent(x.wake);
}

// Hands work to the window's thread, because a Windows mutex belongs to the thread that took it.
// The lock is released before posting; without a window the request is dropped.
void PostToWindow(UINT message) {
  HWND window;
  {
    std::lock_guard<std::recursive_mutex> lock(LibMutex());
    window = Lib().window;
  }
  if (window != nullptr) {
    PostMessageW(window, message, 0, 0);
  }
}

HANDLE CreateSuspensionEvent() {
  return CreateEventW(nullptr, TRUE, FALSE, SuspensionEventName().c_str());
}

// Runs on the listener thread. Idle is set before the state change, so that a duty chosen
// afterwards, such as LdWaitMutex from VkAcknowledgeSuspension, is not overwritten.
void EnterSuspendedFromListener() {
  LibraryEntry entry;
  VkResetCardInfo();
  SetDuty(LdIdle);
  VkChangeCardState(CardStateSuspended, VkEventReasonCardEvent);
}

// Does one wait and returns. After a wake signal nothing is done here but closing the handles, and
// ListenerThreadFn picks up the new duty.
void PassWaitForSuspend(bool withMutex) {
  ExclusiveState& x = X();
  XLogEx(XLOG_DETAIL, withMutex ? u"Vk: New listener thread duty is 'WaitForSuspendAndMutex'"
                                : u"Vk: New listener thread duty is 'WaitForSuspend'");
  HANDLE event = CreateSuspensionEvent();
  if (event == nullptr) {
    XLogEx(XLOG_ERROR, u"Vk: ListenerThreadFn(): Suspension event creation/open failed with 0x%x", GetLastError());
    SetDuty(LdIdle);
    return;
  }
  HANDLE mutex = CreateMutexW(nullptr, FALSE, ExclusiveMutexName().c_str());
  if (mutex == nullptr) {
    XLogEx(XLOG_ERROR, u"Vk: ListenerThreadFn()/LdWaitForSuspendXXX: Exclusive mutex creation/open failed with 0x%x",
           GetLastError());
    SetDuty(LdIdle);
    CloseHandle(event);
    return;
  }
  // When several handles are signalled, WaitForMultipleObjects reports the lowest index. A duty
  // change therefore beats a suspension request, and a request beats a free mutex.
  const HANDLE handles[3] = {x.wake, event, mutex};
  const DWORD r = WaitForMultipleObjects(withMutex ? 3 : 2, handles, FALSE, INFINITE);
  if (r == WAIT_OBJECT_0 + 1) {
    if (VkIsExclusiveMode()) {
      XLogEx(XLOG_DETAIL, u"Vk: Suspension request has arrived but ignored in exclusive mode");
      // The event stays signalled while the request stands: wait for a new
      // duty instead of seeing it again at once.
      SetDuty(LdIdle);
    } else {
      XLogEx(XLOG_DETAIL, u"Vk: Suspension request has arrived");
      EnterSuspendedFromListener();
    }
  } else if (r == WAIT_OBJECT_0 + 2 || r == WAIT_ABANDONED_0 + 2) {
    // The wait made this thread the owner, so it must let go here or the window thread could not
    // take the mutex.
    ReleaseMutex(mutex);
    // A request may have arrived since the wait ended, so the event is looked at again. If it is
    // signalled the duty stays unchanged, and the next pass meets the request at index 1.
    HANDLE current = OpenEventW(EVENT_ALL_ACCESS, FALSE, SuspensionEventName().c_str());
    if (current == nullptr || WaitForSingleObject(current, 0) != WAIT_OBJECT_0) {
      XLogEx(XLOG_DETAIL, u"Vk: Got access to the exclusive mutex during normal mode, grabbing it...");
      // Set before the post: if the grab fails, the window procedure sets
      // LdWaitForSuspendAndMutex, and that choice must come last.
      SetDuty(LdWaitForSuspend);
      PostToWindow(WM_VK_GRAB_MUTEX);
      Sleep(100);
    }
    if (current != nullptr) CloseHandle(current);
  } else if (r == WAIT_FAILED) {
    XLogEx(XLOG_ERROR, u"Vk: ListenerThreadFn(): WaitForMultipleObjects failed with %d, GetLastError=0x%x",
           static_cast<int>(r), GetLastError());
    SetDuty(LdIdle);
  }
  CloseHandle(event);
  CloseHandle(mutex);
}

// Used while suspended. The wait ends when the mutex becomes free or when a standing suspension
// event is reset; in both cases the window thread is asked to check the state.
void PassWaitMutex() {
  ExclusiveState& x = X();
  XLogEx(XLOG_DETAIL, u"Vk: New listener thread duty is 'WaitForMutex'");
  HANDLE mutex = CreateMutexW(nullptr, FALSE, ExclusiveMutexName().c_str());
  if (mutex == nullptr) {
    XLogEx(XLOG_ERROR, u"Vk: ListenerThreadFn()/LdWaitMutex: Exclusive mutex creation/open failed with 0x%x",
           GetLastError());
    SetDuty(LdIdle);
    return;
  }
  const HANDLE handles[2] = {x.wake, mutex};
  for (;;) {
    // Sampled before each one-second wait, so that a reset shows as a change from pending to not
    // pending. If nothing was pending before, a timeout just starts another round.
    const bool pendingBefore = VkIsForeignSuspensionPending() != FALSE;
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, 1000);
    if (r == WAIT_OBJECT_0) {
      break;
    }
    if (r == WAIT_OBJECT_0 + 1 || r == WAIT_ABANDONED_0 + 1) {
      XLogEx(XLOG_DETAIL, u"Vk: Got access to the exclusive mutex, waking up from suspended mode");
      // Idle comes first so that it cannot overwrite the duty chosen by the state check, and the
      // mutex is freed before the window thread is asked to look.
      SetDuty(LdIdle);
      ReleaseMutex(mutex);
      Sleep(200);
      PostToWindow(WM_VK_CHECK_STATE);
      break;
    }
    if (r == WAIT_TIMEOUT) {
      if (pendingBefore && !VkIsForeignSuspensionPending()) {
        XLogEx(XLOG_DETAIL,
               u"Vk: suspension event reset detected while waiting for the exclusive mutex, waking up from suspended "
               u"mode");
        SetDuty(LdIdle);
        Sleep(200);
        PostToWindow(WM_VK_CHECK_STATE);
        break;
      }
      continue;
    }
    XLogEx(XLOG_ERROR, u"Vk: ListenerThreadFn(): WaitForMultipleObjects failed with %d, GetLastError=0x%x",
           static_cast<int>(r), GetLastError());
    SetDuty(LdIdle);
    break;
  }
  CloseHandle(mutex);
}

DWORD ListenerThreadFn(LPVOID) {
  ExclusiveState& x = X();
  XLogEx(XLOG_DETAIL, u"Vk: Listener thread started");
  SetEvent(x.started);
  for (;;) {
    const LONG duty = x.duty;
    if (duty == LdStop) break;
    switch (duty) {
      case LdWaitForSuspend:
        PassWaitForSuspend(false);
        break;
      case LdWaitForSuspendAndMutex:
        PassWaitForSuspend(true);
        break;
      case LdWaitMutex:
        PassWaitMutex();
        break;
      default: {
        XLogEx(XLOG_DETAIL, u"Vk: New listener thread duty is 'Idle'");
        // A signal left over from a duty change ends this wait at once; the loop then rereads the
        // duty and waits again.
        const DWORD r = WaitForSingleObject(x.wake, INFINITE);
        if (r != WAIT_OBJECT_0) {
          XLogEx(XLOG_ERROR, u"Vk: ListenerThreadFn(): WaitForSingleObject failed with %d, GetLastError=0x%x",
                 static_cast<int>(r), GetLastError());
          Sleep(333);
        }
        break;
      }
    }
  }
  x.running = false;
  XLogEx(XLOG_DETAIL, u"Vk: Listener thread stopping");
  return 0;
}

}  // namespace

std::u16string ExclusiveMutexName() {
  return u"VK_Exclusive_Object_{9611FE5D-FEC3-4e6d-9C20-C4AA33E3CE43}" + Suffix();
}

std::u16string SuspensionEventName() { return u"VK_Suspension_{3B1B5405-6DE5-4ba3-959E-A801E79800E0}" + Suffix(); }

void SetObjectNameSuffixForTesting(const std::u16string& suffix) { Suffix() = suffix; }

BOOL VkIsExclusiveMode() { return X().exclusive ? TRUE : FALSE; }

void VkSetListenerDutyWaitForSuspendAndMutex() { SetDuty(LdWaitForSuspendAndMutex); }

DWORD VkStartListenerThread() {
  ExclusiveState& x = X();
  if (x.running) {
    return ERROR_SUCCESS;
  }
  x.duty = LdIdle;
  // Each creation's own error is the one returned: a later call that works
  // would clear the last error.
  DWORD error = ERROR_SUCCESS;
  x.started = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (x.started == nullptr) error = XGetLastError();
  if (error == ERROR_SUCCESS) {
    x.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (x.wake == nullptr) error = XGetLastError();
  }
  if (error == ERROR_SUCCESS) {
    x.running = true;  // until the thread ends; duties set meanwhile are kept
    x.thread = CreateThread(nullptr, 0, &ListenerThreadFn, nullptr, 0, &x.threadId);
    if (x.thread == nullptr) {
      error = XGetLastError();
      x.running = false;
    }
  }
  if (error == ERROR_SUCCESS && WaitForSingleObject(x.started, 10000) != WAIT_OBJECT_0) {
    error = WAIT_TIMEOUT;
    // The thread may still come: tell it to end as soon as it does.
    x.duty = LdStop;
    SetEvent(x.wake);
  }
  if (error != ERROR_SUCCESS) {
    const bool threadMade = x.thread != nullptr;
    if (threadMade) CloseHandle(x.thread);
    if (x.started != nullptr) CloseHandle(x.started);
    // A thread that was made may still start and wait on its wake event.
    if (x.wake != nullptr && !threadMade) CloseHandle(x.wake);
    x.thread = nullptr;
    x.started = nullptr;
    x.wake = nullptr;
    x.running = false;
    return error;
  }
  return ERROR_SUCCESS;
}

// Must not run on the listener thread, which would wait for itself. A caller that holds LibMutex()
// may run into the timeout, because PostToWindow needs that lock on the listener thread.
void VkStopListenerThread(DWORD ms) {
  ExclusiveState& x = X();
  if (x.thread == nullptr) {
    XLogEx(XLOG_DETAIL, u"Vk: Thread was not created - nothing to terminate");
    return;
  }
  x.duty = LdStop;
  SetEvent(x.wake);
  const DWORD r = WaitForSingleObject(x.thread, ms);
  if (r == WAIT_TIMEOUT) {
    XLogEx(XLOG_ERROR, u"Vk: Listener thread termination timed out");
  } else if (r != WAIT_OBJECT_0) {
    XLogEx(XLOG_ERROR, u"Vk: Listener thread termination failed with %d, GetLastError=0x%x", static_cast<int>(r),
           GetLastError());
  }
  XLogEx(XLOG_DETAIL, u"Vk: Closing handle for listener thread 0x%x", x.threadId);
  CloseHandle(x.thread);
  CloseHandle(x.started);
  if (r == WAIT_OBJECT_0) {
    // A thread that did not end in time may still wait on its wake event.
    CloseHandle(x.wake);
  }
  x.thread = nullptr;
  x.started = nullptr;
  x.wake = nullptr;
  x.threadId = 0;
  x.running = false;
}

// Cannot tell whose request it sees, so VkEnterExclusiveMode asks before signalling its own event
// and VkLeaveExclusiveMode asks after resetting it.
BOOL VkIsForeignSuspensionPending() {
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, SuspensionEventName().c_str());
  if (event == nullptr) {
    return FALSE;
  }
  // The event is manual-reset: looking at it leaves a request standing.
  BOOL pending = WaitForSingleObject(event, 0) == WAIT_OBJECT_0 ? TRUE : FALSE;
  if (pending) {
    // A request counts only while some handle to the mutex is open. If this call creates the
    // object, nobody has it open, so the signal is stale and is reset. If the mutex cannot be
    // opened at all, the request is taken as real.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, ExclusiveMutexName().c_str());
    const bool existed = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    if (mutex != nullptr && !existed) {
      XLogEx(XLOG_WARNING, u"Vk: Suspended event is signalled but the exclusive mutex is available");
      XLogEx(XLOG_WARNING, u"Vk: Possibly the event stayed signalled due to a crash, resetting it...");
      ResetEvent(event);
      pending = FALSE;
    }
    if (mutex != nullptr) CloseHandle(mutex);
  }
  CloseHandle(event);
  return pending;
}

DWORD VkGrabExclusiveMutex(DWORD timeoutMs) {
  ExclusiveState& x = X();
  if (x.mutex != nullptr) {
    XLogEx(XLOG_WARNING, u"Vk: Exclusive mutex has already been grabbed, ignoring request...");
    return ERROR_SUCCESS;
  }
  // Initial ownership is granted only if this call creates the object. For an existing mutex the
  // flag is ignored, so the wait below has to acquire it.
  x.mutex = CreateMutexW(nullptr, TRUE, ExclusiveMutexName().c_str());
  if (x.mutex == nullptr) {
    return ERROR_FILE_NOT_FOUND;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return ERROR_SUCCESS;
  }
  const DWORD r = WaitForSingleObject(x.mutex, timeoutMs);
  // An abandoned mutex now belongs to this thread too; its former owner ended without releasing
  // it.
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) {
    return ERROR_SUCCESS;
  }
  const DWORD error = r == WAIT_TIMEOUT ? WAIT_TIMEOUT : XGetLastError();
  CloseHandle(x.mutex);
  x.mutex = nullptr;
  return error;
}

DWORD VkReleaseExclusiveMutex() {
  ExclusiveState& x = X();
  if (x.mutex == nullptr) {
    XLogEx(XLOG_WARNING, u"Vk: Exclusive mutex has already been released, ignoring request...");
    return ERROR_SUCCESS;
  }
  ReleaseMutex(x.mutex);
  CloseHandle(x.mutex);
  x.mutex = nullptr;
  return ERROR_SUCCESS;
}

// TRUE means that a foreign request stands and the card must be given up. Failing to get the mutex
// still gives FALSE, but the listener then watches for the mutex as well.
BOOL VkCheckSuspensionRequest() {
  if (VkIsExclusiveMode()) {
    return FALSE;
  }
  if (VkIsForeignSuspensionPending()) {
    SetDuty(LdWaitMutex);
    return TRUE;
  }
  const DWORD rc = VkGrabExclusiveMutex(0);
  if (rc != ERROR_SUCCESS) {
    XLogEx(XLOG_WARNING, u"Vk: Exclusive mutex could not be grabbed, 0x%x", rc);
    SetDuty(LdWaitForSuspendAndMutex);
  } else {
    XLogEx(XLOG_DETAIL, u"Vk: Exclusive mutex has been grabbed");
    SetDuty(LdWaitForSuspend);
  }
  return FALSE;
}

}  // namespace veskor

using namespace veskor;

VkResult VkEnterExclusiveMode(DWORD timeoutMs) {
  ExclusiveState& x = X();
  if (x.exclusive) {
    return ERROR_SUCCESS;
  }
  if (VkIsForeignSuspensionPending()) {
    return ERROR_INVALID_STATE;
  }
  x.ownEvent = CreateSuspensionEvent();
  if (x.ownEvent == nullptr) {
    return XGetLastError();
  }
  // The listener must leave its wait on the event before the event is signalled, and the pause
  // gives it time to do so. exclusive is still false here, so it would take this instance's own
  // request for a foreign one and suspend the card.
  SetDuty(LdIdle);
  Sleep(200);
  SetEvent(x.ownEvent);
  const DWORD rc = VkGrabExclusiveMutex(timeoutMs);
  if (rc != ERROR_SUCCESS) {
    ResetEvent(x.ownEvent);
    CloseHandle(x.ownEvent);
    x.ownEvent = nullptr;
    SetDuty(LdWaitForSuspendAndMutex);
    return rc;
  }
  x.exclusive = true;
  return ERROR_SUCCESS;
}

// The event is reset first so that the check at the end does not see this instance's own request.
// exclusive must be false by then too, because VkCheckSuspensionRequest returns at once in
// exclusive mode.
VkResult VkLeaveExclusiveMode() {
  ExclusiveState& x = X();
  if (!x.exclusive) {
    return ERROR_SUCCESS;
  }
  if (x.ownEvent != nullptr) {
    ResetEvent(x.ownEvent);
    CloseHandle(x.ownEvent);
    x.ownEvent = nullptr;
  }
  VkReleaseExclusiveMutex();
  x.exclusive = false;
  LibraryEntry entry;
  if (Lib().initialized && VkCheckSuspensionRequest()) {
    VkChangeCardState(CardStateSuspended, VkEventReasonSuspension);
  }
  return ERROR_SUCCESS;
}

// The mutex is freed before the pause so that the requesting instance can take it. If the listener
// began to wait at once, it could get the mutex first and end the suspension.
VkResult VkAcknowledgeSuspension() {
  ExclusiveState& x = X();
  if (x.mutex != nullptr) {
    ReleaseMutex(x.mutex);
    CloseHandle(x.mutex);
    x.mutex = nullptr;
  }
  Sleep(200);
  SetDuty(LdWaitMutex);
  return ERROR_SUCCESS;
}
