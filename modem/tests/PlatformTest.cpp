// The command platform's busy retry: in virtual time against the simulated
// modem (a modem that answers "+CME ERROR: 769" while busy) and slot by slot
// with the platform's own step replaced.
#include "modem/Platform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <map>
#include <ostream>

#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;

// Expected in two cases: the time limit runs out, or the port goes down between rounds. The code
// alone does not tell a caller which of them ended the retry.
constexpr HRESULT kGaveUp = CxMakeLibraryError(CX_E_RETRY_GAVE_UP);

// Runs a whole device against the simulated modem. A test sets busyAnswers_ or busyForever_ first,
// then calls QueryCode and checks the result, the virtual time spent and the number of queries the
// handler counted.
class BusyModemTest : public testing::Test {
 protected:
  BusyModemTest() {
    card_.SetCard(StartedCard(link_.Path()));
    // Busy for the first `busyAnswers_` queries, then the network code.
    sim_.AddHandler("+COPS", [this](modemsim::AtModem&, const std::string& command) {
      // The handler sees the whole command line, so the format setting and the query are accepted
      // joined or apart. Another +COPS form gets a plain ERROR, which makes a changed command fail
      // the tests instead of passing as a busy answer.
      if (command != "+COPS=3,2;+COPS?" && command != "+COPS=3,2" && command != "+COPS?") {
        return modemsim::AtModem::Reply{"ERROR", nullptr};
      }
      // Setting the format alone is neither counted nor answered busy, so queries_ holds real
      // queries only.
      if (command == "+COPS=3,2") return modemsim::AtModem::Reply{"OK", nullptr};
      // Counted before the comparison: with busyAnswers_ at 3, queries 1 to 3 are answered busy
      // and query 4 gets the network code.
      ++queries_;
      if (busyForever_ || queries_ <= busyAnswers_) return modemsim::AtModem::Reply{"+CME ERROR: 769", nullptr};
      return modemsim::AtModem::Reply{"+COPS: 0,2,\"26201\"|OK", nullptr};
    });
    DriveDevice(sim_, device_, [&] {
      device_.UpdateCardState(VkEventReasonCardEvent);
      // AT+CMEE=1 asks a modem for numeric +CME ERROR results, the form these tests answer with.
      // Waiting for the final result ends this exchange before a test sends its query.
      device_.Append(u"AT+CMEE=1").Send();
      device_.WaitForFinalResult();
    });
  }

  HRESULT QueryCode(INT& code) {
    return DriveDevice(sim_, device_, [&] { return device_.GetPlatform().GetRegisteredOperatorCode(&code); });
  }

  // Declaration order matters here: link_ is built from sim_, and device_ from communicator_ and
  // card_. Destruction runs backwards, so the device goes while its link, the virtual clock and
  // the log capture still exist.
  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("busy")};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  TestDevice device_{communicator_, card_};
  int queries_ = 0;
  int busyAnswers_ = 3;
  bool busyForever_ = false;
};

TEST_F(BusyModemTest, BusyThreeTimesThenAnswerSucceedsAfterAboutThreeSeconds) {
  INT code = 0;
  const auto start = platform::time::Now();
  EXPECT_EQ(QueryCode(code), S_OK);
  const auto elapsed = platform::time::Now() - start;
  EXPECT_EQ(code, 26201);
  EXPECT_EQ(queries_, 4);
  // Three busy answers cost three pauses of one second, and the fourth query succeeds without
  // another. The upper bound leaves room for the commands' own time but not for a fourth pause.
  EXPECT_GE(elapsed, 3000u);
  EXPECT_LT(elapsed, 4000u);
}

TEST_F(BusyModemTest, BusyForeverGivesUpAfterThirtySeconds) {
  busyForever_ = true;
  INT code = 0;
  const auto start = platform::time::Now();
  EXPECT_EQ(QueryCode(code), kGaveUp);
  const auto elapsed = platform::time::Now() - start;
  EXPECT_GT(elapsed, 30000u);
  EXPECT_LT(elapsed, 32000u);
  // A query every second (and the time each one takes) within the 30 s.
  EXPECT_GE(queries_, 29);
  // 31 is the count if queries took no time at all: one at 0 s and one at each of the next 30
  // seconds. Time spent in the queries stretches the rounds and lowers the count.
  EXPECT_LE(queries_, 31);
}

