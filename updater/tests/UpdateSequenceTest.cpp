// The post-flash list (reader, line parser, NV requests and answers) and the
// update sequence with fakes behind the flashing library, the services and
// the card, in virtual time.
#include <gtest/gtest.h>

#include <random>

#include "flashlib/tests/support/SimPorts.h"
#include "platform/serial/MemoryPortPair.h"
#include "platform/time/Clock.h"
#include "updater/DeviceAccess.h"
#include "updater/Resources.h"
#include "updater/UpdateSequence.h"
#include "updater/tests/Fakes.h"
#include "updater/tests/TestSupport.h"

namespace updater::test {
namespace {

// Writes each code unit low byte first. Without the mark, the first character takes the place of
// the two bytes that the reader skips.
std::vector<BYTE> Utf16File(const std::u16string& text, bool bom = true) {
  std::vector<BYTE> bytes;
  if (bom) bytes = {0xFF, 0xFE};
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

// Also checks that the parser reports 0, so each input given through this helper, even an empty or
// cut-off one, counts as a valid list.
std::vector<std::u16string> Parse(const std::vector<BYTE>& bytes) {
  std::vector<CString> lines;
  EXPECT_EQ(ParsePostFlashing(bytes.data(), static_cast<DWORD>(bytes.size()), lines), 0u);
  std::vector<std::u16string> out;
  for (const auto& line : lines) out.emplace_back(line.View());
  return out;
}

// Reads the list built into the program. Its last line is an empty slot, "-", which counts as a
// line like the others.
TEST(PostFlashList, BuiltInListHasTwelveLines) {
  ProgramFolder folder;
  CResourceData list;
  ASSERT_EQ(list.Init(kPostFlashKey), 0u);
  std::vector<CString> lines;
  ParsePostFlashing(list.GetData(), list.GetSize(), lines);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[0], u"D WRITE|27123|00");
  EXPECT_EQ(lines[5], u"A at_ozero=4 OK 500");
  EXPECT_EQ(lines[11], u"-");
}

TEST(PostFlashList, Reader) {
  // Blanks, tabs and the carriage return are cut from the end of a line, while leading blanks
  // stay, as in "  D y".
  EXPECT_EQ(Parse(Utf16File(u"A x OK 0  \r\n  D y\t\r\n-")),
            (std::vector<std::u16string>{u"A x OK 0", u"  D y", u"-"}));
  EXPECT_TRUE(Parse(Utf16File(u"\r\nA x OK 0\r\n")).empty());  // an empty first line ends the list
  // A line of blanks is empty once trimmed, so it ends the list and "D y" is not read.
  EXPECT_EQ(Parse(Utf16File(u"A x OK 0\r\n   \r\nD y")), std::vector<std::u16string>{u"A x OK 0"});
  // The first two bytes are skipped whatever they hold.
  std::vector<BYTE> noBom = Utf16File(u"XA b c 1", false);
  // The X fills the two skipped bytes, so the text starts at "A".
  EXPECT_EQ(Parse(noBom), std::vector<std::u16string>{u"A b c 1"});
  // Input shorter than the two skipped bytes gives no lines and no error.
  EXPECT_TRUE(Parse({}).empty());
  EXPECT_TRUE(Parse({0xFF}).empty());
  std::vector<BYTE> odd = Utf16File(u"A");
  odd.push_back(0x41);  // half a character at the end
  EXPECT_EQ(Parse(odd), std::vector<std::u16string>{u"A"});
}

TEST(PostFlashList, AtMostThousandLines) {
  std::u16string text;
  for (int i = 0; i < 1200; ++i) text += u"-\r\n";
  // Lines beyond the thousandth are dropped without an error, as Parse() still expects 0.
  EXPECT_EQ(Parse(Utf16File(text)).size(), 1000u);
}

// One line of the list and what the parser makes of it. The fields and the wait are compared only
// where the result is 0; in the failing rows they are fillers.
struct LineRow {
  const char* label;
  const char16_t* line;
  DWORD result;
  const char16_t* type;
  const char16_t* field2;
  const char16_t* field3;
  int wait;
};
void PrintTo(const LineRow& row, std::ostream* os) { *os << row.label; }

class LineRows : public ::testing::TestWithParam<LineRow> {};

TEST_P(LineRows, Parse) {
  CString type, f2, f3;
  // Starts at a value that no row expects, so a wait of 0 shows that the parser wrote it.
  int wait = -1;
  EXPECT_EQ(ParseCustomATCommand(GetParam().line, type, f2, f3, wait), GetParam().result);
  if (GetParam().result == 0) {
    EXPECT_EQ(type, GetParam().type);
    EXPECT_EQ(f2, GetParam().field2);
    EXPECT_EQ(f3, GetParam().field3);
    EXPECT_EQ(wait, GetParam().wait);
  }
}

// The type is a single letter in either case and is handed back as written. An empty slot does not
// parse as a command (kErrPfcFields), yet the list tests further down accept "-", so running a
// list must not treat that code as a failure of the slot.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineRows,
    ::testing::Values(LineRow{"AT line", u"A at_ozero=4 OK 500", 0, u"A", u"at_ozero=4", u"OK", 500},
                      LineRow{"lower case type", u"a AT+CFUN=1 OK~ERROR 0", 0, u"a", u"AT+CFUN=1", u"OK~ERROR", 0},
                      LineRow{"blanks between fields", u"A   AT   -   10", 0, u"A", u"AT", u"-", 10},
                      LineRow{"wait missing", u"A at_ozero=4 OK", kErrPfcFields, u"", u"", u"", 0},
                      LineRow{"wait not a number", u"A at OK soon", kErrPfcFields, u"", u"", u"", 0},
                      LineRow{"empty slot", u"-", kErrPfcFields, u"", u"", u"", 0},
                      LineRow{"other letter", u"X at OK 1", kErrPfcType, u"", u"", u"", 0},
                      LineRow{"two letters", u"AT at OK 1", kErrPfcType, u"", u"", u"", 0}),
    [](const auto& info) {
      std::string name = info.param.label;
      // GoogleTest allows only letters, digits and underscores in these names. The cast matters
      // because isalnum is undefined for a negative char.
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The request has a fixed size: one byte for the operation, two for the item number and 130 for
// the data, 133 together. Data that is not given is zero, which leaves 129 zero bytes after the
// first data byte.
TEST(NvRequest, WriteOfItem27123) {
  std::vector<BYTE> request = BuildNvRequest(u"WRITE", 27123, {0});
  ASSERT_EQ(request.size(), 133u);
  EXPECT_EQ(request[0], 0x27);  // write
  EXPECT_EQ(request[1], 0xF3);  // item 0x69F3, little-endian
  EXPECT_EQ(request[2], 0x69);
  EXPECT_EQ(request[3], 0x00);  // first data byte
  EXPECT_EQ(std::count(request.begin() + 4, request.end(), 0), 129);
}

TEST(NvRequest, ReadOtherOpAndLongData) {
  // The operation's name is matched without regard to case; an unknown one gives command 0x00
  // instead of an error.
  EXPECT_EQ(BuildNvRequest(u"read", 1, {})[0], 0x26);
  EXPECT_EQ(BuildNvRequest(u"ERASE", 1, {})[0], 0x00);
  std::vector<int> data(140, 7);
  data[129] = 9;
  data[130] = 8;  // beyond what the request carries
  std::vector<BYTE> request = BuildNvRequest(u"WRITE", 3635, data);
  EXPECT_EQ(request.size(), 133u);
  // Data starts at byte 3, so data[129] lands in byte 132, the last one, and data[130] is cut off.
  EXPECT_EQ(request[132], 9);
}

// Builds an answer with its status in byte 131, the place the check reads. The buffer has at least
// one byte, so that a length of 0 can still carry a command byte that must not be believed.
std::vector<BYTE> Answer(BYTE command, DWORD length, BYTE status) {
  std::vector<BYTE> answer(std::max<DWORD>(length, 1), 0);
  answer[0] = command;
  if (length > 131) answer[131] = status;
  return answer;
}

// An answer passes only if its command byte is that of the request, it is long enough to hold byte
// 131, and the status there is 0 or 5. Status 200 stands for a value without a text of its own and
// is refused like the known failures.
TEST(DiagResponse, Statuses) {
  LogCapture log;
  auto check = [](const std::vector<BYTE>& a, DWORD length) { return CheckDiagResponse(0x27, a.data(), length); };
  EXPECT_EQ(check(Answer(0x27, 135, 0), 135), 0u);
  EXPECT_EQ(check(Answer(0x27, 135, 5), 135), 0u);  // never written: accepted
  EXPECT_TRUE(log.Has(u"command returned status - Variable was not active (never written)"));
  EXPECT_EQ(check(Answer(0x27, 135, 2), 135), kErrNvItem);
  EXPECT_TRUE(log.Has(u"command returned status - Unrecognizable command"));
  EXPECT_EQ(check(Answer(0x27, 135, 12), 135), kErrNvItem);
  EXPECT_EQ(check(Answer(0x27, 135, 200), 135), kErrNvItem);
  EXPECT_TRUE(log.Has(u"CEngine::SetNVItem: Write NV item failed."));
  EXPECT_EQ(check(Answer(0x26, 135, 0), 135), kErrNvItem);
  EXPECT_EQ(check(Answer(0x27, 0, 0), 0), kErrNvItem);
  // A short answer (an error frame) has no byte 131; what lies there in the
  // buffer is not its status.
  std::vector<BYTE> shortAnswer = Answer(0x27, 135, 0);
  EXPECT_EQ(check(shortAnswer, 3), kErrNvItem);
  // The boundary: with 131 bytes the last index is 130, so the status is missing; 132 is the
  // shortest length that carries it.
  EXPECT_EQ(check(shortAnswer, 131), kErrNvItem);
  EXPECT_EQ(check(shortAnswer, 132), 0u);
}

// Runs the sequence against fakes with a started card and both updates asked for. The members are
// built before the constructor's body runs, so the state set there survives the reset done by the
// ProgramFolder member. They are destroyed in reverse order, so the pump goes before the virtual
// clock.
class SequenceTest : public ::testing::Test {
 protected:
  SequenceTest() {
    std::random_device random;
    // A random name keeps test processes that run at the same time from taking each other's device
    // signal for their own.
    SetDeviceAppearedName(u"DeviceAppeared-seq-" + Wide(std::to_string(random()) + std::to_string(random())));
    VkCardInfo& c = fakes.card.card;
    c.cbSize = VkCardInfoSizeGpsDataPortName;
    c.State = CardStateStarted;
    c.Model = 7168;
    c.cardDriverCapabilities = CardDriverCapabilitiesPrimaryAppPort;
    std::u16string diag = u"mem:updater-diag", app = u"mem:updater-app";
    // Copied without a terminating null, so the rest of the name array must already be zero.
    std::copy(diag.begin(), diag.end(), c.DebugPortName);
    std::copy(app.begin(), app.end(), c.ApplicationPortName);
    VkHelper().SetCard(c);
    AppState().updateFlags = kFlagsAlwaysSet;
    AppState().firmwareUpdate = 1;
    AppState().softwareUpdate = 1;
    // One diagnostics command and one empty slot: a run that gets as far as the settings makes one
    // Hdlc call.
    PostFlashCommands() = {CString(u"D WRITE|27123|00"), CString(u"-")};
    // The default modem accepts each request: it repeats the command byte and claims 135 bytes.
    // Byte 131 is not written, so acceptance relies on the caller's buffer holding zero there.
    // Tests that need a refusal install their own answer.
    fakes.flash.hdlc = [](const BYTE* request, DWORD, BYTE* response, DWORD, DWORD* length) -> FfStatus {
      response[0] = request[0];
      *length = 135;
      return 0;
    };
  }
  ~SequenceTest() override {
    // The name and the command list are global and would otherwise reach the next test.
    SetDeviceAppearedName(u"DeviceAppeared");
    PostFlashCommands().clear();
  }
  // The card comes back (the card-state handler on its thread).
  void CardBack() { OnCardStateChanged(false, nullptr); }
  // The package is four arbitrary bytes, enough because the fakes stand in for the flashing
  // library. With settingsOnly the run goes straight to the post-flash list.
  DWORD Run(bool settingsOnly = false) {
    const BYTE package[4] = {1, 2, 3, 4};
    return UpdateFirmware(settingsOnly, package, sizeof package, false, page);
  }

  ProgramFolder folder;
  platform::time::VirtualTimeScope time;
  flashtest::TimePump pump;
  FakeScope fakes;
  LogCapture log;
  // A made-up handle with no window behind it, passed on as the page that shows the progress.
  HWND page = reinterpret_cast<HWND>(0x55);
};

TEST_F(SequenceTest, SettingsOnlyTouchesNoServiceAndNoFlashing) {
  EXPECT_EQ(Run(true), 0u);
  EXPECT_TRUE(fakes.system.calls.empty());
  EXPECT_EQ(fakes.flash.Count("PreFlash") + fakes.flash.Count("Flash"), 0);
  EXPECT_EQ(fakes.flash.Count("Hdlc"), 1);  // the post-flash list ran
  // Two sweeps in steps of 4, 0 to 48 and then 50 to 98, with 13 positions each.
  std::vector<int> expected;
  for (int p = 0; p <= 48; p += 4) expected.push_back(p);
  for (int p = 50; p <= 98; p += 4) expected.push_back(p);
  EXPECT_EQ(fakes.ui.progress, expected);
  EXPECT_EQ(AppState().reportDeviceLoss, 0u);
}

// The plain successful run. The fake signals the card's return from inside Flash, before the
// sequence starts to wait, so the signal has to last until the wait looks at it. The status is
// asked for only after the device is back, and the reset wait then moves the progress from 85 to
// 92.
TEST_F(SequenceTest, FlashRunWaitsForTheDeviceAndResets) {
  fakes.flash.flash = [this]() -> FfStatus {
    CardBack();
    return 0;
  };
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(fakes.system.calls, std::vector<std::string>{"stop rododedozu"});  // the last page starts it again
  EXPECT_EQ(fakes.flash.calls[0], "PreFlash");
  EXPECT_EQ(fakes.flash.calls[1], "Flash 1 1");
  EXPECT_EQ(fakes.flash.calls[2], "GetFlashStatus");
  std::vector<int> reset(fakes.ui.progress.begin(), fakes.ui.progress.end());
  EXPECT_EQ(reset, (std::vector<int>{85, 86, 87, 88, 89, 90, 91, 92}));
  EXPECT_TRUE(log.Has(u"CFlashServices::UpdateFirmware: PostCustomization: OK."));
}

TEST_F(SequenceTest, ServiceNotInstalledDoesNotStopTheUpdate) {
  // Error 1060, the service is not installed: there is nothing to stop, so the update goes on and
  // has nothing to start again at its end.
  fakes.system.service = [](const std::u16string&, bool) -> DWORD { return ERROR_SERVICE_DOES_NOT_EXIST; };
  fakes.flash.flash = [this]() -> FfStatus {
    CardBack();
    return 0;
  };
  EXPECT_EQ(Run(), 0u);
  EXPECT_TRUE(log.Has(u"Stopping of RoDodedoZu failed because service was not started at all: 1060."));
  EXPECT_EQ(fakes.system.Count("start"), 0);  // nothing was stopped
}

TEST_F(SequenceTest, ServiceThatCannotBeStoppedEndsTheUpdate) {
  // Any other failure to stop the service is different: the user is told in a message box that
  // names it, and the run ends with that error before the modem is touched.
  fakes.system.service = [](const std::u16string&, bool) -> DWORD { return ERROR_ACCESS_DENIED; };
  EXPECT_EQ(Run(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_EQ(fakes.ui.boxes.size(), 1u);
  EXPECT_NE(std::u16string(fakes.ui.boxes[0].View()).find(u"RoDodedoZu"), std::u16string::npos);
  EXPECT_EQ(fakes.flash.Count("PreFlash"), 0);
}

TEST_F(SequenceTest, DeviceReenumeratingTwiceIsWaitedForTwice) {
  int rounds = 0;
  // The code 0x10000003 tells the sequence that the modem re-enumerated, so it waits for the card
  // and calls PreFlash again. Two such rounds and the final 0 make three calls; the third "Device
  // appeared" comes from the reset after Flash.
  fakes.flash.preFlash = [&]() -> FfStatus {
    if (rounds++ < 2) {
      CardBack();
      return 0x10000003;
    }
    return 0;
  };
  fakes.flash.flash = [this]() -> FfStatus {
    CardBack();
    return 0;
  };
  platform::time::Ms begin = platform::time::Now();
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(fakes.flash.Count("PreFlash"), 3);
  // The lower bound counts the two PreFlash rounds only: 2 x 22000 = 44000 ms of virtual time.
  EXPECT_EQ(log.Count(u"CFlashServices::WaitForDevice: Device appeared."), 3);
  // Each round: 2 s of the card's start, 5 s after the signal, 15 s more.
  EXPECT_GE(platform::time::Now() - begin, 2u * (2000 + 5000 + 15000));
}

// A device that keeps re-enumerating is given up after a bounded number of
// rounds, and the stopped service runs again.
TEST_F(SequenceTest, EndlessReenumerationIsCapped) {
  fakes.flash.preFlash = [this]() -> FfStatus {
    CardBack();
    return 0x10000003;
  };
  EXPECT_EQ(Run(), kErrNoDevice);
  // The cap counts calls of PreFlash, the first one included.
  EXPECT_EQ(fakes.flash.Count("PreFlash"), kMaxReenumerations);
  EXPECT_EQ(fakes.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu"}));
}

TEST_F(SequenceTest, DeviceThatDoesNotComeBackRestartsTheService) {
  // No fake calls CardBack() here, so the wait after flashing runs into its time-out, which passes
  // in virtual time.
  EXPECT_EQ(Run(), kErrNoDevice);
  EXPECT_TRUE(log.Has(u"CFlashServices::WaitForDevice: Device didn't appear after Library reset."));
  EXPECT_EQ(fakes.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu"}));
}

// A start reported before flashing (the detection's) must not pass for the
// device's return after its reset.
TEST_F(SequenceTest, StartBeforeFlashingIsNoReturnAfterIt) {
  // Sets the signal before the run. The sequence must drop it before it flashes, yet keep one that
  // arrives during Flash, as the successful runs need.
  CardBack();
  EXPECT_EQ(Run(), kErrNoDevice);
  // The status is read only after the wait, so no call means that the run ended in the wait.
  EXPECT_EQ(fakes.flash.Count("GetFlashStatus"), 0);
}

TEST_F(SequenceTest, FlashingFailureRestartsTheService) {
  fakes.flash.flash = []() -> FfStatus { return 0x2000000A; };
  // The library's own code is passed on unchanged.
  EXPECT_EQ(Run(), 0x2000000Au);
  EXPECT_EQ(fakes.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu"}));
}

TEST_F(SequenceTest, SelectiveSuspendIsSwitchedOffOnTheBusDevice) {
  // The fixture's card has no bus device name. This is a copy, so the changed card must be stored
  // again with SetCard before the run.
  VkCardInfo c = VkHelper().CopyCard();
  std::u16string bus = u"bus0";
  std::copy(bus.begin(), bus.end(), c.BusDeviceName);
  VkHelper().SetCard(c);
  fakes.system.suspendFlags = 0x1;
  fakes.flash.flash = [this]() -> FfStatus {
    CardBack();
    return 0;
  };
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(fakes.system.Count("ioctl " + std::to_string(0x1B0008)), 1);
}

// The firmware may be written, but a modem whose settings were not applied
// is not updated: the sequence fails with the post-flash step's code.
TEST_F(SequenceTest, PostFlashFailureFailsTheUpdate) {
  fakes.flash.hdlc = [](const BYTE*, DWORD, BYTE*, DWORD, DWORD*) -> FfStatus { return 0x2000004E; };
  // The library's code 0x2000004E is replaced by the post-flash step's own, which the log prints
  // in hex as e0ff0011.
  EXPECT_EQ(Run(true), kErrDiagWrite);
  EXPECT_TRUE(log.Has(u"CFlashServices::UpdateFirmware: DoPostCustomization failed e0ff0011."));
  EXPECT_FALSE(log.Has(u"PostCustomization: OK."));

  // The second run flashes first. The recorded calls are not cleared in between, so the single
  // stop and start checked at the end also show that the settings-only run touched no service.
  fakes.flash.flash = [this]() -> FfStatus {
    CardBack();
    return 0;
  };
  EXPECT_EQ(Run(), kErrDiagWrite);
  // The detection service stopped for the flashing runs again.
  EXPECT_EQ(fakes.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu"}));
}

TEST_F(SequenceTest, CardLostDuringTheResetWaitFailsTheUpdate) {
  fakes.flash.flash = [this]() -> FfStatus {
    CardBack();
    return 0;
  };
  // Position 88 is the fourth of the eight steps of the reset wait, 85 to 92, so the card is lost
  // after it had already come back once. The sequence has to look at the card again before it
  // applies the settings, hence no Hdlc call.
  fakes.ui.onProgress = [this](int position) {
    if (position != 88) return;
    fakes.card.result = 55;  // the card is gone
    OnCardStateChanged(false, nullptr);
  };
  EXPECT_EQ(Run(), kErrNoDevice);
  EXPECT_EQ(fakes.flash.Count("Hdlc"), 0);
  EXPECT_FALSE(log.Has(u"PostCustomization: OK."));
  EXPECT_EQ(fakes.system.calls, (std::vector<std::string>{"stop rododedozu", "start rododedozu"}));
}

// Sleep and shutdown are held off from the start of the update to its end,
// whichever way it ends; without logind the update goes on.
TEST_F(SequenceTest, SleepIsHeldOffForTheWholeUpdate) {
  fakes.flash.flash = [this]() -> FfStatus {
    EXPECT_EQ(fakes.system.sleep, std::vector<std::string>{"hold"});  // held while writing
    CardBack();
    return 0;
  };
  // The record grows over the runs, so it is cleared before each one to compare a single pair.
  const std::vector<std::string> heldThenAllowed{"hold", "allow"};
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(fakes.system.sleep, heldThenAllowed);

  fakes.system.sleep.clear();
  fakes.flash.flash = []() -> FfStatus { return 0x2000000A; };
  EXPECT_EQ(Run(), 0x2000000Au);
  EXPECT_EQ(fakes.system.sleep, heldThenAllowed);

  fakes.system.sleep.clear();
  EXPECT_EQ(Run(true), 0u);
  EXPECT_EQ(fakes.system.sleep, heldThenAllowed);

  fakes.system.sleep.clear();
  // The fake still records the attempt to hold, but as it fails no "allow" may follow.
  fakes.system.logind = false;
  EXPECT_EQ(Run(true), 0u);
  EXPECT_EQ(fakes.system.sleep, std::vector<std::string>{"hold"});  // nothing to release
  EXPECT_TRUE(log.Has(u"sleep and shutdown cannot be held off (The name org.freedesktop.login1"));
}

// The lock is held at every step from the switch to download mode to the
// last post-flash command: while the modem leaves for its download mode and
// comes back (twice), while it is written and reset, and while its settings
// are applied; it goes only after them.
TEST_F(SequenceTest, SleepIsHeldFromTheSwitchToDownloadModeToTheLastPostFlashCommand) {
  std::vector<std::string> seen;  // the step, and whether sleep was held then
  // Sleep counts as held if the newest record is "hold"; an empty record counts as free.
  auto note = [this, &seen](const std::string& step) {
    bool held = !fakes.system.sleep.empty() && fakes.system.sleep.back() == "hold";
    seen.push_back(step + (held ? " held" : " free"));
  };
  int preFlashes = 0;
  fakes.flash.preFlash = [&]() -> FfStatus {
    note("switch to download mode");
    // The first call makes the modem re-enumerate and the second goes on to flashing, which is why
    // the switch appears twice in the expected steps.
    if (++preFlashes > 1) return 0;
    CardBack();  // it re-enumerates
    return 0x10000003;
  };
  fakes.flash.flash = [&]() -> FfStatus {
    note("flash");
    CardBack();
    return 0;
  };
  fakes.flash.hdlc = [&](const BYTE* request, DWORD, BYTE* response, DWORD, DWORD* length) -> FfStatus {
    note("post-flash command");
    response[0] = request[0];
    *length = 135;
    return 0;
  };
  // Two commands give two Hdlc calls; the empty slot sends nothing and leaves no step.
  PostFlashCommands() = {CString(u"D WRITE|27123|00"), CString(u"D WRITE|27124|01"), CString(u"-")};
  EXPECT_EQ(Run(), 0u) << log.Dump();
  EXPECT_EQ(seen, (std::vector<std::string>{"switch to download mode held", "switch to download mode held",
                                            "flash held", "post-flash command held", "post-flash command held"}));
  EXPECT_EQ(fakes.system.sleep, (std::vector<std::string>{"hold", "allow"}));
}

// NV answers by item (the request's low byte): the status in byte 131.
FfStatus AnswerByItem(const BYTE* request, DWORD, BYTE* response, DWORD, DWORD* length) {
  response[0] = request[0];
  // Byte 1 is the low byte of the item number, so item 260 (0x0104) would be refused as well; the
  // tests keep to small numbers.
  response[131] = request[1] == 4 ? 4 : 0;  // item 4 is refused ("Command failed")
  *length = 135;
  return 0;
}

struct ListRow {
  const char* label;
  std::vector<const char16_t*> lines;
  DWORD result;
};
void PrintTo(const ListRow& row, std::ostream* os) { *os << row.label; }

// Takes the card, the clock and the fakes from SequenceTest, but calls the list step directly,
// without the sequence around it.
class ListRows : public SequenceTest, public ::testing::WithParamInterface<ListRow> {};

TEST_P(ListRows, ResultOfTheList) {
  fakes.flash.hdlc = &AnswerByItem;
  std::vector<CString> lines;
  for (const char16_t* line : GetParam().lines) lines.emplace_back(line);
  EXPECT_EQ(DoPostFlashingCustomization(VkHelper().CopyCard(), lines), GetParam().result);
}

// A failure sticks: neither empty slots nor an accepted command after it may turn the result back
// to 0. Empty slots by themselves are no failure, as the first row shows.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListRows,
    ::testing::Values(ListRow{"all accepted", {u"D WRITE|1|1", u"-", u"D WRITE|2|2"}, 0},
                      ListRow{"refused then empty slots", {u"D WRITE|4|1", u"-", u"-", u"-"}, kErrNvItem},
                      ListRow{"refused then accepted", {u"D WRITE|4|1", u"D WRITE|1|1"}, kErrNvItem},
                      ListRow{"line that does not parse", {u"X WRITE|1|1 2", u"-"}, kErrPfcType}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The same refusal seen through the whole sequence: the list's code becomes the result of the
// update, even with empty slots after it.
TEST_F(SequenceTest, RefusedNvItemOfTheListFailsTheUpdate) {
  fakes.flash.hdlc = &AnswerByItem;
  PostFlashCommands() = {CString(u"D WRITE|4|1"), CString(u"-"), CString(u"-"), CString(u"-")};
  EXPECT_EQ(Run(true), kErrNvItem);
  EXPECT_FALSE(log.Has(u"PostCustomization: OK."));
}

TEST_F(SequenceTest, WrongNvAnswerIsLoggedInHex) {
  int calls = 0;
  fakes.flash.hdlc = [&](const BYTE*, DWORD, BYTE* response, DWORD, DWORD* length) -> FfStatus {
    ++calls;
    // Wrong in two ways for a write request: the command byte is not 0x27, and three bytes cannot
    // hold a status in byte 131.
    response[0] = 0x13;  // a bad-command frame
    response[1] = 0x00;
    response[2] = 0x25;
    *length = 3;
    return 0;
  };
  BYTE out = 0;
  EXPECT_EQ(ExecuteDiagnosticCommand(VkHelper().CopyCard(), "D WRITE|27123|00", out), kErrNvItem);
  // After a wrong answer the code tries RecvHdlc for the right one; when that does not help
  // either, the command fails and the library is cleaned up once.
  EXPECT_TRUE(log.Has(u"RecvHdlc coudn't solve the problem"));
  EXPECT_EQ(fakes.flash.Count("Cleanup"), 1);
}

TEST_F(SequenceTest, DiagnosticsPortUnwritableStopsTheList) {
  fakes.flash.hdlc = [](const BYTE*, DWORD, BYTE*, DWORD, DWORD*) -> FfStatus { return 0x2000004E; };
  std::vector<CString> lines = {CString(u"D WRITE|1|1"), CString(u"D WRITE|2|2")};
  EXPECT_EQ(DoPostFlashingCustomization(VkHelper().CopyCard(), lines), kErrDiagWrite);
  // A port that cannot be written ends the list at once, so the second command is never sent.
  EXPECT_EQ(fakes.flash.Count("Hdlc"), 1);
}

TEST_F(SequenceTest, AtLinesCheckTheirAnswersAfterTheEcho) {
  // Opens the other end of the port that the fixture's card names as "mem:updater-app"; it must
  // exist before the list runs.
  platform::serial::MemoryPortPair app("updater-app");
  app.SetReceiver([&](std::string_view bytes) {
    // The carriage return arrives as a write of its own; answering it too would give a second
    // result for one command.
    if (bytes == "\r") return;
    std::string command(bytes);
    app.Write(command + "\r\nOK\r\n");  // echo, then the result
  });
  // Three ways to pass. AT+X gets the OK it expects. AT+Y expects nothing, and its '|' is sent as
  // a blank, as the log shows with "AT+Y 1". AT+Z is answered with OK where ERROR is expected, but
  // its lower case type makes the mismatch a log line and not a failure.
  std::vector<CString> lines = {CString(u"A AT+X OK 100"), CString(u"A AT+Y|1 - 100"), CString(u"a AT+Z ERROR 100")};
  EXPECT_EQ(DoPostFlashingCustomization(VkHelper().CopyCard(), lines), 0u);
  EXPECT_TRUE(log.Has(u"AT command AT+X returned expected value."));
  // A command the modem refuses fails the list.
  app.SetReceiver([&](std::string_view bytes) {
    if (bytes != "\r") app.Write("\r\nERROR\r\n");
  });
  // With an upper case type the missing OK does fail the list, and the empty slot after it does
  // not hide that.
  EXPECT_EQ(DoPostFlashingCustomization(VkHelper().CopyCard(), {CString(u"A AT+W OK 100"), CString(u"-")}), kErrNoOk);
  EXPECT_TRUE(log.Has(u"AT command AT+Y 1 returned negative value."));  // "-" expects nothing
  EXPECT_TRUE(log.Has(u"AT command AT+Z returned negative value."));
}

// Two lower case digits for each byte with one blank between them and none at the end; a length of
// 0 gives empty text.
TEST(HexLog, Bytes) {
  const BYTE bytes[] = {0x13, 0x00, 0xff};
  EXPECT_EQ(HexBytes(bytes, 3), u"13 00 ff");
  EXPECT_EQ(HexBytes(bytes, 0), u"");
}

}  // namespace
}  // namespace updater::test
