// Windows semantics of the port over the in-memory line, in virtual time.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/serial/MemoryPortPair.h"
#include "platform/serial/Serial.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"

namespace {

using platform::serial::MemoryPortPair;
using platform::serial::OpenPort;
using platform::serial::ReadPort;
using platform::serial::WritePort;
namespace ptime = platform::time;

// Real time, not the virtual clock: it bounds waits for other threads, which moving the virtual
// clock would not hurry along.
constexpr auto kRealLimit = std::chrono::seconds(5);
// Fills buffers and records before a call, so that bytes the call left alone can be told from
// bytes it wrote.
constexpr unsigned char kPattern = 0xA5;

// virtualTime_ is declared before pair_, so the clock is already virtual when the pair is built
// and stays so until the pair is destroyed.
class MemoryPortTest : public ::testing::Test {
 protected:
  // Uses EXPECT because ASSERT needs a function returning void. After a failed open the test
  // therefore goes on with INVALID_HANDLE_VALUE, and its later calls fail too.
  HANDLE Open(bool overlapped = false) {
    HANDLE h = OpenPort(pair_.Path(), GENERIC_READ | GENERIC_WRITE, overlapped ? FILE_FLAG_OVERLAPPED : 0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    return h;
  }
  static void SetTimeouts(HANDLE h, COMMTIMEOUTS t) { ASSERT_TRUE(SetCommTimeouts(h, &t)); }
  // Returns once a thread is waiting with a deadline on the virtual clock. It has to come before
  // Advance: if the clock moved by 149 before a read with a total of 150 had started, that read
  // would end at 299. A failed ASSERT here leaves only this helper, not the test.
  static void WaitForTimedWaiter() { ASSERT_TRUE(ptime::WaitForTimedWaiters(1, kRealLimit)); }

  ptime::VirtualTimeScope virtualTime_;
  // The fixture's address makes the name distinct from that of any other fixture alive in the
  // process.
  MemoryPortPair pair_{"port-" + std::to_string(reinterpret_cast<std::uintptr_t>(this))};
};

// Owns a manual-reset event, initially unset, so a successful wait does not clear it and a test
// can look at it again. The record has to outlive the operation issued on it, and must not be
// copied, since both copies would close the same event.
struct OverlappedRecord {
  OverlappedRecord() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~OverlappedRecord() { CloseHandle(ov.hEvent); }
  OVERLAPPED ov{};
};

// A read on its own thread; it notes the clock when it returns.
struct Reader {
  Reader(HANDLE h, DWORD toRead) : buffer(toRead, static_cast<char>(kPattern)) {
    // Started in the body rather than in the initializer list: ok, got, error and at are declared
    // after thread, and their initializers could otherwise overwrite what the read stored.
    thread = std::thread([this, h] {
      ok = ReadPort(h, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr);
      // The last error belongs to the calling thread, so it is taken here and not after the join.
      // It means something only when ok is FALSE.
      error = GetLastError();
      at = ptime::Now();
    });
  }
  // Has to be called once, before the results are looked at and before the Reader is destroyed: a
  // std::thread still joinable in its destructor ends the process.
  std::string Join() {
    thread.join();
    return buffer.substr(0, got);
  }
  std::string buffer;
  std::thread thread;
  BOOL ok = FALSE;
  DWORD got = 0;
  DWORD error = 0;
  ptime::Ms at = 0;
};

TEST_F(MemoryPortTest, ImmediateReturnRuleGivesWhatIsBuffered) {
  HANDLE h = Open();
  SetTimeouts(h, {MAXDWORD, 0, 0, 0, 0});
  char buffer[16];
  std::memset(buffer, kPattern, sizeof buffer);
  // Starts at a value no read here can return, so the 0 expected below must have been stored by
  // the call.
  DWORD got = 77;
  ASSERT_TRUE(ReadPort(h, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]), kPattern);
  ASSERT_TRUE(pair_.Write("\r\nOK\r\n"));
  // Asks for four of the six bytes. The pattern still in buffer[4] shows that nothing was written
  // past the request, and the next read gets the two bytes left over.
  ASSERT_TRUE(ReadPort(h, buffer, 4, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "\r\nOK");
  EXPECT_EQ(static_cast<unsigned char>(buffer[4]), kPattern);
  ASSERT_TRUE(ReadPort(h, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "\r\n");
  CloseHandle(h);
}

// One step of a read-time-out script: advance the clock (the reader waiting
// with a deadline) or send bytes.
struct Step {
  // 0 leaves the clock alone and does not wait for a timed waiter, which a reader without
  // time-outs would not become. If a step has both parts, the clock moves first: {5, "c"} sends c
  // at 5.
  ptime::Ms advance;
  const char* bytes;
};

struct ReadRow {
  const char* label;
  COMMTIMEOUTS timeouts;
  DWORD toRead;
  const char* before;  // sent before the read starts
  std::vector<Step> steps;
  std::string expected;
  ptime::Ms elapsed;  // clock time when the read returned
};

// Splitting an advance checks both sides of a deadline. In the first row the total is 10 * 5 + 100
// = 150; after 149 the script waits for a timed waiter again, which fails if the read has already
// ended. In the interval row A comes at 0 and B at 19, so the read ends at 19 + 20 = 39.
TEST_F(MemoryPortTest, ReadTimeoutsInVirtualTime) {
  const ReadRow rows[] = {
      {"total time-out on a silent line", {0, 10, 100, 0, 0}, 5, "", {{149, nullptr}, {1, nullptr}}, "", 150},
      {"total time-out returns what came", {0, 0, 100, 0, 0}, 10, "", {{0, "AB"}, {100, nullptr}}, "AB", 100},
      {"interval runs from the last byte", {20, 0, 0, 0, 0}, 10, "",
       {{0, "A"}, {19, nullptr}, {0, "B"}, {19, nullptr}, {1, nullptr}}, "AB", 39},
      {"interval before total", {10, 0, 1000, 0, 0}, 10, "", {{0, "A"}, {10, nullptr}}, "A", 10},
      {"total before interval", {50, 0, 30, 0, 0}, 10, "", {{0, "A"}, {30, nullptr}}, "A", 30},
      {"full read ends before any time-out", {20, 0, 100, 0, 0}, 3, "", {{0, "ab"}, {5, "c"}}, "abc", 5},
      {"no time-outs wait for every byte", {0, 0, 0, 0, 0}, 3, "", {{0, "ab"}, {0, "cd"}}, "abc", 0},
      {"first-bytes rule returns the buffer at once", {MAXDWORD, MAXDWORD, 1000, 20, 1000}, 100, "OK", {}, "OK",
       0},
      {"first-bytes rule returns with the first bytes", {MAXDWORD, MAXDWORD, 1000, 20, 1000}, 100, "",
       {{400, nullptr}, {0, "X"}}, "X", 400},
      {"first-bytes rule times out empty", {MAXDWORD, MAXDWORD, 100, 0, 0}, 100, "", {{99, nullptr}, {1, nullptr}},
       "", 100},
  };
  for (const ReadRow& row : rows) {
    SCOPED_TRACE(row.label);
    HANDLE h = Open();
    SetTimeouts(h, row.timeouts);
    if (*row.before) pair_.Write(row.before);
    // The clock runs on from row to row, so the elapsed time is measured from here.
    ptime::Ms start = ptime::Now();
    Reader reader(h, row.toRead);
    for (const Step& step : row.steps) {
      if (step.advance != 0) {
        WaitForTimedWaiter();
        ptime::Advance(step.advance);
      }
      if (step.bytes != nullptr) pair_.Write(step.bytes);
    }
    EXPECT_EQ(reader.Join(), row.expected);
    EXPECT_TRUE(reader.ok);
    EXPECT_EQ(reader.at - start, row.elapsed);
    // Each row opens the port afresh. The d left unread by the "abcd" row must be gone by the next
    // one, which expects just OK.
    CloseHandle(h);
  }
}

TEST_F(MemoryPortTest, ReadWaitingOnAnotherThreadEndsWhenTheHandleCloses) {
  HANDLE h = Open();
  // The long total is there to make the read a timed waiter, which is how the test knows that it
  // is waiting. Without that, CloseHandle could run first and the read would meet a closed handle
  // instead of being aborted.
  SetTimeouts(h, {0, 0, 100000, 0, 0});
  Reader reader(h, 10);
  WaitForTimedWaiter();
  ASSERT_TRUE(CloseHandle(h));
  reader.Join();
  EXPECT_FALSE(reader.ok);
  EXPECT_EQ(reader.error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_FALSE(pair_.IsOpen());
}

TEST_F(MemoryPortTest, OverlappedReadCompletesLater) {
  HANDLE h = Open(true);
  SetTimeouts(h, {0, 0, 0, 0, 0});
  OverlappedRecord rec;
  SetEvent(rec.ov.hEvent);  // the read must reset it
  char buffer[4];
  std::memset(buffer, kPattern, sizeof buffer);
  DWORD got = 77;
  // With all time-outs 0 the read needs its full four bytes, so it stays pending on an empty line
  // and through the first two bytes. Until then the count is 0, the event is unset and asking for
  // the result gives ERROR_IO_INCOMPLETE.
  ASSERT_FALSE(ReadPort(h, buffer, sizeof buffer, &got, &rec.ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(got, 0u);
  EXPECT_FALSE(HasOverlappedIoCompleted(&rec.ov));
  EXPECT_EQ(WaitForSingleObject(rec.ov.hEvent, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(GetOverlappedResult(h, &rec.ov, &got, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

  pair_.Write("AT");
  EXPECT_EQ(WaitForSingleObject(rec.ov.hEvent, 0), WAIT_TIMEOUT);  // two of four bytes
  pair_.Write("+X");
  ASSERT_EQ(WaitForSingleObject(rec.ov.hEvent, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetOverlappedResult(h, &rec.ov, &got, FALSE));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "AT+X");
  CloseHandle(h);
}

// The receiver thread reuses one record for every operation: the event must be
// set whenever the record shows a result, and never by an earlier operation
// once the next one is pending.
TEST_F(MemoryPortTest, ReusedRecordsEventFollowsItsOwnOperation) {
  HANDLE h = Open(true);
  SetTimeouts(h, {0, 0, 0, 0, 0});
  OverlappedRecord rec;
  // Many rounds, because what is checked is the order of steps between the completing thread and
  // this one, which a single round could get right by luck.
  for (int i = 0; i < 300; ++i) {
    char byte = 0;
    ASSERT_FALSE(ReadPort(h, &byte, 1, nullptr, &rec.ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // An event set late by the previous round's completion, or not reset by this read, would show
    // up here.
    ASSERT_EQ(WaitForSingleObject(rec.ov.hEvent, 0), WAIT_TIMEOUT) << "round " << i;
    pair_.Write(std::string(1, static_cast<char>('a' + i % 26)));
    DWORD got = 0;
    ASSERT_TRUE(GetOverlappedResult(h, &rec.ov, &got, TRUE));
    // The result has just been seen, so the event must already be set. Publishing the result
    // before setting the event could fail this poll.
    ASSERT_EQ(WaitForSingleObject(rec.ov.hEvent, 0), WAIT_OBJECT_0) << "round " << i;
    ASSERT_EQ(byte, static_cast<char>('a' + i % 26));
  }
  CloseHandle(h);
}

TEST_F(MemoryPortTest, OverlappedReadThatCanCompleteDoesSoAtOnce) {
  HANDLE h = Open(true);
  SetTimeouts(h, {MAXDWORD, 0, 0, 0, 0});
  pair_.Write("OK");
  OverlappedRecord rec;
  char buffer[8];
  DWORD got = 0;
  // The immediate rule lets the read finish inside the call, yet the record must be completed as
  // for a pending one: event set, and the count available again from GetOverlappedResult.
  ASSERT_TRUE(ReadPort(h, buffer, sizeof buffer, &got, &rec.ov));
  EXPECT_EQ(got, 2u);
  EXPECT_TRUE(HasOverlappedIoCompleted(&rec.ov));
  EXPECT_EQ(WaitForSingleObject(rec.ov.hEvent, 0), WAIT_OBJECT_0);
  DWORD again = 0;
  EXPECT_TRUE(GetOverlappedResult(h, &rec.ov, &again, TRUE));
  EXPECT_EQ(again, 2u);
  CloseHandle(h);
}

TEST_F(MemoryPortTest, OverlappedReadTimesOutInVirtualTime) {
  HANDLE h = Open(true);
  // First-bytes rule with a limit of 1000. Nothing arrives, so after the advance the read succeeds
  // with 0 bytes; a time-out is not an error.
  SetTimeouts(h, {MAXDWORD, MAXDWORD, 1000, 0, 0});
  OverlappedRecord rec;
  char buffer[8];
  ASSERT_FALSE(ReadPort(h, buffer, sizeof buffer, nullptr, &rec.ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  WaitForTimedWaiter();  // the port's completion thread
  ptime::Advance(1000);
  DWORD got = 77;
  ASSERT_TRUE(GetOverlappedResult(h, &rec.ov, &got, TRUE));
  EXPECT_EQ(got, 0u);
  CloseHandle(h);
}

TEST_F(MemoryPortTest, CommEventsSinceTheMaskWasSet) {
  HANDLE h = Open(true);
  pair_.Write("early");  // before the mask: forgotten
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(h, &mask));
  EXPECT_EQ(mask, EV_RXCHAR);

  OverlappedRecord rec;
  DWORD events = 0xDEAD;
  ASSERT_FALSE(WaitCommEvent(h, &events, &rec.ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  EXPECT_EQ(events, 0xDEADu);  // written at completion only
  DWORD second = 0;
  OverlappedRecord other;
  // One wait per port may be pending. The second is refused at once and leaves the first in place,
  // which the byte written below then completes.
  EXPECT_FALSE(WaitCommEvent(h, &second, &other.ov));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  pair_.Write("x");
  DWORD n = 0;
  ASSERT_TRUE(GetOverlappedResult(h, &rec.ov, &n, TRUE));
  EXPECT_EQ(events, EV_RXCHAR);

  // An event that happens between waits is kept for the next one.
  pair_.Write("y");
  events = 0;
  // The event for y is already recorded, so this wait succeeds at once instead of going pending.
  ASSERT_TRUE(WaitCommEvent(h, &events, &rec.ov));
  EXPECT_EQ(events, EV_RXCHAR);
  CloseHandle(h);
}

TEST_F(MemoryPortTest, CommMaskArguments) {
  HANDLE h = Open(true);
  DWORD events = 0;
  OverlappedRecord rec;
  EXPECT_FALSE(WaitCommEvent(h, &events, &rec.ov));  // no mask yet
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(SetCommMask(h, EV_RXCHAR | 0x80));  // EV_ERR is never raised here
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  ASSERT_TRUE(SetCommMask(h, EV_TXEMPTY));
  // Input is not in the mask, so the wait that follows must go pending rather than report it.
  pair_.Write("ignored: not in the mask");
  ASSERT_FALSE(WaitCommEvent(h, &events, &rec.ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  std::string sent;
  pair_.SetReceiver([&](std::string_view bytes) { sent += bytes; });
  DWORD written = 0;
  // Without an OVERLAPPED the write is finished when the call returns, so sent can be compared
  // right away. Emptying the output is also what raises EV_TXEMPTY for the pending wait.
  ASSERT_TRUE(WritePort(h, "AT\r", 3, &written, nullptr));
  EXPECT_EQ(sent, "AT\r");
  DWORD n = 0;
  ASSERT_TRUE(GetOverlappedResult(h, &rec.ov, &n, TRUE));
  EXPECT_EQ(events, EV_TXEMPTY);
  CloseHandle(h);
}

// A wait ended by a new mask succeeds with no events. events starts at 0xDEAD so that the 0 is
// known to have been stored, and ok and events are read only after the join, since they are not
// atomic.
TEST_F(MemoryPortTest, SetCommMaskFromAnotherThreadEndsTheWait) {
  HANDLE h = Open();
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  std::atomic<bool> done{false};
  BOOL ok = FALSE;
  DWORD events = 0xDEAD;
  std::thread waiter([&] {
    ok = WaitCommEvent(h, &events, nullptr);
    done = true;
  });
  // The waiter may not be waiting yet; each SetCommMask releases a wait that is.
  auto end = std::chrono::steady_clock::now() + kRealLimit;
  while (!done && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
    std::this_thread::yield();
  }
  waiter.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(events, 0u);
  CloseHandle(h);
}

TEST_F(MemoryPortTest, ClosingTheHandleEndsAPendingWait) {
  HANDLE h = Open(true);
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  OverlappedRecord rec;
  DWORD events = 0;
  ASSERT_FALSE(WaitCommEvent(h, &events, &rec.ov));
  std::thread closer([h] { CloseHandle(h); });
  ASSERT_EQ(WaitForSingleObject(rec.ov.hEvent, INFINITE), WAIT_OBJECT_0);
  closer.join();
  DWORD n = 0;
  // The handle is closed by now, so the outcome must come from the finished record:
  // ERROR_OPERATION_ABORTED, not an error about the handle.
  EXPECT_FALSE(GetOverlappedResult(h, &rec.ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

// With no receiver set, the bytes stay queued until Read takes them, and the write must stay
// pending while even one is left. At 999 bytes a read, 10000 bytes take at least eleven reads.
TEST_F(MemoryPortTest, WriteCompletesWhenTheFarEndTookEveryByte) {
  HANDLE h = Open(true);
  std::string data(10000, '\0');
  // The pattern repeats only every 256 bytes, and 999 is not a multiple of that, so a lost or
  // repeated chunk changes the data.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  OverlappedRecord rec;
  DWORD written = 0;
  ASSERT_FALSE(WritePort(h, data.data(), static_cast<DWORD>(data.size()), &written, &rec.ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  std::string received;
  while (received.size() < data.size()) {
    EXPECT_FALSE(HasOverlappedIoCompleted(&rec.ov));
    received += pair_.Read(999, kRealLimit);
  }
  ASSERT_TRUE(GetOverlappedResult(h, &rec.ov, &written, TRUE));
  EXPECT_EQ(written, data.size());
  EXPECT_EQ(received, data);
  CloseHandle(h);
}

TEST_F(MemoryPortTest, WriteTimeOutIsSuccessWithTheBytesThatWent) {
  HANDLE h = Open();
  // The limit is 1 * 13 + 500 = 513, the amount the clock is advanced below.
  SetTimeouts(h, {0, 0, 0, 1, 500});
  pair_.Hold(true);
  std::vector<std::string> delivered;
  pair_.SetReceiver([&](std::string_view bytes) { delivered.emplace_back(bytes); });
  BOOL ok = FALSE;
  DWORD written = 77;
  std::thread writer([&] { ok = WritePort(h, "AT+CGMR\r\nXXXX", 13, &written, nullptr); });
  WaitForTimedWaiter();
  // Takes five of the thirteen bytes before the time-out; the write then reports exactly these
  // five, and succeeds.
  EXPECT_EQ(pair_.Read(5), "AT+CG");
  ptime::Advance(513);
  writer.join();
  EXPECT_TRUE(ok);
  EXPECT_EQ(written, 5u);
  // Ending the hold would hand the receiver any bytes still queued, so this shows that the eight
  // unsent ones were removed.
  pair_.Hold(false);
  EXPECT_TRUE(delivered.empty());  // the rest was taken back, never sent
  EXPECT_EQ(pair_.Read(), "");
  CloseHandle(h);
}

TEST_F(MemoryPortTest, ReceiverAnswersOnTheWritingThread) {
  HANDLE h = Open();
  SetTimeouts(h, {MAXDWORD, 0, 0, 0, 0});
  pair_.SetReceiver([&](std::string_view bytes) {
    // Calls back into the pair while WritePort is still running, so the port must not keep a
    // non-recursive lock that pair_.Write needs while it calls the receiver.
    if (bytes == "ATI\r") pair_.Write("\r\nWanderhawk\r\n\r\nOK\r\n");
  });
  DWORD written = 0;
  ASSERT_TRUE(WritePort(h, "ATI\r", 4, &written, nullptr));
  EXPECT_EQ(written, 4u);
  char buffer[64];
  DWORD got = 0;
  // The immediate rule does not wait, so this read gets the whole answer only because the receiver
  // queued it before WritePort returned.
  ASSERT_TRUE(ReadPort(h, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "\r\nWanderhawk\r\n\r\nOK\r\n");
  CloseHandle(h);
}

// The receiver thread of the modem library: wait for EV_RXCHAR, read until
// nothing comes, and stop at the first failed wait.
TEST_F(MemoryPortTest, ReceiverLoopSeesBytesThenThePortGone) {
  HANDLE h = Open(true);
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  std::string received;
  DWORD endError = 0;
  // The writes and the Close below may all happen before this thread first waits. The result must
  // be the same: the recorded event is still reported and the buffered bytes are still read before
  // a wait fails.
  std::thread receiver([&] {
    OverlappedRecord rec;
    for (;;) {
      DWORD events = 0, n = 0;
      if (!WaitCommEvent(h, &events, &rec.ov)) {
        // The error comes from WaitCommEvent itself or, if that went pending, from
        // GetOverlappedResult. It is saved at once, before another call can replace it.
        if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h, &rec.ov, &n, TRUE)) {
          endError = GetLastError();
          return;
        }
      }
      if (!(events & EV_RXCHAR)) continue;
      // One event can stand for several writes, so the loop reads until it gets 0 bytes. A failed
      // read only leaves this loop; the next wait then ends the thread and supplies endError.
      for (;;) {
        char buffer[2048];
        DWORD got = 0;
        if (!ReadPort(h, buffer, sizeof buffer, &got, &rec.ov)) {
          if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h, &rec.ov, &got, TRUE)) break;
        }
        if (got == 0) break;
        received.append(buffer, got);
      }
    }
  });
  pair_.Write("\r\nRING\r\n");
  pair_.Write("\r\nOK\r\n");
  pair_.Close();
  receiver.join();
  EXPECT_EQ(received, "\r\nRING\r\n\r\nOK\r\n");
  EXPECT_EQ(endError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
}

TEST_F(MemoryPortTest, PortGoneFailsEveryCall) {
  HANDLE h = Open();
  pair_.Write("last");
  pair_.Close();
  char buffer[8];
  DWORD got = 0;
  // Eight bytes are asked for and four are buffered. As no more can come, the read returns with
  // the four.
  ASSERT_TRUE(ReadPort(h, buffer, sizeof buffer, &got, nullptr));  // what came before is still read
  EXPECT_EQ(std::string(buffer, got), "last");

  DCB dcb{};
  COMMTIMEOUTS t{};
  DWORD mask = 0;
  struct Row {
    const char* label;
    std::function<BOOL()> call;
  } rows[] = {
      {"ReadFile", [&] { return ReadPort(h, buffer, sizeof buffer, &got, nullptr); }},
      {"WriteFile", [&] { return WritePort(h, "AT\r", 3, &got, nullptr); }},
      {"WaitCommEvent", [&] { return WaitCommEvent(h, &mask, nullptr); }},
      {"GetCommState", [&] { return GetCommState(h, &dcb); }},
      {"SetCommTimeouts", [&] { return SetCommTimeouts(h, &t); }},
      {"PurgeComm", [&] { return PurgeComm(h, PURGE_RXCLEAR); }},
      {"ClearCommError", [&] { return ClearCommError(h, nullptr, nullptr); }},
      {"EscapeCommFunction", [&] { return EscapeCommFunction(h, SETDTR); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Clears the previous row's ERROR_ACCESS_DENIED, which would otherwise satisfy the check if
    // this call failed without setting an error.
    SetLastError(0);
    EXPECT_FALSE(row.call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  EXPECT_TRUE(CloseHandle(h));
  // Once the pair is closed its name no longer exists, so the error is ERROR_FILE_NOT_FOUND and
  // not the ERROR_ACCESS_DENIED of a port in use.
  EXPECT_EQ(OpenPort(pair_.Path(), GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(MemoryPortTest, OpenIsExclusive) {
  // Taken before the first open, so the later comparison shows that neither the refused open nor
  // the two closed handles left one behind.
  std::size_t handles = platform::LiveHandleCount();
  HANDLE h = Open();
  EXPECT_TRUE(pair_.IsOpen());
  EXPECT_EQ(OpenPort(pair_.Path(), GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_FALSE(pair_.IsOpen());
  HANDLE again = Open();
  ASSERT_TRUE(CloseHandle(again));
  EXPECT_EQ(platform::LiveHandleCount(), handles);
  EXPECT_EQ(OpenPort(u"mem:nobody-made-this", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(MemoryPortTest, LineSettingsReachTheFarEnd) {
  HANDLE h = Open();
  DCB dcb;
  // Bit 2 of 0xA5 is 1, and that is where fOutxCtsFlow lies, so the 0 expected below must have
  // been written by GetCommState.
  std::memset(&dcb, kPattern, sizeof dcb);
  ASSERT_TRUE(GetCommState(h, &dcb));
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  ASSERT_TRUE(SetCommState(h, &dcb));
  EXPECT_EQ(pair_.Line().BaudRate, 115200u);
  EXPECT_FALSE(pair_.Dtr());
  EXPECT_TRUE(pair_.Rts());
  // This moves the line itself but not the stored setting: further down GetCommState still reports
  // DTR_CONTROL_DISABLE although DTR is now on.
  ASSERT_TRUE(EscapeCommFunction(h, SETDTR));
  ASSERT_TRUE(EscapeCommFunction(h, CLRRTS));
  EXPECT_TRUE(pair_.Dtr());
  EXPECT_FALSE(pair_.Rts());
  EXPECT_FALSE(EscapeCommFunction(h, 9));  // SETBREAK: not offered
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  dcb.fOutX = 1;
  EXPECT_FALSE(SetCommState(h, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  DCB now{};
  ASSERT_TRUE(GetCommState(h, &now));
  EXPECT_EQ(now.fOutX, 0u);  // a refused DCB changes nothing
  EXPECT_EQ(now.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));

  // The first-bytes rule needs a constant below MAXDWORD, so MAXDWORD in all three read fields is
  // refused.
  COMMTIMEOUTS bad{MAXDWORD, MAXDWORD, MAXDWORD, 0, 0};
  EXPECT_FALSE(SetCommTimeouts(h, &bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(h);
}

TEST_F(MemoryPortTest, PurgeClearsAndAborts) {
  HANDLE h = Open(true);
  SetTimeouts(h, {0, 0, 0, 0, 0});
  pair_.Write("stale answer");
  COMSTAT status;
  std::memset(&status, kPattern, sizeof status);
  DWORD errors = 77;
  ASSERT_TRUE(ClearCommError(h, &errors, &status));
  EXPECT_EQ(errors, 0u);
  EXPECT_EQ(status.cbInQue, 12u);
  EXPECT_EQ(status.cbOutQue, 0u);
  EXPECT_EQ(status.fCtsHold, 0u);
  ASSERT_TRUE(PurgeComm(h, PURGE_RXCLEAR));
  ASSERT_TRUE(ClearCommError(h, nullptr, &status));
  EXPECT_EQ(status.cbInQue, 0u);

  OverlappedRecord rec;
  char buffer[4];
  ASSERT_FALSE(ReadPort(h, buffer, sizeof buffer, nullptr, &rec.ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  // RXCLEAR alone, as above, only empties the buffer; RXABORT is what ends the pending read.
  ASSERT_TRUE(PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR));
  DWORD got = 0;
  EXPECT_FALSE(GetOverlappedResult(h, &rec.ov, &got, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));

  // No flag at all, an unknown flag, and a known flag mixed with an unknown one: a single unknown
  // bit refuses the whole call.
  for (DWORD flags : {0u, 0x10u, PURGE_RXCLEAR | 0x100u}) {
    EXPECT_FALSE(PurgeComm(h, flags));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  CloseHandle(h);
}

TEST_F(MemoryPortTest, PurgeAbortsAWriteAndTakesItsBytesBack) {
  HANDLE h = Open();
  // No write should reach this limit. It makes the writer a timed waiter, so the purge is known to
  // find the write in progress.
  SetTimeouts(h, {0, 0, 0, 0, 100000});
  pair_.Hold(true);
  BOOL ok = TRUE;
  DWORD error = 0, written = 77;
  std::thread writer([&] {
    ok = WritePort(h, "AT+CFUN=1\r", 10, &written, nullptr);
    error = GetLastError();
  });
  WaitForTimedWaiter();
  ASSERT_TRUE(PurgeComm(h, PURGE_TXABORT | PURGE_TXCLEAR));
  writer.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  // The hold kept all ten bytes back, so none count as written, and the empty Read below shows
  // that none remain queued.
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(pair_.Read(), "");
  // The next write is not affected.
  pair_.Hold(false);
  std::string sent;
  pair_.SetReceiver([&](std::string_view bytes) { sent += bytes; });
  ASSERT_TRUE(WritePort(h, "AT\r", 3, &written, nullptr));
  EXPECT_EQ(sent, "AT\r");
  CloseHandle(h);
}

TEST_F(MemoryPortTest, CallsOnHandlesThatAreNotPorts) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DCB dcb{};
  // The event is a live handle of another kind, so being valid is not enough: the call must also
  // find that it is a port. All three give the same error.
  for (HANDLE h : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetLastError(0);
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD n;
    EXPECT_FALSE(ReadPort(h, &n, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  CloseHandle(event);
}

}  // namespace
