// The simulated modem's data mode: packet calls dialled or started with
// +CGDATA, the online data state and its way back (escape with guard times,
// DTR, O and H), and calls the network ends.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/serial/PtyPair.h"
#include "platform/time/Clock.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/ModemControl.h"
#include "tools/modemsim/at/PtyServer.h"
#include "tools/modemsim/at/tests/PortWire.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;

using Wire = testing_support::PortWire;

// A result in words as it appears on the wire, so Line("OK") is "\r\nOK\r\n". Consecutive results
// are compared by joining such strings.
std::string Line(const std::string& text) { return "\r\n" + text + "\r\n"; }

// A modem with echo off and numbered errors, its call dialled.
class OnlineModem : public testing::Test {
 protected:
  // The setup line is still echoed, because echo goes off when the line is carried out; from then
  // on expected output holds answers alone. A fatal failure here keeps the test body from running.
  void SetUp() override {
    modem_.Receive("ATE0+CMEE=1\r");
    ASSERT_EQ(wire_.Through(Line("OK")), "ATE0+CMEE=1\r" + Line("OK"));
  }
  // Call it in command state with earlier output already read. Afterwards what is sent to the
  // modem is data until an escape or the end of the call. A failed assertion leaves this helper
  // but not the test that called it.
  void Dial() {
    modem_.Receive("ATD*99***1#\r");
    ASSERT_EQ(wire_.Through(Line("CONNECT")), Line("CONNECT"));
    ASSERT_TRUE(modem_.InDataMode());
  }
  // The answer to a command line in command state.
  std::string Talk(const std::string& line, const std::string& final = "OK") {
    modem_.Receive(line);
    return wire_.Through(Line(final));
  }
  bool ContextActive(int cid) {
    // Indexing adds an entry for an unknown number, so ask only about contexts that are defined;
    // the tests ask about context 1.
    return modem_.WithState([cid](ModemState& s) { return s.data.contexts[cid].active; });
  }
  // "+++" with a second of silence before and after (S12 = 50).
  void Escape() {
    platform::time::Advance(1000);
    modem_.Receive("+++");
    platform::time::Advance(1000);
  }

  // The order of these members matters: virtual time starts before the modem is made and ends
  // after it is gone, and the wire is attached last and goes first.
  platform::time::VirtualTimeScope time_;
  AtModem modem_;
  Wire wire_{modem_};
};

struct DialCase {
  const char* label;
  // Changes the modem's state before the first command is sent.
  std::function<void(ModemState&)> setup;  // may be null
  std::string command;
  std::string final;  // the final result
};

void PrintTo(const DialCase& c, std::ostream* os) { *os << c.label; }

class Dialling : public testing::TestWithParam<DialCase> {};

TEST_P(Dialling, AnswersAsAModem) {
  const DialCase& c = GetParam();
  AtModem modem;
  Wire wire(modem);
  if (c.setup) modem.WithState([&](ModemState& s) { c.setup(s); });
  // Both lines go in with one call, and the two Through() calls below separate their results.
  modem.Receive("ATE0+CMEE=1\r" + c.command + "\r");
  EXPECT_EQ(wire.Through(Line("OK")), "ATE0+CMEE=1\r" + Line("OK"));
  EXPECT_EQ(wire.Through(Line(c.final)), Line(c.final)) << c.label;
  // CONNECT is the one result that means a call. With any other the test expects neither data mode
  // nor an active context, so a refused call must not leave its context activated.
  const bool connected = c.final == "CONNECT";
  EXPECT_EQ(modem.InDataMode(), connected) << c.label;
  // The call holds its context active for as long as it lasts.
  const bool active = modem.WithState([](ModemState& s) {
    for (const auto& entry : s.data.contexts) {
      if (entry.second.active) return true;
    }
    return false;
  });
  EXPECT_EQ(active, connected) << c.label;
}

void RadioGone(ModemState& s) {
  s.network.operators.clear();
  // Changing the operators does not by itself renew the registration, so the update follows the
  // change. The setups that touch attachment or the SIM lock do the same.
  s.UpdateRegistration();
}

