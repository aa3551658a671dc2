// IRQL, spin locks, events, waits, the simulated clock and system threads.
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/core/Handle.h"
#include "platform/kernel/KernelControl.h"
#include "platform/kernel/Wdm.h"
#include "platform/kernel/internal/Objects.h"

namespace {

// Models kernel synchronisation on C++ mutexes, condition variables and threads. IRQL is a
// per-thread number that the lock, wait and delay calls check or change, with a bug check on
// misuse. Events and threads share one dispatcher header, so a single wait routine serves both:
// setting an event or ending a thread marks the header signalled and wakes its waiters. The
// simulated clock is shared by the process and moves when a delay is asked for or a timed wait
// expires. Thread objects live by reference count, and the last release frees them.
thread_local KIRQL currentIrql = PASSIVE_LEVEL;
// In units of 100 ns.
std::atomic<ULONGLONG> interruptTime{0};

// Ends a system thread from inside PsTerminateSystemThread.
struct ThreadExit {};

}  // namespace

KIRQL KeGetCurrentIrql() { return currentIrql; }

void KePagedCodeCheck() {
  if (currentIrql >= DISPATCH_LEVEL) platform::kernel::BugCheck("paged code run at DISPATCH_LEVEL");
}

void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql) {
  // Raising to the current level is allowed.
  if (newIrql < currentIrql) platform::kernel::BugCheck("KeRaiseIrql to a lower level");
  *oldIrql = currentIrql;
  currentIrql = newIrql;
}

void KeLowerIrql(KIRQL newIrql) {
  if (newIrql > currentIrql) platform::kernel::BugCheck("KeLowerIrql to a higher level");
  currentIrql = newIrql;
}

void KeInitializeSpinLock(PKSPIN_LOCK lock) { lock->held.store(false); }

void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql) {
  // The level is raised before spinning, so a caller above DISPATCH_LEVEL ends in a bug check. The
  // lock is not recursive: a thread that takes it twice spins forever.
  KeRaiseIrql(DISPATCH_LEVEL, oldIrql);
  while (lock->held.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql) {
  if (!lock->held.load()) platform::kernel::BugCheck("KeReleaseSpinLock of a free lock");
  // The lock is freed before the level drops, so the thread never holds it below DISPATCH_LEVEL.
  // oldIrql must be the value the matching acquire returned.
  lock->held.store(false, std::memory_order_release);
  KeLowerIrql(oldIrql);
}

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  std::lock_guard<std::mutex> guard(event->Header.lock);
  event->Header.signaled = state != 0;
  // A synchronization event is reset by the wait it satisfies; a notification event stays set
  // until cleared.
  event->Header.autoReset = type == SynchronizationEvent;
}

LONG KeSetEvent(PKEVENT event, LONG increment, BOOLEAN wait) {
  (void)increment;
  (void)wait;
  std::lock_guard<std::mutex> guard(event->Header.lock);
  LONG previous = event->Header.signaled ? 1 : 0;
  event->Header.signaled = true;
  // All waiters wake even for a synchronization event, but the first to get the mutex resets the
  // flag and the others go back to sleep. Signals do not add up: two sets before a wait satisfy
  // one wait.
  event->Header.changed.notify_all();
  return previous;
}

void KeClearEvent(PKEVENT event) {
  std::lock_guard<std::mutex> guard(event->Header.lock);
  event->Header.signaled = false;
}

LONG KeResetEvent(PKEVENT event) {
  std::lock_guard<std::mutex> guard(event->Header.lock);
  LONG previous = event->Header.signaled ? 1 : 0;
  event->Header.signaled = false;
  return previous;
}

