// The start-up sequence against the simulated modem, in virtual time: a
// modem that answers every step, one that says nothing, CDMA firmware on a
// Gobi module, a PIN-locked SIM, tolerant and fatal failures, removability.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>

#include "modem/DeviceOperations.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;

// Runs the device against a scripted modem. A test adds its own answer rows, lets the card arrive,
// then starts the device up. The members are built in the order they are declared and destroyed in
// reverse, so each one that holds a reference comes after what it refers to.
class StartUpTest : public testing::Test {
 protected:
  // The base script goes in before any test body runs, so a test's own rows come later and can
  // change the answer to a single command.
  StartUpTest() { sim_.AddScript(kStartUpScript); }

  // Brings the device to the Found state that the start-up tests begin from. The ASSERT at the end
  // leaves this helper and not the calling test, so a test goes on to its own checks even after a
  // failed arrival.
  void CardArrives(LONG model = 0x1000, DWORD extraCaps = 0) {
    VkCardInfo info = StartedCard(link_.Path(), model,
                                  CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesMultiplexing | extraCaps);
    info.WwanCap = 1;
    card_.SetCard(info);
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(VkEventReasonCardEvent); });
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
  }
  // The 1000 is the wait before initializing, in milliseconds, and the first test looks for it in
  // the log. It runs on the virtual clock.
  HRESULT InitDevice() {
    return DriveDevice(sim_, device_, [&] { return device_.GetPlatform().StartUp(TRUE, 1000, FALSE); });
  }
  // Compares whole command lines. A chained command such as "AT+CNMI=2,1,0,1;+CMGF=0" is found by
  // its full text and not by one of its halves.
  bool Sent(const std::string& command) {
    for (const std::string& line : sim_.CommandLines()) {
      if (line == command) return true;
    }
    return false;
  }

  // Stays the first member: the log sink is then in place before the device is built and is
  // removed after the device is gone.
  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  // Needs sim_ built before it, and takes a unique name to keep the links of different tests
  // apart.
  modemsim::MemoryLink link_{sim_, UniqueLinkName("startup")};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  // Stays last, so that it is destroyed while the communicator and the card layer it refers to
  // still exist.
  TestDevice device_{communicator_, card_};
};

TEST_F(StartUpTest, ModemThatAnswersEveryStepIsInitialized) {
  CardArrives();
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
  EXPECT_EQ(device_.GetSimState(), SimStateInitialized);
  EXPECT_EQ(device_.GetSimPhonebookState(), SimPhonebookStateInitialized);
  EXPECT_TRUE(device_.IsUcs2StringSupport());
  EXPECT_FALSE(device_.IsVoiceSupported());
  EXPECT_EQ(device_.GetRemovability(), 1);
  INT download = 0, upload = 0;
  device_.GetHsxpaRates(download, upload);
  EXPECT_EQ(download, 7200000);
  EXPECT_EQ(upload, 1450000);
  EXPECT_EQ(device_.GetIdleText(), u"Home");
  EXPECT_TRUE(Sent("AT+CNMI=2,1,0,1;+CMGF=0")) << "the post-PIN set-up ran";
  EXPECT_TRUE(log_.Contains(u"Cx: Waiting 1000 milliseconds before initializing..."));
  // The registration answers went to the window as registration changes.
  bool csPosted = false;
  // One matching post among all of them is enough; their order and number are left open.
  for (const auto& post : communicator_.Posts()) csPosted |= post.message == WM_CS_REGISTRATION_CHANGED;
  EXPECT_TRUE(csPosted);
}

// Counts the command lines before and after the second call, so even a single repeated probe would
// fail the test.
TEST_F(StartUpTest, SecondCallOnInitializedDeviceSendsNothing) {
  CardArrives();
  ASSERT_EQ(InitDevice(), S_OK);
  const std::size_t sent = sim_.CommandLines().size();
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_EQ(sim_.CommandLines().size(), sent);
}

TEST_F(StartUpTest, SilentModemIsProbedThreeTimesThenFailsOnItsTimeOuts) {
  CardArrives();
  // Silence begins after the card has arrived, so the device reaches Found as usual and the
  // time-outs belong to StartUp.
  sim_.SetSilent(true);
  EXPECT_EQ(InitDevice(), CxMakeLibraryError(CX_E_ANSWER_TIMEOUT));
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateFound);
  // A silent modem records nothing: the device's log shows what it wrote.
  EXPECT_EQ(log_.Matching(u"Cx: Modem write: [AT]").size(), 3u);
  EXPECT_TRUE(log_.Contains(u"Cx: Modem write: [ATE0]")) << "the sequence goes on after the probes";
}

