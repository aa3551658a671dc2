// The port over real ttys: pty pairs, the slave opened through the layer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/serial/PtyPair.h"
#include "platform/serial/Serial.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"

namespace {

using platform::serial::OpenPort;
using platform::serial::PtyPair;
using platform::serial::ReadPort;
using platform::serial::WritePort;
namespace ptime = platform::time;

constexpr auto kRealLimit = std::chrono::seconds(5);

HANDLE Open(const PtyPair& pty, DWORD flags = 0) {
  HANDLE h = OpenPort(pty.Path(), GENERIC_READ | GENERIC_WRITE, flags);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << "last error " << GetLastError();
  return h;
}

// Reads from the port until `n` bytes came (the port's read time-outs set to
// return at once) or the real limit passed.
std::string ReadFromPort(HANDLE h, std::size_t n) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + kRealLimit;
  while (got.size() < n && std::chrono::steady_clock::now() < end) {
    char buffer[4096];
    DWORD count = 0;
    if (!ReadPort(h, buffer, sizeof buffer, &count, nullptr)) break;
    got.append(buffer, count);
    if (count == 0) std::this_thread::yield();
  }
  return got;
}

TEST(PtyPort, LineSettingsRoundTripThroughTermios) {
  PtyPair pty;
  HANDLE h = Open(pty);
  struct Row {
    const char* label;
    DWORD rate;
    BYTE size, parity, stop;
  } rows[] = {
      {"application port 115200 8N1", 115200, 8, NOPARITY, ONESTOPBIT},
      {"streaming download 460800", 460800, 8, NOPARITY, ONESTOPBIT},
      {"9600 7E1", 9600, 7, EVENPARITY, ONESTOPBIT},
      {"19200 8O2", 19200, 8, ODDPARITY, TWOSTOPBITS},
      {"1200 6 data bits, space parity", 1200, 6, SPACEPARITY, ONESTOPBIT},
      {"300 5 data bits, mark parity, 1.5 stop bits", 300, 5, MARKPARITY, ONE5STOPBITS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(h, &dcb));
    dcb.BaudRate = row.rate;
    dcb.ByteSize = row.size;
    dcb.Parity = row.parity;
    dcb.StopBits = row.stop;
    ASSERT_TRUE(SetCommState(h, &dcb));
    DCB back;
    std::memset(&back, 0xA5, sizeof back);
    ASSERT_TRUE(GetCommState(h, &back));
    EXPECT_EQ(back.DCBlength, sizeof(DCB));
    EXPECT_EQ(back.BaudRate, row.rate);
    EXPECT_EQ(pty.SlaveBaudRate(), row.rate);
    EXPECT_EQ(back.ByteSize, row.size);
    EXPECT_EQ(back.Parity, row.parity);
    EXPECT_EQ(back.StopBits, row.stop);
    EXPECT_EQ(back.fBinary, 1u);
    EXPECT_EQ(back.fOutxCtsFlow, 0u);
    EXPECT_EQ(back.fOutX, 0u);
  }
  DCB dcb{};
  ASSERT_TRUE(GetCommState(h, &dcb));
  dcb.BaudRate = 123456;
  EXPECT_FALSE(SetCommState(h, &dcb));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A pty has no modem lines: raising and lowering them is accepted and ignored.
  EXPECT_TRUE(EscapeCommFunction(h, CLRDTR));
  EXPECT_TRUE(EscapeCommFunction(h, SETRTS));
  CloseHandle(h);
}

TEST(PtyPort, LineIsRawBothWays) {
  PtyPair pty;
  HANDLE h = Open(pty);
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  std::string every;
  for (int i = 0; i < 256; ++i) every.push_back(static_cast<char>(i));  // CR, LF, ^C, XON, XOFF, DEL...
  ASSERT_EQ(pty.WriteMaster(every), every.size());
  EXPECT_EQ(ReadFromPort(h, every.size()), every);
  DWORD written = 0;
  ASSERT_TRUE(WritePort(h, every.data(), static_cast<DWORD>(every.size()), &written, nullptr));
  EXPECT_EQ(written, every.size());
  std::string back;
  while (back.size() < every.size()) {
    std::string part = pty.ReadMaster(every.size() - back.size(), kRealLimit);
    if (part.empty()) break;
    back += part;
  }
  EXPECT_EQ(back, every);
  CloseHandle(h);
}

