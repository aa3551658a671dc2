// The Win32 calls that create, open and change events, mutexes and semaphores.
#include <string_view>

#include "platform/core/Faults.h"
#include "platform/threads/Threads.h"
#include "platform/threads/internal/LocalObjects.h"
#include "platform/threads/internal/SharedObject.h"

namespace platform::threads::detail {
namespace {

// Null and the empty string both mean an unnamed object.
bool HasName(LPCWSTR name) { return name != nullptr && name[0] != 0; }

// Creates or opens a named object and enters a handle for it.
template <class Named>
HANDLE OpenNamed(LPCWSTR name, SharedObject::Kind kind, bool create, bool manualReset, bool initialState) {
  SharedObject::OpenResult opened =
      SharedObject::Open(std::u16string_view(name), kind, create, manualReset, initialState);
  if (opened.object == nullptr) {
    SetLastError(opened.error);
    return nullptr;
  }
  HANDLE handle = NewHandle(std::make_shared<Named>(opened.object));
  // An object that existed already still yields a valid handle; only the last error tells the
  // caller. It is set after NewHandle so that nothing in between can replace it.
  SetLastError(opened.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

}  // namespace
}  // namespace platform::threads::detail

using namespace platform::threads::detail;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // Comes before either branch, so an injected failure leaves no object or handle behind.
  if (platform::faults::ShouldFail(platform::faults::Call::kCreateEvent)) return nullptr;
  if (HasName(name)) {
    return OpenNamed<NamedEvent>(name, SharedObject::Kind::kEvent, true, manualReset != FALSE, initialState != FALSE);
  }
  HANDLE handle = platform::NewHandle(std::make_shared<LocalEvent>(manualReset != FALSE, initialState != FALSE));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE OpenEventW(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, LPCWSTR name) {
  if (!HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = OpenNamed<NamedEvent>(name, SharedObject::Kind::kEvent, false, false, false);
  // OpenNamed leaves ERROR_ALREADY_EXISTS when it finds the object, which for an open is plain
  // success. After a failure its error must stay for the caller.
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL SetEvent(HANDLE event) {
  // EventObject is the common type of local and named events, so this call needn't know which one
  // the handle holds.
  auto object = platform::LookupHandleAs<EventObject>(event);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE event) {
  auto object = platform::LookupHandleAs<EventObject>(event);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Reset();
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES /*attributes*/, BOOL initialOwner, LPCWSTR name) {
  if (HasName(name)) {
    // Mutexes have no manual reset, so that argument is false, and the initial-state argument
    // carries the wish to own the mutex from the start.
    return OpenNamed<NamedMutex>(name, SharedObject::Kind::kMutex, true, false, initialOwner != FALSE);
  }
  auto mutex = std::make_shared<LocalMutex>();
  if (initialOwner) {
    // TryTake takes no lock itself, so it is held here. The mutex is new and has no owner, so the
    // take succeeds and the result needs no check. It must already belong to a shared_ptr, because
    // TryTake calls shared_from_this.
    std::lock_guard<std::mutex> guard(TheHub().lock);
    mutex->TryTake(ThreadRecord::Current());
  }
  HANDLE handle = platform::NewHandle(mutex);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

HANDLE OpenMutexW(DWORD /*desiredAccess*/, BOOL /*inheritHandle*/, LPCWSTR name) {
  if (!HasName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = OpenNamed<NamedMutex>(name, SharedObject::Kind::kMutex, false, false, false);
  if (handle != nullptr) SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto object = platform::LookupHandleAs<MutexObject>(mutex);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Undoes one take by this thread: a mutex taken twice needs two releases before others can have
  // it. A thread that doesn't own it gets ERROR_NOT_OWNER and changes nothing.
  if (!object->Release(ThreadRecord::Current())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES /*attributes*/, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  // Semaphores exist only within the process, so a name is refused rather than ignored: the caller
  // would otherwise believe it shares the object.
  if (HasName(name)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The maximum must be at least 1 and the initial count from 0 to the maximum. Zero is valid and
  // makes the first waiter wait for a release.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE handle = platform::NewHandle(std::make_shared<LocalSemaphore>(initialCount, maximumCount));
  SetLastError(ERROR_SUCCESS);
  return handle;
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto object = platform::LookupHandleAs<LocalSemaphore>(semaphore);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Must be checked here: a negative count would pass the upper-limit test in
  // LocalSemaphore::Release and lower the count.
  if (releaseCount < 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // All or nothing: with maximum 5 and count 4, releasing 2 fails, the count stays 4 and
  // *previousCount isn't written.
  if (!object->Release(releaseCount, previousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

// Works for named mutexes and events only; a handle to a local object counts as invalid. An empty
// result can also mean that no other process holds it, and success doesn't reset the last error,
// so a caller who must tell them apart clears it first.
std::vector<DWORD> platform::threads::OtherProcessesHolding(HANDLE object) {
  if (auto mutex = platform::LookupHandleAs<NamedMutex>(object)) return mutex->OtherHolders();
  if (auto event = platform::LookupHandleAs<NamedEvent>(object)) return event->OtherHolders();
  SetLastError(ERROR_INVALID_HANDLE);
  return {};
}
