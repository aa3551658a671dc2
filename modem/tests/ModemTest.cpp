// The engine over the in-memory serial line against the simulated modem, in
// virtual time.
#include "modem/Modem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <ostream>
#include <string>

#include "modem/PortLog.h"
#include "modem/tests/EngineTestSupport.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;
using platform::time::Now;

std::string UniqueLinkName() {
  static std::atomic<int> counter{0};
  return "engine" + std::to_string(counter++);
}

constexpr HRESULT kUnexpected = CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER);
constexpr HRESULT kNotReady = CxMakeLibraryError(CX_E_DEVICE_NOT_READY);
constexpr HRESULT kTimeout = CxMakeLibraryError(CX_E_ANSWER_TIMEOUT);
constexpr HRESULT kInvalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);

class EngineTest : public testing::Test {
 protected:
  void SetUp() override {
    sim_.AddScript(
        "AT+CGMR      REV 1.0|OK\n"
        "AT+CSQ       +CSQ: 20,99|OK\n");
    modem_.ResetEngine();
    Drive([&] { modem_.Open(link_.Path(), true); });
  }

  // Sends a command and reads its answer with read (on the driven thread);
  // the code thrown, 0 on success.
  template <class Read>
  HRESULT Command(std::u16string_view command, Read&& read, Modem::SendMode mode = Modem::SendMode::kNormal) {
    return DriveExchange(sim_, modem_, [&] {
      return CodeOf([&] {
        modem_.Append(command).Send(mode);
        read();
      });
    });
  }
  HRESULT Command(std::u16string_view command) {
    return Command(command, [&] { modem_.WaitForFinalResult(); });
  }

  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName()};
  TestModem modem_;
};

TEST_F(EngineTest, CommandAnswerAndEchoDropped) {
  std::u16string revision;
  EXPECT_EQ(Command(u"AT+CGMR", [&] {
              revision = modem_.RestOfLine();
              modem_.PopLine();
              modem_.WaitForFinalResult();
            }),
            0);
  EXPECT_EQ(revision, u"REV 1.0");
  EXPECT_EQ(sim_.CommandLines(), std::vector<std::string>{"AT+CGMR"});
  EXPECT_TRUE(log_.Contains(u"Cx: Echo line was detected, discarding it"));
  EXPECT_TRUE(log_.Contains(u"Cx: Modem write: [AT+CGMR]"));
  EXPECT_TRUE(log_.Contains(u"Port write: 41 54 2b 43 47 4d 52 0d 0a "));
}

struct FinalCase {
  const char* label;
  const char* answer;
  bool readLine;  // read an answer line first, else wait for the final result
  HRESULT code;
  std::size_t lines = 1;  // lines of the answer, all queued before reading
};
void PrintTo(const FinalCase& c, std::ostream* os) { *os << c.label; }

class FinalResultTable : public EngineTest, public testing::WithParamInterface<FinalCase> {};

TEST_P(FinalResultTable, Code) {
  const FinalCase& c = GetParam();
  ASSERT_EQ(Command(u"AT+CMEE=1"), 0);
  sim_.AddRow("AT+X", c.answer);
  const HRESULT code = Command(u"AT+X", [&] {
    ASSERT_TRUE(modem_.WaitForQueued(c.lines));
    if (c.readLine) modem_.ExpectLiteral(u"+X:");
    modem_.WaitForFinalResult();
  });
  EXPECT_EQ(code, c.code) << c.label;
  // Whatever the answer was, the next command starts clean.
  std::u16string signal;
  EXPECT_EQ(Command(u"AT+CSQ", [&] { signal = modem_.RestOfLine(); }), 0) << c.label;
  EXPECT_EQ(signal, u"+CSQ: 20,99") << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalResultTable,
    testing::Values(FinalCase{"OK", "OK", false, 0},
                    FinalCase{"answer lines before OK are skipped", "+X: 1|+X: 2|OK", false, 0, 3},
                    FinalCase{"ERROR", "ERROR", false, CxMakeLibraryError(CX_E_MODEM_ERROR)},
                    FinalCase{"CME error", "+CME ERROR: 10", false, static_cast<HRESULT>(0x8401000Au)},
                    FinalCase{"busy modem", "+CME ERROR: 769", false, CX_E_CME_BUSY},
                    FinalCase{"CMS error", "+CMS ERROR: 500", false, static_cast<HRESULT>(0x840201F4u)},
                    FinalCase{"CME error met by a reading operation", "+CME ERROR: 3", true,
                              static_cast<HRESULT>(0x84010003u)},
                    FinalCase{"OK where an answer line was expected", "OK", true, kUnexpected},
                    FinalCase{"answer of another form", "+Y: 1|+X: 2|OK", true, kUnexpected, 3},
                    FinalCase{"CME error with text after the number is no final result",
                              "+CME ERROR: 10 X|ERROR", false, CxMakeLibraryError(CX_E_MODEM_ERROR), 2}));

