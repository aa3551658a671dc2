// The port's read-ahead: byte-by-byte readers get a burst in order from one
// device read in the modes whose reads return with what is there, and lose
// nothing to it, nor keep anything past a purge or a reopen.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "flashlib/CComPort.h"
#include "flashlib/CPortDevice.h"

namespace {

// A device whose reads hand out one queued burst each (cut to the capacity).
struct Line {
  std::deque<std::string> bursts;
  std::vector<DWORD> readCapacities;  // of every device read
  int purges = 0;
};

class BurstDevice : public flash::CPortDevice {
 public:
  explicit BurstDevice(Line& line) : line_(line) {}
  bool Open(const std::u16string&) override { return true; }
  bool SetLine(DWORD, const char**) override { return true; }
  bool GetTimeouts(flash::PortTimeouts& t) override {
    t = flash::PortTimeouts{};
    return true;
  }
  bool SetTimeouts(const flash::PortTimeouts&) override { return true; }
  bool Write(const BYTE*, DWORD length, DWORD& written) override {
    written = length;
    return true;
  }
  bool Read(BYTE* data, DWORD capacity, DWORD& read) override {
    line_.readCapacities.push_back(capacity);
    read = 0;
    if (line_.bursts.empty()) return true;
    std::string& burst = line_.bursts.front();
    read = static_cast<DWORD>(std::min<std::size_t>(capacity, burst.size()));
    std::copy_n(burst.begin(), read, data);
    burst.erase(0, read);
    if (burst.empty()) line_.bursts.pop_front();
    return true;
  }
  bool Purge() override {
    ++line_.purges;
    line_.bursts.clear();
    return true;
  }
  bool Flush() override { return true; }
  bool Close() override { return true; }

 private:
  Line& line_;
};

class ComPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    flash::SetPortDeviceFactory([this] { return std::make_unique<BurstDevice>(line_); });
    port_.AssignName(u"\\\\.\\COM7");
  }
  void TearDown() override { flash::SetPortDeviceFactory(nullptr); }

  // Reads one byte at a time until a read comes back empty.
  std::string ReadBytes() {
    std::string got;
    for (;;) {
      BYTE b = 0;
      DWORD n = 0;
      if (!port_.Read(&b, 1, n) || n == 0) return got;
      got.push_back(static_cast<char>(b));
    }
  }

  Line line_;
  CComPort port_;
};

TEST_F(ComPortTest, ByteReadsTakeABurstFromOneDeviceReadInTheModesThatReturnEarly) {
  struct Case {
    const char* label;
    int mode;
    std::size_t deviceReads;  // for "~ab~" and the empty read after it
  };
  const Case cases[] = {
      {"mode 0 reads ahead", 0, 2},
      {"mode 2 reads ahead", 2, 2},
      {"mode 1 keeps the port's own reads, a byte each", 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    line_ = Line{};
    ASSERT_TRUE(port_.SetTimeoutMode(c.mode));
    ASSERT_TRUE(port_.Open(115200));
    line_.bursts = {"~ab~"};
    EXPECT_EQ(ReadBytes(), "~ab~");
    EXPECT_EQ(line_.readCapacities.size(), c.deviceReads);
    port_.Close();
  }
}

TEST_F(ComPortTest, ALargeReadGetsWhatIsReadAheadThenTheDevice) {
  ASSERT_TRUE(port_.SetTimeoutMode(2));
  ASSERT_TRUE(port_.Open(115200));
  line_.bursts = {"abcdef", "ghi"};
  BYTE b = 0;
  DWORD n = 0;
  ASSERT_TRUE(port_.Read(&b, 1, n));
  ASSERT_EQ(n, 1u);
  BYTE rest[8192] = {};
  ASSERT_TRUE(port_.Read(rest, sizeof rest, n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), n), "bcdef");
  ASSERT_TRUE(port_.Read(rest, sizeof rest, n));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), n), "ghi");
}

TEST_F(ComPortTest, PurgeCloseAndOpenDropWhatWasReadAhead) {
  struct Case {
    const char* label;
    void (*drop)(CComPort&);
  };
  const Case cases[] = {
      {"purge", [](CComPort& p) { p.Purge(); }},
      {"close and open", [](CComPort& p) { p.Close(), p.Open(115200); }},
      {"open again", [](CComPort& p) { p.Open(115200); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    line_ = Line{};
    ASSERT_TRUE(port_.SetTimeoutMode(2));
    ASSERT_TRUE(port_.Open(115200));
    line_.bursts = {"stale"};
    BYTE b = 0;
    DWORD n = 0;
    ASSERT_TRUE(port_.Read(&b, 1, n));
    c.drop(port_);
    line_.bursts = {"new"};
    EXPECT_EQ(ReadBytes(), "new");
    port_.Close();
  }
}

}  // namespace
