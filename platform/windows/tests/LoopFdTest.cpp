/*
 * Ties a file descriptor to a thread's message loop and checks when its callback runs. The tests
 * register a pipe's read end with AddLoopFd, write to the other end and let GetMessageW,
 * PeekMessageW or PumpUntilIdle run the callback inside the call. The last test goes the other
 * way: an outside poll watches the queue's own wake descriptor. Callbacks capture test locals by
 * reference, so each registration is removed before the test ends.
 */
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/time/Clock.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/windows/tests/TestWindow.h"

namespace {

using platform::windows::AddLoopFd;
using platform::windows::RemoveLoopFd;

// Owns both ends, so a copy would close them twice. O_NONBLOCK lets the read loops below end: once
// the pipe is empty, read returns -1 instead of waiting.
struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    close(r);
    close(w);
  }
};

TEST(LoopFd, GetMessageRunsTheCallbackOnItsThread) {
  Pipe p;
  std::string got;
  DWORD ranOn = 0;
  ASSERT_TRUE(AddLoopFd(p.r, [&] {
    char buf[16];
    ssize_t n = read(p.r, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    ranOn = testwin::ThisThread();
    // The exit code 4 comes back as wParam of the WM_QUIT that ends the loop below.
    if (got == "abc") PostQuitMessage(4);
  }));
  std::thread writer([&] { ASSERT_EQ(write(p.w, "abc", 3), 3); });
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  writer.join();
  EXPECT_EQ(m.wParam, 4u);
  EXPECT_EQ(got, "abc");
  EXPECT_EQ(ranOn, testwin::ThisThread());
  EXPECT_TRUE(RemoveLoopFd(p.r));
}

TEST(LoopFd, PumpSeesWhatIsReadableWhenItLooks) {
  // No waiting for the poller thread: a test that makes an fd readable and
  // then pumps gets its callback in that pump.
  Pipe p;
  int calls = 0;
  ASSERT_TRUE(AddLoopFd(p.r, [&] {
    char c;
    while (read(p.r, &c, 1) == 1) ++calls;
  }));
  for (int round = 1; round <= 50; ++round) {
    ASSERT_EQ(write(p.w, "x", 1), 1);
    platform::windows::PumpUntilIdle();
    ASSERT_EQ(calls, round);
  }
  EXPECT_TRUE(RemoveLoopFd(p.r));
}

TEST(LoopFd, PostedMessagesComeFirstAndQuitAfter) {
  Pipe p;
  std::vector<std::string> order;
  ASSERT_TRUE(AddLoopFd(p.r, [&] {
    char c;
    // Emptying the pipe stops it from being readable again, which could add a second "fd" to the
    // list.
    while (read(p.r, &c, 1) == 1) {
    }
    order.push_back("fd");
  }));
  testwin::TestWindow w;
  ASSERT_EQ(write(p.w, "x", 1), 1);
  // Quit is requested first yet expected last. The loop below never dispatches, so "fd" can only
  // come from within GetMessageW.
  PostQuitMessage(0);
  PostMessageW(w.hwnd(), WM_APP, 0, 0);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) order.push_back(std::to_string(m.message - WM_APP));
  order.push_back("quit");
  EXPECT_EQ(order, (std::vector<std::string>{"0", "fd", "quit"}));
  EXPECT_TRUE(RemoveLoopFd(p.r));
}

TEST(LoopFd, RegistrationRules) {
  Pipe p;
  auto nothing = [] {};
  EXPECT_FALSE(AddLoopFd(-1, nothing));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_TRUE(AddLoopFd(p.r, nothing));
  EXPECT_FALSE(AddLoopFd(p.r, nothing));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The last error is kept per thread, so it must be read inside this lambda.
  std::thread([&] {
    EXPECT_FALSE(RemoveLoopFd(p.r));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }).join();
  EXPECT_TRUE(RemoveLoopFd(p.r));
  EXPECT_FALSE(RemoveLoopFd(p.r));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST(LoopFd, RemovedFdIsNotCalledAgain) {
  Pipe p;
  int calls = 0;
  ASSERT_TRUE(AddLoopFd(p.r, [&] { ++calls; }));  // never reads: stays readable
  ASSERT_EQ(write(p.w, "x", 1), 1);
  MSG m;
  while (calls == 0) PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
  EXPECT_TRUE(RemoveLoopFd(p.r));
  int before = calls;
  // The poller may have queued it again meanwhile: removal must cancel that.
  testwin::TestWindow w;
  // Gives the pump a message to handle, so that it surely works through the queue once.
  PostMessageW(w.hwnd(), WM_APP, 0, 0);
  platform::windows::PumpUntilIdle();
  EXPECT_EQ(calls, before);
}

}  // namespace

// The wake descriptor of a loop that waits elsewhere (GLib's poll): readable
// after every arrival, whichever thread posts, and only then.
TEST(QueueWakeFd, TurnsReadableOnArrivalsAndTellsTheNextTimer) {
  // Under virtual time the 250 ms timer below moves only through Advance.
  platform::time::VirtualTimeScope virtualTime;
  std::thread([] {
    MSG m;
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    PostThreadMessageW(testwin::ThisThread(), WM_USER, 0, 0);  // already queued: readable at once
    int fd = platform::windows::GetQueueWakeFd();
    ASSERT_GE(fd, 0);
    auto readable = [fd] {
      pollfd p{fd, POLLIN, 0};
      return poll(&p, 1, 0) == 1;
    };
    auto drain = [fd] {
      std::uint64_t n;
      while (read(fd, &n, sizeof n) > 0) {
      }
    };
    EXPECT_TRUE(readable());
    drain();
    EXPECT_FALSE(readable());
    // Taken here because ThisThread inside the lambda would name the posting thread.
    DWORD me = testwin::ThisThread();
    std::thread([me] { PostThreadMessageW(me, WM_USER + 1, 0, 0); }).join();
    EXPECT_TRUE(readable());
    drain();
    // Both posted messages are still queued, yet the wait is INFINITE: it speaks for timers, while
    // the descriptor announces arrivals.
    EXPECT_EQ(platform::windows::GetQueueWaitMs(), INFINITE);
    UINT_PTR timer = SetTimer(nullptr, 0, 250, nullptr);
    EXPECT_EQ(platform::windows::GetQueueWaitMs(), 250u);
    platform::time::Advance(250);
    EXPECT_EQ(platform::windows::GetQueueWaitMs(), 0u);
    KillTimer(nullptr, timer);
    EXPECT_EQ(platform::windows::GetQueueWakeFd(), fd);  // one per queue
  }).join();
}
