/*
 * Announces state changes through one process-wide hub and keeps a record per thread of the
 * mutexes it owns. When a thread ends, its record gives them up as abandoned. Process ids are
 * compared first, so a forked child disowns what its parent's thread held.
 */
#include "platform/threads/internal/Sync.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "platform/threads/internal/LocalObjects.h"
#include "platform/threads/internal/SharedObject.h"

namespace platform::threads::detail {

Hub& TheHub() {
  static Hub* hub = new Hub;  // lives past static destructors: threads may still end
  return *hub;
}

// The caller holds hub.lock, as NotifyChanged does.
void NotifyChangedLocked() {
  Hub& hub = TheHub();
  ++hub.seq;
  hub.changed.notify_all();
}

void NotifyChanged() {
  Hub& hub = TheHub();
  std::lock_guard<std::mutex> guard(hub.lock);
  NotifyChangedLocked();
}

namespace {

std::atomic<int> cachedPid{0};

void RefreshPid() { cachedPid.store(static_cast<int>(getpid())); }

}  // namespace

int CurrentPid() {
  static const bool registered = [] {
    RefreshPid();
    // Only the child handler is set: the parent's id stays the same.
    pthread_atfork(nullptr, nullptr, RefreshPid);
    return true;
  }();
  (void)registered;
  return cachedPid.load(std::memory_order_relaxed);
}

ThreadRecord& ThreadRecord::Current() {
  thread_local ThreadRecord record;
  int pid = CurrentPid();
  if (record.pid_ != pid) {
    // A child after fork: what the parent's thread owned is not ours.
    for (auto& owned : record.ownedNamed) new std::shared_ptr<SharedObject>(owned.second.object);  // never unmap the parent's view
    record.ownedLocal.clear();
    record.ownedNamed.clear();
    record.pid_ = pid;
  }
  return record;
}

ThreadRecord::~ThreadRecord() { Exit(); }

void ThreadRecord::Exit() {
  // In a forked child, AbandonHeld would mark a mutex in memory the parent still shares.
  if (pid_ != CurrentPid()) return;
  {
    Hub& hub = TheHub();
    std::lock_guard<std::mutex> guard(hub.lock);
    std::vector<std::shared_ptr<LocalMutex>> owned;
    owned.swap(ownedLocal);
    for (auto& mutex : owned) mutex->Abandon(*this);
  }
  // Runs on the owning thread, which pthread_mutex_unlock requires; the moved map keeps each
  // object alive until then.
  auto named = std::move(ownedNamed);
  ownedNamed.clear();
  for (auto& entry : named) entry.second.object->AbandonHeld();
}

}  // namespace platform::threads::detail