TEST_F(BusyModemTest, OtherFailuresAreNotRetried) {
  // The script answers the joined command ahead of the +COPS handler, so queries_ stays 0. Error
  // 30 is not the busy code and has to come back unchanged, not as kGaveUp.
  sim_.AddScript("AT+COPS=3,2;+COPS? +CME ERROR: 30\n");
  INT code = 0;
  EXPECT_EQ(QueryCode(code), CxMakeCmeError(30));
  EXPECT_EQ(queries_, 0);
}

// Lets virtual time pass a second at a time for a thread that sleeps.
class SecondTicker {
 public:
  SecondTicker()
      : thread_([this] {
          while (!done_.load()) {
            // The clock moves only when a thread is in a timed wait, so virtual time stands still
            // while the code under test is working. The 1 ms bound brings the loop back to done_
            // when nobody sleeps.
            if (platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(1))) platform::time::Advance(1000);
          }
        }) {}
  ~SecondTicker() {
    // The flag has to be set before the join, or the loop would never end. Without the join,
    // destroying a running std::thread would terminate the program.
    done_.store(true);
    thread_.join();
  }

 private:
  // Declared before thread_ so that it is initialised before the new thread first reads it.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(RetryWhileBusyTest, PortGoingDownEndsItAtTheNextRound) {
  platform::time::VirtualTimeScope virtualTime;
  SecondTicker ticker;
  int rounds = 0;
  bool goingDown = false;
  // Round 1 is busy with goingDown still false, so a second round follows. Round 2 sets the flag
  // and is busy again, and no third round starts; the caller gets kGaveUp, not the busy code.
  const HRESULT hr = RetryWhileBusy(
      [&] {
        ++rounds;
        if (rounds == 2) goingDown = true;  // the port fails while the modem is busy
        return CX_E_CME_BUSY;
      },
      [&] { return goingDown; });
  EXPECT_EQ(hr, kGaveUp);
  EXPECT_EQ(rounds, 2);
}

// Every slot, with the platform's step answering "busy" once: the retried
// slots run their operation twice, the others return the busy code at once.
// Slot 32 runs its own loop over slot 30's step, which answers busy once.
class ScriptedPlatform : public GenericPlatform {
 public:
  using GenericPlatform::GenericPlatform;
  std::map<int, int> runs;
  std::vector<DWORD> bands;
  // How many band steps answer busy before they succeed. With 1, the first step sees 1 > 0 and is
  // busy; the next sees 0 and succeeds.
  int bandFailures = 0;

 protected:
  // The busy retry goes through this step on each round, so the count in runs shows whether a slot
  // is retried: 2 if the first busy answer was repeated, 1 if it was returned as it came.
  HRESULT Invoke(int slot, const std::function<HRESULT()>& op) override {
    ++runs[slot];
    // Slot 32 has to run its real operation, because its busy answer comes from SetBandOnce inside
    // the mask loop. A busy band brings the retry back here, so this slot also reaches 2 runs.
    if (slot == 32) return op();
    return runs[slot] == 1 ? CX_E_CME_BUSY : S_OK;
  }
  HRESULT SetBandOnce(DWORD band, BOOL) override {
    // Recorded before the answer is chosen, so bands lists the refused attempts too, in call
    // order.
    bands.push_back(band);
    return bandFailures-- > 0 ? CX_E_CME_BUSY : S_OK;
  }
};

struct SlotRow {
  int slot;
  const char* name;
  bool retried;  // wrapped in the busy retry
  // Takes the scripted type because row 32 has to set bandFailures. The other rows' lambdas accept
  // the Platform base and convert to this signature.
  std::function<HRESULT(ScriptedPlatform&)> call;
};
void PrintTo(const SlotRow& row, std::ostream* os) { *os << row.slot << " " << row.name; }

// Out buffers and records the operations are given; the platform's step
// never runs them, so they are only passed on.
WCHAR g_text[8];
CxPhysicalSmsMessage g_sms;
CxSimPhonebookEntry g_entry;

