#include "platform/time/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace platform::time {
namespace {

using Steady = std::chrono::steady_clock;

struct Listener {
  AdvanceListenerId id;
  std::function<void()> fn;
  int running = 0;       // calls in progress (listenersLock)
  bool removed = false;  // (listenersLock)
};

// Listeners running on this thread, innermost last.
thread_local std::vector<AdvanceListenerId> runningHere;

struct ClockState {
  std::mutex lock;                    // after any waiter's mutex, never before
  std::condition_variable changed;    // a waiter came or a wake-up in flight ended
  std::atomic<bool> isVirtual{false};
  std::atomic<Ms> virtualNow{0};
  std::vector<detail::TimedWait*> waiters;  // every timed wait in progress

  std::mutex listenersLock;
  std::condition_variable listenerDone;
  std::vector<std::shared_ptr<Listener>> listeners;
  AdvanceListenerId nextListenerId = 1;
};

ClockState& State() {
  static ClockState* state = new ClockState;  // lives past static destructors
  return *state;
}

double Scale() {
  static const double scale = detail::ParseTimeScale(std::getenv("WH_TIME_SCALE"));
  return scale;
}

struct RealBase {
  Steady::time_point start;
  Ms startMs;
};

const RealBase& Base() {
  static const RealBase base = [] {
    Steady::time_point now = Steady::now();
    return RealBase{now, static_cast<Ms>(
                             std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count())};
  }();
  return base;
}

Ms RealNow() {
  const RealBase& base = Base();
  auto elapsedUs = std::chrono::duration_cast<std::chrono::microseconds>(Steady::now() - base.start).count();
  double scale = Scale();
  if (scale == 1.0) return base.startMs + static_cast<Ms>(elapsedUs / 1000);
  return base.startMs + static_cast<Ms>(static_cast<double>(elapsedUs) * scale / 1000.0);
}

// Real time to wait for ms of clock time; rounded up so a waiter does not
// wake just before its deadline and spin.
std::chrono::microseconds RealDuration(Ms ms) {
  constexpr Ms kMaxMs = Ms{1} << 40;  // some 35 years: keeps wait_for from overflowing
  double us = std::ceil(static_cast<double>(std::min(ms, kMaxMs)) * 1000.0 / Scale());
  return std::chrono::microseconds(static_cast<std::int64_t>(us));
}

// Marks the waiters chosen (clock lock held) as having a wake-up in flight.
std::vector<detail::TimedWait*> TakeWaiters(ClockState& s, bool all) {
  std::vector<detail::TimedWait*> chosen;
  Ms now = s.virtualNow.load();
  for (detail::TimedWait* w : s.waiters) {
    if (all || w->Deadline() <= now) {
      ++w->busy;
      chosen.push_back(w);
    }
  }
  return chosen;
}

// Notifies each chosen waiter under its own mutex, so that a waiter between
// its deadline check and its wait cannot miss the wake-up, and releases each
// as soon as it is done. A waiter holds its mutex from its predicate to its
// caller and, when leaving, waits for its own release: so the mutex is only
// tried, a leaving waiter is released without it, and the others are tried
// again in turn until their mutex comes free.
void WakeWaiters(ClockState& s, std::vector<detail::TimedWait*> pending) {
  while (!pending.empty()) {
    std::vector<detail::TimedWait*> left;
    for (detail::TimedWait* w : pending) {
      bool woken = false;
      if (w->Mutex()->try_lock()) {
        w->Cv().notify_all();
        w->Mutex()->unlock();
        woken = true;
      }
      std::lock_guard<std::mutex> guard(s.lock);
      if (woken || w->withdrawn) {
        --w->busy;
        s.changed.notify_all();
      } else {
        left.push_back(w);
      }
    }
    pending.swap(left);
    if (!pending.empty()) std::this_thread::yield();
  }
}

// How often WaitForTimedWaiters counts again while it passes over a waiter.
constexpr std::chrono::microseconds kRecountAfter{200};

// The waiters that sit in their wait (clock lock held; it is let go while
// their conditions are read): in virtual time those whose deadline has not
// come, whose mutex is free and whose condition does not hold yet. A waiter
// notified but not yet run is on its way out, as is one due: time that passed
// while it works would be time the code under test never waited. Conditions
// are read only when at least n waiters are left to read; passedOver tells
// whether a waiter was left out for its mutex or its condition.
std::size_t CountWaiting(ClockState& s, std::unique_lock<std::mutex>& clock, std::size_t n, bool& passedOver) {
  if (!s.isVirtual.load()) return s.waiters.size();
  std::vector<detail::TimedWait*> pending;
  const Ms now = s.virtualNow.load();
  for (detail::TimedWait* w : s.waiters) {
    if (w->Deadline() > now) pending.push_back(w);
  }
  if (pending.size() < n) return pending.size();
  // As in WakeWaiters: `busy` keeps each wait from leaving, its mutex (which
  // comes before the clock's lock) is only tried.
  for (detail::TimedWait* w : pending) ++w->busy;
  clock.unlock();
  std::size_t waiting = 0;
  for (detail::TimedWait* w : pending) {
    if (!w->Mutex()->try_lock()) continue;
    if (!w->ConditionMet()) ++waiting;
    w->Mutex()->unlock();
  }
  clock.lock();
  bool released = false;
  for (detail::TimedWait* w : pending) {
    if (--w->busy == 0 && w->withdrawn) released = true;
  }
  if (released) s.changed.notify_all();  // a leaving wait waits for its release
  passedOver = waiting < pending.size();
  return waiting;
}

void CallListeners(ClockState& s) {
  std::vector<std::shared_ptr<Listener>> snapshot;
  {
    std::lock_guard<std::mutex> guard(s.listenersLock);
    snapshot = s.listeners;
  }
  for (const auto& listener : snapshot) {
    {
      std::lock_guard<std::mutex> guard(s.listenersLock);
      if (listener->removed) continue;  // an earlier listener may have removed it
      ++listener->running;
    }
    runningHere.push_back(listener->id);
    listener->fn();
    runningHere.pop_back();
    std::lock_guard<std::mutex> guard(s.listenersLock);
    --listener->running;
    s.listenerDone.notify_all();
  }
}

}  // namespace