TEST(PtyPort, ReadTimesOutOnASilentPtyInVirtualTime) {
  ptime::VirtualTimeScope virtualTime;
  PtyPair pty;
  HANDLE h = Open(pty);
  // The flashing library's mode 0: what is there, else the first bytes within 1000 ms.
  COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 1000, 20, 1000};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  struct Result {
    BOOL ok = FALSE;
    DWORD got = 77;
    ptime::Ms at = 0;
    char buffer[100];
  } silent, answered;
  auto read = [h](Result& r) {
    r.ok = ReadPort(h, r.buffer, sizeof r.buffer, &r.got, nullptr);
    r.at = ptime::Now();
  };
  ptime::Ms start = ptime::Now();
  std::thread reader(read, std::ref(silent));
  ASSERT_TRUE(ptime::WaitForTimedWaiters(1, kRealLimit));
  ptime::Advance(999);
  ASSERT_TRUE(ptime::WaitForTimedWaiters(1, kRealLimit));
  ptime::Advance(1);
  reader.join();
  EXPECT_TRUE(silent.ok);
  EXPECT_EQ(silent.got, 0u);
  EXPECT_EQ(silent.at - start, 1000u);

  start = ptime::Now();
  std::thread second(read, std::ref(answered));
  ASSERT_TRUE(ptime::WaitForTimedWaiters(1, kRealLimit));
  ptime::Advance(300);
  ASSERT_EQ(pty.WriteMaster("\r\nOK\r\n"), 6u);
  second.join();
  EXPECT_TRUE(answered.ok);
  EXPECT_EQ(std::string(answered.buffer, answered.got).substr(0, 2), "\r\n");
  EXPECT_EQ(answered.at - start, 300u);
  CloseHandle(h);
}

TEST(PtyPort, OverlappedReadCompletesWhenTheMasterWrites) {
  PtyPair pty;
  HANDLE h = Open(pty, FILE_FLAG_OVERLAPPED);
  COMMTIMEOUTS t{0, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char buffer[5];
  ASSERT_FALSE(ReadPort(h, buffer, sizeof buffer, nullptr, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  ASSERT_EQ(pty.WriteMaster("+CSQ:"), 5u);
  DWORD got = 0;
  ASSERT_TRUE(GetOverlappedResult(h, &ov, &got, TRUE));
  EXPECT_EQ(std::string(buffer, got), "+CSQ:");
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
  CloseHandle(ov.hEvent);
  CloseHandle(h);
}

TEST(PtyPort, LargeWriteCompletesThroughPartialWrites) {
  PtyPair pty;
  HANDLE h = Open(pty);
  // Far more than the pty holds: the tty takes it in pieces as the master reads.
  std::string data(256 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 31) ^ (i >> 8));
  std::string received;
  std::thread master([&] {
    while (received.size() < data.size()) {
      std::string part = pty.ReadMaster(1000, kRealLimit);  // small reads: many partial writes
      if (part.empty()) return;
      received += part;
    }
  });
  DWORD written = 0;
  EXPECT_TRUE(WritePort(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr));
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(platform::serial::FlushPort(h));
  master.join();
  EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes, or out of order";
  CloseHandle(h);
}

// A write larger than the pty holds, overlapped: waited on only through its
// event (the port's own thread writes the rest), and as a blocking write
// right after a caller wrote for itself; the bytes arrive whole and in order.
TEST(PtyPort, OverlappedLargeWriteWaitedByItsEvent) {
  PtyPair pty;
  HANDLE h = Open(pty, FILE_FLAG_OVERLAPPED);
  std::string data(256 * 1024, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 29) ^ (i >> 7));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string received;
    std::thread master([&] {
      while (received.size() < 2 * data.size()) {
        std::string part = pty.ReadMaster(3000, kRealLimit);
        if (part.empty()) return;
        received += part;
      }
    });
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD written = 0;
    if (!WritePort(h, data.data(), static_cast<DWORD>(data.size()), &written, &ov)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      ASSERT_EQ(WaitForSingleObject(ov.hEvent, 10000), WAIT_OBJECT_0);
      ASSERT_TRUE(GetOverlappedResult(h, &ov, &written, FALSE));
    }
    EXPECT_EQ(written, data.size());
    ASSERT_TRUE(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, &ov) ||
                (GetLastError() == ERROR_IO_PENDING && GetOverlappedResult(h, &ov, &written, TRUE)));
    EXPECT_EQ(written, data.size());
    EXPECT_TRUE(FlushFileBuffers(h));
    master.join();
    EXPECT_TRUE(received == data + data) << received.size() << " of " << 2 * data.size() << " bytes, or out of order";
    CloseHandle(ov.hEvent);
  }
  CloseHandle(h);
}

TEST(PtyPort, CreateFileReadFileAndWriteFileReachThePort) {
  PtyPair pty;
  std::u16string path = pty.Path();
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DCB dcb{};
  EXPECT_TRUE(GetCommState(h, &dcb));
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "ATE0\r", 5, &n, nullptr));
  EXPECT_EQ(n, 5u);
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(pty.ReadMaster(16, kRealLimit), "ATE0\r");
  ASSERT_EQ(pty.WriteMaster("OK"), 2u);
  std::string got;
  auto end = std::chrono::steady_clock::now() + kRealLimit;
  while (got.size() < 2 && std::chrono::steady_clock::now() < end) {
    char buffer[8];
    ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
    got.append(buffer, n);
    if (n == 0) std::this_thread::yield();
  }
  EXPECT_EQ(got, "OK");
  EXPECT_TRUE(CloseHandle(h));
  // A port is never created.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PtyPort, OpenIsExclusive) {
  PtyPair pty;
  HANDLE h = Open(pty);
  EXPECT_EQ(OpenPort(pty.Path(), GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(h));
  HANDLE again = Open(pty);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
}