TEST_F(EngineTest, UnexpectedAnswerDiscardsTheRestOfIt) {
  sim_.AddRow("AT+X", "+X: a|+X: 2|OK");
  const HRESULT code = Command(u"AT+X", [&] {
    ASSERT_TRUE(modem_.WaitForQueued(3));
    modem_.ExpectLiteral(u"+X:");
    modem_.ReadNumber();
  });
  EXPECT_EQ(code, kUnexpected);
  EXPECT_EQ(modem_.QueuedLineCount(), 0u);
}

TEST_F(EngineTest, UnsolicitedLinesBetweenAndInsideAnswers) {
  sim_.AddRow("AT+CSQ", "+CSQ: 20,99|+CREG: 1,5|@delay 100|_OSIGQ: 3,99|OK");
  std::u16string signal;
  EXPECT_EQ(Command(u"AT+CSQ", [&] {
              signal = modem_.RestOfLine();
              modem_.WaitForFinalResult();
            }),
            0);
  EXPECT_EQ(signal, u"+CSQ: 20,99");
  sim_.SendUnsolicited("+CMTI: \"SM\",3");
  ASSERT_TRUE(modem_.WaitForUnsolicited(3));
  const auto lines = modem_.UnsolicitedLines();
  EXPECT_EQ(lines[0].text, u"+CREG: 1,5");
  EXPECT_EQ(lines[0].row, 5);
  EXPECT_EQ(lines[0].cursor, 6);  // behind "+CREG:"
  EXPECT_EQ(lines[1].text, u"_OSIGQ: 3,99");
  EXPECT_EQ(lines[1].row, 8);
  EXPECT_EQ(lines[2].text, u"+CMTI: \"SM\",3");
  EXPECT_EQ(lines[2].row, 7);
}

TEST_F(EngineTest, MessageHeaderIsJoinedWithItsPdu) {
  sim_.SendUnsolicited("+CMT: ,24");
  sim_.SendUnsolicited("07911326040000F0");
  ASSERT_TRUE(modem_.WaitForUnsolicited(1));
  const auto lines = modem_.UnsolicitedLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, u"+CMT: ,24;07911326040000F0");
  EXPECT_EQ(lines[0].row, 12);
}

TEST_F(EngineTest, FailingUnsolicitedHandlerIsLoggedAndReceptionGoesOn) {
  modem_.ThrowOnUnsolicited(true);
  sim_.SendUnsolicited("+CREG: 5");
  ASSERT_TRUE(log_.WaitFor(u"occured during processing the previous unsolicited response (type 5)"));
  EXPECT_TRUE(log_.Contains(u"Cx: An exception 0x84000004 occured"));
  EXPECT_EQ(Command(u"AT"), 0);
}

