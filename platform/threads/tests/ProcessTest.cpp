// Process handles: waiting for another process to end, in virtual time, and
// killing one that does not.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "platform/threads/Process.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"

namespace {

namespace pt = platform::time;

// A child that waits for a byte on its pipe (or for ever) and then exits 7.
struct WaitingChild {
  // The child closes its own copy of the write end; otherwise its read could not see end of file
  // when the parent closes the other copy.
  WaitingChild() {
    EXPECT_EQ(::pipe(pipe), 0);
    pid = ::fork();
    if (pid == 0) {
      char c;
      ::close(pipe[1]);
      (void)!::read(pipe[0], &c, 1);
      ::_exit(7);
    }
    ::close(pipe[0]);
  }
  // A child that Status() has not reaped is killed and waited for, so that an early ASSERT leaves
  // no zombie. The pid > 0 test matters after a failed fork: kill(-1) would signal every process
  // it may reach.
  ~WaitingChild() {
    if (pipe[1] >= 0) ::close(pipe[1]);
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // No byte is written: closing the write end makes the child's read return 0, and the child then
  // exits 7. The -1 keeps the destructor from closing the descriptor again.
  void Release() {
    ::close(pipe[1]);
    pipe[1] = -1;
  }
  // Blocks until the child has ended. Call it once: after reaping, waitpid finds no child and
  // status would stay 0.
  int Status() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    reaped = true;
    return status;
  }
  int pipe[2] = {-1, -1};
  pid_t pid = -1;
  bool reaped = false;
};

TEST(ProcessHandle, IsSignalledWhenTheProcessEndsAndNotBefore) {
  pt::VirtualTimeScope virtualTime;
  WaitingChild child;
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child.pid));
  ASSERT_NE(process, nullptr);
  EXPECT_EQ(WaitForSingleObject(process, 0), WAIT_TIMEOUT);

  // A waiter with a deadline wakes when the process ends, before the clock moves.
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForSingleObject(process, 8192); });
  // Without this the child could end before the waiter blocks, and the wake-up of a waiting thread
  // would go untested.
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, std::chrono::seconds(10)));
  child.Release();
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_TRUE(WIFEXITED(child.Status()));
  EXPECT_TRUE(CloseHandle(process));
}

TEST(ProcessHandle, AWaitThatTimesOutLeavesTheProcessToBeKilled) {
  pt::VirtualTimeScope virtualTime;
  WaitingChild child;
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(child.pid));
  ASSERT_NE(process, nullptr);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] { result = WaitForSingleObject(process, 8192); });
  ASSERT_TRUE(pt::WaitForTimedWaiters(1, std::chrono::seconds(10)));
  // Reaches the deadline exactly: a wait begun at T is due at T + 8192, and a deadline equal to
  // the clock counts as passed.
  pt::Advance(8192);
  waiter.join();
  EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));

  EXPECT_TRUE(TerminateProcess(process, 0x80004005u));
  // INFINITE sets no deadline, so the end of the process has to finish this wait.
  EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
  int status = child.Status();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_TRUE(CloseHandle(process));
}

TEST(ProcessHandle, RefusesWhatIsNoProcess) {
  WaitingChild child;
  child.Release();
  child.Status();  // reaped: its id names no process now
  SetLastError(0);
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(child.pid)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);

  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(TerminateProcess(event, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(event);
}

}  // namespace
