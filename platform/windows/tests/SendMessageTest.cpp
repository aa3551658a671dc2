/*
 * Checks how a sent message reaches a window's procedure: by a direct call on the owner's thread,
 * and otherwise on the owner while the sender waits for the result. The owner is either a
 * LoopThread, which serves messages, or a plain thread that makes a window and then blocks on a
 * promise, so that it answers nothing until released. Most time-out tests run on virtual time:
 * they wait until the sender is a timed waiter and only then advance the clock, so a deadline
 * passes without a real delay.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "platform/time/Clock.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using testwin::LoopThread;
using testwin::Seen;
using testwin::TestWindow;
using testwin::ThisThread;

TEST(SendMessage, OnTheOwnerThreadCallsTheProcedureDirectly) {
  TestWindow w;
  w.SetHandler([](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_APP) return static_cast<LRESULT>(wParam * 2);
    return std::nullopt;
  });
  EXPECT_EQ(SendMessageW(w.hwnd(), WM_APP, 21, 0), 42);
  MSG m;
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // nothing went through the queue
}

TEST(SendMessage, FromAnotherThreadRunsOnTheOwnerAndWaitsForTheResult) {
  LoopThread owner([](HWND, UINT msg, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
    if (msg == WM_APP) return static_cast<LRESULT>(wParam) + lParam;
    return std::nullopt;
  });
  EXPECT_EQ(SendMessageW(owner.hwnd(), WM_APP, 40, 2), 42);
  // The recorded thread id shows that the procedure ran on the owner, not on the sender.
  EXPECT_EQ(owner.window().Messages(), (std::vector<Seen>{{WM_APP, 40, 2, owner.tid()}}));
}

TEST(SendMessage, SenderServesMessagesSentToItWhileItWaits) {
  // The main thread sends to B; B's procedure sends back to the main
  // thread's window before answering. The main thread is blocked in
  // SendMessageW and must handle that message there.
  TestWindow mine;
  mine.SetHandler([](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_APP + 2) return static_cast<LRESULT>(wParam + 1);
    return std::nullopt;
  });
  // B's handler captures the plain handle, so B's thread never touches the TestWindow object
  // itself.
  HWND mineHwnd = mine.hwnd();
  LoopThread b([mineHwnd](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    // The 4 sent to B goes back as 40, the main thread answers 41, and B returns 41 * 100 = 4100.
    if (msg == WM_APP + 1) return SendMessageW(mineHwnd, WM_APP + 2, wParam * 10, 0) * 100;
    return std::nullopt;
  });
  EXPECT_EQ(SendMessageW(b.hwnd(), WM_APP + 1, 4, 0), 4100);
  EXPECT_EQ(mine.Messages(), (std::vector<Seen>{{WM_APP + 2, 40, 0, ThisThread()}}));
}

TEST(SendMessage, TwoThreadsSendingToEachOtherAtOnceDoNotDeadlock) {
  // Neither thread pumps: each is stuck in its own SendMessageW, which must
  // serve the other's message.
  auto answer = [](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_APP) return static_cast<LRESULT>(wParam + 1000);
    return std::nullopt;
  };
  // Holds both threads until each has stored its handle; without it one could send to an entry of
  // windows that is still null.
  std::latch created(2);
  std::atomic<int> finished{0};
  HWND windows[2] = {};
  LRESULT results[2] = {};
  std::vector<Seen> seen[2];
  auto run = [&](int me) {
    TestWindow w;
    w.SetHandler(answer);
    windows[me] = w.hwnd();
    created.arrive_and_wait();
    results[me] = SendMessageW(windows[1 - me], WM_APP, static_cast<WPARAM>(me), 0);
    // Keep serving until the other side has its answer too: a send that
    // completes before the other's message arrives leaves that one queued.
    ++finished;
    MSG m;
    while (finished < 2) {
      // The peek is made for its side effect of serving sent messages, so its result is ignored
      // and nothing is removed.
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
      std::this_thread::yield();
    }
    // Copied out here because w is destroyed when run returns.
    seen[me] = w.Messages();
  };
  std::thread a(run, 0), b(run, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], 1000);  // thread 0 sent 0
  EXPECT_EQ(results[1], 1001);
  ASSERT_EQ(seen[0].size(), 1u);
  EXPECT_EQ(seen[0][0].wParam, 1u);
  ASSERT_EQ(seen[1].size(), 1u);
  EXPECT_EQ(seen[1][0].wParam, 0u);
}

TEST(SendMessage, SenderDoesNotHandlePostedMessagesWhileWaiting) {
  TestWindow mine;
  HWND mineHwnd = mine.hwnd();
  LoopThread b([mineHwnd](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_APP + 1) PostMessageW(mineHwnd, WM_APP + 2, 0, 0);
    return std::nullopt;
  });
  SendMessageW(b.hwnd(), WM_APP + 1, 0, 0);
  EXPECT_TRUE(mine.Messages().empty());
  // The message B posted was queued all along, and it is handled only now that this thread pumps.
  EXPECT_EQ(platform::windows::PumpUntilIdle(), 1u);
  EXPECT_EQ(mine.Ids(), (std::vector<UINT>{WM_APP + 2}));
}

TEST(SendMessage, FailsWhenTheOwnerEndsWithoutAnswering) {
  // The owner is blocked outside any message loop and then ends: the waiting
  // sender gets 0 with an error instead of hanging.
  platform::time::VirtualTimeScope virtualTime;
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    TestWindow w;
    // An answer from the procedure would be 99, so the 0 expected below can only mean that it
    // never answered.
    w.SetHandler([](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return 99; });
    made.set_value(w.hwnd());
    release.get_future().wait();
  });
  HWND hwnd = made.get_future().get();
  LRESULT sent = -1;
  DWORD error = 0;
  std::thread sender([&] {
    DWORD_PTR result = 0;
    // Nothing advances the virtual clock in this test, so this time-out cannot expire and the call
    // can fail only because the owner ends.
    sent = SendMessageTimeoutW(hwnd, WM_APP, 0, 0, SMTO_NORMAL, 1000000, &result);
    // The last error is kept per thread, so it has to be read on the sender's thread.
    error = GetLastError();
  });
  // The sender waits on the clock once its message is queued.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, std::chrono::seconds(10)));
  release.set_value();
  owner.join();
  sender.join();
  EXPECT_EQ(sent, 0);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(SendMessageTimeout, TimesOutOnTheClockAndDiscardsTheLateAnswer) {
  platform::time::VirtualTimeScope virtualTime;
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    TestWindow w;
    w.SetHandler([](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return 7; });
    made.set_value(w.hwnd());
    release.get_future().wait();  // not pumping
    // Runs only after the sender has given up, when nobody is waiting for the 7 any more.
    platform::windows::PumpUntilIdle();
  });
  HWND hwnd = made.get_future().get();
  // A marker value: a call that times out must leave it as it is.
  DWORD_PTR result = 0xAAAA;
  // The main thread is blocked in the send, so another thread must move the clock. It first waits
  // for the sender to be waiting: time advanced earlier would not count towards the 100 ms.
  std::thread advancer([] {
    ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, std::chrono::seconds(10)));
    platform::time::Advance(100);
  });
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutW(hwnd, WM_APP, 0, 0, SMTO_NORMAL, 100, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  EXPECT_EQ(result, 0xAAAAu);
  advancer.join();
  release.set_value();
  owner.join();
}

TEST(SendMessageTimeout, AbortIfHungFailsAtOnceForAThreadThatStoppedReading) {
  platform::time::VirtualTimeScope virtualTime;
  std::promise<HWND> made;
  std::promise<void> release;
  std::thread owner([&] {
    TestWindow w;
    made.set_value(w.hwnd());
    release.get_future().wait();
  });
  HWND hwnd = made.get_future().get();
  // The owner has read no messages for 5000 ms and now counts as hung. The send must therefore
  // fail at once: its own limit is 60000 ms, and nobody advances the clock again.
  platform::time::Advance(5000);
  DWORD_PTR result = 0;
  EXPECT_EQ(SendMessageTimeoutW(hwnd, WM_APP, 0, 0, SMTO_ABORTIFHUNG, 60000, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  release.set_value();
  owner.join();
}

TEST(SendMessageTimeout, NoTimeoutIfNotHungWaitsForABusyOwnerUntilItCountsAsHung) {
  struct Row {
    const char* label;
    platform::time::Ms busyFor;  // virtual time the owner's procedure takes
    LRESULT returned;
    DWORD_PTR result;
  };
  // Both rows go past the 50 ms time-out. After 100 ms the owner is not yet hung, so the sender
  // waits on and gets the 5; after 5000 ms it gives up, returning 0 and leaving the marker in
  // result.
  for (const Row& row : {Row{"owner busy shorter than the hung limit", 100, 1, 5},
                         Row{"owner busy past the hung limit", 5000, 0, 0xAAAA}}) {
    SCOPED_TRACE(row.label);
    platform::time::VirtualTimeScope virtualTime;
    std::promise<void> release, entered;
    // A shared future can be copied into the handler, which a plain one cannot. Both promises are
    // declared before owner and so outlive it.
    std::shared_future<void> released = release.get_future().share();
    LoopThread owner([released, &entered](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (msg != WM_APP) return std::nullopt;
      // A promise can be set only once, so the handler must get here for the single WM_APP and no
      // other message.
      entered.set_value();
      released.wait();
      return 5;
    });
    LRESULT returned = -1;
    DWORD_PTR result = 0xAAAA;
    std::thread sender([&] {
      returned = SendMessageTimeoutW(owner.hwnd(), WM_APP, 0, 0, SMTO_NOTIMEOUTIFNOTHUNG, 50, &result);
    });
    // Without this wait the clock could advance before the owner is busy.
    entered.get_future().wait();  // the owner is busy in its procedure
    ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, std::chrono::seconds(10)));
    platform::time::Advance(row.busyFor);  // past the 50 ms time-out either way
    if (row.busyFor < 5000) {
      ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, std::chrono::seconds(10)));  // still waiting
      release.set_value();
      sender.join();
    } else {
      // Here the sender must return while the procedure is still blocked. Releasing first, as in
      // the other branch, could let the answer 5 arrive.
      sender.join();
      release.set_value();
    }
    EXPECT_EQ(returned, row.returned);
    EXPECT_EQ(result, row.result);
  }
}

TEST(SendMessageTimeout, OnTheOwnerThreadIsADirectCall) {
  TestWindow w;
  w.SetHandler([](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (msg == WM_QUERYENDSESSION) return 0;
    return std::nullopt;
  });
  DWORD_PTR result = 0xAAAA;
  // The return value reports only that the call succeeded; the procedure's own answer, 0, arrives
  // through result and replaces the marker.
  EXPECT_NE(SendMessageTimeoutW(w.hwnd(), WM_QUERYENDSESSION, 0, 0, SMTO_ABORTIFHUNG | SMTO_NOTIMEOUTIFNOTHUNG, 100,
                                &result),
            0);
  EXPECT_EQ(result, 0u);
}

}  // namespace