LONG KeReadStateEvent(PKEVENT event) {
  std::lock_guard<std::mutex> guard(event->Header.lock);
  return event->Header.signaled ? 1 : 0;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout) {
  (void)reason;
  (void)mode;
  (void)alertable;
  bool poll = timeout != nullptr && timeout->QuadPart == 0;
  if (!poll && currentIrql >= DISPATCH_LEVEL) platform::kernel::BugCheck("wait at DISPATCH_LEVEL");
  // Events and thread objects both begin with their dispatcher header.
  auto* header = static_cast<DISPATCHER_HEADER*>(object);
  std::unique_lock<std::mutex> lock(header->lock);
  // A poll that finds the object signalled falls through to the untimed wait below, which returns
  // at once and still does the automatic reset.
  if (poll && !header->signaled) return STATUS_TIMEOUT;
  if (timeout != nullptr && !poll) {
    // Relative (negative) or absolute against the simulated clock, in 100 ns.
    const LONGLONG now = static_cast<LONGLONG>(interruptTime.load());
    // A time-out of -5000000 is 500 ms and becomes 500000 microseconds of real waiting. An
    // absolute time already past becomes 0.
    const LONGLONG ticks = timeout->QuadPart < 0 ? -timeout->QuadPart : std::max<LONGLONG>(timeout->QuadPart - now, 0);
    if (!header->changed.wait_for(lock, std::chrono::microseconds(ticks / 10), [&] { return header->signaled; })) {
      // The clock moves by the full time-out only on expiry; a wait that ends by a signal leaves
      // it unchanged.
      interruptTime.fetch_add(static_cast<ULONGLONG>(ticks));
      return STATUS_TIMEOUT;
    }
    if (header->autoReset) header->signaled = false;
    return STATUS_WAIT_0;
  }
  header->changed.wait(lock, [&] { return header->signaled; });
  if (header->autoReset) header->signaled = false;
  return STATUS_WAIT_0;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval) {
  (void)mode;
  (void)alertable;
  if (currentIrql >= DISPATCH_LEVEL) platform::kernel::BugCheck("delay at DISPATCH_LEVEL");
  LONGLONG ticks = interval->QuadPart < 0 ? -interval->QuadPart : 0;
  // An interval of -2000000 adds 200 ms to the clock without sleeping.
  interruptTime.fetch_add(static_cast<ULONGLONG>(ticks));
  std::this_thread::yield();
  return STATUS_SUCCESS;
}

ULONGLONG KeQueryInterruptTime() { return interruptTime.load(); }

namespace platform::kernel {
ULONGLONG SimulatedMilliseconds() { return interruptTime.load() / 10000; }

// For callers outside the simulation: the limit is real time, the simulated clock does not move,
// and a synchronization event stays signalled. False means the time ran out.
bool WaitEventFor(PKEVENT event, unsigned milliseconds) {
  std::unique_lock<std::mutex> lock(event->Header.lock);
  return event->Header.changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                        [&] { return event->Header.signaled; });
}
}  // namespace platform::kernel

// ---- system threads ----

struct KTHREAD {
  DISPATCHER_HEADER Header;  // first: waits read it
  std::atomic<LONG> references{0};
  std::thread thread;
};

namespace {

// The tag holds its own address, which gives a unique value to compare object types by.
POBJECT_TYPE threadTypeTag = &threadTypeTag;

// Owns one reference on the thread object and gives it up on close. Clearing the pointer keeps a
// second close from releasing it again and lets lookups see that the handle is closed.
class ThreadHandle : public platform::HandleObject {
 public:
  explicit ThreadHandle(PKTHREAD thread) : thread_(thread) {}
  void OnClose() override {
    if (thread_ != nullptr) ObDereferenceObject(thread_);
    thread_ = nullptr;
  }
  PKTHREAD Thread() const { return thread_; }

 private:
  PKTHREAD thread_;
};

void ReleaseThread(PKTHREAD thread) {
  // The last reference may be dropped by the thread itself as it ends. It cannot join itself, so
  // it detaches; any other caller joins, which waits for the thread to leave its final steps
  // before the object is deleted.
  if (thread->thread.get_id() == std::this_thread::get_id())
    thread->thread.detach();
  else if (thread->thread.joinable())
    thread->thread.join();
  // Must come before the delete, since the address may be reused by a new object.
  platform::kernel::internal::ForgetObject(thread);
  delete thread;
}

}  // namespace

