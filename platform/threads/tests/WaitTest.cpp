// Threads, unnamed events, mutexes and semaphores, and the waits over them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"

namespace {

using namespace std::chrono_literals;
namespace pt = platform::time;

// Real time allowed for a waiter to start waiting. WaitForTimedWaiters returns as soon as the
// count is reached, so a passing test does not spend the whole limit.
constexpr auto kRealLimit = 10s;

// Closes the handles passed through it when the test leaves its scope, also when an ASSERT returns
// early. It hands each handle back unchanged, so a create call can be wrapped in place. A handle
// given to it must not be closed by the test as well.
struct Closer {
  std::vector<HANDLE> handles;
  ~Closer() {
    for (HANDLE h : handles) CloseHandle(h);
  }
  HANDLE operator()(HANDLE h) {
    handles.push_back(h);
    return h;
  }
};

// The parameter is the event handle itself, so the thread cannot end, nor its exit code become 42,
// until the test sets that event.
DWORD WaitOnEventThenReturn42(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 42;
}

TEST(Threads, ThreadHandleSignalsAtEndWithExitCode) {
  Closer keep;
  // Starts unset, which holds the thread in its wait while the test checks STILL_ACTIVE and the
  // unsignalled handle.
  HANDLE go = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  DWORD id = 0;
  HANDLE thread = keep(CreateThread(nullptr, 0, WaitOnEventThenReturn42, go, 0, &id));
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  // A filler value that is neither STILL_ACTIVE nor 42, so the checks below show that the call
  // wrote the code.
  DWORD code = 0xdeadbeef;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
}

// Passes the id out as the exit code, where the creator can compare it with the id CreateThread
// stored.
DWORD ReturnOwnId(LPVOID) { return GetCurrentThreadId(); }

TEST(Threads, ThreadIdIsTheNewThreads) {
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnOwnId, nullptr, 0, &id);
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, id);
  CloseHandle(thread);
}

TEST(Threads, CreateThreadRejectsWhatItCannotDo) {
  struct Case {
    const char* label;
    LPTHREAD_START_ROUTINE start;
    DWORD flags;
  };
  const Case cases[] = {
      {"no start routine", nullptr, 0},
      {"created suspended", ReturnOwnId, 0x4 /* CREATE_SUSPENDED */},
      {"unknown flag", ReturnOwnId, 0x80000000u},
  };
  for (const Case& c : cases) {
    // Clears the error left by the previous row; all rows expect the same code, so a stale one
    // would hide a call that sets none.
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, c.start, nullptr, c.flags, nullptr), nullptr) << c.label;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.label;
  }
}

TEST(Threads, ManualResetEventStaysSignalledUntilReset) {
  Closer keep;
  HANDLE event = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  HANDLE initiallySet = keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
}