TEST_F(EngineTest, TimeOutBoundsTheWholeAnswer) {
  // Lines come every 900 ms; each alone is within 3000 ms of the one before.
  sim_.AddRow("AT+COPS=?", "@delay 900|+COPS: 1|@delay 900|+COPS: 2|@delay 900|+COPS: 3|@delay 900|OK");
  platform::time::Ms sent = 0;
  platform::time::Ms failed = 0;
  int lines = 0;
  const HRESULT code = DriveExchange(sim_, modem_, [&] {
    return CodeOf([&] {
      modem_.SetTimeout(3000);
      modem_.Append(u"AT+COPS=?").Send();
      sent = Now();
      try {
        while (!modem_.AtFinalResult()) {
          modem_.PopLine();
          ++lines;
        }
      } catch (...) {
        failed = Now();
        throw;
      }
    });
  });
  EXPECT_EQ(code, kTimeout);
  EXPECT_EQ(lines, 3);
  EXPECT_GE(failed - sent, 2990u);
  EXPECT_LT(failed - sent, 3100u);
  EXPECT_TRUE(log_.Contains(u"Cx: Wait timeout for answer"));
}

TEST_F(EngineTest, DefaultTimeOutIsThirtySeconds) {
  sim_.AddRow("AT+COPS=?", "@silence");
  platform::time::Ms sent = 0;
  const HRESULT code = Command(u"AT+COPS=?", [&] {
    sent = Now();
    modem_.WaitForFinalResult();
  });
  EXPECT_EQ(code, kTimeout);
  EXPECT_GE(Now() - sent, 30000u);
  EXPECT_LT(Now() - sent, 30100u);
}

TEST_F(EngineTest, LineQueuedBeforeTheWaitLeavesNoStaleSignal) {
  // The first answer is queued before anybody waits for it.
  sim_.AddRow("AT", "OK");
  EXPECT_EQ(Command(u"AT", [&] {
              ASSERT_TRUE(modem_.WaitForQueued(1));
              modem_.WaitForFinalResult();
            }),
            0);
  // The next command's answer comes late: its wait must really wait.
  sim_.AddRow("AT+CSQ", "@delay 500|+CSQ: 7,99|OK");
  std::u16string signal;
  EXPECT_EQ(Command(u"AT+CSQ", [&] {
              signal = modem_.RestOfLine();
              modem_.WaitForFinalResult();
            }),
            0);
  EXPECT_EQ(signal, u"+CSQ: 7,99");
}

TEST_F(EngineTest, SeveralLinesForOneWakeUp) {
  sim_.AddRow("AT+CPBR=1,3", "+CPBR: 1|+CPBR: 2|+CPBR: 3|OK");
  std::vector<INT> indexes;
  EXPECT_EQ(Command(u"AT+CPBR=1,3", [&] {
              ASSERT_TRUE(modem_.WaitForQueued(4));
              while (!modem_.AtFinalResult()) {
                modem_.ExpectLiteral(u"+CPBR:");
                indexes.push_back(modem_.ReadNumber());
                modem_.PopLine();
              }
              modem_.WaitForFinalResult();
            }),
            0);
  EXPECT_EQ(indexes, (std::vector<INT>{1, 2, 3}));
}

TEST_F(EngineTest, AbortEndsTheWaitAndEveryLaterWait) {
  sim_.AddRow("AT+COPS=?", "@silence");
  auto waiting = std::async(std::launch::async, [&] {
    return CodeOf([&] {
      modem_.Append(u"AT+COPS=?").Send();
      modem_.WaitForFinalResult();
    });
  });
  // The pause before the command and then the answer wait sit on the clock.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 5s));
  platform::time::Advance(Modem::kDefaultCommandPauseMs);
  ASSERT_TRUE(sim_.WaitForCommandLines(1, 5s));
  modem_.AbortWaits();
  EXPECT_EQ(waiting.get(), kNotReady);
  // A wait for a final result that starts after the abort does not report
  // success for an answer that cannot come.
  EXPECT_EQ(CodeOf([&] { modem_.WaitForFinalResult(); }), kNotReady);
  EXPECT_EQ(CodeOf([&] { modem_.PopLine(); }), kNotReady);
  // The reset is for a port about to be opened: with the receiver gone, so
  // that no byte arrives while the line state is cleared.
  modem_.StopAndWait();
  modem_.Close();
  modem_.ResetEngine();
  EXPECT_FALSE(modem_.IsAborted());
}

