#include <algorithm>
#include <vector>

#include "platform/threads/Threads.h"
#include "platform/threads/internal/LocalObjects.h"
#include "platform/threads/internal/Sync.h"
#include "platform/time/Clock.h"

namespace platform::threads::detail {
namespace {

constexpr DWORD kNotYet = WAIT_TIMEOUT;

DWORD Result(Take taken, std::size_t index) {
  return (taken == Take::kAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(index);
}

// Hub lock held. The lowest index that could be taken, taken; otherwise the
// named objects that were found taken go to `busy`.
DWORD TryAny(const std::vector<std::shared_ptr<Waitable>>& objects, ThreadRecord& self,
             std::vector<Waitable*>& busy) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    Take taken = objects[i]->TryTake(self);
    if (taken != Take::kNo) return Result(taken, i);
  }
  for (const auto& object : objects)
    if (object->IsNamed()) busy.push_back(object.get());
  return kNotYet;
}

// Hub lock held. All objects taken, or none. Nothing is taken until every
// object looks free: local objects do not change while we hold the hub lock,
// and named events are looked at without taking them, since giving one back
// counts as a change and would wake this wait again at once. Named mutexes
// cannot be looked at, so they are taken first (giving one back wakes no
// one), then the named events; one taken meanwhile by another process makes
// us give everything back.
DWORD TryAll(const std::vector<std::shared_ptr<Waitable>>& objects, ThreadRecord& self,
             std::vector<Waitable*>& busy) {
  for (const auto& object : objects) {
    if (!object->Ready(self)) {
      if (object->IsNamed()) busy.push_back(object.get());
      return kNotYet;
    }
  }
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (objects[i]->IsNamed() && dynamic_cast<MutexObject*>(objects[i].get()) != nullptr) order.push_back(i);
  for (std::size_t i = 0; i < objects.size(); ++i)
    if (objects[i]->IsNamed() && dynamic_cast<MutexObject*>(objects[i].get()) == nullptr) order.push_back(i);
  std::vector<std::pair<std::size_t, Take>> takenNamed;
  for (std::size_t i : order) {
    Take taken = objects[i]->TryTake(self);
    if (taken == Take::kNo) {
      busy.push_back(objects[i].get());
      for (auto it = takenNamed.rbegin(); it != takenNamed.rend(); ++it) objects[it->first]->Untake(self, it->second);
      return kNotYet;
    }
    takenNamed.emplace_back(i, taken);
  }
  std::size_t abandoned = objects.size();
  for (const auto& [i, taken] : takenNamed)
    if (taken == Take::kAbandoned) abandoned = std::min(abandoned, i);
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->IsNamed()) continue;
    if (objects[i]->TryTake(self) == Take::kAbandoned) abandoned = std::min(abandoned, i);
  }
  return abandoned < objects.size() ? Result(Take::kAbandoned, abandoned) : WAIT_OBJECT_0;
}

DWORD Wait(const HANDLE* handles, DWORD count, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<Waitable>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = LookupHandleAs<Waitable>(handles[i]);
    if (object == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  ThreadRecord& self = ThreadRecord::Current();
  time::Ms deadline = time::DeadlineAfter(milliseconds);
  Hub& hub = TheHub();
  std::unique_lock<std::mutex> lock(hub.lock);
  for (;;) {
    std::uint64_t seen = hub.seq;
    std::vector<Waitable*> busy;
    DWORD result = waitAll ? TryAll(objects, self, busy) : TryAny(objects, self, busy);
    if (result != kNotYet) return result;
    // After every failed try, not only when woken: a try can itself count as
    // a change (a named event given back), and the wait must still end.
    if (milliseconds == 0 || time::Now() >= deadline) return WAIT_TIMEOUT;
    // Only what was found taken: watching a free named mutex would wake us at
    // once, again and again, while a wait-all waits for something else.
    for (Waitable* object : busy) object->WatchForChange();
    if (!time::WaitUntil(lock, hub.changed, deadline, [&] { return hub.seq != seen; })) return WAIT_TIMEOUT;
  }
}

}  // namespace
}  // namespace platform::threads::detail

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return platform::threads::detail::Wait(&handle, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return platform::threads::detail::Wait(handles, count, waitAll != FALSE, milliseconds);
}
