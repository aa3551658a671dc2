// Thread message queues: posting, sending, reading and dispatching.
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/time/Clock.h"
#include "platform/windows/Windows.h"
#include "platform/windows/internal/Remote.h"
#include "platform/windows/internal/State.h"

namespace platform::windows::detail {

namespace {

// Windows refuses posts beyond this many messages in one queue.
constexpr std::size_t kMaxPosted = 10000;
// A thread that has not read its queue for this long counts as hung
// (SendMessageTimeoutW's SMTO_ABORTIFHUNG), as on Windows.
constexpr Ms kHungAfterMs = 5000;

// A thread's queue ends with the thread. The main thread's is the exception:
// its thread-local objects go when the process ends (exit, or main
// returning), before the exit hooks run, and those hooks may still use the
// thread's windows and queue, as on Windows; the process's end takes it.
// Once a queue has ended, the thread's later calls (from other thread-local
// objects' destructors) get a queue that is no longer alive, never the ended
// one: posts to it fail and no window of the thread is found through it.
// The two plain values stay readable after the thread's objects are gone.
thread_local Queue* t_current = nullptr;
thread_local bool t_queueEnded = false;

struct QueueHolder {
  std::shared_ptr<Queue> q;
  ~QueueHolder() {
    if (!q || q->tid == static_cast<DWORD>(getpid())) return;  // the table keeps the main thread's
    t_current = nullptr;
    t_queueEnded = true;
    EndThreadQueue(q);
  }
};
thread_local QueueHolder t_queue;

struct Filter {
  HWND hwnd = nullptr;
  UINT minMsg = 0;
  UINT maxMsg = 0;
};

bool InRange(const Filter& f, UINT msg) {
  if (f.minMsg == 0 && f.maxMsg == 0) return true;
  return msg >= f.minMsg && msg <= f.maxMsg;
}

// Whether a message for `target` passes the window filter (S().mu held).
bool ForWindow(HWND filter, HWND target) {
  if (filter == nullptr) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return target == nullptr;
  for (HWND h = target; h != nullptr && h != HWND_MESSAGE;) {
    if (h == filter) return true;
    auto w = FindWindowLocked(h);
    if (!w) return false;
    h = w->parent;
  }
  return false;
}

bool Hung(const Queue& q) { return !q.waiting && platform::time::Now() - q.lastRead >= kHungAfterMs; }

// Handles one message sent to this thread by another, unlocking around the
// call. Returns whether there was one.
bool ServeOneSent(std::unique_lock<std::mutex>& lk, Queue& q) {
  if (q.sent.empty()) return false;
  auto sm = q.sent.front();
  q.sent.pop_front();
  auto w = FindWindowLocked(sm->hwnd);
  LRESULT result = 0;
  if (w && w->owner.get() == &q) {
    WNDPROC proc = w->proc;
    lk.unlock();
    try {
      result = proc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    } catch (...) {
      lk.lock();
      sm->done = true;
      if (sm->sender) Signal(*sm->sender);
      throw;
    }
    lk.lock();
  } else {
    sm->failed = true;
  }
  sm->result = result;
  sm->done = true;
  if (auto sender = sm->sender) {
    // Wake the sender with the lock released, so it need not wait for it.
    sender->signalled = true;
    if (sender->waiting) {
      lk.unlock();
      sender->cv.notify_one();
      lk.lock();
    }
  }
  return true;
}

// Runs one ready loop-fd callback, unlocking around it. With `ran`, fds
// already run (listed there) are left for a later call, so that a look at the
// queue that must not wait runs each callback at most once.
bool RunOneFd(std::unique_lock<std::mutex>& lk, Queue& q, std::vector<const LoopFd*>* ran = nullptr) {
  std::erase_if(q.readyFds, [](const auto& fd) { return fd->removed; });
  for (auto it = q.readyFds.begin(); it != q.readyFds.end(); ++it) {
    auto fd = *it;
    if (ran && std::find(ran->begin(), ran->end(), fd.get()) != ran->end()) continue;
    if (ran) ran->push_back(fd.get());
    q.readyFds.erase(it);
    auto callback = fd->onReadable;
    lk.unlock();
    struct Rearm {
      std::unique_lock<std::mutex>& lk;
      const std::shared_ptr<LoopFd>& fd;
      ~Rearm() {
        lk.lock();
        RearmLoopFd(fd);
      }
    } rearm{lk, fd};
    callback();
    return true;
  }
  return false;
}

Timer* DueTimer(Queue& q, const Filter& f, Ms now) {
  if (!InRange(f, WM_TIMER)) return nullptr;
  Timer* best = nullptr;
  for (auto& t : q.timers)
    if (t.due <= now && ForWindow(f.hwnd, t.hwnd) && (!best || t.due < best->due)) best = &t;
  return best;
}

Ms NextDue(const Queue& q, const Filter& f) {
  Ms next = platform::time::kNoDeadline;
  if (!InRange(f, WM_TIMER)) return next;
  for (const auto& t : q.timers)
    if (ForWindow(f.hwnd, t.hwnd)) next = std::min(next, t.due);
  return next;
}

enum class Got { None, Message, Quit };

// Reads the queue: sent messages are handled first, then the first posted
// message is returned; else ready loop fds are handled, then the quit flag or
// a due timer is returned. With
// `keepQuit` a WM_QUIT is reported but left in the queue.
Got Retrieve(std::unique_lock<std::mutex>& lk, Queue& q, const Filter& f, bool remove, bool wait, bool keepQuit,
             MSG* out) {
  std::vector<const LoopFd*> ran;  // without waiting: each fd's callback once
  bool polled = false;
  for (;;) {
    q.signalled = false;
    q.lastRead = platform::time::Now();
    q.seenSeq = q.newSeq;
    if (ServeOneSent(lk, q)) continue;

    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      bool isQuit = it->message == WM_QUIT;
      if (!isQuit && !(ForWindow(f.hwnd, it->hwnd) && InRange(f, it->message))) continue;
      *out = *it;
      if (isQuit && keepQuit) return Got::Quit;
      if (remove) q.posted.erase(it);
      return isQuit ? Got::Quit : Got::Message;
    }
    // Loop fds are the input of this loop: after posted messages, as on Windows.
    if (wait || !polled) {
      polled = true;
      PollOwnFdsLocked(q);
    }
    if (RunOneFd(lk, q, wait ? nullptr : &ran)) continue;
    if (q.quit) {
      *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), POINT{0, 0}};
      if (keepQuit) return Got::Quit;
      if (remove) q.quit = false;
      return Got::Quit;
    }
    // A window with an update region: WM_PAINT, until the region is validated.
    if (InRange(f, WM_PAINT) && f.hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
      if (HWND target = PaintTargetLocked(q, f.hwnd)) {
        *out = MSG{target, WM_PAINT, 0, 0, GetTickCount(), POINT{0, 0}};
        return Got::Message;
      }
    }
    Ms now = platform::time::Now();
    if (Timer* t = DueTimer(q, f, now)) {
      *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), GetTickCount(), POINT{0, 0}};
      if (remove) t->due = now + t->period;
      return Got::Message;
    }
    if (!wait) return Got::None;

    q.waiting = true;
    platform::time::WaitUntil(lk, q.cv, NextDue(q, f), [&] { return q.signalled; });
    q.waiting = false;
  }
}

