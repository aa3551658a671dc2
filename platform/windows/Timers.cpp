// Window and thread timers. A timer lives in its owner thread's queue, which
// turns it into WM_TIMER when the owner reads the queue (MessageQueue.cpp).
#include <algorithm>

#include "platform/time/Clock.h"
#include "platform/windows/Windows.h"
#include "platform/windows/internal/State.h"

using namespace platform::windows::detail;

namespace {

Timer* FindTimer(Queue& q, HWND hwnd, UINT_PTR id) {
  for (auto& t : q.timers)
    if (t.hwnd == hwnd && t.id == id) return &t;
  return nullptr;
}

// The queue holding hwnd's timers, or null with the last error set (S().mu held).
Queue* TimerQueueLocked(HWND hwnd) {
  if (hwnd == nullptr) return CurrentQueueLocked().get();
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->remote) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return w->owner.get();
}

}  // namespace

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  Ms period = std::clamp<Ms>(elapseMs, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  std::lock_guard lk(S().mu);
  Queue* q = TimerQueueLocked(hwnd);
  if (!q) return 0;
  Timer* t = FindTimer(*q, hwnd, id);
  UINT_PTR result = hwnd ? (id ? id : 1) : id;
  if (!t && hwnd == nullptr) {
    // A new thread timer gets an id no other thread timer of the process has.
    auto& next = S().nextThreadTimer;
    do {
      result = next++;
    } while (result == 0 || FindTimer(*q, nullptr, result));
  }
  if (!t) {
    q->timers.push_back(Timer{hwnd, hwnd ? id : result, 0, 0, nullptr});
    t = &q->timers.back();
  }
  t->period = period;
  t->due = platform::time::Now() + period;
  t->proc = proc;
  Signal(*q);  // its owner may wait for an earlier or later deadline now
  return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::lock_guard lk(S().mu);
  Queue* q = TimerQueueLocked(hwnd);
  if (!q) return FALSE;
  auto n = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (n == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
