// Machinery shared by the waitable objects: the process's wait hub, the
// per-thread ownership record and the interface every waitable object offers
// to WaitForSingleObject and WaitForMultipleObjects.
//
// All objects of this process (threads, unnamed events, mutexes, semaphores)
// keep their state under the one hub lock, so that a wait over several of
// them is atomic and a change wakes every waiter through one condition
// variable. Named objects keep their state in shared memory; a watcher thread
// per named object turns a change made by another process into a hub
// notification.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/core/WinTypes.h"

namespace platform::threads::detail {

struct Hub {
  std::mutex lock;
  std::condition_variable changed;
  std::uint64_t seq = 0;  // bumped by every change that may end a wait
};

Hub& TheHub();
// Records a change and wakes every waiter; the first with the hub lock held.
void NotifyChangedLocked();
void NotifyChanged();

// getpid(), kept up to date across fork: a system call on every wait costs.
int CurrentPid();

// What an attempt to take an object gave.
enum class Take { kNo, kYes, kAbandoned };

class ThreadRecord;

class Waitable : public HandleObject {
 public:
  // All called with the hub lock held.
  virtual bool IsNamed() const { return false; }
  // Whether TryTake would succeed now: exact for objects of this process; for
  // named ones a look that takes nothing and that another process may undo
  // (a named mutex says yes).
  virtual bool Ready(ThreadRecord& self) = 0;
  // Takes the object for self when it is signalled (consumes an auto-reset
  // event, a semaphore count, or acquires a mutex).
  virtual Take TryTake(ThreadRecord& self) = 0;
  // Named objects: gives back what TryTake took, for a wait-all that could
  // not take everything.
  virtual void Untake(ThreadRecord& /*self*/, Take /*taken*/) {}
  // Named objects: before the waiter sleeps, makes sure a change of the object
  // by another process will wake the hub.
  virtual void WatchForChange() {}
};

class LocalMutex;
class SharedObject;

// What a thread owns, abandoned when the thread ends.
class ThreadRecord {
 public:
  // The calling thread's record (a fresh one in a child after fork).
  static ThreadRecord& Current();
  ~ThreadRecord();

  // Abandons every mutex the thread still owns. Safe to call twice.
  void Exit();

  // Owned unnamed mutexes (hub lock).
  std::vector<std::shared_ptr<LocalMutex>> ownedLocal;
  // Owned named mutexes with their recursion counts (this thread only).
  struct NamedOwnership {
    std::shared_ptr<SharedObject> object;
    std::uint32_t count;
  };
  std::map<SharedObject*, NamedOwnership> ownedNamed;

 private:
  int pid_ = 0;
};

}  // namespace platform::threads::detail