TEST_F(EngineTest, SendWhileClosingIsRefused) {
  modem_.SetClosing(true);
  EXPECT_EQ(Command(u"AT+CGMR"), kNotReady);
  EXPECT_TRUE(sim_.CommandLines().empty());
  EXPECT_TRUE(log_.Contains(u"Cx: Write request is ignored because the device is going down"));
  modem_.SetClosing(false);
  EXPECT_EQ(Command(u"AT+CGMR"), 0);
}

TEST_F(EngineTest, SendWhileGoingDownIsRefused) {
  modem_.SetGoingDown(true);
  EXPECT_EQ(Command(u"AT"), kNotReady);
  EXPECT_TRUE(sim_.CommandLines().empty());
}

TEST_F(EngineTest, SensitiveCommandAndItsEchoAreMasked) {
  sim_.AddRow("AT+CPIN=*", "OK");
  EXPECT_EQ(Command(u"AT+CPIN=\"1234\"", [&] { modem_.WaitForFinalResult(); }, Modem::SendMode::kSensitive), 0);
  EXPECT_EQ(sim_.CommandLines(), std::vector<std::string>{"AT+CPIN=\"1234\""});
  bool echoSeen = false;
  for (const std::u16string& line : log_.Lines()) {
    EXPECT_EQ(line.find(u"1234"), std::u16string::npos) << "in clear: " << std::string(line.begin(), line.end());
    // Until the echo line is complete, no received byte is dumped.
    if (line.find(u"Cx: Modem read: [AT+CPIN") != std::u16string::npos) echoSeen = true;
    if (!echoSeen) {
      EXPECT_NE(line.rfind(u"Port read: ", 0), 0u) << std::string(line.begin(), line.end());
    }
  }
  EXPECT_TRUE(echoSeen);
  EXPECT_TRUE(log_.Contains(u"Cx: Modem read: [AT+CPIN=\"XXXX\"\r]"));
  EXPECT_TRUE(log_.Contains(u"Cx: Port write: <Binary logging of sensitive information is disabled>"));
  EXPECT_TRUE(log_.Contains(u"Cx: Port read: <Binary logging of sensitive information is disabled>"));
  // The next command's echo is logged and dumped again.
  EXPECT_EQ(Command(u"AT+CGMR"), 0);
  EXPECT_TRUE(log_.Contains(u"Cx: Modem read: [AT+CGMR\r]"));
  EXPECT_TRUE(log_.Contains(u"Port read: 41 54 2b 43 47 4d 52 0d "));  // the echo, in one chunk
}

TEST_F(EngineTest, EndlessDigitRunSaturates) {
  sim_.AddRow("AT+CSQ", "+CSQ: 99999999999999999999999999,1|OK");
  INT rssi = 0;
  INT ber = 0;
  EXPECT_EQ(Command(u"AT+CSQ", [&] {
              modem_.ExpectLiteral(u"+CSQ:");
              rssi = modem_.ReadNumber();
              modem_.ExpectChar(u',');
              ber = modem_.ReadNumber();
            }),
            0);
  EXPECT_EQ(rssi, INT_MAX);
  EXPECT_EQ(ber, 1);
}

struct UnsendableCase {
  const char* label;
  std::u16string text;
  Modem::SendMode mode;
};
void PrintTo(const UnsendableCase& c, std::ostream* os) { *os << c.label; }

class UnsendableTable : public EngineTest, public testing::WithParamInterface<UnsendableCase> {};

