#include "platform/time/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace pt = platform::time;

constexpr auto kRealLimit = 10s;  // bound on real waits for something that will come

TEST(Clock, VirtualTimeStandsStillUntilAdvanced) {
  pt::VirtualTimeScope scope;
  ASSERT_TRUE(pt::IsVirtual());
  pt::Ms start = pt::Now();
  EXPECT_EQ(pt::Now(), start);
  pt::Advance(1500);
  EXPECT_EQ(pt::Now(), start + 1500);
  EXPECT_EQ(GetTickCount64(), start + 1500);
  EXPECT_EQ(GetTickCount(), static_cast<DWORD>(start + 1500));
}

TEST(Clock, TickCountWrapsAfter49Days) {
  pt::VirtualTimeScope scope;
  DWORD before = GetTickCount();
  pt::Advance(0x100000000ull + 7);
  EXPECT_EQ(GetTickCount(), before + 7u);  // DWORD arithmetic wraps as on Windows
  EXPECT_EQ(static_cast<DWORD>(GetTickCount() - before), 7u);
}

TEST(Clock, RealTimeIsBackAfterTheScope) {
  {
    pt::VirtualTimeScope scope;
    pt::Advance(10);
  }
  EXPECT_FALSE(pt::IsVirtual());
  pt::Ms a = pt::Now();
  pt::Advance(1'000'000);  // ignored in real time
  EXPECT_LT(pt::Now() - a, 1'000'000u);
}

TEST(Clock, SleepBlocksUntilAnotherThreadAdvancesPastIt) {
  pt::VirtualTimeScope scope;
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(300'000);
    woke = true;
  });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  pt::Advance(299'999);
  EXPECT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));  // still waiting one millisecond short
  EXPECT_FALSE(woke);
  pt::Advance(1);
  sleeper.join();
  EXPECT_TRUE(woke);
}

TEST(Clock, AdvanceWakesOnlyWaitersWhoseDeadlineHasCome) {
  pt::VirtualTimeScope scope;
  std::mutex mutex;
  std::condition_variable cv;
  pt::Ms start = pt::Now();
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (pt::Ms offset : {100u, 200u, 300u}) {
    threads.emplace_back([&, offset] {
      std::unique_lock<std::mutex> lock(mutex);
      EXPECT_FALSE(pt::WaitUntil(lock, cv, start + offset, [] { return false; }));
      EXPECT_GE(pt::Now(), start + offset);
      ++done;
    });
  }
  ASSERT_TRUE(pt::WaitForTimedWaiters(3, kRealLimit));
  pt::Advance(150);
  ASSERT_TRUE(pt::WaitForTimedWaiters(2, kRealLimit));
  pt::Advance(50);
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  pt::Advance(100);
  for (auto& t : threads) t.join();
  EXPECT_EQ(done, 3);
}

TEST(Clock, WaitUntilReturnsTrueWhenNotifiedBeforeTheDeadline) {
  pt::VirtualTimeScope scope;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    result = pt::WaitUntil(lock, cv, pt::Now() + 5000, [&] { return ready; });
  });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  {
    std::lock_guard<std::mutex> guard(mutex);
    ready = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_TRUE(result);
}

// A waiter whose condition holds is on its way out, as one notified but not
// yet run: counted, it would let a test move time on while that thread works.
TEST(Clock, WaiterWhoseConditionHoldsDoesNotCountAsWaiting) {
  pt::VirtualTimeScope scope;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(pt::WaitUntil(lock, cv, pt::Now() + 5000, [&] { return ready; }));
  });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  {
    std::lock_guard<std::mutex> guard(mutex);
    ready = true;  // not notified: the waiter still sits in its wait
  }
  EXPECT_FALSE(pt::WaitForTimedWaiters(1, 0ms));
  cv.notify_all();
  waiter.join();
}

TEST(Clock, WaitUntilWithDeadlinePassedDoesNotBlock) {
  pt::VirtualTimeScope scope;
  std::mutex mutex;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(mutex);
  EXPECT_FALSE(pt::WaitUntil(lock, cv, pt::Now(), [] { return false; }));
  EXPECT_TRUE(pt::WaitUntil(lock, cv, pt::Now(), [] { return true; }));
  EXPECT_TRUE(lock.owns_lock());
}

