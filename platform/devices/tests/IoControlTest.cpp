// Control devices opened with CreateFileW and their DeviceIoControl requests
// served by a ControlDeviceServer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>

#include "platform/devices/BusIoctl.h"
#include "platform/devices/ControlDeviceServer.h"
#include "platform/devices/IoControl.h"
#include "platform/devices/WhndisIoctl.h"
#include "platform/devices/internal/ControlWire.h"
#include "platform/devices/tests/DeviceTestSupport.h"
#include "platform/files/Files.h"
#include "platform/serial/PtyPair.h"
#include "platform/serial/Serial.h"
#include "platform/threads/Threads.h"

namespace platform::devices {
namespace {

// 38 UTF-16 units with the braces, the length the tests compare.
constexpr char16_t kNetId[] = u"{4E0C2F43-8A52-4F7E-9F2B-1D6A3C5B7E90}";

// Answers as the network adapter driver does for the requests tests use.
DWORD NdisDriver(DWORD code, const std::vector<BYTE>& in, DWORD, std::vector<BYTE>& out) {
  switch (code) {
    case whndis::IOCTL_WH_NDIS_GET_INSTANCE_ID: {
      std::u16string id(kNetId);
      // The driver answers with a fixed-size field, not just the text. Padding with zeros first
      // also keeps the copy below inside the string: the answer is 96 bytes, or 48 units, while
      // the ID fills only 38 of them.
      id.resize(whndis::kInstanceIdChars, u'\0');
      out.resize(whndis::kInstanceIdBytes);
      std::memcpy(out.data(), id.data(), out.size());
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_GET_STATE: {
      whndis::DriverState state{whndis::kStateConnected, 0};
      out.resize(sizeof state);
      std::memcpy(out.data(), &state, sizeof state);
      return ERROR_SUCCESS;
    }
    case whndis::IOCTL_WH_NDIS_SET_TCP_WINDOW:
      // The window size must be exactly one 4-byte value, and a success carries no output. The
      // failure table sends 2 bytes to reach the refusal.
      return in.size() == 4 ? ERROR_SUCCESS : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// The base fixture points the device root at a temporary directory, so servers and opens in one
// test meet only each other.
class IoControlTest : public testing::DeviceTest {
 protected:
  // The default access of 0 asks for neither reading nor writing. That is enough for the control
  // requests here; tests that move bytes pass GENERIC_READ and GENERIC_WRITE.
  HANDLE Open(const char16_t* path, DWORD access = 0) {
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
};

TEST_F(IoControlTest, NdisPortAnswersItsRequests) {
  ControlDeviceServer server(u"WHNDIS0", NdisDriver);
  ASSERT_TRUE(server.Start());
  HANDLE port = Open(u"\\\\.\\WHNDIS0");
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();

  BYTE answer[120];
  // The filler shows where copying stops: the answer covers bytes 0 to 95 of the 120, so
  // answer[96] must still be 0xCC.
  std::memset(answer, 0xCC, sizeof answer);
  DWORD returned = 0xCCCC;
  ASSERT_TRUE(DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_INSTANCE_ID, nullptr, 0, answer, sizeof answer, &returned,
                              nullptr));
  EXPECT_EQ(returned, 96u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(answer), 38), kNetId);
  EXPECT_EQ(answer[96], 0xCC);

  // Starts with values the driver does not send, so that a reason of 0 proves the field was
  // written.
  whndis::DriverState state{0xCCCC, 0xCCCC};
  ASSERT_TRUE(
      DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &state, sizeof state, &returned, nullptr));
  EXPECT_EQ(state.state, whndis::kStateConnected);
  EXPECT_EQ(state.reason, 0u);

  DWORD window = 65535;
  EXPECT_TRUE(DeviceIoControl(port, whndis::IOCTL_WH_NDIS_SET_TCP_WINDOW, &window, 4, nullptr, 0, &returned, nullptr));
  // The variable still held the size of the state answer, so 0 shows that a request without output
  // resets the count.
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(server.OpenCount(), 1u);
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_TRUE(CloseHandle(port));
}

TEST_F(IoControlTest, RequestFailures) {
  ControlDeviceServer server(u"WHNDIS2", NdisDriver);
  ASSERT_TRUE(server.Start());
  // The server was started as WHNDIS2, so this open also checks that letter case does not matter.
  HANDLE port = Open(u"\\\\.\\whndis2");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Only a non-null pointer is needed: the row expects the request to be refused, and there is no
  // real OVERLAPPED behind it.
  OVERLAPPED* someOverlapped = reinterpret_cast<OVERLAPPED*>(&event);
  BYTE small[10];
  BYTE big[200];
  DWORD window = 1;
  // One failing request per row, with the error and the byte count expected from it. Apart from
  // the answer that is cut short, each failure must report 0 bytes.
  struct Row {
    const char* label;
    HANDLE handle;
    DWORD code;
    void* in;
    DWORD inSize;
    void* out;
    DWORD outSize;
    OVERLAPPED* overlapped;
    DWORD error;
    DWORD returned;
  } rows[] = {
      {"answer longer than the buffer", port, whndis::IOCTL_WH_NDIS_GET_INSTANCE_ID, nullptr, 0, small, sizeof small,
       nullptr, ERROR_MORE_DATA, 10},
      {"driver refuses the input", port, whndis::IOCTL_WH_NDIS_SET_TCP_WINDOW, &window, 2, nullptr, 0, nullptr,
       ERROR_INVALID_PARAMETER, 0},
      {"unknown request", port, 0x1B0FFC, nullptr, 0, big, sizeof big, nullptr, ERROR_INVALID_FUNCTION, 0},
      {"overlapped request", port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, big, sizeof big, someOverlapped,
       ERROR_INVALID_PARAMETER, 0},
      {"input pointer missing", port, whndis::IOCTL_WH_NDIS_SET_TCP_WINDOW, nullptr, 4, nullptr, 0, nullptr,
       ERROR_NOACCESS, 0},
      {"an event takes no requests", event, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, big, sizeof big, nullptr,
       ERROR_INVALID_FUNCTION, 0},
      {"handle not open", reinterpret_cast<HANDLE>(0x7FFFFFF0), whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, big,
       sizeof big, nullptr, ERROR_INVALID_HANDLE, 0},
  };
  for (const auto& row : rows) {
    std::memset(small, 0xCC, sizeof small);
    // A value no row expects, so a failing call that leaves the count alone is noticed.
    DWORD returned = 0xCCCC;
    // Clears the error of the previous row, which could otherwise pass for this one's.
    SetLastError(0);
    EXPECT_FALSE(
        DeviceIoControl(row.handle, row.code, row.in, row.inSize, row.out, row.outSize, &returned, row.overlapped))
        << row.label;
    EXPECT_EQ(GetLastError(), row.error) << row.label;
    EXPECT_EQ(returned, row.returned) << row.label;
  }
  // The partial answer is copied, as Windows copies it with ERROR_MORE_DATA.
  DWORD returned = 0;
  DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_INSTANCE_ID, nullptr, 0, small, sizeof small, &returned, nullptr);
  // Ten bytes hold five UTF-16 units, which are the opening brace and the first four digits of the
  // ID.
  EXPECT_EQ(std::memcmp(small, u"{4E0C", 10), 0);
  CloseHandle(event);
  CloseHandle(port);
}

TEST_F(IoControlTest, OpeningAndReading) {
  // The second callback decides about opening. Its error becomes the error of CreateFileW, so this
  // device exists but turns each client away.
  ControlDeviceServer bus(
      u"whpxrbus0",
      [](DWORD, const std::vector<BYTE>&, DWORD, std::vector<BYTE>&) { return static_cast<DWORD>(ERROR_SUCCESS); },
      [](DWORD, DWORD) { return static_cast<DWORD>(ERROR_ACCESS_DENIED); });
  ASSERT_TRUE(bus.Start());
  ControlDeviceServer broadcom(u"BCMWW_CTRL0", NdisDriver);
  ASSERT_TRUE(broadcom.Start());
  // A name can be served only once at a time. The second server fails in Start, not in its
  // constructor, and the first one goes on serving the opens below.
  ControlDeviceServer twin(u"BCMWW_CTRL0", NdisDriver);
  EXPECT_FALSE(twin.Start());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

  SetLastError(0);
  EXPECT_EQ(Open(u"\\\\.\\whpxrbus0"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // No server has this name, which must give a different error from a device that exists and
  // refuses.
  EXPECT_EQ(Open(u"\\\\.\\whpxrbus1"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Opened for reading and writing, so the failures below do not come from missing access rights.
  // This server was given no line with SetLine, and without one the handle takes requests but
  // carries no bytes.
  HANDLE control = Open(u"\\\\.\\BCMWW_CTRL0", GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(control, INVALID_HANDLE_VALUE);
  BYTE buffer[4];
  // Preset so that the failing read has to set the count to 0 itself.
  DWORD done = 0xCCCC;
  EXPECT_FALSE(ReadFile(control, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(WriteFile(control, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  CloseHandle(control);
}

TEST_F(IoControlTest, DeviceWhoseServerWentAwayDeniesAccess) {
  auto server = std::make_unique<ControlDeviceServer>(u"WHNDIS3", NdisDriver);
  ASSERT_TRUE(server->Start());
  HANDLE port = Open(u"\\\\.\\WHNDIS3");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  // Destroys the server while the client's handle is still open. The old handle then reports
  // ERROR_ACCESS_DENIED, whereas a new open finds no device at all.
  server.reset();
  whndis::DriverState state{};
  DWORD returned = 0xCCCC;
  EXPECT_FALSE(
      DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &state, sizeof state, &returned, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(returned, 0u);
  CloseHandle(port);
  EXPECT_EQ(Open(u"\\\\.\\WHNDIS3"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Closing a handle ends a request that waits for an answer that does not
// come, instead of waiting behind it.
TEST_F(IoControlTest, CloseEndsARequestThatIsStuck) {
  // Both are manual-reset events and stay set once signalled. The first tells the test that the
  // handler is running, the second holds the handler there until the test lets it go.
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ControlDeviceServer server(u"WHNDIS5", [&](DWORD, const std::vector<BYTE>&, DWORD, std::vector<BYTE>&) {
    SetEvent(entered);
    WaitForSingleObject(release, INFINITE);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  ASSERT_TRUE(server.Start());
  HANDLE port = Open(u"\\\\.\\WHNDIS5");
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  // The last error belongs to the thread that made the call, so it is read here and handed back
  // together with the result.
  auto request = std::async(std::launch::async, [&] {
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, nullptr, 0, &returned, nullptr);
    return std::make_pair(ok, GetLastError());
  });
  // The close must not start before the handler has the request, or the test would only close an
  // idle handle.
  ASSERT_EQ(WaitForSingleObject(entered, INFINITE), WAIT_OBJECT_0);
  auto close = std::async(std::launch::async, [&] { return CloseHandle(port); });
  // Real time: a bounded wait for a close that must not wait at all.
  bool closed = close.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(closed) << "CloseHandle waited for the stuck request";
  bool ended = request.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the stuck request went on after the close";
  // Set before either get(), so that a close or request that did wait can finish and the test
  // fails instead of hanging.
  SetEvent(release);
  EXPECT_TRUE(close.get());
  auto [ok, error] = request.get();
  EXPECT_FALSE(ok);
  // A request that missed the deadline was let go by the event above, so its error would say
  // nothing about the close. The missed deadline has already been reported.
  if (ended) {
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
  CloseHandle(entered);
  CloseHandle(release);
}

// A server that stops removes its socket only while the socket is its own:
// one that another server has taken over since stays.
TEST_F(IoControlTest, StoppingServerLeavesANewerServersSocket) {
  auto first = std::make_unique<ControlDeviceServer>(u"WHNDIS6", NdisDriver);
  ASSERT_TRUE(first->Start());
  // The socket file carries the device name in lower case, directly under the device root.
  std::string path = DeviceRoot() + "/whndis6";
  ASSERT_EQ(unlink(path.c_str()), 0);  // the name was taken from it (a restarted simulator cleaning up)
  ControlDeviceServer second(u"WHNDIS6", NdisDriver);
  ASSERT_TRUE(second.Start());
  // By now the path belongs to the second server. If the first one removed it by name alone, the
  // open below would find nothing.
  first.reset();
  HANDLE port = Open(u"\\\\.\\WHNDIS6");
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << "the stopped server removed the newer one's socket";
  whndis::DriverState state{};
  DWORD returned = 0;
  EXPECT_TRUE(
      DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &state, sizeof state, &returned, nullptr));
  EXPECT_EQ(second.RequestCount(), 1u);  // counted before it answers
  CloseHandle(port);
}

// A client that sends requests and never reads the answers cannot stall the
// server for everyone else: the server drops it instead of waiting.
TEST_F(IoControlTest, ClientThatStopsReadingIsDropped) {
  // The state request gets its usual small answer, which the well-behaved client uses. Any other
  // code is answered with as many bytes as the caller has room for.
  ControlDeviceServer server(u"WHNDIS7", [](DWORD code, const std::vector<BYTE>&, DWORD outSize, std::vector<BYTE>& out) {
    if (code == whndis::IOCTL_WH_NDIS_GET_STATE) return NdisDriver(code, {}, outSize, out);
    out.assign(outSize, 0xAB);  // large answers fill the stalled client's queue soon
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  ASSERT_TRUE(server.Start());
  std::string path = DeviceRoot() + "/whndis7";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The extra byte copies the terminating zero of the path.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The test speaks the wire protocol itself, since DeviceIoControl would read each answer.
  // SOCK_SEQPACKET keeps message borders, so one send is one whole message and one recv returns
  // one whole answer.
  int stalled = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::vector<unsigned char> open;
  detail::PutWord(open, detail::kOpen);
  detail::PutWord(open, 0);
  detail::PutWord(open, 0);
  ASSERT_EQ(send(stalled, open.data(), open.size(), 0), static_cast<ssize_t>(open.size()));
  unsigned char answer[4];
  // The answer to the open message is the only one this client reads. Waiting for it makes sure
  // the server has taken the client on before the flood begins.
  ASSERT_EQ(recv(stalled, answer, sizeof answer, 0), 4);
  std::vector<unsigned char> request;
  detail::PutWord(request, detail::kRequest);
  // Any code other than the state request will do, as it leads to the large answers.
  detail::PutWord(request, 0x1234);
  detail::PutWord(request, 60000);
  // 64 requests for 60000 bytes each ask for 3,840,000 bytes of answers, meant to be more than the
  // socket will queue. MSG_DONTWAIT keeps the test from blocking on its own sends, and a failed
  // send just ends the loop.
  for (int i = 0; i < 64; ++i)
    if (send(stalled, request.data(), request.size(), MSG_DONTWAIT) < 0) break;

  // Runs on its own thread so that a stalled server shows up as a missed deadline and not as a
  // test that never returns.
  auto other = std::async(std::launch::async, [&] {
    HANDLE port = Open(u"\\\\.\\WHNDIS7");
    if (port == INVALID_HANDLE_VALUE) return false;
    whndis::DriverState state{};
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &state, sizeof state, &returned,
                              nullptr);
    CloseHandle(port);
    return ok != FALSE;
  });
  // Real time: a bounded wait for an answer the server can give at once.
  bool served = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_TRUE(served) << "the server waits on the client that stopped reading";
  close(stalled);  // frees a server that waits on it
  EXPECT_TRUE(other.get());
}

TEST_F(IoControlTest, BusDeviceSelectiveSuspendRecord) {
  // Declared before the server because the handler works on it by reference: the disable request
  // changes what the next query returns.
  whpxrbus::SelectiveSuspendState served{whpxrbus::kSelSuspendSupported | whpxrbus::kSelSuspendEnabled, 5000};
  ControlDeviceServer bus(u"whpxrbus4", [&](DWORD code, const std::vector<BYTE>&, DWORD, std::vector<BYTE>& out) {
    if (code == whpxrbus::IOCTL_WH_BUS_DISABLE_SELECTIVE_SUSPEND) {
      // Clears only the enabled bit. The supported bit and the time-out must come back unchanged
      // in the query.
      served.flags &= ~whpxrbus::kSelSuspendEnabled;
      return static_cast<DWORD>(ERROR_SUCCESS);
    }
    if (code != whpxrbus::IOCTL_WH_BUS_QUERY_SELECTIVE_SUSPEND) return static_cast<DWORD>(ERROR_INVALID_FUNCTION);
    out.resize(sizeof served);
    std::memcpy(out.data(), &served, sizeof served);
    return static_cast<DWORD>(ERROR_SUCCESS);
  });
  ASSERT_TRUE(bus.Start());
  HANDLE device = CreateFileW(u"\\\\.\\whpxrbus4", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(device, whpxrbus::IOCTL_WH_BUS_DISABLE_SELECTIVE_SUSPEND, nullptr, 0, nullptr, 0,
                              &returned, nullptr));
  whpxrbus::SelectiveSuspendState state{};
  EXPECT_TRUE(DeviceIoControl(device, whpxrbus::IOCTL_WH_BUS_QUERY_SELECTIVE_SUSPEND, nullptr, 0, &state, sizeof state,
                              &returned, nullptr));
  // The record is 8 bytes long, the flags and the time-out together.
  EXPECT_EQ(returned, 8u);
  EXPECT_EQ(state.flags, whpxrbus::kSelSuspendSupported);
  EXPECT_EQ(state.timeout, 5000u);
  CloseHandle(device);
}

// The Broadcom control port: a pty carries the AT bytes, the control socket
// the adapter driver's requests, both through one handle.
class ControlPortTest : public IoControlTest {
 protected:
  // The base goes first, because the server puts its socket under the device root that the base
  // creates.
  void SetUp() override {
    IoControlTest::SetUp();
    server_ = std::make_unique<ControlDeviceServer>(u"BCMWW_CTRL1", [this](DWORD code, const std::vector<BYTE>& in,
                                                                          DWORD outSize, std::vector<BYTE>& out) {
      // Looked up again for each request, so a test can install its own handler after the server
      // has started, as long as it does so before sending the request. When empty, the usual
      // driver answers.
      if (onRequest_) return onRequest_(code, in, outSize, out);
      return NdisDriver(code, in, outSize, out);
    });
    // The line is named before Start, so no client can open the port without it. Clients get the
    // slave end of the pty, and the test plays the modem on the master end.
    server_->SetLine(pty_.SlavePath());
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    // Stops the server while its socket's directory still exists; the base then removes the
    // directory.
    server_.reset();
    IoControlTest::TearDown();
  }
  HANDLE OpenPort() {
    return CreateFileW(u"\\\\.\\BCMWW_CTRL1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  // Reads what the port has within the time-out (or the first bytes to come).
  static std::string ReadSome(HANDLE port) {
    // With MAXDWORD in the first two fields, a read returns at once with whatever has arrived, or
    // else waits for the first byte, here for up to 20000 ms. The last two fields limit a write to
    // the same 20000 ms.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 20000, 0, 20000};
    SetCommTimeouts(port, &timeouts);
    char buffer[64];
    DWORD done = 0;
    // Puts a failure into the returned text, so one string comparison covers both outcomes: error
    // 5 comes back as "<error 5>".
    if (!ReadFile(port, buffer, sizeof buffer, &done, nullptr)) return "<error " + std::to_string(GetLastError()) + ">";
    return std::string(buffer, done);
  }
  // Folds the outcome into one error code that a test can compare.
  static DWORD GetState(HANDLE port, whndis::DriverState& state) {
    DWORD returned = 0;
    SetLastError(0);
    if (!DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &state, sizeof state, &returned, nullptr))
      return GetLastError();
    // A success with an answer of the wrong length counts as a failure too, so callers may rely on
    // both fields of the state.
    return returned == sizeof state ? ERROR_SUCCESS : ERROR_INVALID_DATA;
  }

  serial::PtyPair pty_;
  std::function<DWORD(DWORD, const std::vector<BYTE>&, DWORD, std::vector<BYTE>&)> onRequest_;
  std::unique_ptr<ControlDeviceServer> server_;
};

TEST_F(ControlPortTest, CarriesBytesBothWaysAndRequestsThroughOneHandle) {
  HANDLE port = OpenPort();
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // The comm functions have to accept this handle although it was opened under a control device
  // name, because its bytes run over a terminal line.
  ASSERT_TRUE(GetCommState(port, &dcb));
  dcb.BaudRate = 115200;
  EXPECT_TRUE(SetCommState(port, &dcb));

  DWORD done = 0;
  ASSERT_TRUE(WriteFile(port, "AT\r", 3, &done, nullptr));
  EXPECT_EQ(done, 3u);
  EXPECT_EQ(pty_.ReadMaster(16, std::chrono::seconds(20)), "AT\r");
  // Sent between the write and the read to show that a request neither disturbs the byte stream
  // nor ends up in it.
  whndis::DriverState state{};
  EXPECT_EQ(GetState(port, state), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(state.state, whndis::kStateConnected);
  pty_.WriteMaster("\r\nOK\r\n");
  EXPECT_EQ(ReadSome(port), "\r\nOK\r\n");
  // Only the state request counts; the bytes written and read go through the pty and do not reach
  // the request handler.
  EXPECT_EQ(server_->RequestCount(), 1u);
  EXPECT_TRUE(CloseHandle(port));
}

TEST_F(ControlPortTest, OverlappedPortWorksAsTheModemLibraryOpensIt) {
  HANDLE port = CreateFileW(u"\\\\.\\bcmww_ctrl1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char buffer[8];
  DWORD done = 0;
  // With no time limits, the read of 4 bytes ends only when all four are there. It therefore stays
  // pending until the test writes "OK\r\n", which is exactly four bytes.
  COMMTIMEOUTS timeouts{0, 0, 0, 0, 0};  // wait for all bytes
  ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
  BOOL immediate = ReadFile(port, buffer, 4, &done, &overlapped);
  // Either outcome is allowed for an overlapped read, and GetOverlappedResult below collects the
  // result in both cases.
  EXPECT_TRUE(immediate || GetLastError() == ERROR_IO_PENDING);
  whndis::DriverState state{};
  // This request passes no OVERLAPPED although the port was opened for overlapped use. It must
  // finish on its own while the read still waits.
  EXPECT_EQ(GetState(port, state), static_cast<DWORD>(ERROR_SUCCESS)) << "a request beside a pending read";
  pty_.WriteMaster("OK\r\n");
  EXPECT_TRUE(GetOverlappedResult(port, &overlapped, &done, TRUE));
  EXPECT_EQ(std::string(buffer, done), "OK\r\n");
  CloseHandle(overlapped.hEvent);
  CloseHandle(port);
}

TEST_F(ControlPortTest, ServerGoneDeniesRequestsAndBytes) {
  HANDLE port = OpenPort();
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  // Requests and bytes travel by separate ways, so both ends have to go: the server for the
  // requests, the pty's master for the bytes.
  server_.reset();
  pty_.CloseMaster();
  whndis::DriverState state{};
  EXPECT_EQ(GetState(port, state), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // 5 is ERROR_ACCESS_DENIED, the same error the request gets.
  EXPECT_EQ(ReadSome(port), "<error 5>");
  CloseHandle(port);
}

TEST_F(ControlPortTest, CloseEndsARequestInFlight) {
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Replaces the usual driver for this test and holds the request until released. It is set before
  // the port is opened, so no request can meet the old handler.
  onRequest_ = [&](DWORD, const std::vector<BYTE>&, DWORD, std::vector<BYTE>&) {
    SetEvent(entered);
    WaitForSingleObject(release, INFINITE);
    return static_cast<DWORD>(ERROR_SUCCESS);
  };
  HANDLE port = OpenPort();
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  auto request = std::async(std::launch::async, [&] {
    whndis::DriverState state{};
    return GetState(port, state);
  });
  ASSERT_EQ(WaitForSingleObject(entered, INFINITE), WAIT_OBJECT_0);
  auto close = std::async(std::launch::async, [&] { return CloseHandle(port); });
  // Real time: a bounded wait for a close that must not wait at all.
  bool closed = close.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(closed) << "CloseHandle waited for the request";
  bool ended = request.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_TRUE(ended) << "the request went on after the close";
  // Needed even when the checks above fail: a future from std::async waits for its task when
  // destroyed, so a handler left waiting would hang the test.
  SetEvent(release);
  EXPECT_TRUE(close.get());
  if (ended) {
    EXPECT_EQ(request.get(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  }
  CloseHandle(entered);
  CloseHandle(release);
}

TEST_F(ControlPortTest, PortIsExclusiveAndOnlyPortsAreOpened) {
  HANDLE port = OpenPort();
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  // The first handle is still open, so the second open must be refused. The open after the close
  // shows that the claim ends with the handle.
  EXPECT_EQ(OpenPort(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(port);
  port = OpenPort();
  EXPECT_NE(port, INVALID_HANDLE_VALUE) << "open again after the close";
  CloseHandle(port);

  // A server cannot make a handle of any file it names.
  ControlDeviceServer liar(u"BCMWW_CTRL2", NdisDriver);
  // This path names an ordinary file, not a terminal. The server still starts, so it is the open
  // that has to reject the line, and it reports the device as not found.
  liar.SetLine("/etc/passwd");
  ASSERT_TRUE(liar.Start());
  EXPECT_EQ(CreateFileW(u"\\\\.\\BCMWW_CTRL2", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(ControlDeviceNameTest, WhichPathsAreControlDevices) {
  struct Row {
    const char16_t* path;
    const char* name;  // null: not a control device
  } rows[] = {
      {u"\\\\.\\WHNDIS0", "whndis0"},
      {u"\\\\.\\whpxrbus19", "whpxrbus19"},
      {u"\\\\.\\BCMWW_CTRL7", "bcmww_ctrl7"},
      {u"\\\\.\\WHNDIS", nullptr},
      {u"\\\\.\\WHNDIS100", nullptr},
      {u"\\\\.\\WHNDIS1a", nullptr},
      {u"WHNDIS0", nullptr},
      {u"\\\\.\\COM3", nullptr},
      {u"\\\\.\\..\\whndis0", nullptr},
      {u"\\\\.\\WHNDIS0\\x", nullptr},
  };
  for (const auto& row : rows) {
    auto name = detail::ControlDeviceName(row.path);
    // Narrows each unit to a char for the failure message, which loses nothing because the paths
    // are plain ASCII.
    std::string label(row.path, row.path + std::char_traits<char16_t>::length(row.path));
    if (row.name == nullptr) {
      EXPECT_FALSE(name.has_value()) << label;
    } else {
      // The next line dereferences the optional, so the test must stop here when it is empty.
      ASSERT_TRUE(name.has_value()) << label;
      EXPECT_EQ(*name, row.name) << label;
    }
  }
}

}  // namespace
}  // namespace platform::devices
