// The waitable objects of one process: threads, unnamed events, mutexes and
// semaphores. Their state is guarded by the hub lock (internal/Sync.h).
#pragma once

#include "platform/threads/internal/Sync.h"

namespace platform::threads::detail {

// Set, Reset and Release are called without the hub lock.
class EventObject : public Waitable {
 public:
  virtual void Set() = 0;
  virtual void Reset() = 0;
};

class MutexObject : public Waitable {
 public:
  // Undoes one acquisition by self; false when self does not own it.
  virtual bool Release(ThreadRecord& self) = 0;
};

class ThreadObject : public Waitable {
 public:
  bool Ready(ThreadRecord&) override { return done; }
  Take TryTake(ThreadRecord&) override { return done ? Take::kYes : Take::kNo; }

  bool done = false;
  DWORD exitCode = 0;
  DWORD tid = 0;
};

class LocalEvent : public EventObject {
 public:
  LocalEvent(bool manualReset, bool signalled) : manual_(manualReset), signalled_(signalled) {}
  bool Ready(ThreadRecord&) override { return signalled_; }
  Take TryTake(ThreadRecord&) override;
  void Set() override;
  void Reset() override;

 private:
  bool manual_;
  bool signalled_;
};

class LocalMutex : public MutexObject, public std::enable_shared_from_this<LocalMutex> {
 public:
  bool Ready(ThreadRecord& self) override { return owner_ == nullptr || owner_ == &self; }
  Take TryTake(ThreadRecord& self) override;
  bool Release(ThreadRecord& self) override;
  // The owner thread ended (hub lock held): the mutex is free and the next
  // taker is told.
  void Abandon(ThreadRecord& owner);

 private:
  ThreadRecord* owner_ = nullptr;
  std::uint32_t count_ = 0;
  bool abandoned_ = false;
};

class LocalSemaphore : public Waitable {
 public:
  LocalSemaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  bool Ready(ThreadRecord&) override { return count_ > 0; }
  Take TryTake(ThreadRecord&) override;
  // False (nothing changed) when the count would pass the maximum.
  bool Release(LONG n, LONG* previous);

 private:
  LONG count_;
  LONG maximum_;
};

}  // namespace platform::threads::detail