TEST_F(StartUpTest, PortGoingDownDuringProbeEndsStartUp) {
  CardArrives();
  sim_.SetSilent(true);
  // StartUp blocks its caller, so it runs on a second thread while this one waits for the first
  // probe in the log and then cuts the link. The wait makes sure the loss falls into the probe.
  // EXPECT is used because ASSERT contains a plain return, which does not compile in a lambda that
  // returns a value.
  const HRESULT hr = DriveDevice(sim_, device_, [&] {
    auto startUp = std::async(std::launch::async, [&] { return device_.GetPlatform().StartUp(TRUE, 0, FALSE); });
    EXPECT_TRUE(log_.WaitFor(u"Cx: Modem write: [AT]"));
    link_.Disconnect();
    return startUp.get();
  });
  EXPECT_EQ(hr, CxMakeLibraryError(CX_E_DEVICE_NOT_READY));
}

// A Gobi module opens its modem port by name; here the port is opened as
// an ordinary card's, then the card information turns into the module's.
void BecomeGobi(FakeCardLayer& card, TestDevice& device, const std::u16string& port) {
  card.SetCard(StartedCard(port, kModelGobi, 0));
  device.UpdateCardState(VkEventReasonCardEvent);
  // Without this check a card that kept its old model would send the Gobi tests down the ordinary
  // path.
  ASSERT_EQ(device.CardModel(), kModelGobi);
}

TEST_F(StartUpTest, CdmaFirmwareOnGobiModuleIsRefused) {
  // In a script row the command comes first, then its answer with | between the lines. The +GCAP
  // line makes the difference here: +CIS707-A is refused, while +CGSM in the next test lets
  // start-up go on.
  sim_.AddScript("ATI  Manufacturer: Gobi|+GCAP: +CIS707-A, +MS, +ES|OK\n");
  CardArrives();
  BecomeGobi(card_, device_, link_.Path());
  EXPECT_EQ(InitDevice(), CxMakeLibraryError(CX_E_UNSUPPORTED_FIRMWARE));
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateFound);
  EXPECT_TRUE(log_.Contains(u"Cx: Gobi firmware is CDMA/EVDO, currently not supported"));
}

TEST_F(StartUpTest, GsmFirmwareOnGobiModuleGoesOn) {
  sim_.AddScript("ATI  Manufacturer: Gobi|+GCAP: +CGSM, +DS, +ES|OK\n");
  CardArrives();
  BecomeGobi(card_, device_, link_.Path());
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
}

// A locked SIM does not fail start-up: the device ends Initialized while the SIM stays
// Uninitialized. The timer check separates this from a SIM that is merely not ready, which is
// polled for in the next test.
TEST_F(StartUpTest, PinLockedSimLeavesSimUninitialisedWithoutPolling) {
  sim_.AddScript(
      "AT+CPIN?  +CPIN: SIM PIN|OK\n"
      "AT+CIMI   +CME ERROR: 11\n");
  CardArrives();
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
  EXPECT_EQ(device_.GetSimState(), SimStateUninitialized);
  EXPECT_FALSE(communicator_.IsTimerRunning(kSimPollingTimer));
  EXPECT_FALSE(Sent("AT_OBLS"));
}

TEST_F(StartUpTest, SimNotReadyStartsPolling) {
  sim_.AddScript("AT_OBLS  _OBLS: 1,0,1|OK\n");
  CardArrives();
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_EQ(device_.GetSimState(), SimStateUninitialized);
  EXPECT_TRUE(communicator_.IsTimerRunning(kSimPollingTimer));
}

TEST_F(StartUpTest, TolerantStepsFailingLeaveFeaturesOff) {
  // The rows mix plain ERROR with +CME ERROR, so both forms of failure must be tolerated in these
  // steps. AT_OSQI=1 in the next test is a required step, and there the same ERROR ends start-up.
  sim_.AddScript(
      "AT_OPCMENABLE?  ERROR\n"
      "AT_OEANT=1      +CME ERROR: 100\n"
      "AT_OWIND=1      ERROR\n"
      "AT_OIDLETEXT=1  ERROR\n"
      "AT_OHSPACAT?    ERROR\n");
  CardArrives();
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_FALSE(device_.IsVoiceSupported());
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
}

TEST_F(StartUpTest, FailureOfRequiredStepLeavesDeviceFound) {
  sim_.AddScript("AT_OSQI=1  ERROR\n");
  CardArrives();
  EXPECT_EQ(InitDevice(), CxMakeLibraryError(CX_E_MODEM_ERROR));
  EXPECT_EQ(device_.GetDeviceState(), DeviceStateFound);
}

TEST_F(StartUpTest, TechnologySelectionFromItsTestAnswer) {
  // The first list decides whether there is a choice: (0-3) offers several values, while the (1)
  // of the next test offers one and turns selection off although its second list is the same.
  sim_.AddScript(
      "AT_OPSYS=?  _OPSYS: (0-3),(0-2)|OK\n"
      "AT_OSSYS=1  OK\n"
      "AT_OSSYS?   _OSSYS: 1,2|OK\n");
  CardArrives(0x1000, CardDriverCapabilitiesTechnologySelection);
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_TRUE(device_.IsTechnologySelectionSupported());
  EXPECT_EQ(device_.GetAccessTechnology(), PacketSwitchedTechnologyUmts);
}