// The same cause can give different results depending on the command: without a network a dialled
// call ends in NO CARRIER, while +CGDATA reports +CME ERROR: 30. An undefined context gives 143
// both ways. Context 3 is not defined in a new modem, and context 2 exists only because its row
// adds it.
INSTANTIATE_TEST_SUITE_P(
    Cases, Dialling,
    testing::Values(
        DialCase{"context number in the dial string", nullptr, "ATD*99***1#", "CONNECT"},
        DialCase{"no context number: the first defined", nullptr, "ATD*99#", "CONNECT"},
        DialCase{"tone prefix and PPP as layer 2", nullptr, "ATDT*99**1*1#", "CONNECT"},
        DialCase{"a second context", [](ModemState& s) { s.data.contexts[2] = PdpContext{}; }, "ATD*99***2#",
                 "CONNECT"},
        DialCase{"CGDATA with PPP and a context", nullptr, "AT+CGDATA=\"PPP\",1", "CONNECT"},
        DialCase{"CGDATA alone", nullptr, "AT+CGDATA", "CONNECT"},
        DialCase{"detached: the call attaches first", [](ModemState& s) {
                   s.network.attachWanted = false;
                   s.UpdateRegistration();
                 },
                 "ATD*99***1#", "CONNECT"},
        DialCase{"undefined context dialled", nullptr, "ATD*99***3#", "+CME ERROR: 143"},
        DialCase{"no context at all", [](ModemState& s) { s.data.contexts.clear(); }, "ATD*99#", "+CME ERROR: 143"},
        DialCase{"undefined context with CGDATA", nullptr, "AT+CGDATA=\"PPP\",3", "+CME ERROR: 143"},
        DialCase{"CGDATA with another layer 2", nullptr, "AT+CGDATA=\"M-OPT-PPP\",1", "+CME ERROR: 4"},
        DialCase{"no network: dialled", RadioGone, "ATD*99***1#", "NO CARRIER"},
        DialCase{"no network: CGDATA", RadioGone, "AT+CGDATA=\"PPP\",1", "+CME ERROR: 30"},
        DialCase{"SIM locked", [](ModemState& s) {
                   // A locked SIM is reported as a numbered error even for a dial command, unlike
                   // a missing network, which gives NO CARRIER.
                   s.sim.pinEnabled = true;
                   s.sim.lock = SimCard::Lock::kPin;
                   s.UpdateRegistration();
                 },
                 "ATD*99***1#", "+CME ERROR: 11"},
        DialCase{"a number: no circuit-switched data", nullptr, "ATD0301234567", "NO CARRIER"},
        DialCase{"not a packet dial string", nullptr, "ATD*99**2*1#", "NO CARRIER"},
        DialCase{"O without a call", nullptr, "ATO", "NO CARRIER"}),
    [](const testing::TestParamInfo<DialCase>& info) {
      std::string name;
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(OnlineModem, DataPassesAndTheEscapeNeedsItsGuardTimes) {
  Dial();
  // Right after CONNECT and right after data "+++" is data: no guard before.
  modem_.Receive("abc+++");
  platform::time::Advance(5000);
  EXPECT_TRUE(modem_.InDataMode());
  // "+++" followed by data within the guard time is data too.
  platform::time::Advance(1000);
  // The second of silence before it satisfies the leading guard time, so it is the x right behind
  // that makes these characters data.
  modem_.Receive("+++x");
  platform::time::Advance(5000);
  EXPECT_TRUE(modem_.InDataMode());
  // Characters too far apart are no escape.
  modem_.Receive("+");
  // The gap between the first plus and the other two is as long as the guard time itself, which is
  // enough to break the sequence.
  platform::time::Advance(1000);
  modem_.Receive("++");
  platform::time::Advance(5000);
  EXPECT_TRUE(modem_.InDataMode());
  // Failed escapes are passed on whole: "abc+++", "+++x", "+" and "++" join to abc, six pluses, x
  // and three pluses.
  EXPECT_EQ(modem_.TakeData(), "abc++++++x+++");
  // Data is not echoed, and none of the failed attempts produced a result.
  EXPECT_EQ(wire_.Take(), "");

  // The 5000 ms of silence after the last attempt serve as the guard time before this one.
  modem_.Receive("+++");
  // One millisecond short of the 1000 ms guard time the modem is still in data mode; the single
  // step below completes it.
  platform::time::Advance(999);
  EXPECT_TRUE(modem_.InDataMode());
  platform::time::Advance(1);
  EXPECT_EQ(wire_.Through(Line("OK")), Line("OK"));
  EXPECT_FALSE(modem_.InDataMode());
  EXPECT_TRUE(modem_.CallUp());
  // Online command state: commands run while the call stays up.
  EXPECT_EQ(Talk("AT+CGACT?\r"), Line("+CGACT: 1,1") + Line("OK"));
  EXPECT_EQ(Talk("ATO\r", "CONNECT"), Line("CONNECT"));
  modem_.Receive("more");
  EXPECT_TRUE(modem_.WaitForData(4, 10s));
  // The pluses of the successful escape were passed on as data as well. They stand before "more"
  // because the buffer was last emptied before that escape.
  EXPECT_EQ(modem_.TakeData(), "+++more");
}

TEST_F(OnlineModem, GuardTimeFollowsS12AndEscapeCharacterS2) {
  // S12 counts fiftieths of a second, so 10 means 200 ms, and 42 is the code of '*'. Both must be
  // set before dialling, while the line still takes commands.
  EXPECT_EQ(Talk("ATS12=10S2=42\r"), Line("OK"));
  Dial();
  platform::time::Advance(200);
  modem_.Receive("+++");
  // Serves two ends: it completes the guard time after "+++", which is plain data now, and it is
  // the silence needed before "***".
  platform::time::Advance(200);
  EXPECT_TRUE(modem_.InDataMode());
  modem_.Receive("***");
  platform::time::Advance(199);
  EXPECT_TRUE(modem_.InDataMode());
  platform::time::Advance(1);
  EXPECT_EQ(wire_.Through(Line("OK")), Line("OK"));
  EXPECT_TRUE(modem_.CallUp());
  EXPECT_FALSE(modem_.InDataMode());
}

TEST_F(OnlineModem, HangUpEndsTheCallAndFreesTheContext) {
  Dial();
  Escape();
  // The escape's OK has to be taken first, or Talk() would return it in place of the answer to
  // ATH.
  EXPECT_EQ(wire_.Through(Line("OK")), Line("OK"));
  // The escape alone does not release the context; it stays active until the call ends.
  EXPECT_TRUE(ContextActive(1));
  EXPECT_EQ(Talk("ATH\r"), Line("OK"));
  EXPECT_FALSE(modem_.CallUp());
  EXPECT_FALSE(ContextActive(1));
  EXPECT_EQ(Talk("ATO\r", "NO CARRIER"), Line("NO CARRIER"));
  // The line is a command line again, and a new call can be made.
  EXPECT_EQ(Talk("AT\r"), Line("OK"));
  // Dialling again shows that hanging up left neither the line nor the context occupied.
  Dial();
}

TEST_F(OnlineModem, DialWhileTheCallIsUpIsRefused) {
  Dial();
  Escape();
  EXPECT_EQ(wire_.Through(Line("OK")), Line("OK"));
  // The refusal is a plain ERROR although numbered errors are on.
  EXPECT_EQ(Talk("ATD*99#\r", "ERROR"), Line("ERROR"));
  EXPECT_TRUE(modem_.CallUp());
}

struct DtrCase {
  const char* label;
  int setting;  // &D
  // Empty when the modem is expected to send nothing.
  std::string answer;
  bool callUp;
  bool dataMode;
};

void PrintTo(const DtrCase& c, std::ostream* os) { *os << c.label; }

// The parameter comes in through WithParamInterface because the fixture is already a test;
// TestWithParam would bring in testing::Test a second time.
class DtrDrop : public OnlineModem, public testing::WithParamInterface<DtrCase> {};

TEST_P(DtrDrop, ActsAsAmpersandDSays) {
  const DtrCase& c = GetParam();
  // Sent before dialling, since the same characters would be data afterwards.
  EXPECT_EQ(Talk("AT&D" + std::to_string(c.setting) + "\r"), Line("OK"));
  Dial();
  modem_.SetDtr(false);
  // There is no final result to wait for when DTR is ignored; the wire is checked for silence
  // further down in that case.
  if (!c.answer.empty()) {
    EXPECT_EQ(wire_.Through(Line(c.answer)), Line(c.answer));
  }
  EXPECT_EQ(modem_.CallUp(), c.callUp);
  EXPECT_EQ(modem_.InDataMode(), c.dataMode);
  // The context follows the call and not data mode: with &D1 the modem leaves data mode but the
  // context stays active.
  EXPECT_EQ(ContextActive(1), c.callUp);
  // Raising DTR again must not change the state. A plain AT then shows which one the modem is in:
  // in data mode it arrives as three bytes of data without an answer, otherwise it is answered
  // with OK.
  modem_.SetDtr(true);
  if (c.dataMode) {
    modem_.Receive("AT\r");
    EXPECT_TRUE(modem_.WaitForData(3, 10s));
    EXPECT_EQ(wire_.Take(), "");
  } else {
    EXPECT_EQ(Talk("AT\r"), Line("OK"));
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, DtrDrop,
                         testing::Values(DtrCase{"ignored", 0, "", true, true},
                                         DtrCase{"online command state", 1, "OK", true, false},
                                         DtrCase{"call ended", 2, "NO CARRIER", false, false}),
                         [](const testing::TestParamInfo<DtrCase>& info) {
                           // Named by setting. Any value other than 0 and 1 gets the last name, so
                           // a further row needs a branch of its own, as names must be unique.
                           return std::string(info.param.setting == 0   ? "D0Ignored"
                                              : info.param.setting == 1 ? "D1OnlineCommand"
                                                                        : "D2CallEnded");
                         });

TEST_F(OnlineModem, UnsolicitedResultsWaitForCommandState) {
  // Turns on the reports of packet registration, without which the move to another network would
  // not be announced.
  EXPECT_EQ(Talk("AT+CGREG=1\r"), Line("OK"));
  Dial();
  modem_.SendUnsolicited("+CMTI: \"SM\",3");
  ModemControl control(modem_);
  // An empty string from Run() means that the command was carried out.
  EXPECT_EQ(control.Run("forbid 26201"), "");  // the modem moves to a roaming network
  platform::time::Advance(100);
  // Both results are held back, as bytes sent now would mix with the call's data.
  EXPECT_EQ(wire_.Take(), "");
  EXPECT_TRUE(modem_.InDataMode());
  Escape();
  // The escape's own OK comes first, then the held results in the order in which they arose.
  EXPECT_EQ(wire_.Through(Line("+CGREG: 5")), Line("OK") + Line("+CMTI: \"SM\",3") + Line("+CGREG: 5"));
}

TEST_F(OnlineModem, DataComesBackWithLoopback) {
  modem_.SetDataLoopback(true);
  Dial();
  // The length is given explicitly because the data ends in a zero byte, which would otherwise be
  // cut off. Bytes above 0x7f and control characters must pass unchanged too.
  modem_.Receive(std::string("\x7e\xff\x03\x7d\x00", 5));
  EXPECT_EQ(wire_.Through(std::string("\x03\x7d\x00", 3)), std::string("\x7e\xff\x03\x7d\x00", 5));
}

struct DropCase {
  const char* label;
  // The command given to ModemControl, the same text as its Run() takes.
  std::string control;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.label; }

class NetworkEnds : public OnlineModem, public testing::WithParamInterface<DropCase> {};

// The network's side ends the call on the port that holds it, also when it
// is changed through the other port of the card.
TEST_P(NetworkEnds, TheCallWithNoCarrier) {
  // A second port made from the first: the two share the card's state, but each has its own
  // output.
  AtModem application(modem_);
  Wire applicationWire(application);
  Dial();
  // Works through the port that does not hold the call, so the end of the call has to reach the
  // other one.
  ModemControl control(application);
  EXPECT_EQ(control.Run(GetParam().control), "");
  EXPECT_EQ(wire_.Through(Line("NO CARRIER")), Line("NO CARRIER"));
  EXPECT_FALSE(modem_.CallUp());
  EXPECT_FALSE(ContextActive(1));
  // The port without the call gets no NO CARRIER.
  EXPECT_EQ(applicationWire.Take(), "");
  // With the call gone, a further drop is answered with a message and not with the empty string of
  // success.
  EXPECT_EQ(control.Run("drop"), "modemsim: no dial-up call");
}

INSTANTIATE_TEST_SUITE_P(Causes, NetworkEnds,
                         testing::Values(DropCase{"the call dropped", "drop"}, DropCase{"radio lost", "radio off"},
                                         DropCase{"SIM removed", "sim remove"}),
                         [](const testing::TestParamInfo<DropCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p; ++p) {
                             // Other characters are left out here and not replaced, so "radio
                             // lost" becomes radiolost.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

// A context carries one dial-up call: the other port cannot take it, and
// deactivating it there ends the call.
TEST_F(OnlineModem, OtherPortSeesTheCall) {
  AtModem application(modem_);
  Wire applicationWire(application);
  Dial();
  application.Receive("ATE0+CMEE=1\rATD*99***1#\r");
  // The new port still echoes its first line although the first port had echo turned off, so echo
  // is kept per port. The dial line is no longer echoed, and it fails because context 1 is
  // carrying the first port's call.
  EXPECT_EQ(applicationWire.Through(Line("+CME ERROR: 3")), "ATE0+CMEE=1\r" + Line("OK") + Line("+CME ERROR: 3"));
  application.Receive("AT+CGACT=0,1\r");
  EXPECT_EQ(applicationWire.Through(Line("OK")), Line("OK"));
  // Deactivating the context gives the port that asked a plain OK, while the port that held the
  // call learns of its end through NO CARRIER.
  EXPECT_EQ(wire_.Through(Line("NO CARRIER")), Line("NO CARRIER"));
  EXPECT_FALSE(modem_.CallUp());
}

// Over a pty the slave's last close is DTR dropped: the call ends.
TEST(PtyDataMode, ClosingTheLineEndsTheCall) {
  AtModem modem;
  PtyServer server(modem);
  {
    // The slave lives in this inner block so that its end closes the line while the modem and the
    // server go on running.
    platform::serial::PtyPair::RawSlave slave(server.SlavePath());
    // 17 is the length of both lines together: 5 bytes for ATE0 and 12 for the dial command, each
    // with its carriage return.
    ASSERT_TRUE(slave.WriteAll("ATE0\rATD*99***1#\r", 17));
    std::string got;
    char buffer[256];
    // A read may return any part of the output, so pieces are joined until CONNECT is complete. A
    // read of zero bytes ends the test below, as the loop would otherwise not finish.
    while (got.find("CONNECT\r\n") == std::string::npos) {
      const std::size_t n = slave.ReadSome(buffer, sizeof buffer);
      ASSERT_GT(n, 0u) << got;
      got.append(buffer, n);
    }
    EXPECT_EQ(got, "ATE0\r\r\nOK\r\n\r\nCONNECT\r\n");
    ASSERT_TRUE(modem.WaitForCall(true, 10s));
    ASSERT_TRUE(slave.WriteAll("data", 4));
    // Waits for the data before the block closes the line, so the check after the close does not
    // depend on which of the two the modem sees first.
    EXPECT_TRUE(modem.WaitForData(4, 10s));
  }
  EXPECT_TRUE(modem.WaitForCall(false, 10s));
  // Data received during the call can still be taken after it has ended.
  EXPECT_EQ(modem.TakeData(), "data");
}

}  // namespace
}  // namespace modemsim
