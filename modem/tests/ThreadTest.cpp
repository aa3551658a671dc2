#include "modem/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "modem/tests/EngineTestSupport.h"
#include "platform/threads/Threads.h"

namespace {

using namespace GSM::testing_support;

// A body that runs until its gate opens; Stop does not open it, as a body
// stuck in a call that does not return in time.
class GatedThread : public Thread {
 public:
  ~GatedThread() override { StopAndWait(); }
  void Run() override {
    gate.get_future().wait();
    // Whoever stops this thread must still be waiting for it.
    stopReturnedWhileRunning = stopReturned.load();
    ended = true;
  }
  BOOL Stop() override {
    stopAsked = true;
    return 1;
  }

  std::promise<void> gate;
  std::atomic<bool> stopAsked{false};
  std::atomic<bool> stopReturned{false};
  std::atomic<bool> stopReturnedWhileRunning{false};
  std::atomic<bool> ended{false};
};

TEST(Thread, StartRunsTheBodyAndStartingAgainDoesNothing) {
  GatedThread thread;
  thread.Start();
  EXPECT_TRUE(thread.IsRunning());
  const DWORD id = thread.ThreadId();
  EXPECT_NE(id, 0u);
  thread.Start();
  EXPECT_EQ(thread.ThreadId(), id);
  thread.gate.set_value();
  thread.StopAndWait();
  EXPECT_TRUE(thread.ended);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.ThreadHandle(), nullptr);
}

TEST(Thread, StopAndWaitWithoutThreadLogsAndReturns) {
  LogCapture log;
  GatedThread thread;
  thread.StopAndWait();
  EXPECT_TRUE(log.Contains(u"Cx: Thread was not created - nothing to terminate"));
  EXPECT_FALSE(thread.stopAsked);
}

TEST(Thread, ThreadThatOutlivesTheStopTimeOutIsWaitedFor) {
  LogCapture log;
  platform::time::VirtualTimeScope virtualTime;
  GatedThread thread;
  thread.Start();
  auto stopping = std::async(std::launch::async, [&] {
    thread.StopAndWait();
    thread.stopReturned = true;
  });
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 5s));
  platform::time::Advance(10000);
  ASSERT_TRUE(log.WaitFor(u"Cx: Thread termination timed out"));
  // The body ends only now; its handle and object were left alone so far.
  thread.gate.set_value();
  stopping.get();
  EXPECT_TRUE(thread.ended);
  EXPECT_FALSE(thread.stopReturnedWhileRunning);
  EXPECT_EQ(thread.ThreadHandle(), nullptr);
  EXPECT_TRUE(log.Contains(u"Cx: Closing handle for thread"));
  EXPECT_TRUE(log.Contains(u"'s loop is returning"));
}

}  // namespace
