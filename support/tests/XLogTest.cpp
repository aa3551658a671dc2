/*
 * Tests the logger's level filter, its formatting, its effect on the last error and the
 * replacement of its sink while threads are logging. The fixture installs a sink that collects
 * lines through a global pointer and removes it afterwards. The default-output tests run without a
 * sink and capture what reaches the debug output instead. Sinks and captures refer to objects
 * owned by the test, so they are taken out before those objects go.
 */
#include "support/XLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/system/Debug.h"
#include "platform/system/Memory.h"

namespace {

// The sink is a plain function, so it reaches the running test's lines through this pointer. The
// pointer's own address serves as the context, which lets the sink check that the logger passes it
// through unchanged.
std::vector<std::u16string>* g_lines = nullptr;
void CollectLine(const WCHAR* line, void* context) {
  EXPECT_EQ(context, &g_lines);
  g_lines->push_back(line);
}

class Logger : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the sink is installed, because CollectLine follows the pointer without a null
    // check.
    g_lines = &lines_;
    XSetLogCallback(&CollectLine, &g_lines);
    XSetLogLevel(0);
  }
  void TearDown() override {
    // The sink goes first, so no line can reach CollectLine once the pointer is null.
    XSetLogCallback(nullptr, nullptr);
    XSetLogLevel(0);
    g_lines = nullptr;
  }
  std::vector<std::u16string> lines_;
};

// Levels 2 and 3 pass severities at or above themselves. Level 1 passes every severity in the
// table, and level 0 drops severity 1 alone while still passing severity 0, so the filter is not a
// plain comparison.
TEST_F(Logger, LevelFilter) {
  struct Row {
    WORD level;
    bool written[5];  // severities 0, 1, 2, 3 and 7
  } rows[] = {
      {0, {true, false, true, true, true}},
      {1, {true, true, true, true, true}},
      {2, {false, false, true, true, true}},
      {3, {false, false, false, true, true}},
      {9, {false, false, false, true, true}},  // stored as 3
  };
  const WORD severities[] = {0, 1, 2, 3, 7};
  for (const Row& r : rows) {
    XSetLogLevel(r.level);
    for (int i = 0; i < 5; ++i) {
      // Cleared for each call, so the count below is 0 or 1 for that call alone.
      lines_.clear();
      XLogEx(severities[i], u"line %d", i);
      EXPECT_EQ(lines_.size(), r.written[i] ? 1u : 0u) << "level " << r.level << " severity " << severities[i];
    }
  }
  XSetLogLevel(9);
  EXPECT_EQ(XGetLogLevel(), 3);
}

TEST_F(Logger, FormatsWholeLinesAndSubstitutesBadFormats) {
  // %s takes wide text and %S narrow text; 0x1fu prints as 1f.
  XLog(u"Cx: %s on %S: 0x%x", u"Port opened", "/dev/ttyUSB2", 0x1fu);
  XLog(nullptr);
  XLogEx(3, reinterpret_cast<const WCHAR*>(16));  // an address that is never mapped
  XLogString(nullptr);
  XLog(u"bad directive %");
  EXPECT_EQ(lines_, (std::vector<std::u16string>{u"Cx: Port opened on /dev/ttyUSB2: 0x1f", u"XLog: <Null>.",
                                                 u"XLog: <BadPtr>.", u"XLogString: <Null>.",
                                                 u"XLog: Cannot format message."}));
}

// A written line may probe its format once, however many functions it passes through. The detail
// line is dropped at level 0 and must cost no probe, so the filter has to come before the check.
TEST_F(Logger, EachLineChecksItsFormatOnce) {
  for (int call = 0; call < 3; ++call) {
    SCOPED_TRACE(call);
    std::size_t before = platform::system::StringProbes();
    if (call == 0) XLog(u"value %d", 1);
    if (call == 1) XLogEx(XLOG_ERROR, u"value %d", 2);
    if (call == 2) XLogEx(XLOG_DETAIL, u"filtered %d", 3);
    EXPECT_EQ(platform::system::StringProbes() - before, call == 2 ? 0u : 1u);
  }
}

