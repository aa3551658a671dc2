// The SIM lock operations against the simulated modem's SIM (PIN 1234, PUK
// 12345678, three PIN tries), in virtual time: the +CPIN state table, a
// wrong PIN three times and then the PUK, the PIN change and request switch,
// the codes refused before anything is sent, and the masked log.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "modem/DeviceOperations.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;
using Lock = modemsim::SimCard::Lock;

// The start-up rows without those of +CPIN and +CMEE: the SIM itself answers
// the first, and the modem's error mode must follow the second.
std::string StartUpWithoutPinRow() {
  std::istringstream in(kStartUpScript);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    // rfind with position 0 matches only at the start of the line, so it is a prefix test. getline
    // has taken the line end off, and it is put back for the script parser.
    if (line.rfind("AT+CPIN?", 0) != 0 && line.rfind("AT+CMEE=", 0) != 0) out += line + "\n";
  }
  return out;
}

// Brings a device up to Initialized over an in-memory link before each test, so that a test begins
// with a working AT port and a SIM it can lock as it likes. Tests act through the Platform
// operations and check the outcome either by asking the modem again or by reading the simulated
// state directly.
class SimLockTest : public testing::Test {
 protected:
  SimLockTest() { sim_.AddScript(StartUpWithoutPinRow()); }

  void SetUp() override {
    // The card must be in place before the card event: UpdateCardState then finds it and the
    // device becomes Found, the state from which StartUp takes it to Initialized.
    card_.SetCard(StartedCard(link_.Path()));
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(VkEventReasonCardEvent); });
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
    ASSERT_EQ(Drive([&] { return device_.GetPlatform().StartUp(TRUE, 1000, FALSE); }), S_OK);
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
  }

  // Runs one blocking operation while the simulated modem and virtual time are driven. The result
  // type is fixed to HRESULT, so the card update in SetUp, whose lambda returns nothing, calls
  // DriveDevice itself.
  template <class Fn>
  HRESULT Drive(Fn&& fn) {
    return DriveDevice(sim_, device_, std::forward<Fn>(fn));
  }
  PinPukState PinState() {
    // Unknown is also a valid answer, so the S_OK check is what tells an unrecognised text from a
    // query that failed.
    PinPukState state = PinPukStateUnknown;
    EXPECT_EQ(Drive([&] { return device_.GetPlatform().GetPinPukState(&state); }), S_OK);
    return state;
  }
  // Changes the SIM behind the device's back, without an AT command. The start-up in SetUp has
  // already run with the SIM as it was, so the device learns of the lock only from its next
  // command.
  void LockSim(Lock lock) {
    sim_.WithState([&](modemsim::ModemState& s) {
      s.sim.pinEnabled = true;
      s.sim.lock = lock;
    });
  }

  // The order of these members matters: link_ is built on sim_, and device_ on communicator_ and
  // card_. Being last, device_ is destroyed first, while the modem, the virtual time and the log
  // capture still exist.
  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("simlock")};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  TestDevice device_{communicator_, card_};
};

struct PinStateRow {
  const char* name;
  // With a lock the simulated SIM gives the answer itself and the answer field is unused.
  std::optional<Lock> lock;  // none: a scripted answer
  // A bar separates the lines of the answer; an error line is final and has no OK after it.
  const char* answer;
  PinPukState expected;
};
// Found by googletest through argument lookup, so a failure names the row instead of dumping its
// bytes.
void PrintTo(const PinStateRow& row, std::ostream* os) { *os << row.name; }

class PinStateTable : public SimLockTest, public testing::WithParamInterface<PinStateRow> {};

TEST_P(PinStateTable, AnswerGivesState) {
  const PinStateRow& row = GetParam();
  if (row.lock) {
    LockSim(*row.lock);
  } else {
    // SetUp left +CPIN out of the script, so this row is the one that answers the query.
    sim_.AddRow("AT+CPIN?", row.answer);
  }
  EXPECT_EQ(PinState(), row.expected);
}

