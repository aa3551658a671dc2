/*
 * Checks timers of windows and of threads, mostly against a virtual clock, so that deadlines are
 * hit to the millisecond without sleeping. A test sets timers, moves the clock, lets the loop
 * dispatch, and then compares what the window recorded or what the timer procedure was called
 * with. VirtualTimeScope has to come first in such a test, because the deadlines are computed from
 * the clock it puts in place.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/time/Clock.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using platform::time::VirtualTimeScope;
using platform::windows::AdvanceAndPump;
using platform::windows::PumpUntilIdle;
using platform::windows::RunFor;
using testwin::LoopThread;
using testwin::Seen;
using testwin::TestWindow;
using testwin::ThisThread;

// Lists the timer ids in the order the window received them; WM_TIMER carries its id in wParam and
// lies below WM_USER, hence Messages(true).
std::vector<WPARAM> TimerIds(const TestWindow& w) {
  std::vector<WPARAM> ids;
  for (const auto& s : w.Messages(true))
    if (s.msg == WM_TIMER) ids.push_back(s.wParam);
  return ids;
}

TEST(Timer, TenPeriodsWithoutPumpingGiveOneMessage) {
  VirtualTimeScope virtualTime;
  TestWindow w;
  ASSERT_EQ(SetTimer(w.hwnd(), 7, 100, nullptr), 7u);
  EXPECT_EQ(AdvanceAndPump(99), 0u);
  EXPECT_EQ(AdvanceAndPump(1000 - 99), 1u);  // ten periods passed
  EXPECT_EQ(TimerIds(w), (std::vector<WPARAM>{7}));
  EXPECT_EQ(AdvanceAndPump(99), 0u);  // the period restarts from the read
  // The message was read at 1000, so the next one is due at 1100: 99 reaches 1099 with nothing
  // due, and this last step reaches it.
  EXPECT_EQ(AdvanceAndPump(1), 1u);
  EXPECT_TRUE(KillTimer(w.hwnd(), 7));
  EXPECT_EQ(AdvanceAndPump(1000), 0u);
  EXPECT_EQ(TimerIds(w), (std::vector<WPARAM>{7, 7}));
}

TEST(Timer, RunForFiresEveryPeriod) {
  VirtualTimeScope virtualTime;
  TestWindow w;
  SetTimer(w.hwnd(), 1, 1000, nullptr);
  SetTimer(w.hwnd(), 2, 1500, nullptr);
  RunFor(3000);
  // Timer 1 fires at 1000, 2000 and 3000, timer 2 at 1500 and 3000. Both are due at 3000, and
  // timer 1 comes first.
  EXPECT_EQ(TimerIds(w), (std::vector<WPARAM>{1, 2, 1, 1, 2}));
}

TEST(Timer, ResettingATimerReplacesIt) {
  VirtualTimeScope virtualTime;
  TestWindow w;
  SetTimer(w.hwnd(), 3, 100, nullptr);
  platform::time::Advance(90);
  SetTimer(w.hwnd(), 3, 100, nullptr);  // starts again from now, still one timer
  // Set again at 90, the timer is due at 190. This step reaches 180, past the first deadline of
  // 100, so a surviving old timer would show up here.
  EXPECT_EQ(AdvanceAndPump(90), 0u);
  EXPECT_EQ(AdvanceAndPump(10), 1u);
  EXPECT_EQ(AdvanceAndPump(1000), 1u);
}

TEST(Timer, QueuedMessagesComeBeforeTimers) {
  VirtualTimeScope virtualTime;
  TestWindow w;
  SetTimer(w.hwnd(), 1, 10, nullptr);
  platform::time::Advance(10);
  // Posted after the timer has fallen due, yet it is read first: a timer message is made when no
  // posted message is waiting.
  PostMessageW(w.hwnd(), WM_APP, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_APP));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // left by PM_NOREMOVE
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.hwnd, w.hwnd());
  EXPECT_EQ(m.wParam, 1u);
  EXPECT_EQ(m.lParam, 0);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  KillTimer(w.hwnd(), 1);
}

// Global because a timer procedure gets no context pointer; tests that use it clear it first.
std::vector<std::pair<HWND, UINT_PTR>> g_procCalls;
void CALLBACK RecordingTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  g_procCalls.emplace_back(hwnd, id);
}

TEST(ThreadTimer, NewIdsReplacementAndProcedure) {
  VirtualTimeScope virtualTime;
  g_procCalls.clear();
  UINT_PTR a = SetTimer(nullptr, 0, 100, RecordingTimerProc);
  UINT_PTR b = SetTimer(nullptr, 0, 300, RecordingTimerProc);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(SetTimer(nullptr, a, 200, RecordingTimerProc), a);  // same id: replaced, not added
  UINT_PTR c = SetTimer(nullptr, 0x12345, 50, RecordingTimerProc);  // unknown id: a new one
  EXPECT_NE(c, 0x12345u);
  // Killed before the clock moves, so its 50 ms period leaves no trace in the list below.
  EXPECT_TRUE(KillTimer(nullptr, c));

  RunFor(400);
  // The replaced timer a has period 200 and fires at 200 and 400, b fires at 300, which gives a,
  // b, a. The old period of 100 would have added calls at 100 and 300.
  EXPECT_EQ(g_procCalls, (std::vector<std::pair<HWND, UINT_PTR>>{{nullptr, a}, {nullptr, b}, {nullptr, a}}));
  EXPECT_TRUE(KillTimer(nullptr, a));
  EXPECT_TRUE(KillTimer(nullptr, b));
  EXPECT_FALSE(KillTimer(nullptr, b));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ThreadTimer, WithoutProcedureTheLoopSeesAThreadMessage) {
  VirtualTimeScope virtualTime;
  UINT_PTR id = SetTimer(nullptr, 0, 5000, nullptr);
  platform::time::Advance(5000);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  // With a null window the id in wParam is the loop's means of telling timers apart.
  EXPECT_EQ(m.wParam, id);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST(ThreadTimer, ThreadTimersBelongToTheirThread) {
  UINT_PTR id = SetTimer(nullptr, 0, 100, nullptr);
  std::thread([id] {
    EXPECT_FALSE(KillTimer(nullptr, id));
    // The last error is kept per thread, so it must be read on the thread whose call failed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }).join();
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST(Timer, ForgedTimerMessageDoesNotCallItsProcedure) {
  g_procCalls.clear();
  TestWindow w;
  // A WM_TIMER message carries the procedure's address in lParam, so this looks like a real one
  // except that no such timer was set.
  MSG m{w.hwnd(), WM_TIMER, 9, reinterpret_cast<LPARAM>(&RecordingTimerProc), 0, {}};
  DispatchMessageW(&m);  // no live timer 9 with that procedure: the window gets it
  EXPECT_TRUE(g_procCalls.empty());
  EXPECT_EQ(TimerIds(w), (std::vector<WPARAM>{9}));
}

TEST(Timer, WindowTimerWithProcedureCallsItInsteadOfTheWindow) {
  VirtualTimeScope virtualTime;
  g_procCalls.clear();
  TestWindow w;
  SetTimer(w.hwnd(), 4, 100, RecordingTimerProc);
  AdvanceAndPump(100);
  EXPECT_EQ(g_procCalls, (std::vector<std::pair<HWND, UINT_PTR>>{{w.hwnd(), 4}}));
  EXPECT_TRUE(TimerIds(w).empty());
}

TEST(Timer, SetFromAnotherThreadFiresOnTheOwnerBlockedInGetMessage) {
  VirtualTimeScope virtualTime;
  LoopThread owner;
  ASSERT_EQ(SetTimer(owner.hwnd(), 5, 250, nullptr), 5u);
  // The owner now waits in GetMessageW for the timer's deadline.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, std::chrono::seconds(10)));
  // Advancing only after the owner is known to be waiting tests the wake-up itself, not a timer
  // already due when GetMessageW begins.
  platform::time::Advance(250);
  // Each sent call makes the owner go round its loop once more.
  while (TimerIds(owner.window()).empty()) owner.Call([] { return LRESULT{0}; });
  auto seen = owner.window().Messages(true);
  auto timer = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.msg == WM_TIMER; });
  ASSERT_NE(timer, seen.end());
  // Proc stores the id of the thread it runs on, which shows that the owner handled the timer and
  // not the thread that set it.
  EXPECT_EQ(timer->tid, owner.tid());
  EXPECT_EQ(timer->wParam, 5u);
  EXPECT_TRUE(KillTimer(owner.hwnd(), 5));
}

TEST(Timer, DiesWithItsWindow) {
  VirtualTimeScope virtualTime;
  HWND hwnd;
  {
    TestWindow w;
    hwnd = w.hwnd();
    SetTimer(hwnd, 1, 10, nullptr);
  }
  // The window is destroyed at the end of the scope, before the 10 ms are up. Its handle is stale
  // from here on, and the calls below must refuse it.
  EXPECT_EQ(AdvanceAndPump(100), 0u);
  EXPECT_EQ(SetTimer(hwnd, 1, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(KillTimer(hwnd, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

}  // namespace
