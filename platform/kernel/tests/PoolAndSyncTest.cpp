// Pool accounting and failure injection, IRQL rules, events, system threads,
// the simulated clock.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/KernelControl.h"
#include "platform/kernel/Wdm.h"

namespace {

using namespace platform::kernel;

// Exercises the user-mode kernel layer through the calls a driver makes, then reads the outcome
// back through control functions such as PoolLiveCount and SimulatedMilliseconds. Pool counts and
// the clock belong to the whole process, so the tests compare with a value taken at their start
// instead of assuming zero. A broken kernel rule ends the process, which is why those cases run as
// death tests in a child. The two tags let one test tell its own allocations apart.
constexpr ULONG kTagA = 0x41414141;
constexpr ULONG kTagB = 0x42424242;

TEST(PoolTest, CountsLiveBlocksPerTagAndFailsTheNthAllocation) {
  std::size_t before = PoolLiveCount();
  void* a = ExAllocatePoolWithTag(NonPagedPool, 10, kTagA);
  void* b = ExAllocatePoolWithTag(PagedPool, 20, kTagB);
  EXPECT_EQ(PoolLiveCount(kTagA), 1u);
  EXPECT_EQ(PoolLiveBytes(kTagB), 20u);
  EXPECT_EQ(PoolLiveCount(), before + 2);

  // Counting starts at this call and only kTagA moves it: first is number 1, other is skipped,
  // second is number 2 and fails. The injection is then spent, so third succeeds.
  PoolFailNth(2, kTagA);
  void* first = ExAllocatePoolWithTag(NonPagedPool, 1, kTagA);
  void* other = ExAllocatePoolWithTag(NonPagedPool, 1, kTagB);  // other tags do not count
  void* second = ExAllocatePoolWithTag(NonPagedPool, 1, kTagA);
  void* third = ExAllocatePoolWithTag(NonPagedPool, 1, kTagA);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(other, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  for (void* p : {a, b, first, other, third}) ExFreePool(p);
  // The failed allocation is not in the list freed above, so a return to the starting count also
  // shows that it was never counted as live.
  EXPECT_EQ(PoolLiveCount(), before);
}

TEST(PoolDeathTest, DoubleFreeIsABugCheck) {
  // This style runs the test binary again for the child instead of going on from a plain fork,
  // which matters once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* p = ExAllocatePoolWithTag(NonPagedPool, 4, kTagA);
        ExFreePool(p);
        ExFreePool(p);
      },
      "double free");
}

TEST(IrqlTest, SpinLockRaisesToDispatchAndRestores) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KIRQL old;
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  EXPECT_EQ(old, PASSIVE_LEVEL);
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST(IrqlDeathTest, WaitingAtDispatchLevelIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The event starts signalled, so the wait could be met at once. The death therefore comes from
  // the IRQL and the null timeout, not from a wait that hangs.
  EXPECT_DEATH(
      {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, TRUE);
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
      },
      "DISPATCH_LEVEL");
}

TEST(IrqlDeathTest, PagedPoolAndPagedCodeAtDispatchLevelAreBugChecks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The IRQL is never lowered here. That is fine only because the calls run inside EXPECT_DEATH,
  // where the raised level ends with the child.
  auto atDispatch = [](auto&& touch) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    touch();
  };
  EXPECT_DEATH(atDispatch([] { ExAllocatePoolWithTag(PagedPool, 8, kTagA); }), "paged pool allocated");
  // The block is allocated before the IRQL is raised, so the free alone can trigger the check.
  EXPECT_DEATH(
      {
        void* p = ExAllocatePoolWithTag(PagedPool, 8, kTagA);
        atDispatch([p] { ExFreePool(p); });
      },
      "paged pool freed");
  EXPECT_DEATH(atDispatch([] { PAGED_CODE(); }), "paged code");
  // Non-paged pool is fine there, and paged pool below it.
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  void* p = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
  ExFreePool(p);
  KeLowerIrql(old);
  PAGED_CODE();
  ExFreePool(ExAllocatePoolWithTag(PagedPool, 8, kTagA));
}

TEST(EventTest, TimedWaitBelowDispatchLevelTimesOutOrIsSignalled) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, FALSE);
  LARGE_INTEGER timeout;
  timeout.QuadPart = -50 * 10000;  // 50 ms, relative
  // The clock is simulated, so the elapsed time can be compared for exactly 50 ms without a
  // tolerance.
  const ULONGLONG before = platform::kernel::SimulatedMilliseconds();
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
  EXPECT_EQ(platform::kernel::SimulatedMilliseconds() - before, 50u);
  KeSetEvent(&event, IO_NO_INCREMENT, FALSE);
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &timeout), STATUS_WAIT_0);
}

TEST(EventTest, NotificationStaysSetSynchronizationResetsOnWait) {
  KEVENT n, s;
  KeInitializeEvent(&n, NotificationEvent, FALSE);
  KeInitializeEvent(&s, SynchronizationEvent, FALSE);
  // A zero timeout polls: the wait returns at once, with STATUS_TIMEOUT when the object is not
  // signalled.
  LARGE_INTEGER zero{};
  EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  KeSetEvent(&n, 0, FALSE);
  KeSetEvent(&s, 0, FALSE);
  EXPECT_EQ(KeWaitForSingleObject(&n, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
  EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
  EXPECT_EQ(KeReadStateEvent(&n), 1);
  EXPECT_EQ(KeReadStateEvent(&s), 0);
}

struct ThreadContext {
  KEVENT go;
  std::atomic<int> ran{0};
};

void ThreadBody(PVOID p) {
  auto* c = static_cast<ThreadContext*>(p);
  // Holds the thread back until the test has seen its object unsignalled.
  KeWaitForSingleObject(&c->go, Executive, KernelMode, FALSE, nullptr);
  c->ran = 1;
  PsTerminateSystemThread(STATUS_SUCCESS);
}

TEST(SystemThreadTest, WaitOnTheThreadObjectEndsWhenTheThreadTerminates) {
  // The context lives on the test's stack while the thread uses it, so the test must wait for the
  // thread before it returns.
  ThreadContext c;
  KeInitializeEvent(&c.go, NotificationEvent, FALSE);
  HANDLE h;
  ASSERT_EQ(PsCreateSystemThread(&h, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, ThreadBody, &c), STATUS_SUCCESS);
  PVOID thread = nullptr;
  ASSERT_EQ(ObReferenceObjectByHandle(h, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &thread, nullptr),
            STATUS_SUCCESS);
  // The reference taken above keeps the thread object usable after its handle is closed.
  EXPECT_EQ(ZwClose(h), STATUS_SUCCESS);
  LARGE_INTEGER zero{};
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, &zero), STATUS_TIMEOUT);
  KeSetEvent(&c.go, 0, FALSE);
  EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_WAIT_0);
  EXPECT_EQ(c.ran.load(), 1);
  ObDereferenceObject(thread);
}

TEST(ClockTest, DelayAdvancesTheSimulatedClockWithoutSleeping) {
  ULONGLONG before = SimulatedMilliseconds();
  LARGE_INTEGER interval;
  // Negative means relative, in units of 100 ns: 200 * 10000 units are 200 ms.
  interval.QuadPart = -200LL * 10000;
  KeDelayExecutionThread(KernelMode, FALSE, &interval);
  EXPECT_EQ(SimulatedMilliseconds() - before, 200u);
}

}  // namespace
