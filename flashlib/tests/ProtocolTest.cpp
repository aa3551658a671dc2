// The port, AT and protocol pieces against the simulated modem.
#include <gtest/gtest.h>

#include <cstring>

#include "flashlib/CArmprg6Interface.h"
#include "flashlib/CComPort.h"
#include "flashlib/CSDI.h"
#include "flashlib/tests/support/FlashFixture.h"

namespace flashtest {
namespace {

using modemsim::download::Mode;

class ProtocolTest : public FlashFixture {
 protected:
  // Gives the diagnostics port its simulated name and returns it. The protocol classes are not
  // handed a port, so the tests open this shared one before using them.
  CComPort& Diag() {
    CComPort* p = flash::DiagnosticsPort();
    p->AssignName(kDiagName);
    return *p;
  }
};

struct StateCase {
  const char* label;
  Mode mode;
  bool silent;
  int expected;
};

class CheckstateTest : public ProtocolTest, public ::testing::WithParamInterface<StateCase> {};

// Each mode of the simulated modem must lead to its own number, and silence to 0. Opens are
// counted from after the test's own Open, so the difference covers only what Checkstate does.
TEST_P(CheckstateTest, ModeFromTheAnswer) {
  const StateCase& c = GetParam();
  target.SetMode(c.mode);
  target.MutableFaults().silent = c.silent;
  Diag().SetTimeoutMode(2);
  ASSERT_TRUE(Diag().Open(115200));
  const int opensBefore = ports.Opens();
  CHDLC hdlc;
  EXPECT_EQ(hdlc.Checkstate(), c.expected);
  if (c.silent) {
    EXPECT_EQ(ports.Opens() - opensBefore, 2);  // closed and reopened after each pass
    int requests = 0;
    // The comparison adds 1 for each 0x0C request and 0 for others. Eight of them over two passes
    // is the full effort before giving up.
    for (auto r : target.RequestLog()) requests += r == 0x0C;
    EXPECT_EQ(requests, 8);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckstateTest,
                         ::testing::Values(StateCase{"online diagnostics", Mode::Online, false, 4},
                                           StateCase{"boot loader", Mode::Dmss, false, 2},
                                           StateCase{"preloader running", Mode::Streaming, false, 3},
                                           StateCase{"silence", Mode::Online, true, 0}),
                         [](const auto& info) {
                           std::string s = info.param.label;
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

// Status 10 is retried and other answers are not: the first read and 100 repeats make 101, after
// which the 10 is returned to the caller. With status 9 a single further read follows.
TEST_F(ProtocolTest, ReadNvItemRetriesWhileStatusIsTen) {
  target.MutableFaults().nvStatus = 10;
  ASSERT_TRUE(Diag().Open(115200));
  CSDI sdi;
  BYTE record[CSDI::kNvRecordSize] = {0x26, 0x42, 0x1F};
  EXPECT_EQ(sdi.ReadNvItem(record), 10);
  int reads = 0;
  for (auto r : target.RequestLog()) reads += r == 0x26;
  EXPECT_EQ(reads, 101);
  target.MutableFaults().nvStatus = 9;
  EXPECT_EQ(sdi.ReadNvItem(record), 9);
  // The request log keeps growing through the test, so it is counted again from the start and must
  // hold 102 reads.
  EXPECT_EQ(reads + 1, [&] {
    int n = 0;
    for (auto r : target.RequestLog()) n += r == 0x26;
    return n;
  }());
}

// The port is open and the modem is in the matching mode, so the empty request log shows that type
// 0 is refused before anything is sent.
TEST_F(ProtocolTest, OpenMultiImageTypeZeroSendsNothing) {
  target.SetMode(Mode::Streaming);
  ASSERT_TRUE(Diag().Open(115200));
  CArmprg6Interface streaming;
  EXPECT_FALSE(streaming.DoOpenMultiImage(0, nullptr, 0));
  EXPECT_TRUE(target.RequestLog().empty());
  EXPECT_TRUE(Logged("type 0 not supported"));
}

// One name has exactly the longest length and must survive whole, the other is cut from 1500.
// Assigning it to the same port also shows that the old name is replaced.
TEST_F(ProtocolTest, PortNameIsCutAt1023Characters) {
  CComPort port;
  const std::u16string exact(1023, u'a');
  port.AssignName(exact.c_str());
  EXPECT_EQ(port.Name(), exact);
  const std::u16string longer(1500, u'b');
  port.AssignName(longer.c_str());
  EXPECT_EQ(port.Name(), std::u16string(1023, u'b'));
}

// While AT is suppressed, SendReceive reports success without opening the port or writing an
// answer. A caller must therefore not read the buffer on the strength of the result; the Z put
// there beforehand is still in place.
TEST_F(ProtocolTest, SuppressedAtTouchesNeitherPortNorBuffer) {
  CComPort* app = flash::ApplicationPort();
  app->AssignName(kAppName);
  app->SuppressAt();
  CAtCommands at;
  char answer[CAtCommands::kAnswerCapacity];
  std::memset(answer, 'Z', sizeof answer);
  EXPECT_TRUE(at.SendReceive("ate0\r", answer));
  EXPECT_EQ(answer[0], 'Z');
  EXPECT_EQ(ports.Opens(), 0);
  // The local variable hides the fixture's script of the same name, hence the explicit this.
  EXPECT_TRUE(this->at.written.empty());
  // The port object comes from the library and is not owned by this test, so the suppression is
  // lifted again.
  app->AllowAt();
}

// The command is known to the script but has an empty answer, which stands for silence.
// SendReceive must fail, close the port it opened and log no failure.
TEST_F(ProtocolTest, SilentApplicationPortClosesAndFailsQuietly) {
  CComPort* app = flash::ApplicationPort();
  app->AssignName(kAppName);
  at.answers.clear();
  at.answers["ate0\r"] = "";
  CAtCommands cmd;
  char answer[CAtCommands::kAnswerCapacity] = {};
  // Drops earlier lines, so the check for a missing message covers only this command.
  lines.clear();
  EXPECT_FALSE(cmd.SendReceive("ate0\r", answer));
  EXPECT_FALSE(app->IsOpen());
  EXPECT_FALSE(Logged("Failed"));
}

// A port whose line settings are refused must not stay open, since the caller gets false and has
// no reason to close it.
TEST_F(ProtocolTest, FailedLineSettingsReportAndClose) {
  ports.failSetLine = "SetCommState";
  EXPECT_FALSE(Diag().Open(115200));
  EXPECT_FALSE(Diag().IsOpen());
  EXPECT_TRUE(Logged("SetCommState faied"));
}

// Long delays are rounded up to whole seconds: 1500 ms takes at least 2000 ms on the clock.
TEST_F(ProtocolTest, LongDelayLogsAndWaitsWholeSeconds) {
  const ULONGLONG before = GetTickCount64();
  flash::Delay(1500);
  EXPECT_GE(GetTickCount64() - before, 2000u);
  EXPECT_TRUE(Logged("Waiting for 1 second"));
}

}  // namespace
}  // namespace flashtest