// Many short rounds with the advance racing the waiter's registration: a lost
// wake-up shows as a hang (the ctest time-out).
TEST(Clock, NoLostWakeUpsWhenAdvanceRacesTheWaiter) {
  pt::VirtualTimeScope scope;
  for (int round = 0; round < 300; ++round) {
    std::mutex mutex;
    std::condition_variable cv;
    pt::Ms deadline = pt::Now() + 1;
    std::thread waiter([&] {
      std::unique_lock<std::mutex> lock(mutex);
      pt::WaitUntil(lock, cv, deadline, [] { return false; });
    });
    if (round % 2 == 0) std::this_thread::yield();
    pt::Advance(1);
    waiter.join();
  }
}

// Consumers that time out on the virtual clock while another thread advances
// it: when WaitUntil says the queue has an item, the lock was never let go in
// between, so the item is still there.
TEST(Clock, LockIsHeldFromThePredicateToTheCaller) {
  pt::VirtualTimeScope scope;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<int> queue;
  bool done = false;
  std::atomic<int> stolen{0};
  std::vector<std::thread> consumers;
  for (int i = 0; i < 3; ++i) {
    consumers.emplace_back([&] {
      std::unique_lock<std::mutex> lock(mutex);
      while (!done) {
        if (pt::WaitUntil(lock, cv, pt::Now() + 1, [&] { return !queue.empty() || done; }) && !done) {
          if (queue.empty()) ++stolen;
          else queue.pop_front();
        }
      }
    });
  }
  std::thread advancer([&] {
    for (int i = 0; i < 3000; ++i) pt::Advance(1);
  });
  for (int i = 0; i < 3000; ++i) {
    {
      std::lock_guard<std::mutex> guard(mutex);
      queue.push_back(i);
    }
    cv.notify_one();
  }
  advancer.join();
  {
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
  }
  cv.notify_all();
  pt::Advance(1);
  for (auto& t : consumers) t.join();
  EXPECT_EQ(stolen, 0);
}

TEST(Clock, SwitchingBackToRealTimeReleasesVirtualWaiters) {
  std::thread sleeper;
  {
    pt::VirtualTimeScope scope;
    sleeper = std::thread([] { Sleep(5); });
    ASSERT_TRUE(pt::WaitForTimedWaiters(1, kRealLimit));
  }
  sleeper.join();  // five real milliseconds at most once the clock is real again
}

TEST(Clock, ListenersHearEveryAdvanceUntilRemoved) {
  pt::VirtualTimeScope scope;
  int calls = 0;
  pt::AdvanceListenerId id = pt::AddAdvanceListener([&] { ++calls; });
  pt::Advance(10);
  pt::Advance(0);
  EXPECT_EQ(calls, 2);
  pt::RemoveAdvanceListener(id);
  pt::Advance(10);
  EXPECT_EQ(calls, 2);
}

TEST(Clock, ListenerMayRemoveItself) {
  pt::VirtualTimeScope scope;
  int calls = 0;
  pt::AdvanceListenerId id = 0;
  id = pt::AddAdvanceListener([&] {
    ++calls;
    pt::RemoveAdvanceListener(id);
  });
  pt::Advance(1);
  pt::Advance(1);
  EXPECT_EQ(calls, 1);
}

struct ScaleCase {
  const char* label;
  const char* text;
  double scale;
};

TEST(Clock, TimeScaleFromEnvironment) {
  const ScaleCase cases[] = {
      {"unset", nullptr, 1.0},
      {"ten times faster", "10", 10.0},
      {"slower than real", "0.5", 0.5},
      {"empty", "", 1.0},
      {"zero", "0", 1.0},
      {"negative", "-3", 1.0},
      {"trailing text", "10x", 1.0},
      {"not a number", "fast", 1.0},
      {"infinite", "inf", 1.0},
      {"nan", "nan", 1.0},
  };
  for (const ScaleCase& c : cases) {
    EXPECT_DOUBLE_EQ(pt::detail::ParseTimeScale(c.text), c.scale) << c.label;
  }
}

}  // namespace