TEST_P(UnsendableTable, FailsAndSendsNothing) {
  const UnsendableCase& c = GetParam();
  EXPECT_EQ(Command(c.text, [] {}, c.mode), kInvalid) << c.label;
  EXPECT_TRUE(sim_.CommandLines().empty()) << c.label;
  EXPECT_TRUE(log_.Contains(u"cannot be encoded")) << c.label;
  // The failed command is gone: the next one goes out alone.
  EXPECT_EQ(Command(u"AT"), 0) << c.label;
  EXPECT_EQ(sim_.CommandLines(), std::vector<std::string>{"AT"}) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsendableTable,
    testing::Values(UnsendableCase{"wide character outside quotes", u"AT+CUSD=1,\u4E2D", Modem::SendMode::kNormal},
                    UnsendableCase{"command longer than the write buffer", u"AT+X=" + std::u16string(1100, u'1'),
                                   Modem::SendMode::kNormal},
                    UnsendableCase{"empty raw text", u"", Modem::SendMode::kRaw},
                    // The modem's line editor acts on control bytes wherever
                    // they stand: two backspaces and the APN becomes "inteet".
                    UnsendableCase{"GSM codes that are backspaces", u"AT+CGDCONT=1,\"IP\",\"intern\u00F2\u00F2et\"",
                                   Modem::SendMode::kNormal},
                    UnsendableCase{"GSM code that is Ctrl-Z", u"AT+CUSD=1,\"\u039E\"", Modem::SendMode::kNormal},
                    UnsendableCase{"GSM at sign is a NUL byte", u"AT_OCFGF=1,\"a@b\"", Modem::SendMode::kSensitive},
                    UnsendableCase{"GSM escape of an extension character", u"AT+CUSD=1,\"[\"",
                                   Modem::SendMode::kNormal},
                    UnsendableCase{"backspaces outside quotes", u"AT$QCPDPP=1,1,\b\b\b\b\b\b\b\b+CFUN=4",
                                   Modem::SendMode::kSensitive},
                    UnsendableCase{"line end inside the command", u"AT\rAT+CFUN=4", Modem::SendMode::kNormal},
                    UnsendableCase{"delete outside quotes", u"AT+X=1\x7F", Modem::SendMode::kNormal}));

// Quoted texts in IRA go byte for byte, and the echo of such a command is
// still recognised as the echo.
TEST_F(EngineTest, IraTextGoesByteForByte) {
  std::u16string user = u"user@provider_$1";
  sim_.AddRow("AT+X=*", "OK");
  EXPECT_EQ(DriveExchange(sim_, modem_, [&] {
              return CodeOf([&] {
                modem_.Append(u"AT+X=").Append(QuotedString(user, false, QuotedString::kIra)).Send();
                modem_.WaitForFinalResult();
              });
            }),
            0);
  EXPECT_EQ(sim_.CommandLines(), std::vector<std::string>{"AT+X=\"user@provider_$1\""});
  EXPECT_TRUE(log_.Contains(u"Cx: Echo line was detected, discarding it"));

  std::u16string accented = u"intern\u00F2et";
  EXPECT_EQ(DriveExchange(sim_, modem_, [&] {
              return CodeOf([&] { modem_.Append(u"AT+X=").Append(QuotedString(accented, false, QuotedString::kIra)).Send(); });
            }),
            kInvalid);
  EXPECT_EQ(sim_.CommandLines().size(), 1u);
}

// Tagged SIM text that the GSM alphabet holds goes as the text itself,
// unless one of its characters would be a control byte on the line: then as
// tagged UCS2.
TEST_F(EngineTest, TaggedTextWithGsmControlCodesGoesAsUcs2) {
  std::u16string plain = u"Olga";
  std::u16string accented = u"\u00E8@";
  sim_.AddRow("AT+CPBW=*", "OK");
  for (std::u16string* name : {&plain, &accented}) {
    EXPECT_EQ(DriveExchange(sim_, modem_, [&] {
                return CodeOf([&] {
                  modem_.Append(u"AT+CPBW=1,").Append(QuotedString(*name, false, QuotedString::kSimTagged)).Send();
                  modem_.WaitForFinalResult();
                });
              }),
              0);
  }
  EXPECT_EQ(sim_.CommandLines(), (std::vector<std::string>{"AT+CPBW=1,\"Olga\"", "AT+CPBW=1,\"8000E80040\""}));
}

TEST_F(EngineTest, LongestCommandThatFitsIsSentWhole) {
  // 1024 bytes with CR LF.
  const std::u16string command = u"AT+X=" + std::u16string(1017, u'1');
  sim_.AddRow("AT+X=*", "OK");
  EXPECT_EQ(Command(command), 0);
  ASSERT_EQ(sim_.CommandLines().size(), 1u);
  EXPECT_EQ(sim_.CommandLines()[0].size(), 1022u);
}