// The retried slots are 0, 19 to 21, 24 to 26, 28 to 33 and 60 to 64. A new slot needs a row at
// the index equal to its number; each row becomes one SlotRetryTest case.
const SlotRow kSlotRows[] = {
    {0, "start-up", true, [](Platform& p) { return p.StartUp(1, 0, 0); }},
    {1, "OSPDS", false, [](Platform& p) { return p.Ospds(); }},
    {2, "extended errors", false, [](Platform& p) { return p.EnableExtendedErrorReporting(); }},
    {3, "raw command", false, [](Platform& p) { return p.RawCommand(u"AT", 1000, nullptr, 0); }},
    {4, "extended error report", false, [](Platform& p) { return p.GetExtendedErrorReport(g_text, 8); }},
    {5, "read configuration item", false, [](Platform& p) { return p.ReadConfigurationItem(1, g_text, 8); }},
    {6, "write configuration item", false, [](Platform& p) { return p.WriteConfigurationItem(1, u"1"); }},
    {7, "device name", false, [](Platform& p) { return p.GetDeviceName(g_text, 8); }},
    {8, "firmware", false, [](Platform& p) { return p.GetFirmwareInfo(g_text, 8); }},
    {9, "hardware", false, [](Platform& p) { return p.GetHardwareInfo(g_text, 8); }},
    {10, "own numbers", false, [](Platform& p) { return p.GetOwnPhoneNumbers(g_text, 8); }},
    {11, "IMEI", false, [](Platform& p) { return p.GetImeiNumber(g_text, 8); }},
    {12, "serial number", false, [](Platform& p) { return p.GetDeviceSerialNumber(g_text, 8); }},
    {13, "SIM serial number", false, [](Platform& p) { return p.GetSimSerialNumber(g_text, 8); }},
    {14, "IMSI", false, [](Platform& p) { return p.GetImsiNumber(g_text, 8); }},
    {15, "product code", false, [](Platform& p) { return p.GetWhCode(g_text, 8); }},
    {16, "SIM ready", false, [](Platform& p) { BOOL b; return p.IsSimReady(&b); }},
    {17, "OSRLS", false, [](Platform& p) { INT v; return p.QueryOsrls(&v); }},
    {18, "OSUDL", false, [](Platform& p) { return p.Osudl(); }},
    {19, "network information", true, [](Platform& p) { CxNetworkInformation i; return p.GetNetworkInformation(&i); }},
    {20, "get technology", true, [](Platform& p) { TechnologySelectionMode m; return p.GetTechnologySelectionMode(&m); }},
    {21, "set technology", true, [](Platform& p) { return p.SetTechnologySelectionMode(1); }},
    {22, "signal", false, [](Platform& p) { INT a, b; return p.GetSignalQuality(&a, &b); }},
    {23, "WCDMA signal", false, [](Platform& p) { INT v; return p.GetWcdmaSignalQuality(&v); }},
    {24, "get selection", true, [](Platform& p) { NetworkSelectionMode m; return p.GetNetworkSelectionMode(&m); }},
    {25, "set selection", true, [](Platform& p) { return p.SetNetworkSelectionMode(1, 26201, 0); }},
    {26, "scan", true, [](Platform& p) { CxNetworkInformation* l; INT n; return p.ScanNetworks(&l, &n); }},
    {27, "attach state", false, [](Platform& p) { BOOL b; return p.GetPsAttachedState(&b); }},
    {28, "operator code", true, [](Platform& p) { INT c; return p.GetRegisteredOperatorCode(&c); }},
    {29, "all bands", true, [](Platform& p) { return p.EnableAllBands(); }},
    {30, "set band", true, [](Platform& p) { return p.SetBand(1, TRUE); }},
    {31, "get band", true, [](Platform& p) { BOOL s, e; return p.GetBand(1, &s, &e); }},
    {32, "bands by mask", true,
     [](ScriptedPlatform& p) {
       // Mask 0x1 has a single bit, so each pass makes one band step: the first is busy, the
       // second succeeds.
       p.bandFailures = 1;
       return p.SetBandsByMask(0x1, TRUE);
     }},
    {33, "band states", true, [](Platform& p) { DWORD s, e; return p.GetBandStates(&s, &e); }},
    {34, "PIN state", false, [](Platform& p) { PinPukState s; return p.GetPinPukState(&s); }},
    {35, "enter PIN", false, [](Platform& p) { return p.EnterPinCode(u"1234"); }},
    {36, "enter PUK", false, [](Platform& p) { return p.EnterPukCode(u"12345678", u"1234"); }},
    {37, "get PIN mode", false, [](Platform& p) { BOOL b; return p.GetPinMode(&b); }},
    {38, "set PIN mode", false, [](Platform& p) { return p.SetPinMode(TRUE, u"1234"); }},
    {39, "change PIN", false, [](Platform& p) { return p.ChangePinCode(u"1234", u"4321"); }},
    {40, "retry counters", false, [](Platform& p) { INT pin, puk; return p.GetPinPukRetryCounters(&pin, &puk); }},
    {41, "get APN", false, [](Platform& p) { return p.GetApn(1, g_text, 8); }},
    {42, "set APN", false, [](Platform& p) { return p.SetApn(1, u"internet"); }},
    {43, "dial voice call", false, [](Platform& p) { return p.DialVoiceCall(u"+4930111"); }},
    {44, "answer voice call", false, [](Platform& p) { return p.AnswerVoiceCall(); }},
    {45, "hang up voice call", false, [](Platform& p) { return p.HangUpVoiceCall(); }},
    {46, "radio state", false, [](Platform& p) { RadioState s; return p.GetRadioState(&s); }},
    {47, "set radio state", false, [](Platform& p) { return p.SetRadioState(RadioStateOn); }},
    {48, "get power-up radio state", false, [](Platform& p) { RadioState s; return p.GetPowerUpRadioState(&s); }},
    {49, "set power-up radio state", false, [](Platform& p) { return p.SetPowerUpRadioState(RadioStateOn); }},
    {50, "service centre", false, [](Platform& p) { return p.GetSimSca(g_text, 8); }},
    {51, "SMS storage size", false, [](Platform& p) { INT total, used; return p.GetSmsStorageSize(&total, &used); }},
    {52, "read SMS", false, [](Platform& p) { return p.ReadSms(0, &g_sms); }},
    {53, "read all SMS", false, [](Platform& p) { CxPhysicalSmsMessage* l; INT n; return p.ReadAllSms(&l, &n); }},
    {54, "write SMS", false, [](Platform& p) { return p.WriteSms(&g_sms); }},
    {55, "delete SMS", false, [](Platform& p) { return p.DeleteSms(1); }},
    {56, "send SMS", false, [](Platform& p) { return p.SendSms(&g_sms); }},
    {57, "send stored SMS", false, [](Platform& p) { return p.SendSmsFromSim(1); }},
    {58, "send USSD", false, [](Platform& p) { return p.SendUssd(u"*100#"); }},
    {59, "cancel USSD", false, [](Platform& p) { return p.CancelUssd(); }},
    {60, "phone-book information", true, [](Platform& p) { CxSimPhonebookInformation i; return p.GetPhonebookInformation(&i); }},
    {61, "read entry", true, [](Platform& p) { return p.ReadPhonebookEntry(1, &g_entry); }},
    {62, "read all entries", true, [](Platform& p) { CxSimPhonebookEntry* l; INT n; return p.ReadAllPhonebookEntries(&l, &n); }},
    {63, "write entry", true, [](Platform& p) { return p.WritePhonebookEntry(&g_entry); }},
    {64, "delete entry", true, [](Platform& p) { return p.DeletePhonebookEntry(1); }},
};