// Two threads wait on one auto-reset event, and each set must let exactly one through. The
// semaphore tells the test that a waiter has passed, so it need not sleep or guess.
TEST(Threads, AutoResetEventReleasesOneWaiterPerSet) {
  Closer keep;
  HANDLE event = keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE woke = keep(CreateSemaphoreW(nullptr, 0, 2, nullptr));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
      // Counted before the semaphore is released, so once the test has taken a post from woke, the
      // increment behind it is visible.
      ++woken;
      ReleaseSemaphore(woke, 1, nullptr);
    });
  }
  // It does not matter whether the waiters have blocked yet: an auto-reset event stays set until
  // one wait consumes it.
  SetEvent(event);
  ASSERT_EQ(WaitForSingleObject(woke, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(woken, 1);
  // A second post here would mean that one set had released both threads.
  EXPECT_EQ(WaitForSingleObject(woke, 0), WAIT_TIMEOUT);
  SetEvent(event);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // each set was consumed once
}

TEST(Threads, AutoResetEventIsConsumedByOneWait) {
  Closer keep;
  HANDLE event = keep(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
}

TEST(Threads, LongTimeOutPassesOnTheVirtualClock) {
  pt::VirtualTimeScope scope;
  Closer keep;
  HANDLE event = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // A value that is no wait result, so reading it later proves that the wait has not returned.
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] { result = WaitForSingleObject(event, 300'000); });
  // The waiter must have fixed its deadline before the clock moves. If it started after the first
  // Advance, its deadline would be T + 599,999, the clock would stop at T + 300,000 and join would
  // hang.
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  pt::Advance(299'999);
  // With the clock at T + 299,999 the deadline is still 1 ms away, so the waiter must still count
  // as waiting. This also rules out a wait that has ended but not yet stored its result.
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  EXPECT_EQ(result, 0xffffu);
  pt::Advance(1);
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
}

TEST(Threads, SetBeforeTheDeadlineEndsTheWait) {
  pt::VirtualTimeScope scope;
  Closer keep;
  HANDLE event = keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] { result = WaitForSingleObject(event, 5000); });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  // One millisecond short of the deadline, so the event and not the clock ends the wait.
  pt::Advance(4999);
  SetEvent(event);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

TEST(Threads, MutexIsRecursiveAndOwnedByItsThread) {
  Closer keep;
  // Created already owned by this thread, which is the first of the three holds.
  HANDLE mutex = keep(CreateMutexW(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // held three times now
  // Tries the mutex from a new thread, because the owner's own wait would succeed at once and
  // prove nothing. A mutex it does get is released before the thread ends; otherwise the next wait
  // would report it as abandoned.
  auto otherTries = [&] {
    DWORD result = 0;
    std::thread([&] {
      result = WaitForSingleObject(mutex, 0);
      if (result == WAIT_OBJECT_0) ReleaseMutex(mutex);
    }).join();
    return result;
  };
  auto otherReleases = [&] {
    BOOL ok = TRUE;
    DWORD error = 0;
    std::thread([&] {
      ok = ReleaseMutex(mutex);
      // The last error belongs to the calling thread, so it has to be read here and carried out
      // through a captured variable.
      error = GetLastError();
    }).join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_OWNER));
  };
  otherReleases();
  // Each release undoes one hold: other threads are still shut out at 3, 2 and 1 holds, and get in
  // after the third release.
  for (int held = 3; held > 0; --held) {
    EXPECT_EQ(otherTries(), WAIT_TIMEOUT) << held;
    ASSERT_TRUE(ReleaseMutex(mutex));
  }
  EXPECT_EQ(otherTries(), WAIT_OBJECT_0);
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(Threads, MutexOfAThreadThatEndedIsAbandoned) {
  Closer keep;
  HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
  // The thread ends with two holds. They must not pass to the next owner, which is why a single
  // release below gives the mutex up and a second one fails.
  std::thread([&] {
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  }).join();
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex));  // the waiter owns it, once
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // abandonment is told once
  ReleaseMutex(mutex);
}

// Ends while still owning the mutex. The wait result becomes the exit code.
DWORD TakeMutexAndEnd(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), 0); }

TEST(Threads, WaiterOnAThreadSeesItsMutexesAlreadyAbandoned) {
  Closer keep;
  HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
  HANDLE thread = keep(CreateThread(nullptr, 0, TakeMutexAndEnd, mutex, 0, nullptr));
  // The order under test: a thread's mutexes are abandoned before its handle is signalled. The
  // other way round, the zero time-out wait below could find the mutex still owned and return
  // WAIT_TIMEOUT.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  ReleaseMutex(mutex);
}