TEST_F(EngineTest, CharacterWithoutGsmCodeInQuotesIsLeftOut) {
  sim_.AddRow("AT+CPBW=*", "OK");
  EXPECT_EQ(Command(u"AT+CPBW=1,\"A\u4E2D\u00C4B\""), 0);
  EXPECT_EQ(sim_.CommandLines(), std::vector<std::string>{"AT+CPBW=1,\"A[B\""});
}

TEST_F(EngineTest, QuotedStringsInUcs2) {
  std::u16string name = u"A\u00E9";
  sim_.AddRow("AT+CPBW=*", "OK");
  EXPECT_EQ(DriveExchange(sim_, modem_, [&] {
              return CodeOf([&] {
                modem_.Append(u"AT+CPBW=1,").Append(QuotedString(name, false, QuotedString::kUcs2)).Send();
                modem_.WaitForFinalResult();
              });
            }),
            0);
  EXPECT_EQ(sim_.CommandLines(), std::vector<std::string>{"AT+CPBW=1,\"004100E9\""});

  sim_.AddRow("AT+CPBR=1", "+CPBR: 1,\"+49\",145,\" 00480069 \"|OK");
  std::u16string number;
  std::u16string read;
  EXPECT_EQ(Command(u"AT+CPBR=1", [&] {
              modem_.ExpectLiteral(u"+CPBR:");
              modem_.ReadNumber();
              modem_.ExpectChar(u',');
              QuotedString n(number);
              modem_.ReadQuotedString(n);
              modem_.ExpectChar(u',');
              modem_.ReadNumber();
              modem_.ExpectChar(u',');
              QuotedString text(read, false, QuotedString::kUcs2);
              modem_.ReadQuotedString(text);
            }),
            0);
  EXPECT_EQ(number, u"+49");
  EXPECT_EQ(read, u"Hi");

  sim_.AddRow("AT+CPBR=2", "+CPBR: 2,\"0G41\"|OK");
  read = u"old";
  EXPECT_EQ(Command(u"AT+CPBR=2", [&] {
              modem_.ExpectLiteral(u"+CPBR: 2,");
              QuotedString text(read, false, QuotedString::kUcs2);
              modem_.ReadQuotedString(text);
            }),
            0);
  EXPECT_EQ(read, u"");
  EXPECT_TRUE(log_.Contains(u"Cx: QuotedString::Decode(): Could not decode UCS2 string 0G41"));
}

TEST_F(EngineTest, PromptAndRawText) {
  sim_.AddRow("AT+CMGS=*", "@prompt|+CMGS: 7|OK");
  ASSERT_EQ(Command(u"ATE0"), 0);
  INT reference = 0;
  EXPECT_EQ(Command(u"AT+CMGS=5", [&] {
              modem_.ExpectLiteral(u"> ");
              modem_.PopLine();
              modem_.Append(u"0011000B91\x1A").Send(Modem::SendMode::kRaw);
              modem_.ExpectLiteral(u"+CMGS:");
              reference = modem_.ReadNumber();
              modem_.WaitForFinalResult();
            }),
            0);
  EXPECT_EQ(reference, 7);
  EXPECT_EQ(sim_.Texts(), std::vector<std::string>{"0011000B91"});
}

TEST_F(EngineTest, OnlyTheFirstLineAfterACommandIsTakenForItsEcho) {
  sim_.AddRow("AT+ECHO", "@raw \\r\\nAT+ECHO\\r\\r\\n|OK");
  std::u16string line;
  EXPECT_EQ(Command(u"AT+ECHO", [&] { line = modem_.RestOfLine(); }), 0);
  EXPECT_EQ(line, u"AT+ECHO\r");
}