// A tty this user may not open is not a tty in use: the two errors differ,
// so that the user can be told which it is.
TEST(PtyPort, NoPermissionIsNotInUse) {
  PtyPair pty;
  platform::serial::OpenPortsAsUserForTesting(65534);  // the slave is root's, mode 0620
  const HANDLE refused = OpenPort(pty.Path(), GENERIC_READ | GENERIC_WRITE, 0);
  const DWORD error = GetLastError();
  platform::serial::OpenPortsAsUserForTesting(std::nullopt);
  EXPECT_EQ(refused, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
  HANDLE h = Open(pty);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST(PtyPort, ComPortMappedToThePty) {
  PtyPair pty;
  platform::serial::MapComPort(u"COM42", pty.SlavePath());
  HANDLE h = OpenPort(u"\\\\.\\COM42", GENERIC_READ | GENERIC_WRITE, 0);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  platform::serial::MapComPort(u"COM42", "");
  EXPECT_EQ(OpenPort(u"\\\\.\\COM42", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenPort(u"/dev/ttyNoSuchPort7", GENERIC_READ | GENERIC_WRITE, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(PtyPort, PortGoneWhenTheMasterCloses) {
  PtyPair pty;
  HANDLE h = Open(pty, FILE_FLAG_OVERLAPPED);
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  OVERLAPPED ov{};
  ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD events = 0;
  ASSERT_FALSE(WaitCommEvent(h, &events, &ov));
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  pty.CloseMaster();
  DWORD n = 0;
  EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  char buffer[4];
  EXPECT_FALSE(ReadPort(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(WritePort(h, "AT\r", 3, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(CloseHandle(h));
  CloseHandle(ov.hEvent);
}

// A caller waiting inside the port polls the tty itself and the port's own
// thread stands down meanwhile; an overlapped read that nobody waits for
// inside the port (only its event) must still get its bytes afterwards, round
// after round.
TEST(PtyPort, OverlappedReadWaitedByItsEventAfterACallerPolledTheLine) {
  PtyPair pty;
  HANDLE h = Open(pty, FILE_FLAG_OVERLAPPED);
  COMMTIMEOUTS t{0, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &t));
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  OVERLAPPED wait{}, read{};
  wait.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    DWORD events = 0, n = 0;
    if (!WaitCommEvent(h, &events, &wait)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    std::thread master([&] { pty.WriteMaster("R"); });
    ASSERT_TRUE(GetOverlappedResult(h, &wait, &n, TRUE));
    master.join();
    EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));
    char one = 0;
    if (!ReadPort(h, &one, 1, &n, &read)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      ASSERT_TRUE(GetOverlappedResult(h, &read, &n, TRUE));
    }
    EXPECT_EQ(one, 'R');

    char three[3] = {};
    ASSERT_FALSE(ReadPort(h, three, sizeof three, &n, &read));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_EQ(pty.WriteMaster("xyz"), 3u);
    ASSERT_EQ(WaitForSingleObject(read.hEvent, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(h, &read, &n, FALSE));
    EXPECT_EQ(std::string(three, n), "xyz");
  }
  CloseHandle(read.hEvent);
  CloseHandle(wait.hEvent);
  CloseHandle(h);
}

// A receiver's loop: a comm-event wait issued overlapped and waited for in
// the port (the issuer polls the tty; the port's own thread is left asleep),
// reads that return at once, bytes that come while nobody waits, and a wait
// issued and then waited on only through its event, which the port's own
// thread must serve once the issuer does not come.
TEST(PtyPort, CommEventWaitsIssuedThenWaitedInThePortOrByTheirEvent) {
  PtyPair pty;
  HANDLE h = Open(pty, FILE_FLAG_OVERLAPPED);
  COMMTIMEOUTS immediate{MAXDWORD, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &immediate));
  ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
  OVERLAPPED wait{}, read{};
  wait.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  read.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto readNow = [&](std::size_t n) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + kRealLimit;
    while (got.size() < n && std::chrono::steady_clock::now() < end) {
      char buffer[64];
      DWORD count = 0;
      if (!ReadPort(h, buffer, sizeof buffer, &count, &read)) break;
      got.append(buffer, count);
      if (count == 0) std::this_thread::yield();
    }
    return got;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    DWORD events = 0, n = 0;
    const bool byEvent = round % 3 == 2;
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));  // forgets the events of the last round
    if (!WaitCommEvent(h, &events, &wait)) {
      ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
      std::thread master([&] { pty.WriteMaster("AT"); });
      if (byEvent) {
        ASSERT_EQ(WaitForSingleObject(wait.hEvent, 5000), WAIT_OBJECT_0);
        ASSERT_TRUE(GetOverlappedResult(h, &wait, &n, FALSE));
      } else {
        ASSERT_TRUE(GetOverlappedResult(h, &wait, &n, TRUE));
      }
      master.join();
    } else {
      ASSERT_EQ(pty.WriteMaster("AT"), 2u);
    }
    EXPECT_EQ(events, static_cast<DWORD>(EV_RXCHAR));
    EXPECT_EQ(readNow(2), "AT");
    // Nobody waits now: reads that return at once still find what comes.
    ASSERT_EQ(pty.WriteMaster("OK"), 2u);
    EXPECT_EQ(readNow(2), "OK");
  }
  CloseHandle(read.hEvent);
  CloseHandle(wait.hEvent);
  CloseHandle(h);
}

// After a read that waited for its first bytes (polling the tty itself), a
// read that returns at once still finds bytes that came while nobody read.
TEST(PtyPort, ImmediateReadFindsBytesThatCameWhileNobodyRead) {
  PtyPair pty;
  HANDLE h = Open(pty);
  COMMTIMEOUTS firstBytes{MAXDWORD, MAXDWORD, 5000, 0, 0}, immediate{MAXDWORD, 0, 0, 0, 0};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(SetCommTimeouts(h, &firstBytes));
    std::thread master([&] { pty.WriteMaster("1"); });
    char buffer[8];
    DWORD n = 0;
    ASSERT_TRUE(ReadPort(h, buffer, 1, &n, nullptr));
    master.join();
    EXPECT_EQ(std::string(buffer, n), "1");
    ASSERT_TRUE(SetCommTimeouts(h, &immediate));
    ASSERT_EQ(pty.WriteMaster("22"), 2u);
    EXPECT_EQ(ReadFromPort(h, 2), "22");
  }
  CloseHandle(h);
}

// Closing the port ends a read that polls the tty for bytes that never come.
TEST(PtyPort, CloseEndsAReadWaitingForTheLine) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    PtyPair pty;
    HANDLE h = Open(pty);
    COMMTIMEOUTS forever{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &forever));
    // The reader announces itself just before ReadFile; the close may still
    // come first, which the reader sees as a closed handle instead.
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BOOL ok = TRUE;
    DWORD error = 0;
    std::thread reader([&] {
      char buffer[4];
      DWORD n = 0;
      SetEvent(started);
      ok = ReadFile(h, buffer, sizeof buffer, &n, nullptr);
      error = GetLastError();
    });
    ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
    if (round % 2 == 1) std::this_thread::yield();
    EXPECT_TRUE(CloseHandle(h));
    reader.join();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error == ERROR_OPERATION_ABORTED || error == ERROR_INVALID_HANDLE) << error;
    CloseHandle(started);
  }
}

}  // namespace

