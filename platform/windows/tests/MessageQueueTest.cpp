/*
 * Pins down a thread's message queue: the order of posted messages, filters, the place of WM_QUIT,
 * the error each failing call leaves, the size limit and what becomes of messages whose window or
 * thread ends. Most tests post and read on their own thread, with a TestWindow recording what
 * reaches its procedure. Tests with a second thread use a promise to learn that its queue or
 * window exists before posting to it. GoogleTest runs the tests on one thread, so they share its
 * queue, and a thread message or quit left unread would turn up in the next test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <future>
#include <mutex>
#include <thread>

#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using testwin::LoopThread;
using testwin::Seen;
using testwin::TestWindow;
using testwin::ThisThread;

// A message record pre-filled with a pattern, so fields left untouched show.
MSG Pattern() {
  MSG m;
  std::memset(&m, 0xA5, sizeof m);
  return m;
}

TEST(MessageQueue, PostedMessagesComeInOrderAndReachTheProcedure) {
  TestWindow w;
  ASSERT_TRUE(PostMessageW(w.hwnd(), WM_APP + 1, 10, 11));
  ASSERT_TRUE(PostMessageW(w.hwnd(), WM_APP + 2, 20, -21));
  // Has no window, so it comes out with a null hwnd and is missing from the window's list at the
  // end.
  ASSERT_TRUE(PostThreadMessageW(ThisThread(), WM_APP + 3, 30, 31));

  MSG m = Pattern();
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, w.hwnd());
  EXPECT_EQ(m.message, WM_APP + 1u);
  EXPECT_EQ(m.wParam, 10u);
  EXPECT_EQ(m.lParam, 11);
  EXPECT_EQ(DispatchMessageW(&m), 0);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  DispatchMessageW(&m);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.message, WM_APP + 3u);
  EXPECT_EQ(DispatchMessageW(&m), 0);  // a thread message has no procedure
  EXPECT_EQ(w.Messages(), (std::vector<Seen>{{WM_APP + 1, 10, 11, ThisThread()}, {WM_APP + 2, 20, -21, ThisThread()}}));
}

TEST(MessageQueue, PeekLeavesOrRemovesAndFilters) {
  TestWindow a, b;
  PostMessageW(a.hwnd(), WM_APP + 1, 0, 0);
  PostMessageW(b.hwnd(), WM_APP + 2, 0, 0);
  PostThreadMessageW(ThisThread(), WM_USER + 5, 0, 0);

  MSG m = Pattern();
  // PM_NOREMOVE leaves this message at the head. The filtered peeks take the two behind it first,
  // and only the range ending at WM_APP + 1 removes it.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_APP + 1u);
  ASSERT_TRUE(PeekMessageW(&m, b.hwnd(), 0, 0, PM_REMOVE));  // window filter skips a's message
  EXPECT_EQ(m.message, WM_APP + 2u);
  ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread messages only
  EXPECT_EQ(m.message, WM_USER + 5u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_APP + 2, WM_APP + 10, PM_REMOVE));  // range excludes WM_APP+1
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_APP, WM_APP + 1, PM_REMOVE));
  EXPECT_EQ(m.message, WM_APP + 1u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, QuitComesAfterPostedMessagesAndEndsGetMessage) {
  TestWindow w;
  // Only notes that the thread should quit. WM_QUIT is produced once no posted message is left, so
  // the message posted afterwards still comes first.
  PostQuitMessage(7);
  PostMessageW(w.hwnd(), WM_APP + 1, 0, 0);
  MSG m = Pattern();
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, WM_APP + 1u);
  ASSERT_EQ(GetMessageW(&m, w.hwnd(), WM_APP, WM_APP), FALSE);  // WM_QUIT passes any filter
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 7u);
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // taken once
}

TEST(MessageQueue, PostedQuitKeepsItsPlace) {
  TestWindow w;
  PostMessageW(w.hwnd(), WM_APP + 1, 0, 0);
  // Posted this way, WM_QUIT is an ordinary entry in the queue. GetMessageW returns 0 on reaching
  // it, yet the message behind it can still be read.
  PostThreadMessageW(ThisThread(), WM_QUIT, 3, 0);
  PostMessageW(w.hwnd(), WM_APP + 2, 0, 0);
  MSG m;
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, WM_APP + 2u);
}

TEST(MessageQueue, PumpUntilIdleStopsBeforeQuit) {
  TestWindow w;
  PostMessageW(w.hwnd(), WM_APP + 1, 0, 0);
  PostQuitMessage(0);
  // The count covers the one posted message and not the quit, which stays pending however often
  // the pump runs.
  EXPECT_EQ(platform::windows::PumpUntilIdle(), 1u);
  EXPECT_EQ(platform::windows::PumpUntilIdle(), 0u);
  MSG m;
  // Also takes the pending quit, which would otherwise end the next test's loop.
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), FALSE);
}

// One failing call with the result and error it must give. The call is stored as a function so
// that its windows and threads are made while the test runs, on the test's thread, and not when
// the table is built. LONG_PTR is wide enough for both BOOL and LRESULT results.
struct ErrorRow {
  const char* label;
  std::function<LONG_PTR()> call;
  LONG_PTR expected;
  DWORD error;
};

class MessageErrors : public ::testing::TestWithParam<ErrorRow> {};

TEST_P(MessageErrors, FailWithTheWindowsError) {
  // A value that no row expects, so a call that fails without setting an error is noticed.
  SetLastError(0xDEAD);
  EXPECT_EQ(GetParam().call(), GetParam().expected);
  EXPECT_EQ(GetLastError(), GetParam().error);
}

// The handle is copied into the return value before the window is destroyed, so the caller gets
// one that was valid a moment ago.
HWND DeadWindow() {
  TestWindow w;
  return w.hwnd();
}

// Joining guarantees that the thread is over before its id is returned.
DWORD EndedThread() {
  DWORD tid = 0;
  std::thread([&] {
    tid = ThisThread();
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // gives the thread a queue
  }).join();
  return tid;
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessageErrors,
    ::testing::Values(
        ErrorRow{"post to a destroyed window", [] { return LONG_PTR{PostMessageW(DeadWindow(), WM_APP, 0, 0)}; }, FALSE,
                 ERROR_INVALID_WINDOW_HANDLE},
        ErrorRow{"post to a made-up handle",
                 [] { return LONG_PTR{PostMessageW(reinterpret_cast<HWND>(0x1234), WM_APP, 0, 0)}; }, FALSE,
                 ERROR_INVALID_WINDOW_HANDLE},
        ErrorRow{"post to a thread that ended", [] { return LONG_PTR{PostThreadMessageW(EndedThread(), WM_APP, 0, 0)}; },
                 FALSE, ERROR_INVALID_THREAD_ID},
        ErrorRow{"post to thread id 0", [] { return LONG_PTR{PostThreadMessageW(0, WM_APP, 0, 0)}; }, FALSE,
                 ERROR_INVALID_THREAD_ID},
        ErrorRow{"post of a message whose lParam is a pointer",
                 [] {
                   // The window is alive, so the refusal can only come from the message:
                   // WM_SETTEXT carries a pointer that may be gone by the time a posted message is
                   // read.
                   TestWindow w;
                   return LONG_PTR{PostMessageW(w.hwnd(), WM_SETTEXT, 0, 0)};
                 },
                 FALSE, ERROR_MESSAGE_SYNC_ONLY},
        ErrorRow{"send to a destroyed window", [] { return SendMessageW(DeadWindow(), WM_APP, 0, 0); }, 0,
                 ERROR_INVALID_WINDOW_HANDLE},
        ErrorRow{"get with a destroyed window as filter",
                 [] {
                   MSG m;
                   // The error result is -1, not FALSE, which is why message loops test for a
                   // value above 0.
                   return LONG_PTR{GetMessageW(&m, DeadWindow(), 0, 0)};
                 },
                 -1, ERROR_INVALID_WINDOW_HANDLE},
        ErrorRow{"peek with unknown flags",
                 [] {
                   MSG m;
                   return LONG_PTR{PeekMessageW(&m, nullptr, 0, 0, 0x100)};
                 },
                 FALSE, ERROR_INVALID_FLAGS},
        ErrorRow{"dispatch to a destroyed window",
                 [] {
                   MSG m{DeadWindow(), WM_APP, 0, 0, 0, {}};
                   return DispatchMessageW(&m);
                 },
                 0, ERROR_INVALID_WINDOW_HANDLE},
        ErrorRow{"dispatch to a window of another thread",
                 [] {
                   // Must stay alive during the call, or the error would be that of a destroyed
                   // window.
                   LoopThread other;
                   MSG m{other.hwnd(), WM_APP, 0, 0, 0, {}};
                   return DispatchMessageW(&m);
                 },
                 0, ERROR_WINDOW_OF_OTHER_THREAD}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "post to thread id 0" becomes
      // post_to_thread_id_0. The cast is needed because isalnum is undefined for negative char
      // values.
      std::string name = info.param.label;
      for (auto& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(MessageQueue, FullQueueRefusesPosts) {
  TestWindow w;
  int accepted = 0;
  while (PostMessageW(w.hwnd(), WM_APP, 0, 0)) ++accepted;
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
  EXPECT_EQ(accepted, 10000);
  MSG m;
  // Taking one message out of the full queue makes room for exactly the one post that follows.
  PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE);
  EXPECT_TRUE(PostMessageW(w.hwnd(), WM_APP, 0, 0));
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// Destroying the window hands its two messages to the hook in the order they were posted. The
// thread message between them belongs to no window and stays queued.
TEST(MessageQueue, MessagesOfADestroyedWindowGoToTheDroppedHook) {
  std::vector<MSG> dropped;
  platform::windows::SetDroppedMessageHook([&](const MSG& m) { dropped.push_back(m); });
  HWND hwnd;
  {
    TestWindow w;
    hwnd = w.hwnd();
    PostMessageW(hwnd, WM_APP + 1, 1, 100);
    PostThreadMessageW(ThisThread(), WM_APP + 2, 2, 200);
    PostMessageW(hwnd, WM_APP + 3, 3, 300);
  }
  platform::windows::SetDroppedMessageHook(nullptr);
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_EQ(dropped[0].message, WM_APP + 1u);
  EXPECT_EQ(dropped[0].lParam, 100);
  EXPECT_EQ(dropped[1].message, WM_APP + 3u);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // the thread message stays
  EXPECT_EQ(m.message, WM_APP + 2u);
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(MessageQueue, ThreadEndDropsItsQueueAndWindows) {
  std::vector<UINT> dropped;
  // The hook may be called on the ending thread while the list belongs to this one.
  std::mutex mu;
  platform::windows::SetDroppedMessageHook([&](const MSG& m) {
    std::lock_guard lk(mu);
    dropped.push_back(m.message);
  });
  // The first promise hands over the window and, with it, the tid written just before. The second
  // keeps the thread alive until both posts are queued; without it the thread could end first and
  // the posts would fail.
  std::promise<HWND> made;
  std::promise<void> release;
  DWORD tid = 0;
  std::thread owner([&] {
    tid = ThisThread();
    made.set_value(CreateWindowExW(0, TestWindow::ClassName(), nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr));
    release.get_future().wait();  // ends without reading its queue or destroying its window
  });
  HWND hwnd = made.get_future().get();
  ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 9, 0, 0));
  ASSERT_TRUE(PostThreadMessageW(tid, WM_APP + 10, 0, 0));
  release.set_value();
  owner.join();
  platform::windows::SetDroppedMessageHook(nullptr);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PostThreadMessageW(tid, WM_APP, 0, 0));
  std::lock_guard lk(mu);
  // The window's message and the thread's own message are both reported, in the order they were
  // posted.
  EXPECT_EQ(dropped, (std::vector<UINT>{WM_APP + 9, WM_APP + 10}));
}

// Two threads post to a thread that ends as soon as it reads the first
// message: the second poster wakes the queue after it let the lock go, when
// the queue may already be gone. Run under ThreadSanitizer and
// AddressSanitizer, the rounds make the interleaving come up.
TEST(MessageQueue, PostingToAThreadWhileItEndsIsSafe) {
  for (int round = 0; round < 200; ++round) {
    std::promise<DWORD> ready;
    std::thread owner([&] {
      MSG m;
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
      ready.set_value(ThisThread());
      // Returns for whichever post comes first, then the thread ends. The other post may be
      // queued, refused or still under way, so the posters ignore their results.
      GetMessageW(&m, nullptr, 0, 0);
    });
    DWORD tid = ready.get_future().get();
    std::thread first([&] { PostThreadMessageW(tid, WM_APP + 1, 0, 0); });
    std::thread second([&] { PostThreadMessageW(tid, WM_APP + 2, 0, 0); });
    first.join();
    second.join();
    owner.join();
  }
}

TEST(MessageQueue, GetMessageWakesForAPostFromAnotherThread) {
  TestWindow w;
  // The post may come before or during the wait; both must let GetMessageW return.
  std::thread poster([&] { PostMessageW(w.hwnd(), WM_APP + 4, 4, 0); });
  MSG m;
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), TRUE);
  EXPECT_EQ(m.message, WM_APP + 4u);
  poster.join();
}

TEST(MessageQueue, WaitMessageReturnsForNewMessagesOnly) {
  TestWindow w;
  PostMessageW(w.hwnd(), WM_APP + 1, 0, 0);
  EXPECT_TRUE(WaitMessage());  // not yet seen
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));  // now seen, still queued
  // The wait below ignores the message already seen, so without this post it would not return.
  // Both messages are still queued afterwards, hence the count of 2.
  std::thread poster([&] { PostMessageW(w.hwnd(), WM_APP + 2, 0, 0); });
  EXPECT_TRUE(WaitMessage());  // returns for the second one
  poster.join();
  EXPECT_EQ(platform::windows::PumpUntilIdle(), 2u);
}

TEST(MessageQueue, TranslateMessageDoesNothing) {
  // WM_APP is not a key message, so there is nothing to translate and the result is FALSE.
  MSG m{nullptr, WM_APP, 0, 0, 0, {}};
  EXPECT_FALSE(TranslateMessage(&m));
}

}  // namespace