POBJECT_TYPE* PsThreadType = &threadTypeTag;

NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG access, POBJECT_ATTRIBUTES attributes, HANDLE process,
                              PVOID clientId, PKSTART_ROUTINE start, PVOID context) {
  (void)access;
  (void)attributes;
  (void)process;
  (void)clientId;
  auto* thread = new KTHREAD;
  thread->references = 2;  // the handle's and the running thread's own
  // Must precede both the handle and the thread: either may drop its reference early, and
  // dereferencing an object that is not registered is a bug check.
  platform::kernel::internal::RememberObject(thread, platform::kernel::internal::ObjectKind::Thread);
  *threadHandle = platform::NewHandle(std::make_shared<ThreadHandle>(thread));
  thread->thread = std::thread([thread, start, context] {
    try {
      start(context);
    } catch (const ThreadExit&) {
    }
    {
      // The guard's scope must close before the dereference below, which may delete the object
      // along with this mutex.
      std::lock_guard<std::mutex> guard(thread->Header.lock);
      thread->Header.signaled = true;
      thread->Header.changed.notify_all();
    }
    ObDereferenceObject(thread);
  });
  return STATUS_SUCCESS;
}

void PsTerminateSystemThread(NTSTATUS status) {
  (void)status;
  // Caught at the thread's start, so destructors run on the way and the object is still signalled
  // and released. It must be called on a thread made by PsCreateSystemThread, and a driver's own
  // catch-all in between would stop the exit.
  throw ThreadExit{};
}

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                   PVOID* object, PVOID handleInformation) {
  (void)access;
  (void)mode;
  (void)handleInformation;
  auto h = platform::LookupHandleAs<ThreadHandle>(handle);
  if (h == nullptr || h->Thread() == nullptr) return STATUS_INVALID_HANDLE;
  if (type != nullptr && type != *PsThreadType) return STATUS_OBJECT_TYPE_MISMATCH;
  // The caller gets its own reference, so the object outlives the closing of the handle; it must
  // be returned with ObDereferenceObject.
  ObReferenceObject(h->Thread());
  *object = h->Thread();
  return STATUS_SUCCESS;
}

NTSTATUS ZwClose(HANDLE handle) { return CloseHandle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE; }

void ObReferenceObject(PVOID object) {
  using platform::kernel::internal::ObjectKind;
  // The pointer carries no type, so the kind recorded for its address decides which counter to
  // use.
  switch (platform::kernel::internal::KindOf(object)) {
    case ObjectKind::Thread:
      static_cast<PKTHREAD>(object)->references.fetch_add(1);
      return;
    case ObjectKind::Device:
      static_cast<PDEVICE_OBJECT>(object)->ReferenceCount.fetch_add(1);
      return;
    default:
      platform::kernel::BugCheck("ObReferenceObject of an unknown object");
  }
}

void ObDereferenceObject(PVOID object) {
  using platform::kernel::internal::ObjectKind;
  switch (platform::kernel::internal::KindOf(object)) {
    case ObjectKind::Thread: {
      auto* thread = static_cast<PKTHREAD>(object);
      // fetch_sub returns the count before the subtraction, so 1 means this was the last
      // reference. A new thread starts at 2: closing the handle sees 2, and the thread's end then
      // sees 1 and frees it.
      if (thread->references.fetch_sub(1) == 1) ReleaseThread(thread);
      return;
    }
    case ObjectKind::Device:
      platform::kernel::internal::DereferenceDevice(static_cast<PDEVICE_OBJECT>(object));
      return;
    default:
      platform::kernel::BugCheck("ObDereferenceObject of an unknown object");
  }
}