TEST(SlotTableTest, HasEverySlotOnceInOrder) {
  // Fatal on purpose, since the loop below would read past the end of a shorter table. Equal size
  // and matching indexes together rule out gaps and duplicates.
  ASSERT_EQ(std::size(kSlotRows), static_cast<std::size_t>(GenericPlatform::kSlotCount));
  for (int slot = 0; slot < GenericPlatform::kSlotCount; ++slot) EXPECT_EQ(kSlotRows[slot].slot, slot);
}

class SlotRetryTest : public testing::TestWithParam<SlotRow> {};

// Each operation runs its own slot's step, once or inside the busy retry as
// the table says, and no other slot's.
TEST_P(SlotRetryTest, RetriesExactlyTheBusySlots) {
  platform::time::VirtualTimeScope virtualTime;
  FakeCardLayer card;
  RecordingCommunicator communicator;
  Device device(communicator, card);
  auto owned = std::make_unique<ScriptedPlatform>(device);
  // The reference is taken before ownership moves to the device. The object itself stays where it
  // is, so the test can still read its counts.
  ScriptedPlatform& platform = *owned;
  device.SetPlatform(std::move(owned));
  ASSERT_EQ(&device.GetPlatform(), &platform);
  device.SetDeviceState(DeviceStateInitialized);  // slot 32's loop checks the device itself
  const SlotRow& row = GetParam();
  std::atomic<bool> done{false};
  // A retried row sleeps on the test's own thread in virtual time, so a second thread has to move
  // the clock or the call would never return.
  std::thread clock([&] {
    while (!done.load()) {
      if (platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(1))) platform::time::Advance(1000);
    }
  });
  const HRESULT hr = row.call(platform);
  done.store(true);
  clock.join();
  EXPECT_EQ(GenericPlatform::IsRetried(row.slot), row.retried);
  // Comparing the whole map also catches an operation that enters another slot's step. Row 19 must
  // give {19: 2} and row 22 {22: 1}.
  EXPECT_EQ(platform.runs, (std::map<int, int>{{row.slot, row.retried ? 2 : 1}}));
  EXPECT_EQ(hr, row.retried ? S_OK : CX_E_CME_BUSY);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, SlotRetryTest, testing::ValuesIn(kSlotRows), [](const testing::TestParamInfo<SlotRow>& info) {
      std::string name = std::to_string(info.param.slot) + "_";
      // Test names may hold only letters, digits and underscores, so "phone-book information" in
      // slot 60 becomes "60_phone_book_information". The cast matters because std::isalnum is
      // undefined for negative char values.
      for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// Leaves the device state unset, so a test that wants the mask loop to run must first set
// DeviceStateInitialized.
class BandMaskTest : public testing::Test {
 protected:
  BandMaskTest() {
    auto owned = std::make_unique<ScriptedPlatform>(device_);
    platform_ = owned.get();
    device_.SetPlatform(std::move(owned));
  }
  platform::time::VirtualTimeScope virtualTime_;
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  Device device_{communicator_, card_};
  // Not owned: it points into device_ and holds only while the device keeps this platform.
  ScriptedPlatform* platform_;
};

TEST_F(BandMaskTest, MaskIsGuardedLikeEveryOperation) {
  communicator_.initialized = false;
  // Neither the communicator nor the device is ready here, so the code returned shows that the
  // communicator is checked first.
  EXPECT_EQ(device_.GetPlatform().SetBandsByMask(0x5, TRUE), CxMakeLibraryError(CX_E_NOT_INITIALIZED));
  communicator_.initialized = true;
  EXPECT_EQ(device_.GetPlatform().SetBandsByMask(0x5, TRUE), CxMakeLibraryError(CX_E_DEVICE_NOT_READY));
  EXPECT_TRUE(platform_->bands.empty());
}

TEST_F(BandMaskTest, BusyStepRetriesTheWholeMaskOnceWithoutNesting) {
  device_.SetDeviceState(DeviceStateInitialized);
  platform_->bandFailures = 1;
  std::atomic<bool> done{false};
  std::thread clock([&] {
    while (!done.load()) {
      if (platform::time::WaitForTimedWaiters(1, std::chrono::milliseconds(1))) platform::time::Advance(1000);
    }
  });
  const HRESULT hr = device_.GetPlatform().SetBandsByMask(0x5, TRUE);
  done.store(true);
  clock.join();
  EXPECT_EQ(hr, S_OK);
  // Bit 0 busy: the loop starts again from bit 0, then bit 2; the band step
  // itself never retries inside the loop.
  EXPECT_EQ(platform_->bands, (std::vector<DWORD>{1, 1, 4}));
  // Slot 30 is never entered because the loop calls SetBandOnce directly. Going through SetBand
  // would put slot 30's own retry inside slot 32's.
  EXPECT_EQ(platform_->runs.count(30), 0u);
}

}  // namespace
}  // namespace GSM