namespace detail {

double ParseTimeScale(const char* text) {
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || !(value > 0.0)) return 1.0;
  return value;
}

TimedWait::~TimedWait() {
  if (!registered_) return;
  ClockState& s = State();
  std::unique_lock<std::mutex> clock(s.lock);
  s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), this));
  withdrawn = true;
  // A wake-up in flight sees `withdrawn` and leaves our mutex alone; return
  // only when it no longer touches this wait. The caller's lock stays held.
  s.changed.wait(clock, [this] { return busy == 0; });
}

bool TimedWait::Block() {
  ClockState& s = State();
  std::unique_lock<std::mutex> clock(s.lock);
  if (!registered_) {
    s.waiters.push_back(this);
    registered_ = true;
    s.changed.notify_all();
  }
  if (s.isVirtual.load()) {
    if (s.virtualNow.load() >= deadline_) return false;
    clock.unlock();
    // Advance notifies under our mutex, which we hold until wait() releases it.
    cv_.wait(lock_);
    return true;
  }
  clock.unlock();
  Ms now = RealNow();
  if (now >= deadline_) return false;
  cv_.wait_for(lock_, RealDuration(deadline_ - now));
  return true;
}

}  // namespace detail

Ms Now() {
  ClockState& s = State();
  if (s.isVirtual.load()) return s.virtualNow.load();
  return RealNow();
}

Ms DeadlineAfter(DWORD ms) {
  if (ms == INFINITE) return kNoDeadline;
  return Now() + ms;
}

bool IsVirtual() { return State().isVirtual.load(); }

void UseVirtualTime() {
  ClockState& s = State();
  std::vector<detail::TimedWait*> chosen;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.isVirtual.load()) return;
    s.virtualNow.store(RealNow());
    s.isVirtual.store(true);
    chosen = TakeWaiters(s, true);  // real-time waiters now wait on the virtual clock
  }
  WakeWaiters(s, std::move(chosen));
  CallListeners(s);
}

void UseRealTime() {
  ClockState& s = State();
  std::vector<detail::TimedWait*> chosen;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.isVirtual.load()) return;
    s.isVirtual.store(false);
    chosen = TakeWaiters(s, true);
  }
  WakeWaiters(s, std::move(chosen));
  CallListeners(s);
}

void Advance(Ms ms) {
  ClockState& s = State();
  std::vector<detail::TimedWait*> chosen;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.isVirtual.load()) return;
    s.virtualNow.store(s.virtualNow.load() + ms);
    chosen = TakeWaiters(s, false);
  }
  WakeWaiters(s, std::move(chosen));
  CallListeners(s);
}

AdvanceListenerId AddAdvanceListener(std::function<void()> listener) {
  ClockState& s = State();
  std::lock_guard<std::mutex> guard(s.listenersLock);
  AdvanceListenerId id = s.nextListenerId++;
  s.listeners.push_back(std::make_shared<Listener>(Listener{id, std::move(listener)}));
  return id;
}

void RemoveAdvanceListener(AdvanceListenerId id) {
  ClockState& s = State();
  std::unique_lock<std::mutex> lock(s.listenersLock);
  auto it = std::find_if(s.listeners.begin(), s.listeners.end(),
                         [id](const std::shared_ptr<Listener>& l) { return l->id == id; });
  if (it == s.listeners.end()) return;
  std::shared_ptr<Listener> listener = *it;
  s.listeners.erase(it);
  listener->removed = true;
  // Wait out calls on other threads; those of this thread (a listener that
  // removes itself) are below us on the stack.
  int mine = static_cast<int>(std::count(runningHere.begin(), runningHere.end(), id));
  s.listenerDone.wait(lock, [&] { return listener->running == mine; });
}

bool WaitForTimedWaiters(std::size_t n, std::chrono::milliseconds realLimit) {
  ClockState& s = State();
  const Steady::time_point end = Steady::now() + realLimit;
  std::unique_lock<std::mutex> clock(s.lock);
  for (;;) {
    bool passedOver = false;
    if (CountWaiting(s, clock, n, passedOver) >= n) return true;
    const Steady::time_point now = Steady::now();
    if (now >= end) return false;
    // A new wait tells the clock; a waiter passed over going back to waiting
    // without leaving (its mutex let go, its condition taken by another) does
    // not, so then the count is taken again shortly.
    s.changed.wait_until(clock, passedOver ? std::min(end, now + kRecountAfter) : end);
  }
}

}  // namespace platform::time

DWORD GetTickCount() { return static_cast<DWORD>(platform::time::Now()); }

ULONGLONG GetTickCount64() { return platform::time::Now(); }

void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  platform::time::WaitUntil(lock, cv, platform::time::DeadlineAfter(ms), [] { return false; });
}