TEST_F(StartUpTest, OnlyOneTechnologyMeansNoSelection) {
  sim_.AddScript(
      "AT_OPSYS=?  _OPSYS: (1),(0-2)|OK\n"
      "AT_OSSYS=1  OK\n"
      "AT_OSSYS?   _OSSYS: 1,0|OK\n");
  CardArrives(0x1000, CardDriverCapabilitiesTechnologySelection);
  EXPECT_EQ(InitDevice(), S_OK);
  EXPECT_FALSE(device_.IsTechnologySelectionSupported());
}

TEST_F(StartUpTest, HomeCodesComeFromTheImsi) {
  // The IMSI begins with 302370 and the network is 302720. The codes differ, yet this pair counts
  // as home, so roaming becomes Registered. With network 26201 in the next test the same IMSI
  // stays roaming.
  sim_.AddScript(
      "AT+CIMI       302370123456789|OK\n"
      "AT+COPS=3,2;+COPS?  +COPS: 0,2,\"302720\"|OK\n");
  CardArrives();
  ASSERT_EQ(InitDevice(), S_OK);
  // An in-out value: it goes in as roaming, and the call changes it or leaves it alone.
  NetworkState state = NetworkStateRegisteredRoaming;
  DriveDevice(sim_, device_, [&] { device_.ApplyVirtualHomeNetwork(state); });
  EXPECT_EQ(state, NetworkStateRegistered);
  EXPECT_TRUE(log_.Contains(u"Cx: Network and SIM pair seems to belong to a virtual home network, hiding roaming..."));
}

TEST_F(StartUpTest, RoamingOnAnotherNetworkStays) {
  sim_.AddScript(
      "AT+CIMI       302370123456789|OK\n"
      "AT+COPS=3,2;+COPS?  +COPS: 0,2,\"26201\"|OK\n");
  CardArrives();
  ASSERT_EQ(InitDevice(), S_OK);
  NetworkState state = NetworkStateRegisteredRoaming;
  DriveDevice(sim_, device_, [&] { device_.ApplyVirtualHomeNetwork(state); });
  EXPECT_EQ(state, NetworkStateRegisteredRoaming);
}

// One case of the table. A null serialAnswer adds no row, so the base script stays as it is.
struct RemovabilityRow {
  const char* label;
  LONG model;
  const char* serialAnswer;  // the AT+CGSN answer, or null
  RemovabilityType expected;
};
// GoogleTest finds this by argument lookup and prints the label in failure messages; otherwise it
// would dump the bytes of the struct.
void PrintTo(const RemovabilityRow& row, std::ostream* os) { *os << row.label; }

class RemovabilityTest : public StartUpTest, public testing::WithParamInterface<RemovabilityRow> {};

TEST_P(RemovabilityTest, FollowsModelAndSerial) {
  const RemovabilityRow& row = GetParam();
  if (row.serialAnswer != nullptr) sim_.AddRow("AT+CGSN", row.serialAnswer);
  CardArrives(row.model);
  // Asked straight after arrival, without InitDevice: the Found state is enough for an answer.
  const RemovabilityType type = DriveDevice(sim_, device_, [&] { return DetermineRemovability(device_); });
  EXPECT_EQ(type, row.expected);
}

// For the C00 and C20 models the serial answer decides: Z after the comma gives 3, A gives 1, and
// a missing comma or a failed query gives 0. The other rows depend on the model alone, for example
// 0x1000 gives 1, 0x1800 gives 3 and 0x1700 gives 2.
INSTANTIATE_TEST_SUITE_P(
    Rows, RemovabilityTest,
    testing::Values(RemovabilityRow{"C00 serial with Z", 0xC00, "351234567890123,Z0001|OK", 3},
                    RemovabilityRow{"C20 serial without Z", 0xC20, "351234567890123,A0001|OK", 1},
                    RemovabilityRow{"C00 answer without comma", 0xC00, "351234567890123|OK", 0},
                    RemovabilityRow{"C00 serial query fails", 0xC00, "ERROR", 0},
                    RemovabilityRow{"removable stick 1000", 0x1000, nullptr, 1},
                    RemovabilityRow{"removable 1F00", 0x1F00, nullptr, 1},
                    RemovabilityRow{"embedded 1800", 0x1800, nullptr, 3},
                    RemovabilityRow{"embedded D00", 0xD00, nullptr, 3},
                    RemovabilityRow{"other model", 0x1700, nullptr, 2}),
    [](const testing::TestParamInfo<RemovabilityRow>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "C00 serial with Z" becomes
      // C00_serial_with_Z. Labels must still differ after this change. The cast is needed because
      // isalnum is undefined for negative char values.
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// No card arrives here, so the device has not reached Found. The result equals that of an unlisted
// model.
TEST_F(StartUpTest, RemovabilityBelowFoundIsTwo) {
  EXPECT_EQ(DetermineRemovability(device_), 2);
}

}  // namespace
}  // namespace GSM