TEST_F(EngineTest, LinesOf1023And1024Bytes) {
  sim_.AddRow("AT+LONG", "@raw \\r\\n" + std::string(1023, 'a') + "\\r\\n|OK");
  sim_.AddRow("AT+LONGER", "@raw \\r\\n" + std::string(1024, 'b') + "\\r\\n|OK");
  std::u16string line;
  EXPECT_EQ(Command(u"AT+LONG", [&] { line = modem_.RestOfLine(); }), 0);
  EXPECT_EQ(line, std::u16string(1023, u'a'));
  EXPECT_FALSE(log_.Contains(u"too long line"));
  EXPECT_EQ(Command(u"AT+LONGER"), 0);
  EXPECT_TRUE(log_.Contains(u"Cx: Modem::OnRxChar(): too long line (>=1024) received, skipping it"));
}

TEST_F(EngineTest, QuoteTrackingKeepsAQuotedTextWhole) {
  modem_.SetQuoteTracking(true);
  sim_.AddRow("AT+CUSD=*", "OK|@raw \\r\\n+CUSD: 0,\"line 1\\r\\nline 2\",15\\r\\n");
  EXPECT_EQ(Command(u"AT+CUSD=1,\"*100#\",15"), 0);
  ASSERT_TRUE(modem_.WaitForUnsolicited(1));
  EXPECT_EQ(modem_.UnsolicitedLines()[0].text, u"+CUSD: 0,\"line 1\r\nline 2\",15");
}

// A command that timed out may still be answered: its late final result
// belongs to it, never to the command sent next.
struct LateAnswerCase {
  const char* label;
  bool echo;
  std::u16string_view first;  // times out after 1000 ms
  unsigned scanMs;            // how long the modem's scan takes
  platform::time::Ms pause;   // virtual time between the time-out and the next command
  std::vector<HRESULT> next;  // what each following AT+CSQ gives
  bool asleep;                // the modem neither echoes nor answers the first command
};

void PrintTo(const LateAnswerCase& c, std::ostream* out) { *out << c.label; }

class LateAnswer : public EngineTest, public testing::WithParamInterface<LateAnswerCase> {};

TEST_P(LateAnswer, IsNotTakenForTheNextCommandsAnswer) {
  const LateAnswerCase& c = GetParam();
  sim_.AddRow("AT+CLCC", "@silence");
  sim_.WithState([&](modemsim::ModemState& s) { s.network.scanMs = c.scanMs; });
  if (!c.echo) {
    ASSERT_EQ(Command(u"ATE0"), 0);
  }
  sim_.SetSilent(c.asleep);
  EXPECT_EQ(DriveExchange(sim_, modem_,
                          [&] {
                            return CodeOf([&] {
                              modem_.SetTimeout(1000);
                              modem_.Append(c.first).Send();
                              modem_.WaitForFinalResult();
                            });
                          }),
            kTimeout);
  sim_.SetSilent(false);
  DriveExchange(sim_, modem_, [&] { Sleep(static_cast<DWORD>(c.pause)); });
  for (std::size_t i = 0; i < c.next.size(); ++i) {
    std::u16string signal;
    EXPECT_EQ(Command(u"AT+CSQ", [&] {
                signal = modem_.RestOfLine();
                modem_.WaitForFinalResult();
              }),
              c.next[i])
        << "AT+CSQ number " << i + 1;
    if (c.next[i] == 0) {
      EXPECT_EQ(signal, u"+CSQ: 20,99") << "AT+CSQ number " << i + 1;
    }
  }
  EXPECT_EQ(modem_.QueuedLineCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LateAnswer,
    testing::Values(
        // The next command's first byte aborts the scan: "ERROR" for the scan,
        // then the echo and answer of the next command.
        LateAnswerCase{"scan aborted by the next command", true, u"AT+COPS=?", 60000, 0, {0, 0}, false},
        LateAnswerCase{"scan aborted by the next command, echo off", false, u"AT+COPS=?", 60000, 0, {0, 0}, false},
        // The list comes while nothing is in flight.
        LateAnswerCase{"scan answered before the next command", true, u"AT+COPS=?", 1500, 2000, {0, 0}, false},
        // Nothing ever comes, and no echo: the next command's answer is taken
        // for the late one, which costs that command a time-out, and no more.
        LateAnswerCase{"answer lost for good", false, u"AT+CLCC", 0, 0, {kTimeout, 0, 0}, false},
        // With the echo on, the next command's echo follows the unanswered
        // command's on one line, and shows where its answer begins.
        LateAnswerCase{"answer lost for good, echo on", true, u"AT+CLCC", 0, 0, {0, 0}, false},
        // A modem waking up (the start-up's probes): with the echo on, the
        // next command's echo shows where its answer begins.
        LateAnswerCase{"modem asleep for the first command", true, u"AT", 0, 0, {0, 0}, true}),
    [](const testing::TestParamInfo<LateAnswerCase>& info) {
      std::string name;
      for (const char* p = info.param.label; *p != 0; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')) name += *p;
      }
      return name;
    });

}  // namespace
}  // namespace GSM

