// The engine over a pseudo-terminal served by the simulated modem, in real
// time: the path the connection manager takes to a modem on a tty.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "modem/Modem.h"
#include "modem/tests/EngineTestSupport.h"
#include "platform/serial/Serial.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/PtyServer.h"

namespace GSM {
namespace {

using namespace testing_support;

// Runs the engine against a real tty with real waiting, so the tests synchronise on events such as
// a received command line and use time limits just as an upper bound.
class PtyEngineTest : public testing::Test {
 protected:
  void SetUp() override {
    // The 300 ms delay leaves a gap in which a test can send a line of its own before the answer.
    // The scan row gives one line and no final result, which keeps its command waiting until the
    // port goes away.
    sim_.AddScript(
        "AT+CGMR      REV 1.0|OK\n"
        "AT+CPIN?     +CME ERROR: 10\n"
        "AT+COPS?     @delay 300|+COPS: 0,0,\"Op One\"|+CREG: 1|@delay 50|OK\n"
        "AT+COPS=?    +COPS: (1,\"Op One\")|@nofinal\n");  // and then nothing more
    // The engine's line state is cleared before the port is opened, while no receiver can be
    // adding bytes to it.
    modem_.ResetEngine();
    modem_.Open(server_.Path(), true);
  }

  // The engine reports failures by throwing; CodeOf turns that into a code, with 0 for success.
  HRESULT Run(std::u16string_view command) {
    return CodeOf([&] {
      modem_.Append(command).Send();
      modem_.WaitForFinalResult();
    });
  }

  LogCapture log_;
  // The order matters: the server refers to the simulator and so comes after it, and the engine,
  // declared last, is destroyed first, while its port still exists.
  modemsim::AtModem sim_;
  modemsim::PtyServer server_{sim_};
  TestModem modem_;
};

TEST_F(PtyEngineTest, OpensAt115200EightNoneOne) {
  // Read from the terminal itself; the lines below ask again through the engine's own handle.
  EXPECT_EQ(server_.Pty().SlaveBaudRate(), 115200u);
  DCB dcb{};
  ASSERT_TRUE(GetCommState(modem_.Handle(), &dcb));
  EXPECT_EQ(dcb.BaudRate, 115200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
}

TEST_F(PtyEngineTest, CommandsAndAnswers) {
  EXPECT_EQ(Run(u"ATE0"), 0);
  EXPECT_EQ(Run(u"AT+CMEE=1"), 0);
  std::u16string revision;
  EXPECT_EQ(CodeOf([&] {
              modem_.Append(u"AT+CGMR").Send();
              revision = modem_.RestOfLine();
              modem_.WaitForFinalResult();
            }),
            0);
  EXPECT_EQ(revision, u"REV 1.0");
  // The modem's error number is in the low word: 10 is 0x000A.
  EXPECT_EQ(Run(u"AT+CPIN?"), static_cast<HRESULT>(0x8401000Au));
  EXPECT_EQ(Run(u"AT+NOSUCH"), CxMakeLibraryError(CX_E_MODEM_ERROR));
  EXPECT_EQ(sim_.CommandLines(), (std::vector<std::string>{"ATE0", "AT+CMEE=1", "AT+CGMR", "AT+CPIN?", "AT+NOSUCH"}));
}

TEST_F(PtyEngineTest, UnsolicitedLinesBeforeAndInsideTheAnswer) {
  std::u16string name;
  // The command blocks while it waits, so it runs on its own thread and leaves this one free to
  // send a line in between.
  auto command = std::async(std::launch::async, [&] {
    return CodeOf([&] {
      modem_.Append(u"AT+COPS?").Send();
      modem_.ExpectLiteral(u"+COPS: 0,0,");
      QuotedString text(name);
      modem_.ReadQuotedString(text);
      modem_.WaitForFinalResult();
    });
  });
  // While the answer is held back, the network reports on its own.
  ASSERT_TRUE(sim_.WaitForCommandLines(1, 5s));
  // Sent within the 300 ms delay, so it arrives before the "+CREG: 1" inside the answer, which
  // fixes the order checked below.
  sim_.SendUnsolicited("+CGREG: 5");
  EXPECT_EQ(command.get(), 0);
  EXPECT_EQ(name, u"Op One");
  ASSERT_TRUE(modem_.WaitForUnsolicited(2));
  const auto lines = modem_.UnsolicitedLines();
  EXPECT_EQ(lines[0].text, u"+CGREG: 5");
  EXPECT_EQ(lines[0].row, 6);
  EXPECT_EQ(lines[1].text, u"+CREG: 1");
  EXPECT_EQ(lines[1].row, 5);
}

TEST_F(PtyEngineTest, PortDisappearingMidCommand) {
  // Tells the main thread that the first line was read, so that the port is cut during the wait
  // for the final result.
  std::promise<void> firstLineRead;
  auto command = std::async(std::launch::async, [&] {
    return CodeOf([&] {
      modem_.Append(u"AT+COPS=?").Send();
      modem_.ExpectLiteral(u"+COPS:");
      modem_.PopLine();
      firstLineRead.set_value();
      modem_.WaitForFinalResult();
    });
  });
  // The command is written and half answered when the device goes.
  ASSERT_EQ(firstLineRead.get_future().wait_for(5s), std::future_status::ready);
  server_.Disconnect();
  // The wait ends because the port is gone, with its own code and not with a time-out.
  EXPECT_EQ(command.get(), CxMakeLibraryError(CX_E_DEVICE_NOT_READY));
  ASSERT_TRUE(log_.WaitFor(u"'s loop is returning"));  // the receiver thread has ended
  EXPECT_FALSE(modem_.IsRunning());
  EXPECT_EQ(modem_.PortGoneErrors(), std::vector<DWORD>{ERROR_ACCESS_DENIED});
  // Further commands are refused at once.
  EXPECT_EQ(Run(u"AT"), CxMakeLibraryError(CX_E_DEVICE_NOT_READY));
  modem_.StopAndWait();
  modem_.Close();
  // Stopping and closing afterwards must not report the loss of the port a second time.
  EXPECT_EQ(modem_.PortGoneErrors().size(), 1u);
}

}  // namespace
}  // namespace GSM