TEST_F(Logger, KeepsTheCallersLastError) {
  // A nonzero code shows both a reset to 0 and a replacement; written and filtered lines alike
  // must leave it.
  SetLastError(ERROR_ACCESS_DENIED);
  XLog(u"a");
  XLogEx(1, u"filtered");
  XLogEx(3, u"b");
  XLogString(u"c");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The line feed is added even to a text that already ends in one. Three calls must give three
// writes, so text and line feed travel together.
TEST(LoggerDefaultOutput, OneLineFeedAppendedInOneWrite) {
  std::vector<std::u16string> writes;
  platform::system::SetDebugOutputCapture([&](const std::u16string& t) { writes.push_back(t); });
  XLogString(u"plain");
  XLogString(u"already ends\n");
  XLog(u"value %d", 5);
  platform::system::SetDebugOutputCapture({});
  EXPECT_EQ(writes, (std::vector<std::u16string>{u"plain\n", u"already ends\n\n", u"value 5\n"}));
}

TEST(LoggerDefaultOutput, LinesOfManyThreadsStayWhole) {
  std::vector<std::u16string> writes;
  std::mutex lock;
  // The capture can run on several threads at once, so the vector is guarded here.
  platform::system::SetDebugOutputCapture([&](const std::u16string& t) {
    std::lock_guard<std::mutex> g(lock);
    writes.push_back(t);
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) XLog(u"thread %d line %d", t, i);
    });
  for (auto& th : threads) th.join();
  // Removed after the joins and before the vector and mutex it refers to are destroyed.
  platform::system::SetDebugOutputCapture({});
  // 4 threads with 50 lines each make 200 writes if no line is split or merged.
  ASSERT_EQ(writes.size(), 200u);
  for (const auto& w : writes) {
    EXPECT_EQ(w.rfind(u"thread ", 0), 0u);
    EXPECT_EQ(w.back(), u'\n');
  }
}

// The owner of a sink's context replaces the sink and then releases the
// context (a log file closed) while other threads log: no sink may run with a
// context that its owner has released, and none may get a null context.
struct SinkOwner {
  // Counts sink calls, so the test can wait until the threads are really using this owner.
  std::atomic<int> calls{0};
  std::atomic<bool> released{false};
  // Counts the checks that found the owner already released; a single call can add two.
  std::atomic<int> lateCalls{0};
};
std::atomic<int> g_nullContexts{0};

void WorkingSink(const WCHAR*, void* context) {
  auto* owner = static_cast<SinkOwner*>(context);
  if (owner == nullptr) {
    ++g_nullContexts;
    return;
  }
  ++owner->calls;
  // Tested on entry and again after the work: the second test catches an owner released while the
  // sink was still running.
  if (owner->released) ++owner->lateCalls;
  volatile unsigned work = 0;  // the time a line takes to reach its file
  for (unsigned i = 0; i < 4000; ++i) work = work + i;
  if (owner->released) ++owner->lateCalls;
}

TEST(LoggerSink, ReplacedWhileThreadsLogItIsNeverCalledAfterwards) {
  platform::system::SetDebugOutputCapture([](const std::u16string&) {});  // lines after the last sink
  // Sized once and never grown, so the addresses handed out as contexts stay valid.
  std::vector<SinkOwner> owners(40);
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stop] {
      while (!stop) XLogString(u"line");
    });
  }
  for (std::size_t i = 0; i < owners.size(); ++i) {
    XSetLogCallback(&WorkingSink, &owners[i]);
    // The old owner counts as released as soon as XSetLogCallback returns. The test therefore
    // demands that the call return only when no thread is still inside the previous sink.
    if (i > 0) owners[i - 1].released = true;
    // The threads are busy in this sink before it is replaced in turn.
    while (owners[i].calls < 2) std::this_thread::yield();
  }
  // Removing the sink must give the same guarantee as replacing it; the threads are still logging
  // here.
  XSetLogCallback(nullptr, nullptr);
  owners.back().released = true;
  stop = true;
  for (auto& thread : threads) thread.join();
  platform::system::SetDebugOutputCapture({});
  int late = 0;
  for (const SinkOwner& owner : owners) late += owner.lateCalls;
  EXPECT_EQ(late, 0);
  EXPECT_EQ(g_nullContexts, 0);
}

// XGetLastError turns 0 into E_FAIL, so a failure never reads as success. XReplaceLastError writes
// its second code only when the current one equals the first.
TEST(LastErrorHelpers, NeverZeroAfterFailureAndConditionalReplace) {
  SetLastError(0);
  EXPECT_EQ(XGetLastError(), static_cast<DWORD>(E_FAIL));
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(XGetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  XReplaceLastError(ERROR_PATH_NOT_FOUND, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  XReplaceLastError(ERROR_FILE_NOT_FOUND, 0);
  EXPECT_EQ(GetLastError(), 0u);
}

}  // namespace