// Errors 11 and 12 mean that a PIN or PUK is required, so they count as a state and the query
// still returns S_OK. The text is compared with case: "ready" is Unknown, and so is FOO, without a
// failure.
INSTANTIATE_TEST_SUITE_P(
    SimLock, PinStateTable,
    testing::Values(PinStateRow{"Ready", Lock::kReady, "", PinPukStateReady},
                    PinStateRow{"PinAsked", Lock::kPin, "", PinPukStateSimPin},
                    PinStateRow{"PukAsked", Lock::kPuk, "", PinPukStateSimPuk},
                    PinStateRow{"Pin2", std::nullopt, "+CPIN: SIM PIN2|OK", PinPukStateSimPin2},
                    PinStateRow{"CorporatePuk", std::nullopt, "+CPIN: PH-CORP PUK|OK", PinPukStatePhCorpPuk},
                    PinStateRow{"UnknownText", std::nullopt, "+CPIN: FOO|OK", PinPukStateUnknown},
                    PinStateRow{"LowerCase", std::nullopt, "+CPIN: ready|OK", PinPukStateUnknown},
                    PinStateRow{"PinRequiredError", std::nullopt, "+CME ERROR: 11", PinPukStateSimPin},
                    PinStateRow{"PukRequiredError", std::nullopt, "+CME ERROR: 12", PinPukStateSimPuk}),
    [](const testing::TestParamInfo<PinStateRow>& info) { return std::string(info.param.name); });

TEST_F(SimLockTest, BlockedSimIsTheModemsSimFailure) {
  LockSim(Lock::kBlocked);
  PinPukState state = PinPukStateUnknown;
  // Unlike errors 11 and 12, error 13 names no code to ask for, so it reaches the caller as a
  // failure and not as a state.
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().GetPinPukState(&state); }), CxMakeCmeError(13));
}

TEST_F(SimLockTest, UnknownStateIsLoggedWithItsText) {
  sim_.AddRow("AT+CPIN?", "+CPIN: FOO|OK");
  EXPECT_EQ(PinState(), PinPukStateUnknown);
  EXPECT_TRUE(log_.Contains(u"Cx: Unknown PIN status (FOO)"));
}

TEST_F(SimLockTest, WrongPinThreeTimesThenPukUnlocksWithNewPin) {
  LockSim(Lock::kPin);
  for (int i = 0; i < 3; ++i) {
    // The third wrong PIN gets the same error 16 as the first two; that the SIM now wants the PUK
    // shows only in the next state query.
    EXPECT_EQ(Drive([&] { return device_.GetPlatform().EnterPinCode(u"0000"); }), CxMakeCmeError(16)) << i;
  }
  EXPECT_EQ(PinState(), PinPukStateSimPuk);
  // This PUK has the right form, so it is sent and the SIM refuses it. The refusal leaves the SIM
  // waiting for the PUK, and the right one is accepted next.
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().EnterPukCode(u"87654321", u"4321"); }), CxMakeCmeError(16));
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().EnterPukCode(u"12345678", u"4321"); }), S_OK);
  // The device's own SIM state is separate from the +CPIN state: it is Uninitialized after the
  // unlock, though the modem already reports the SIM ready.
  EXPECT_EQ(device_.GetSimState(), SimStateUninitialized);
  EXPECT_EQ(PinState(), PinPukStateReady);
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.sim.pin; }), "4321");
}

TEST_F(SimLockTest, RightPinUnlocksAndStartsSimPolling) {
  LockSim(Lock::kPin);
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().EnterPinCode(u"1234"); }), S_OK);
  EXPECT_EQ(device_.GetSimState(), SimStateUninitialized);
  EXPECT_EQ(PinState(), PinPukStateReady);
}

TEST_F(SimLockTest, PinChangeAndRequestSwitchReachTheSim) {
  // Starts as the opposite of the expected answer, so a query that wrote nothing would be noticed.
  BOOL enabled = TRUE;
  ASSERT_EQ(Drive([&] { return device_.GetPlatform().GetPinMode(&enabled); }), S_OK);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().SetPinMode(TRUE, u"1234"); }), S_OK);
  ASSERT_EQ(Drive([&] { return device_.GetPlatform().GetPinMode(&enabled); }), S_OK);
  EXPECT_TRUE(enabled);
  // A wrong old PIN of valid form is refused by the SIM with error 16 and leaves the PIN as it
  // was, since the next change still succeeds with 1234.
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().ChangePinCode(u"9999", u"5555"); }), CxMakeCmeError(16));
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().ChangePinCode(u"1234", u"55556666"); }), S_OK);
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.sim.pin; }), "55556666");
  // The switch needs the PIN now in force, so the new one must be given here. Its eight digits are
  // the longest form accepted.
  EXPECT_EQ(Drive([&] { return device_.GetPlatform().SetPinMode(FALSE, u"55556666"); }), S_OK);
  ASSERT_EQ(Drive([&] { return device_.GetPlatform().GetPinMode(&enabled); }), S_OK);
  EXPECT_FALSE(enabled);
}