namespace {

// A server's read of the master: bytes from an opener that comes after the
// read began, again after that opener left, and the end on Interrupt.
TEST(PtyPair, ServerReadFollowsOpenersUntilInterrupted) {
  PtyPair pty;
  auto read = [&pty] {
    char buffer[64];
    return std::string(buffer, pty.ReadMasterUntilInterrupted(buffer, sizeof buffer));
  };
  for (const char* bytes : {"AT\r", "ATI\r"}) {
    std::string got;
    std::thread server([&] { got = read(); });
    {
      PtyPair::RawSlave client(pty.SlavePath());
      ASSERT_TRUE(client.WriteAll(bytes, std::strlen(bytes)));
      server.join();
    }
    EXPECT_EQ(got, bytes);
  }
  std::string last = "untouched";
  std::thread server([&] { last = read(); });
  pty.Interrupt();
  server.join();
  EXPECT_EQ(last, "");
  EXPECT_EQ(read(), "");  // an interrupted pair stays interrupted
}

// An opener that leaves the line in exclusive use (as gammu does): the pair
// takes it out again, as a real line forgets it with its last close.
TEST(PtyPair, ExclusiveUseLeftByAnOpenerIsCleared) {
  PtyPair pty;
  auto exclusive = [&pty] {
    const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int on = -1;
    if (::ioctl(fd, TIOCGEXCL, &on) != 0) on = -1;
    ::close(fd);
    return on;
  };
  const int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
  ::close(fd);
  if (!pty.ClearSlaveExclusive()) GTEST_SKIP() << "opening a slave in exclusive use needs CAP_SYS_ADMIN";
  EXPECT_EQ(exclusive(), 0);
}

}  // namespace