bool ValidFilterWindow(HWND hwnd) {
  if (hwnd == nullptr || hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return true;
  auto w = FindWindowLocked(hwnd);
  return w && !w->remote;
}

// Queues a message for another thread and waits for its result. `timeout` is
// in clock milliseconds, kNoDeadline for none.
bool SendAcross(std::unique_lock<std::mutex>& lk, const std::shared_ptr<Queue>& me,
                const std::shared_ptr<Queue>& target, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                UINT flags, Ms timeout, LRESULT* result) {
  if ((flags & SMTO_ABORTIFHUNG) && Hung(*target)) {
    SetLastError(ERROR_TIMEOUT);
    return false;
  }
  auto sm = std::make_shared<SentMessage>();
  sm->hwnd = hwnd;
  sm->msg = msg;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->sender = me;
  target->sent.push_back(sm);
  target->signalled = true;
  WakeFdLocked(*target);
  if (target->waiting) {
    lk.unlock();
    target->cv.notify_one();
    lk.lock();
  }

  Ms deadline = timeout == platform::time::kNoDeadline ? timeout : platform::time::Now() + timeout;
  while (!sm->done) {
    if (!(flags & SMTO_BLOCK) && ServeOneSent(lk, *me)) continue;
    if (deadline != platform::time::kNoDeadline && platform::time::Now() >= deadline) {
      if ((flags & SMTO_NOTIMEOUTIFNOTHUNG) && !Hung(*target) && target->alive) {
        deadline = (target->waiting ? platform::time::Now() : target->lastRead) + kHungAfterMs;
        continue;
      }
      sm->sender = nullptr;  // the owner may still handle it later; nobody waits
      SetLastError(ERROR_TIMEOUT);
      return false;
    }
    me->signalled = false;
    me->waiting = true;
    platform::time::WaitUntil(lk, me->cv, deadline, [&] { return me->signalled || sm->done; });
    me->waiting = false;
  }
  if (sm->failed) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *result = sm->result;
  return true;
}

}  // namespace

