/*
 * Implements events, mutexes and semaphores that live within the process, all guarded by the hub's
 * one lock. Set, Reset and Release take that lock themselves, while TryTake and Abandon don't and
 * rely on the caller for it. Changes that could let a waiter through end in NotifyChangedLocked.
 */
#include "platform/threads/internal/LocalObjects.h"

#include <algorithm>

namespace platform::threads::detail {

Take LocalEvent::TryTake(ThreadRecord&) {
  if (!signalled_) return Take::kNo;
  // An auto-reset event lets one taker through per Set.
  if (!manual_) signalled_ = false;
  return Take::kYes;
}

void LocalEvent::Set() {
  std::lock_guard<std::mutex> guard(TheHub().lock);
  signalled_ = true;
  NotifyChangedLocked();
}

void LocalEvent::Reset() {
  std::lock_guard<std::mutex> guard(TheHub().lock);
  signalled_ = false;
}

Take LocalMutex::TryTake(ThreadRecord& self) {
  if (owner_ == &self) {
    ++count_;
    return Take::kYes;
  }
  if (owner_ != nullptr) return Take::kNo;
  owner_ = &self;
  count_ = 1;
  // The thread's list shares ownership, so a held mutex outlives its last handle.
  self.ownedLocal.push_back(shared_from_this());
  if (abandoned_) {
    abandoned_ = false;
    return Take::kAbandoned;
  }
  return Take::kYes;
}

bool LocalMutex::Release(ThreadRecord& self) {
  std::lock_guard<std::mutex> guard(TheHub().lock);
  if (owner_ != &self) return false;
  if (--count_ == 0) {
    owner_ = nullptr;
    std::erase(self.ownedLocal, shared_from_this());
    NotifyChangedLocked();
  }
  return true;
}

void LocalMutex::Abandon(ThreadRecord& owner) {
  if (owner_ != &owner) return;
  owner_ = nullptr;
  count_ = 0;
  // The next taker gets the mutex together with kAbandoned, once.
  abandoned_ = true;
  NotifyChangedLocked();
}

Take LocalSemaphore::TryTake(ThreadRecord&) {
  if (count_ == 0) return Take::kNo;
  --count_;
  return Take::kYes;
}

bool LocalSemaphore::Release(LONG n, LONG* previous) {
  std::lock_guard<std::mutex> guard(TheHub().lock);
  // Subtracting avoids overflow: with maximum 5 and count 3, n = 3 exceeds 2 and nothing changes.
  if (n > maximum_ - count_) return false;
  if (previous != nullptr) *previous = count_;
  count_ += n;
  NotifyChangedLocked();
  return true;
}

}  // namespace platform::threads::detail