namespace GSM {
namespace {

// A phone book kept by the simulated modem: what AT+CPBW writes, AT+CPBR
// reads back byte for byte, so a name makes the round trip through the
// engine's coding, the line and the engine's decoding.
struct RoundTripCase {
  const char* label;
  std::u16string name;
  INT coding;
  std::string onTheLine;  // the quoted name as the modem received it
};

class NameRoundTrip : public EngineTest, public testing::WithParamInterface<RoundTripCase> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    sim_.AddHandler("+CPBW", [this](modemsim::AtModem&, const std::string& command) -> modemsim::AtModem::Reply {
      const std::size_t close = command.rfind('"');
      const std::size_t open = command.rfind('"', close - 1);
      stored_ = command.substr(open, close - open + 1);
      return {"OK", nullptr};
    });
    sim_.AddHandler("+CPBR", [this](modemsim::AtModem&, const std::string&) -> modemsim::AtModem::Reply {
      // Escape what the answer syntax would take for its own.
      std::string escaped;
      for (char c : stored_) {
        if (c == '|' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
      }
      return {"+CPBR: 1,\"+49\",145," + escaped + "|OK", nullptr};
    });
  }
  std::string stored_;
};

TEST_P(NameRoundTrip, ComesBackUnchanged) {
  const RoundTripCase& c = GetParam();
  std::u16string name = c.name;
  EXPECT_EQ(DriveExchange(sim_, modem_, [&] {
              return CodeOf([&] {
                modem_.Append(u"AT+CPBW=1,\"+49\",145,").Append(QuotedString(name, false, c.coding)).Send();
                modem_.WaitForFinalResult();
              });
            }),
            0)
      << c.label;
  EXPECT_EQ(stored_, c.onTheLine) << c.label;
  std::u16string read;
  EXPECT_EQ(Command(u"AT+CPBR=1", [&] {
              modem_.ExpectLiteral(u"+CPBR: 1,\"+49\",145,");
              QuotedString text(read, false, c.coding);
              modem_.ReadQuotedString(text);
              modem_.WaitForFinalResult();
            }),
            0)
      << c.label;
  EXPECT_EQ(read, c.name) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameRoundTrip,
    testing::Values(
        // GSM codes that are control bytes never reach the line (see the
        // unsendable cases); these accents have printable codes.
        RoundTripCase{"GSM text with accents", u"Bj\u00F6rn M\u00FCller \u00C4\u00D1", QuotedString::kPlain,
                      "\"Bj|rn M~ller []\""},
        RoundTripCase{"tagged GSM text with control codes goes as UCS2", u"\u00C5se \u00E8{", QuotedString::kSimTagged,
                      "\"8000C500730065002000E8007B\""},
        RoundTripCase{"UCS2 hexadecimal", u"\u0416\u0443\u043A", QuotedString::kUcs2, "\"04160443043A\""},
        RoundTripCase{"tagged coding of GSM text stays plain", u"Anna", QuotedString::kSimTagged, "\"Anna\""},
        RoundTripCase{"tagged coding with one-byte origin", u"\u0416\u0443\u043A", QuotedString::kSimTagged,
                      "\"81030896C3BA\""},
        RoundTripCase{"tagged UCS2 for scattered characters", u"\u4E2D\u0416", QuotedString::kSimTagged,
                      "\"804E2D0416\""}));

}  // namespace
}  // namespace GSM