State& S() {
  static State* state = new State;
  return *state;
}

DWORD CurrentThreadId() { return static_cast<DWORD>(gettid()); }

std::shared_ptr<Queue> CurrentQueueLocked() {
  if (t_current != nullptr) return t_current->shared_from_this();
  auto q = std::make_shared<Queue>();
  q->tid = CurrentThreadId();
  if (t_queueEnded) {
    q->alive = false;
    return q;
  }
  q->lastRead = platform::time::Now();
  S().queues[q->tid] = q;
  t_queue.q = q;
  t_current = q.get();
  return q;
}

std::shared_ptr<Queue> CurrentQueue() {
  std::lock_guard lk(S().mu);
  return CurrentQueueLocked();
}

Queue::~Queue() {
  if (wakeFd >= 0) close(wakeFd);
}

void WakeFdLocked(Queue& q) {
  if (q.wakeFd < 0) return;
  std::uint64_t one = 1;
  // Non-blocking: a counter that is already readable needs no more.
  while (write(q.wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Signal(Queue& q) {
  q.signalled = true;
  WakeFdLocked(q);
  if (q.waiting) q.cv.notify_one();
}

bool CarriesPointer(UINT msg) {
  return msg == WM_CREATE || msg == WM_NCCREATE || msg == WM_SETTEXT || msg == WM_GETTEXT;
}

BOOL PostLocked(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!EnqueueLocked(q, hwnd, msg, wParam, lParam)) return FALSE;
  WakeFdLocked(q);
  if (q.waiting) q.cv.notify_one();
  return TRUE;
}

BOOL EnqueueLocked(Queue& q, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!q.alive) {
    SetLastError(hwnd ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  if (q.posted.size() >= kMaxPosted) {
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
  }
  q.posted.push_back(MSG{hwnd, msg, wParam, lParam, GetTickCount(), POINT{0, 0}});
  ++q.newSeq;
  q.signalled = true;
  return TRUE;
}

void DropWindowMessagesLocked(HWND hwnd, std::vector<MSG>& dropped) {
  for (auto& [tid, q] : S().queues) {
    auto& posted = q->posted;
    for (auto it = posted.begin(); it != posted.end();) {
      if (it->hwnd == hwnd) {
        dropped.push_back(*it);
        it = posted.erase(it);
      } else {
        ++it;
      }
    }
    std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd; });
  }
}

void ReportDropped(const std::vector<MSG>& dropped) {
  if (dropped.empty()) return;
  DroppedMessageHook hook;
  {
    std::lock_guard lk(S().mu);
    hook = S().droppedHook;
  }
  if (!hook) return;
  for (const auto& m : dropped) hook(m);
}

void EndThreadQueue(const std::shared_ptr<Queue>& q) {
  std::vector<MSG> dropped;
  {
    std::lock_guard lk(S().mu);
    auto& st = S();
    q->alive = false;
    auto it = st.queues.find(q->tid);
    if (it != st.queues.end() && it->second == q) st.queues.erase(it);
    for (auto w = st.windows.begin(); w != st.windows.end();) {
      if (w->second->owner == q) {
        w->second->cls->windows--;
        w = st.windows.erase(w);
      } else {
        ++w;
      }
    }
    dropped.assign(q->posted.begin(), q->posted.end());
    q->posted.clear();
    q->timers.clear();
    for (auto& sm : q->sent) {
      sm->done = true;
      sm->failed = true;
      if (sm->sender) Signal(*sm->sender);
    }
    q->sent.clear();
    DropLoopFdsLocked(*q);
    q->readyFds.clear();
  }
  ReportDropped(dropped);
}

std::size_t PumpUntilIdle() {
  auto q = CurrentQueue();
  std::unique_lock lk(S().mu);
  std::size_t count = 0;
  MSG msg;
  while (Retrieve(lk, *q, Filter{}, true, false, true, &msg) == Got::Message) {
    lk.unlock();
    DispatchMessageW(&msg);
    ++count;
    lk.lock();
  }
  return count;
}

Ms NextTimerDue() {
  auto q = CurrentQueue();
  std::lock_guard lk(S().mu);
  return NextDue(*q, Filter{});
}

}  // namespace platform::windows::detail