TEST(Threads, WaitAnyReturnsTheLowestSignalledIndex) {
  Closer keep;
  HANDLE events[3] = {keep(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                      keep(CreateEventW(nullptr, TRUE, TRUE, nullptr)),
                      keep(CreateEventW(nullptr, TRUE, TRUE, nullptr))};
  // Events 1 and 2 are both set, and the lower index is reported. They are manual-reset, so this
  // wait leaves them set for the next one, where event 0 takes precedence.
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(events[0]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Threads, WaitAnyReportsAnAbandonedMutexByIndex) {
  Closer keep;
  HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
  HANDLE event = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Takes the mutex and ends without releasing it; join makes sure this has happened before the
  // wait below.
  std::thread([&] { WaitForSingleObject(mutex, 0); }).join();
  HANDLE both[2] = {event, mutex};
  // The event at index 0 is unset, so the abandoned mutex at index 1 satisfies the wait, and its
  // index is added to WAIT_ABANDONED_0 instead of WAIT_OBJECT_0.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_ABANDONED_0 + 1);
  ReleaseMutex(mutex);
}

TEST(Threads, WaitAllTakesNothingUntilEverythingIsSignalled) {
  Closer keep;
  HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
  HANDLE event = keep(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE semaphore = keep(CreateSemaphoreW(nullptr, 1, 1, nullptr));
  HANDLE all[3] = {mutex, event, semaphore};
  // The unset event alone holds this wait back; the mutex is free and the semaphore has one count.
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
  // Neither the mutex nor the semaphore was taken by the failed wait.
  DWORD other = 0;
  // The check needs another thread: a mutex wrongly taken by the failed wait would belong to this
  // one, and a recursive wait here would succeed all the same.
  std::thread([&] {
    HANDLE two[2] = {mutex, semaphore};
    other = WaitForMultipleObjects(2, two, TRUE, 0);
    // Both objects are given back, so that the wait for all three can succeed. A mutex kept past
    // the end of this thread would make that wait report abandonment.
    ReleaseMutex(mutex);
    ReleaseSemaphore(semaphore, 1, nullptr);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  SetEvent(event);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);      // consumed
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);  // consumed
  EXPECT_TRUE(ReleaseMutex(mutex));                            // owned
}

TEST(Threads, WaitAllCompletesWhenTheLastObjectIsSetFromAnotherThread) {
  pt::VirtualTimeScope scope;
  Closer keep;
  HANDLE a = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE b = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<DWORD> result{0xffff};
  std::thread waiter([&] {
    HANDLE both[2] = {a, b};
    // The finite time-out is what makes this wait visible to WaitForTimedWaiters; one with
    // INFINITE has no deadline and is not counted. The clock is not advanced, so the wait cannot
    // time out.
    result = WaitForMultipleObjects(2, both, TRUE, 60'000);
  });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  SetEvent(a);
  // A waiter whose condition already holds is not counted, so success here shows that setting a
  // alone did not satisfy the wait.
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  EXPECT_EQ(result, 0xffffu);
  SetEvent(b);
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

// A live handle object that adds nothing to the base, for the case of a valid handle that is of no
// waitable kind.
struct Probe : platform::HandleObject {};

TEST(Threads, BadWaitsFail) {
  Closer keep;
  HANDLE event = keep(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  // Kept out of keep, since it is closed right below and Closer would close it a second time.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  HANDLE notWaitable = keep(platform::NewHandle(std::make_shared<Probe>()));
  // One entry more than the limit, each a live and signalled handle, so that the count is the sole
  // reason for refusal in that row.
  HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
  for (HANDLE& h : many) h = event;
  struct Case {
    const char* label;
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
    DWORD error;
  };
  // The signalled event comes first on purpose: a wait that stopped at the first signalled handle
  // would return WAIT_OBJECT_0. Failure shows that the whole array is checked before any result is
  // given.
  const HANDLE withClosed[2] = {event, closed};
  const HANDLE withProbe[2] = {event, notWaitable};
  const HANDLE withNull[1] = {nullptr};
  const HANDLE withInvalid[1] = {INVALID_HANDLE_VALUE};
  const HANDLE twice[2] = {event, event};
  const Case cases[] = {
      {"no handles", 0, many, FALSE, ERROR_INVALID_PARAMETER},
      {"more than MAXIMUM_WAIT_OBJECTS", MAXIMUM_WAIT_OBJECTS + 1, many, FALSE, ERROR_INVALID_PARAMETER},
      {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
      {"the same handle twice with wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
      {"a closed handle", 2, withClosed, FALSE, ERROR_INVALID_HANDLE},
      {"a handle that cannot be waited on", 2, withProbe, FALSE, ERROR_INVALID_HANDLE},
      {"null handle", 1, withNull, FALSE, ERROR_INVALID_HANDLE},
      {"INVALID_HANDLE_VALUE", 1, withInvalid, FALSE, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    // Zero time-out, so a row wrongly accepted gives a mismatch at once instead of blocking the
    // test.
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
  }
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);  // twice is fine for wait-any
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Threads, CallsOnTheWrongKindOfHandleFail) {
  Closer keep;
  HANDLE event = keep(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE mutex = keep(CreateMutexW(nullptr, FALSE, nullptr));
  struct Case {
    const char* label;
    // Holds the calls that take just a handle. GetExitCodeThread and ReleaseSemaphore have further
    // parameters and are tried separately after the loop.
    BOOL (*call)(HANDLE);
    HANDLE handle;
  };
  const Case cases[] = {
      {"SetEvent on a mutex", SetEvent, mutex},
      {"ResetEvent on a mutex", ResetEvent, mutex},
      {"ReleaseMutex on an event", ReleaseMutex, event},
      {"SetEvent on null", SetEvent, nullptr},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(c.call(c.handle)) << c.label;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.label;
  }
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr));
}

TEST(Threads, SemaphoreCountsWithinItsMaximum) {
  Closer keep;
  // Starts at 1 of at most 3. Releasing 2 fills it and reports the earlier count, 1; one more
  // would make 4 and is refused as a whole.
  HANDLE semaphore = keep(CreateSemaphoreW(nullptr, 1, 3, nullptr));
  // No semaphore count can be negative, so -7 shows whether the call stored the previous count.
  LONG previous = -7;
  ASSERT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 1);
  previous = -7;
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  SetLastError(0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Drains the three counts; the poll that follows must find none left.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << i;
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);  // the failed release added nothing
}

TEST(Threads, CreateSemaphoreChecksItsCounts) {
  struct Case {
    const char* label;
    LONG initial;
    LONG maximum;
    LPCWSTR name;
    DWORD error;
  };
  const Case cases[] = {
      {"zero maximum", 0, 0, nullptr, ERROR_INVALID_PARAMETER},
      {"negative initial", -1, 2, nullptr, ERROR_INVALID_PARAMETER},
      {"initial above maximum", 3, 2, nullptr, ERROR_INVALID_PARAMETER},
      {"named", 0, 1, u"sem", ERROR_NOT_SUPPORTED},
  };
  // The error is compared per row because the named semaphore is refused with a different code
  // from the bad counts. For example, initial 3 with maximum 2 is an invalid parameter, whereas 0
  // of 1 is valid and fails for its name alone.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, c.name), nullptr) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
  }
}

TEST(Threads, EveryObjectClosesThroughCloseHandle) {
  // The count covers live handles beyond this test's own, so it is compared with its value at the
  // start and not with zero.
  std::size_t before = platform::LiveHandleCount();
  HANDLE handles[] = {CreateEventW(nullptr, TRUE, FALSE, nullptr), CreateMutexW(nullptr, FALSE, nullptr),
                      CreateSemaphoreW(nullptr, 0, 1, nullptr),
                      CreateThread(nullptr, 0, ReturnOwnId, nullptr, 0, nullptr)};
  EXPECT_EQ(platform::LiveHandleCount(), before + 4);
  // Closing a thread's handle does not stop the thread, so its end is awaited before the handles
  // are closed and counted.
  WaitForSingleObject(handles[3], INFINITE);
  for (HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(platform::LiveHandleCount(), before);
}

TEST(Threads, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The second entry by the same thread succeeds and adds a hold, so two leaves are needed before
  // another thread gets in.
  EXPECT_TRUE(TryEnterCriticalSection(&section));
  // Returns whether a new thread could enter. It leaves again if it did, since the section must
  // have no owner when it is deleted.
  auto otherTries = [&] {
    BOOL got = FALSE;
    std::thread([&] {
      got = TryEnterCriticalSection(&section);
      if (got) LeaveCriticalSection(&section);
    }).join();
    return got;
  };
  EXPECT_FALSE(otherTries());
  LeaveCriticalSection(&section);
  // One hold of two remains, so the section is still closed to others.
  EXPECT_FALSE(otherTries());
  LeaveCriticalSection(&section);
  EXPECT_TRUE(otherTries());
  DeleteCriticalSection(&section);
}

// Increment and decrement return the new value, while exchange and compare-exchange return the old
// one. The value runs 5, 6, 5, 9, stays 9 when compared with 8, and becomes 1 when compared with
// 9.
TEST(Threads, InterlockedReturnsWhatWindowsReturns) {
  LONG volatile value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  // The new value comes before the comparand: this stores 1 if the value is 8.
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 8), 9);  // no match: unchanged
  EXPECT_EQ(value, 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 9), 9);
  EXPECT_EQ(value, 1);
}

}  // namespace