TEST_F(SimLockTest, CodesNeverReachTheLog) {
  LockSim(Lock::kPin);
  ASSERT_EQ(Drive([&] { return device_.GetPlatform().EnterPinCode(u"1234"); }), S_OK);
  ASSERT_EQ(Drive([&] { return device_.GetPlatform().ChangePinCode(u"1234", u"86420"); }), S_OK);
  // Each character is replaced by one X, so the length stays visible. In the +CPWD line the
  // facility name is quoted like the codes and is masked with them.
  EXPECT_TRUE(log_.Contains(u"Cx: Modem write: [AT+CPIN=\"XXXX\"]"));
  EXPECT_TRUE(log_.Contains(u"Cx: Modem write: [AT+CPWD=\"XX\",\"XXXX\",\"XXXXX\"]"));
  // The whole log is searched, not just the written commands, so an echo or an error message that
  // repeats a code would fail here too.
  for (const std::u16string& line : log_.Lines()) {
    EXPECT_EQ(line.find(u"1234"), std::u16string::npos) << std::string(line.begin(), line.end());
    EXPECT_EQ(line.find(u"86420"), std::u16string::npos) << std::string(line.begin(), line.end());
  }
}

// Each refused code: CX_E_INVALID_ARGUMENT and nothing sent.
struct RefusedRow {
  const char* name;
  int operation;  // 0 PIN entry, 1 PUK entry, 2 PIN change, 3 request switch
  // For the PIN change this is the old PIN, for the PUK entry the PUK; second is the new PIN in
  // both and is not used by the other operations.
  const char16_t* first;
  const char16_t* second;
};
void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

class RefusedCodes : public SimLockTest, public testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedCodes, SendNothing) {
  const RefusedRow& row = GetParam();
  Platform& platform = device_.GetPlatform();
  // Taken after the start-up, whose commands are already in the list, so only a command sent by
  // the operation itself can change the count.
  const std::size_t sent = sim_.CommandLines().size();
  HRESULT hr = S_OK;
  switch (row.operation) {
    case 0: hr = Drive([&] { return platform.EnterPinCode(row.first); }); break;
    case 1: hr = Drive([&] { return platform.EnterPukCode(row.first, row.second); }); break;
    case 2: hr = Drive([&] { return platform.ChangePinCode(row.first, row.second); }); break;
    default: hr = Drive([&] { return platform.SetPinMode(TRUE, row.first); }); break;
  }
  EXPECT_EQ(hr, CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(sim_.CommandLines().size(), sent);
  // A full count shows that the refusal cost none of the SIM's tries.
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.sim.pinLeft; }), modemsim::SimCard::kPinTries);
}

// A PIN has 4 to 8 digits and a PUK exactly 8, ASCII digits only: U+FF13 is a digit in Unicode but
// is refused. The codes are placed between quotes in the command, so a quote would end the
// argument and a semicolon after it would start another command: the last row would add a +CLCK of
// its own. A null pointer is refused like an empty string, and in a two-code operation either code
// is enough for the refusal.
INSTANTIATE_TEST_SUITE_P(
    SimLock, RefusedCodes,
    testing::Values(RefusedRow{"NullPin", 0, nullptr, nullptr}, RefusedRow{"EmptyPin", 0, u"", nullptr},
                    RefusedRow{"ThreeDigitPin", 0, u"123", nullptr},
                    RefusedRow{"NineDigitPin", 0, u"123456789", nullptr},
                    RefusedRow{"LetterInPin", 0, u"12a4", nullptr},
                    RefusedRow{"QuoteEndsCommand", 0, u"12\"4", nullptr},
                    RefusedRow{"LineEndStartsCommand", 0, u"1234\r\nATD112;", nullptr},
                    RefusedRow{"SemicolonChainsCommand", 0, u"1234;+CFUN=0", nullptr},
                    RefusedRow{"CtrlZ", 0, u"1234\x1A", nullptr},
                    RefusedRow{"WideDigit", 0, u"12\uFF134", nullptr},
                    RefusedRow{"SevenDigitPuk", 1, u"1234567", u"1234"},
                    RefusedRow{"NineDigitPuk", 1, u"123456789", u"1234"},
                    RefusedRow{"QuoteInPuk", 1, u"1234567\"", u"1234"},
                    RefusedRow{"NullNewPinAfterPuk", 1, u"12345678", nullptr},
                    RefusedRow{"ShortNewPinAfterPuk", 1, u"12345678", u"12"},
                    RefusedRow{"NullOldPin", 2, nullptr, u"1234"},
                    RefusedRow{"QuoteInNewPin", 2, u"1234", u"1\",\"2"},
                    RefusedRow{"LongNewPin", 2, u"1234", u"123456789"},
                    RefusedRow{"SwitchWithEmptyPin", 3, u"", nullptr},
                    RefusedRow{"SwitchWithInjectedPin", 3, u"1234\";+CLCK=\"SC\",0,\"1234", nullptr}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace GSM
