// The clock: GetTickCount, Sleep and every timed wait of the layer.
//
// On Linux: one process-wide clock in milliseconds. In real time (the default)
// it follows the monotonic clock (CLOCK_MONOTONIC through std::chrono::
// steady_clock), so, as on Windows, it counts from boot and never goes back
// when the wall clock is set. The environment variable WH_TIME_SCALE (a
// positive number, read once at the first use of the clock) makes real time run
// that many times faster: with WH_TIME_SCALE=10 a 30-second time-out passes in
// 3 seconds, for end-to-end runs against the simulated modem. A value that is
// not a positive number is ignored.
//
// Tests switch the clock to virtual time: it then stands still and moves only
// by Advance(). Every wait with a deadline that goes through WaitUntil (and so
// every Sleep, WaitForSingleObject with a time-out, message-loop timer, serial
// time-out) wakes when an Advance on any thread moves the clock past its
// deadline, so a 300-second time-out is tested in microseconds and no test
// sleeps. Sleep in virtual time blocks until another thread advances the clock.
//
// Differences from Windows: GetTickCount has millisecond resolution instead of
// the 10-16 ms of the system timer; there is no way to set the real clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/core/WinTypes.h"

// Milliseconds on the clock, wrapping after 49.7 days as on Windows.
DWORD GetTickCount();
// Milliseconds on the clock.
ULONGLONG GetTickCount64();
// Blocks the calling thread for ms milliseconds of clock time. Sleep(0) yields
// the processor; Sleep(INFINITE) never returns.
void Sleep(DWORD ms);

namespace platform::time {

using Ms = std::uint64_t;

// A deadline that never comes: WaitUntil then waits for its predicate only.
inline constexpr Ms kNoDeadline = ~Ms{0};

// The clock in milliseconds (real: since boot, scaled by WH_TIME_SCALE).
Ms Now();

// The deadline ms milliseconds from now, kNoDeadline for INFINITE.
Ms DeadlineAfter(DWORD ms);

bool IsVirtual();

// Switches to virtual time. The virtual clock starts where the real clock
// stands, so times taken before stay in the past. No effect when virtual.
void UseVirtualTime();

// Switches back to real time; waiters on the virtual clock re-check their
// deadlines against the real clock.
void UseRealTime();

// Moves the virtual clock forward by ms and wakes every waiter whose deadline
// is now reached, then calls the advance listeners. Ignored in real time. It
// takes each such waiter's mutex to wake it, so it must not be called while
// holding a mutex that a timed waiter uses.
void Advance(Ms ms);

// Called on the advancing thread after every Advance and after every switch
// between real and virtual time, outside the clock's lock: for waits that do
// not sit in WaitUntil (a message loop blocked in poll, a timer list) and must
// re-check their deadlines. Returns an id for RemoveAdvanceListener.
using AdvanceListenerId = std::uint64_t;
AdvanceListenerId AddAdvanceListener(std::function<void()> listener);

// Removes a listener. When it returns, the listener is not running on another
// thread and will not be called again, so what it captures may be destroyed
// (when called from within the listener itself, only the call in progress on
// this thread remains). It must not be called while holding a lock that the
// listener takes. Listeners of different Advance calls may run at once.
void RemoveAdvanceListener(AdvanceListenerId id);

// RAII for tests: virtual time while it lives, real time after.
class VirtualTimeScope {
 public:
  VirtualTimeScope() { UseVirtualTime(); }
  ~VirtualTimeScope() { UseRealTime(); }
  VirtualTimeScope(const VirtualTimeScope&) = delete;
  VirtualTimeScope& operator=(const VirtualTimeScope&) = delete;
};

// Test helper: blocks, for at most realLimit of real time, until at least n
// threads sit in a wait with a deadline on the virtual clock that has not yet
// come (WaitUntil, Sleep, a wait with a time-out). Returns whether
// they do. A test calls it before Advance so that the waiter it wants to time
// out is really waiting. A waiter whose condition already holds (it was
// notified but has not run yet) is on its way out and does not count, nor
// does one whose mutex another thread holds just then: time that passed
// while such a thread works would be time the code under test never waited.
bool WaitForTimedWaiters(std::size_t n, std::chrono::milliseconds realLimit);

namespace detail {

// The value of WH_TIME_SCALE: a positive finite number, or 1 for null and
// anything else.
double ParseTimeScale(const char* text);

// One timed wait in progress; WaitUntil is its only user. `met` (with
// `condition`) tells whether the waiter's condition holds; it is called with
// the waiter's mutex held.
class TimedWait {
 public:
  TimedWait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline, const void* condition,
            bool (*met)(const void* condition))
      : lock_(lock), cv_(cv), deadline_(deadline), condition_(condition), met_(met) {}
  ~TimedWait();
  TimedWait(const TimedWait&) = delete;
  TimedWait& operator=(const TimedWait&) = delete;

  // Blocks once (until a notify, a spurious wake-up or the deadline). Returns
  // false when the deadline has passed without blocking.
  bool Block();

  // Used by the clock while the wait is registered.
  std::mutex* Mutex() const { return lock_.mutex(); }
  std::condition_variable& Cv() const { return cv_; }
  Ms Deadline() const { return deadline_; }
  bool ConditionMet() const { return met_(condition_); }
  int busy = 0;            // wake-ups in flight from Advance (clock's lock)
  bool withdrawn = false;  // leaving: Advance must not wait for its mutex (clock's lock)

 private:
  std::unique_lock<std::mutex>& lock_;
  std::condition_variable& cv_;
  Ms deadline_;
  const void* condition_;
  bool (*met_)(const void* condition);
  bool registered_ = false;
};

}  // namespace detail

// Waits on cv (lock held on entry and on return) until pred() holds or the
// clock reaches deadline (absolute, on Now(); kNoDeadline waits for pred only).
// Returns pred(). The wait is woken by cv's notifications and, in virtual time,
// by Advance past the deadline; wake-ups are never lost because the clock
// notifies under the waiter's mutex.
template <class Pred>
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ms deadline, Pred pred) {
  if (deadline == kNoDeadline) {
    cv.wait(lock, pred);
    return true;
  }
  detail::TimedWait wait(lock, cv, deadline, &pred,
                         [](const void* condition) { return static_cast<bool>((*static_cast<const Pred*>(condition))()); });
  while (!pred()) {
    if (!wait.Block()) return pred();
  }
  return true;
}

}  // namespace platform::time