using namespace platform::windows::detail;

// Queues a message and wakes the owner after unlocking, so that it does not
// wake only to wait for the lock the poster still holds. The queue is held by
// value: once the lock is gone its owner may end and drop its own reference.
static BOOL PostAndWake(std::unique_lock<std::mutex>& lk, std::shared_ptr<Queue> q, HWND hwnd, UINT msg,
                        WPARAM wParam, LPARAM lParam) {
  if (!EnqueueLocked(*q, hwnd, msg, wParam, lParam)) return FALSE;
  WakeFdLocked(*q);
  bool wake = q->waiting;
  lk.unlock();
  if (wake) q->cv.notify_one();
  return TRUE;
}

BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (CarriesPointer(msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  std::unique_lock lk(S().mu);
  if (hwnd == nullptr) return PostLocked(*CurrentQueueLocked(), nullptr, msg, wParam, lParam);
  auto w = FindWindowLocked(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (w->remote) {
    RemoteTarget target = TargetOf(*w);
    lk.unlock();
    return PostRemote(target, msg, wParam, lParam);
  }
  return PostAndWake(lk, w->owner, hwnd, msg, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (CarriesPointer(msg)) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  std::unique_lock lk(S().mu);
  auto it = S().queues.find(threadId);
  if (it == S().queues.end()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return PostAndWake(lk, it->second, nullptr, msg, wParam, lParam);
}

static LRESULT Send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, Ms timeout, bool* ok) {
  std::unique_lock lk(S().mu);
  auto w = FindWindowLocked(hwnd);
  *ok = false;
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (w->remote) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  auto me = CurrentQueueLocked();
  if (w->owner == me) {
    WNDPROC proc = w->proc;
    lk.unlock();
    *ok = true;
    return proc(hwnd, msg, wParam, lParam);
  }
  LRESULT result = 0;
  *ok = SendAcross(lk, me, w->owner, hwnd, msg, wParam, lParam, flags, timeout, &result);
  return result;
}

LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  bool ok;
  return Send(hwnd, msg, wParam, lParam, 0, platform::time::kNoDeadline, &ok);
}

LRESULT SendMessageTimeoutW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                            PDWORD_PTR result) {
  if (flags & ~(SMTO_BLOCK | SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool ok;
  LRESULT r = Send(hwnd, msg, wParam, lParam, flags, timeoutMs, &ok);
  if (!ok) return 0;
  if (result) *result = static_cast<DWORD_PTR>(r);
  return 1;
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto q = CurrentQueue();
  std::unique_lock lk(S().mu);
  if (!ValidFilterWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  Got got = Retrieve(lk, *q, Filter{hwnd, minMsg, maxMsg}, true, true, false, msg);
  return got == Got::Quit ? 0 : 1;
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT minMsg, UINT maxMsg, UINT removeFlags) {
  if (removeFlags & ~(PM_REMOVE | PM_NOYIELD)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto q = CurrentQueue();
  std::unique_lock lk(S().mu);
  if (!ValidFilterWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Got got = Retrieve(lk, *q, Filter{hwnd, minMsg, maxMsg}, (removeFlags & PM_REMOVE) != 0, false, false, msg);
  return got == Got::None ? FALSE : TRUE;
}

namespace platform::windows {

int GetQueueWakeFd() {
  auto q = CurrentQueue();
  std::lock_guard lk(S().mu);
  if (q->wakeFd < 0) {
    q->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (q->wakeFd < 0) {
      SetLastErrorFromErrno(errno);
      return -1;
    }
    // What is already there counts as an arrival.
    if (!q->posted.empty() || !q->sent.empty() || !q->readyFds.empty() || q->quit) WakeFdLocked(*q);
  }
  return q->wakeFd;
}

DWORD GetQueueWaitMs() {
  auto q = CurrentQueue();
  std::lock_guard lk(S().mu);
  Ms next = NextDue(*q, Filter{});
  if (next == platform::time::kNoDeadline) return INFINITE;
  Ms now = platform::time::Now();
  if (next <= now) return 0;
  return static_cast<DWORD>(std::min<Ms>(next - now, INFINITE - 1));
}

}  // namespace platform::windows

BOOL WaitMessage() {
  auto q = CurrentQueue();
  std::unique_lock lk(S().mu);
  for (;;) {
    q->signalled = false;
    q->lastRead = platform::time::Now();
    if (ServeOneSent(lk, *q)) continue;
    if (RunOneFd(lk, *q)) continue;
    if (q->newSeq != q->seenSeq) {
      q->seenSeq = q->newSeq;
      return TRUE;
    }
    Ms next = NextDue(*q, Filter{});
    if (next <= platform::time::Now()) return TRUE;
    if (PollOwnFdsLocked(*q)) continue;
    q->waiting = true;
    platform::time::WaitUntil(lk, q->cv, next, [&] { return q->signalled; });
    q->waiting = false;
  }
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::unique_lock lk(S().mu);
  auto me = CurrentQueueLocked();
  if (msg->message == WM_TIMER && msg->lParam != 0) {
    // Only a procedure of a live timer is called: a posted WM_TIMER must not
    // make the loop jump to an address of the poster's choosing.
    auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    for (const auto& t : me->timers) {
      if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc) {
        lk.unlock();
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
      }
    }
  }
  if (msg->hwnd == nullptr) return 0;
  auto w = LocalWindowLocked(msg->hwnd);
  if (!w) return 0;
  if (w->owner != me) {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  WNDPROC proc = w->proc;
  lk.unlock();
  if (msg->message == WM_PAINT) {
    std::uint64_t before = InvalidationsOf(msg->hwnd);
    LRESULT result = proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    AfterPaint(msg->hwnd, before);
    return result;
  }
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

void PostQuitMessage(int exitCode) {
  std::lock_guard lk(S().mu);
  auto q = CurrentQueueLocked();
  q->quit = true;
  q->quitCode = exitCode;
  ++q->newSeq;
  Signal(*q);
}

namespace platform::windows {

void SetDroppedMessageHook(DroppedMessageHook hook) {
  std::lock_guard lk(S().mu);
  S().droppedHook = std::move(hook);
}

}  // namespace platform::windows
