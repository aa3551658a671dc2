// The application port over the in-memory serial line.
#include "modem/Port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <utility>

#include "modem/tests/EngineTestSupport.h"
#include "platform/serial/MemoryPortPair.h"
#include "platform/serial/Serial.h"

namespace GSM {
namespace {

using namespace testing_support;

std::string UniqueName() {
  static std::atomic<int> counter{0};
  return "port" + std::to_string(counter++);
}

class PortTest : public testing::Test {
 protected:
  void Open() {
    modem_.ResetEngine();
    Drive([&] { modem_.Open(pair_.Path(), true); });
  }

  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  platform::serial::MemoryPortPair pair_{UniqueName()};
  TestModem modem_;
};

TEST_F(PortTest, OpensAt115200EightNoneOneWithoutFlowControl) {
  Open();
  const DCB line = pair_.Line();
  EXPECT_EQ(line.BaudRate, 115200u);
  EXPECT_EQ(line.ByteSize, 8);
  EXPECT_EQ(line.Parity, NOPARITY);
  EXPECT_EQ(line.StopBits, ONESTOPBIT);
  EXPECT_TRUE(pair_.Dtr());
  EXPECT_TRUE(pair_.Rts());
  DCB dcb{};
  ASSERT_TRUE(GetCommState(modem_.Handle(), &dcb));
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  COMMTIMEOUTS timeouts{};
  ASSERT_TRUE(GetCommTimeouts(modem_.Handle(), &timeouts));
  EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_TRUE(modem_.IsRunning());
  EXPECT_TRUE(log_.Contains(u"Cx: Port opened successfully in overlapped I/O mode"));
  EXPECT_TRUE(log_.Contains(u"Cx: overlapped ReceiverThread 0x"));
}

TEST_F(PortTest, BytesReachOnRxCharInOrder) {
  Open();
  pair_.Write("\r\n+CREG: 5\r\n");
  ASSERT_TRUE(modem_.WaitForUnsolicited(1));
  EXPECT_EQ(modem_.UnsolicitedLines()[0].text, u"+CREG: 5");
  EXPECT_TRUE(log_.Contains(u"Port read: 0d 0a 2b 43 52 45 47 3a 20 35 0d 0a "));
}

TEST_F(PortTest, OpeningAMissingPortFailsWithTheWindowsError) {
  const HRESULT code = CodeOf([&] { Drive([&] { modem_.Open(u"mem:no-such-port", true); }); });
  EXPECT_EQ(code, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(modem_.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(modem_.LastError(), code);
  EXPECT_FALSE(modem_.IsRunning());
  EXPECT_TRUE(log_.Contains(u"Cx: Port::Open: CreateFile() failed, rc=0x80070002"));
}

TEST_F(PortTest, OpeningAPortInUseFails) {
  Open();
  TestModem second;
  const HRESULT code = CodeOf([&] { Drive([&] { second.Open(pair_.Path(), true); }); });
  EXPECT_EQ(code, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  EXPECT_EQ(second.Handle(), INVALID_HANDLE_VALUE);
}

TEST_F(PortTest, WritesThatAreRefused) {
  std::mutex lock;
  std::string received;
  pair_.SetReceiver([&](std::string_view bytes) {
    std::lock_guard<std::mutex> guard(lock);
    received.append(bytes);
  });
  auto take = [&] {
    std::lock_guard<std::mutex> guard(lock);
    return std::exchange(received, std::string());
  };
  DWORD count = 2;
  const BYTE bytes[] = {'A', 'T'};
  EXPECT_EQ(CodeOf([&] { modem_.Write(bytes, count, false); }), CxMakeLibraryError(CX_E_DEVICE_NOT_READY));
  EXPECT_TRUE(log_.Contains(u"Cx: Write request is ignored because there is no valid handle"));
  Open();
  count = 0;
  EXPECT_EQ(CodeOf([&] { modem_.Write(bytes, count, false); }), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_TRUE(log_.Contains(u"Cx: Port::Write(): buffer error"));
  modem_.SetGoingDown(true);
  count = 2;
  EXPECT_EQ(CodeOf([&] { modem_.Write(bytes, count, false); }), CxMakeLibraryError(CX_E_DEVICE_NOT_READY));
  EXPECT_TRUE(log_.Contains(u"Cx: Write request is ignored because the device is going down"));
  EXPECT_EQ(take(), "");
  modem_.SetGoingDown(false);
  EXPECT_EQ(CodeOf([&] { modem_.Write(bytes, count, false); }), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(take(), "AT");
}

TEST_F(PortTest, DeviceRemovedEndsTheReceiverWithOnePortGone) {
  Open();
  pair_.Close();
  ASSERT_TRUE(modem_.WaitForPortGone());
  modem_.StopAndWait();
  EXPECT_EQ(modem_.PortGoneErrors(), std::vector<DWORD>{ERROR_ACCESS_DENIED});
  EXPECT_TRUE(log_.Contains(u"Cx: Access denied detected on the serial port, receiver thread is stopping..."));
  EXPECT_TRUE(log_.Contains(u"Cx: ReceiverThread 0x"));
}

TEST_F(PortTest, PersistentWaitFailureCountsAsPortGone) {
  Open();
  // The event mask is cleared behind the receiver's back: every further
  // WaitCommEvent fails at once. The receiver must not spin on it.
  ASSERT_TRUE(SetCommMask(modem_.Handle(), 0));
  ASSERT_TRUE(modem_.WaitForPortGone());
  ASSERT_TRUE(log_.WaitFor(u"'s loop is returning"));  // logged once the thread is no longer running
  EXPECT_EQ(modem_.PortGoneErrors(), std::vector<DWORD>{ERROR_INVALID_PARAMETER});
  EXPECT_TRUE(log_.Contains(u"Cx: Waiting for serial port events failed 3 times (0x80070057)"));
  EXPECT_FALSE(modem_.IsRunning());
}

TEST_F(PortTest, StopEndsThePendingWaitAndCloseReleasesThePort) {
  Open();
  modem_.StopAndWait();
  EXPECT_FALSE(modem_.IsRunning());
  EXPECT_TRUE(modem_.PortGoneErrors().empty());
  modem_.Close();
  EXPECT_EQ(modem_.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(pair_.IsOpen());
  // Opened again, it works again.
  Open();
  pair_.Write("\r\nRING\r\n");
  EXPECT_TRUE(modem_.WaitForUnsolicited(1));
}

TEST_F(PortTest, PlainDeviceIsPolledAndItsRemovalEndsTheReceiver) {
  modem_.ResetEngine();
  Drive([&] { modem_.Open(pair_.Path(), false); });
  pair_.Write("\r\n+CREG: 2\r\n");
  // The receiver polls every 50 ms of clock time: the clock moves while it
  // waits, until the line is there (bounded by real time, generously).
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!modem_.WaitForUnsolicited(1, 1ms) && std::chrono::steady_clock::now() < limit) {
    if (platform::time::WaitForTimedWaiters(1, 1ms)) platform::time::Advance(50);
  }
  ASSERT_EQ(modem_.UnsolicitedLines().size(), 1u);
  EXPECT_EQ(modem_.UnsolicitedLines()[0].text, u"+CREG: 2");
  // A plain device that goes away fails its reads: the port is gone, the
  // receiver does not poll a dead device for ever.
  pair_.Close();
  while (!modem_.WaitForPortGone(1ms) && std::chrono::steady_clock::now() < limit + 30s) {
    if (platform::time::WaitForTimedWaiters(1, 1ms)) platform::time::Advance(50);
  }
  EXPECT_EQ(modem_.PortGoneErrors(), std::vector<DWORD>{ERROR_ACCESS_DENIED});
  Drive([&] { modem_.StopAndWait(); });
  EXPECT_FALSE(modem_.IsRunning());
}

// A receiver that does not come up within the opener's 5 s.
class LateReceiver : public TestModem {
 public:
  ~LateReceiver() override { StopAndWait(); }
  void Run() override {
    entered.set_value();
    gate.get_future().wait();
    openReturnedWhileRunning = openReturned.load();
    Port::Run();
    openReturnedWhileRunning = openReturnedWhileRunning || openReturned.load();
  }
  std::promise<void> gate;
  std::promise<void> entered;
  std::atomic<bool> openReturned{false};
  std::atomic<bool> openReturnedWhileRunning{false};
};

TEST_F(PortTest, ReceiverThatDoesNotStartFailsTheOpenAndClosesThePort) {
  LateReceiver late;
  std::future<void> hasEntered = late.entered.get_future();
  auto opening = std::async(std::launch::async, [&] {
    const HRESULT code = CodeOf([&] { late.Open(pair_.Path(), true); });
    late.openReturned = true;
    return code;
  });
  // The opener's only timed wait before it starts the thread is its 100 ms
  // settling pause. After that the clock stands still until the thread has
  // reported in (it does so before its body runs), so moving the clock on
  // runs out the opener's wait for the receiver, never the thread start's.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  platform::time::Advance(100);
  ASSERT_EQ(hasEntered.wait_for(10s), std::future_status::ready);
  // Let time pass for the opener only, until it gives up on the receiver.
  while (!log_.Contains(u"Receiver thread did not respond")) {
    if (platform::time::WaitForTimedWaiters(1, 1ms)) platform::time::Advance(100);
  }
  EXPECT_TRUE(log_.Contains(u"Cx: Port::Open: Receiver thread did not respond, rc=0x102"));
  // The opener now waits for the receiver thread to end before it closes
  // anything; the thread finally runs.
  late.gate.set_value();
  while (opening.wait_for(0ms) != std::future_status::ready) {
    if (platform::time::WaitForTimedWaiters(1, 1ms)) platform::time::Advance(100);
  }
  EXPECT_EQ(opening.get(), HRESULT_FROM_WIN32(WAIT_TIMEOUT));
  EXPECT_FALSE(late.openReturnedWhileRunning);
  EXPECT_EQ(late.Handle(), INVALID_HANDLE_VALUE);
  EXPECT_FALSE(late.IsRunning());
  EXPECT_EQ(late.LastError(), HRESULT_FROM_WIN32(WAIT_TIMEOUT));
  EXPECT_FALSE(pair_.IsOpen());
}

}  // namespace
}  // namespace GSM
