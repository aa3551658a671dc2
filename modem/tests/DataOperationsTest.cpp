// Packet data, band, radio and voice operations against the simulated modem
// in virtual time: the access point kept and read back, the authentication
// command forms with their masked log copy, outside texts refused before a
// byte is sent, band lines, the +CFUN mapping and the radio wait, the
// power-up flags that keep the modem's other bits, the Broadcom registry key
// followed across a modem swap, and the voice guards.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "modem/DataOperations.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "platform/registry/Registry.h"
#include "support/XRegistry.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM {
namespace {

using namespace testing_support;

constexpr HRESULT kInvalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);

// The registration reports reach the device at once, as the communicator
// window hands them on (without the virtual home network, which would send a
// command from the receiver thread).
class RegistrationFollowingCommunicator : public RecordingCommunicator {
 public:
  // The device is updated before the message is recorded, so code waiting for a registration
  // change sees it without a window or message loop. The voice state follows circuit-switched
  // registration only while it is at or below VoiceStateDisconnected; a report that arrives during
  // a call must not overwrite the call's state.
  HRESULT PostInternal(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (device != nullptr && message == WM_PS_REGISTRATION_CHANGED) {
      device->SetPsAttachState(static_cast<NetworkState>(wParam));
    } else if (device != nullptr && message == WM_CS_REGISTRATION_CHANGED) {
      const auto state = static_cast<NetworkState>(wParam);
      device->SetCsState(state);
      const bool registered = state == NetworkStateRegistered || state == NetworkStateRegisteredRoaming;
      if (device->GetVoiceState() <= VoiceStateDisconnected) {
        device->SetVoiceState(registered ? VoiceStateDisconnected : VoiceStateNotReady);
      }
    }
    return RecordingCommunicator::PostInternal(message, wParam, lParam);
  }
  // Stays null until SetUp, and while it is null messages are only recorded.
  Device* device = nullptr;
};

// Brings a device up against the simulated modem before each test: the card is found first, then
// StartUp runs, and only then is the log position taken. Operations that exchange commands go
// through Drive, while calls expected to be refused, or to use only the registry, are made
// directly.
class DataOperationsTest : public testing::Test {
 protected:
  // Derived fixtures pass extra answer rows here because the script has to be complete before
  // SetUp runs the start-up commands.
  explicit DataOperationsTest(const char* extraRows = "") {
    sim_.AddScript(StartUpWithRealRegistration());
    sim_.AddScript(extraRows);
  }

  // The start-up rows without those of registration: the simulated network
  // answers them, and reports what the radio changes.
  static std::string StartUpWithRealRegistration() {
    std::istringstream in(kStartUpScript);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      // rfind with position 0 is a prefix test. "AT+CREG=1" and "AT+CGREG?" are both dropped, and
      // every other line is kept with its line end restored.
      if (line.rfind("AT+CREG", 0) != 0 && line.rfind("AT+CGREG", 0) != 0) out += line + "\n";
    }
    return out;
  }

  // The members are destroyed after this body, device_ before communicator_, so the pointer is
  // cleared first to keep a late registration report from reaching a device that is being
  // destroyed.
  ~DataOperationsTest() override { communicator_.device = nullptr; }

  void SetUp() override {
    communicator_.device = &device_;
    card_.SetCard(StartedCard(link_.Path()));
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(VkEventReasonCardEvent); });
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
    ASSERT_EQ(DriveDevice(sim_, device_, [&] { return device_.GetPlatform().StartUp(TRUE, 1000, FALSE); }), S_OK);
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
    // Marks the end of the start-up traffic. NewWrites returns what was logged after this point,
    // so a test can claim that nothing was sent although start-up itself wrote many commands.
    log_writes_before_ = Writes().size();
  }

  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, device_, std::forward<Fn>(fn));
  }
  Platform& Slots() { return device_.GetPlatform(); }
  modemsim::PacketData Data() {
    // Returns a copy, so a snapshot taken before an operation can be compared with one taken after
    // it.
    return sim_.WithState([](modemsim::ModemState& s) { return s.data; });
  }
  // The commands written since the start-up, as logged (masked when sensitive).
  std::vector<std::u16string> Writes() { return log_.Matching(u"Cx: Modem write: ["); }
  std::vector<std::u16string> NewWrites() {
    std::vector<std::u16string> all = Writes();
    return {all.begin() + static_cast<std::ptrdiff_t>(log_writes_before_), all.end()};
  }
  // The card changes to another of the same port (a swap seen by card detection).
  void ChangeCard(LONG stackType, const std::u16string& modemName = u"") {
    // Only the card's description changes; the port path stays and StartUp is not run again. Tests
    // use this to switch the command dialect or the modem name on a device that is already up.
    VkCardInfo info = StartedCard(link_.Path());
    info.StackType = stackType;
    CxTextOut(info.ModemName, VK_NAME_CHARS, modemName);
    card_.SetCard(info);
    device_.UpdateCardState(VkEventReasonCardEvent);
  }

  // The order of these members matters: link_ is built on sim_, and device_ on communicator_ and
  // card_. Destruction runs in reverse, so the device goes before everything it refers to.
  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("dataops")};
  FakeCardLayer card_;
  RegistrationFollowingCommunicator communicator_;
  TestDevice device_{communicator_, card_};
  std::size_t log_writes_before_ = 0;
};

// --- Access point -----------------------------------------------------------

TEST_F(DataOperationsTest, AccessPointIsKeptAndReadBack) {
  EXPECT_EQ(Drive([&] { return Slots().SetApn(1, u"web.example;net"); }), S_OK);
  WCHAR apn[64];
  EXPECT_EQ(Drive([&] { return Slots().GetApn(1, apn, 64); }), S_OK);
  EXPECT_EQ(std::u16string(apn), u"web.example;net");
  // The semicolon inside the quotes is part of the access point and does not separate commands.
  // front() picks the write made by SetApn, because the read that followed added a second one.
  EXPECT_EQ(NewWrites().front(), u"Cx: Modem write: [AT+CGDCONT=1,\"IP\",\"web.example;net\"]");
}

struct ApnRow {
  const char* name;
  std::u16string apn;
};
void PrintTo(const ApnRow& row, std::ostream* os) { *os << row.name; }

class ApnRoundTrip : public DataOperationsTest, public testing::WithParamInterface<ApnRow> {};

// The modem keeps the access point as it was written, and it reads back the
// same: the characters the GSM alphabet codes differently from ASCII, and the
// backslash, which opens an escape in a string constant.
TEST_P(ApnRoundTrip, ModemKeepsItAndItReadsBack) {
  const std::u16string& apn = GetParam().apn;
  ASSERT_EQ(Drive([&] { return Slots().SetApn(1, apn.c_str()); }), S_OK);
  // Widths are converted unit by unit, which is exact only because the access points in the table
  // are plain ASCII. A row with other characters would need a real conversion.
  EXPECT_EQ(Data().contexts.at(1).apn, std::string(apn.begin(), apn.end()));
  WCHAR read[64];
  ASSERT_EQ(Drive([&] { return Slots().GetApn(1, read, 64); }), S_OK);
  EXPECT_EQ(std::u16string(read), apn);
}

INSTANTIATE_TEST_SUITE_P(DataOperations, ApnRoundTrip,
                         testing::Values(ApnRow{"AtSign", u"user@provider"}, ApnRow{"UnderscoreAndDollar", u"my_apn$1"},
                                         ApnRow{"BracketsBracesTildeBar", u"[a]{b}~|^"},
                                         ApnRow{"Backslash", u"DOMAIN\\user"},
                                         ApnRow{"BackslashBeforeHexDigits", u"web\\08x"},
                                         ApnRow{"BackslashBeforeTheQuotesCode", u"a\\22b"}),
                         [](const testing::TestParamInfo<ApnRow>& info) { return std::string(info.param.name); });

TEST_F(DataOperationsTest, UndefinedContextGivesEmptyTextAndBadArgumentsAreRefused) {
  // The buffer starts with text so that the empty result proves GetApn wrote to it.
  WCHAR apn[8] = u"junk";
  EXPECT_EQ(Drive([&] { return Slots().GetApn(2, apn, 8); }), S_OK);
  EXPECT_EQ(std::u16string(apn), u"");
  // These calls are made without Drive because the arguments are checked before any exchange: a
  // context number of 11, a buffer of one character, and null pointers.
  EXPECT_EQ(Slots().GetApn(11, apn, 8), kInvalid);
  EXPECT_EQ(Slots().GetApn(1, apn, 1), kInvalid);
  EXPECT_EQ(Slots().GetApn(1, nullptr, 8), kInvalid);
  EXPECT_EQ(Slots().SetApn(11, u"web"), kInvalid);
  EXPECT_EQ(Slots().SetApn(1, nullptr), kInvalid);
  EXPECT_TRUE(NewWrites().size() == 1);  // only the read of context 2
}

struct UnsafeTextRow {
  const char* name;
  std::u16string apn;
  std::u16string user;
  std::u16string password;
  // 0 keeps the card from SetUp, which takes the bare authentication form; 4 and 5 select the
  // quoted form.
  LONG stackType;
};
void PrintTo(const UnsafeTextRow& row, std::ostream* os) { *os << row.name; }

class UnsafeTexts : public DataOperationsTest, public testing::WithParamInterface<UnsafeTextRow> {};

// A text that would end the command and start another is refused before
// anything goes to the modem, and the modem keeps what it had.
TEST_P(UnsafeTexts, RefusedWithoutSending) {
  const UnsafeTextRow& row = GetParam();
  if (row.stackType != 0) ChangeCard(row.stackType);
  const modemsim::PacketData before = Data();
  // A row with an access point tests SetApn, and a row without one tests authentication of type 1
  // with its user and password. One row therefore covers one of the two paths, and the fields of
  // the other are ignored.
  if (!row.apn.empty()) {
    EXPECT_EQ(Slots().SetApn(1, row.apn.c_str()), kInvalid);
  } else {
    EXPECT_EQ(SetPacketDataAuthentication(device_, 1, row.user.c_str(), row.password.c_str()), kInvalid);
  }
  EXPECT_TRUE(NewWrites().empty());
  const modemsim::PacketData after = Data();
  EXPECT_EQ(after.contexts.at(1).apn, before.contexts.at(1).apn);
  EXPECT_EQ(after.authType, before.authType);
}

// What is refused depends on the form. In the bare form a comma would start another parameter and
// a semicolon another command, while in the quoted form a quote would close the string early. Line
// ends are refused in the access point and in the quoted user name, and Ctrl-Z in the access
// point.
INSTANTIATE_TEST_SUITE_P(
    DataOperations, UnsafeTexts,
    testing::Values(UnsafeTextRow{"ApnQuote", u"web\";+CFUN=0;\"", u"", u"", 0},
                    UnsafeTextRow{"ApnCarriageReturn", u"web\rAT+CFUN=0", u"", u"", 0},
                    UnsafeTextRow{"ApnLineFeed", u"web\nAT", u"", u"", 0},
                    UnsafeTextRow{"ApnCtrlZ", u"web\x1A", u"", u"", 0},
                    UnsafeTextRow{"BarePasswordComma", u"", u"user", u"pw,extra", 0},
                    UnsafeTextRow{"BarePasswordSemicolon", u"", u"user", u"pw;+CFUN=0", 0},
                    UnsafeTextRow{"BareUserSemicolon", u"", u"u;+CFUN=0", u"pw", 0},
                    UnsafeTextRow{"QuotedPasswordQuote", u"", u"user", u"p\"w", 4},
                    UnsafeTextRow{"QuotedUserLineEnd", u"", u"us\r\ner", u"pw", 5}),
    [](const testing::TestParamInfo<UnsafeTextRow>& info) { return std::string(info.param.name); });

// --- Authentication -----------------------------------------------------------

struct AuthRow {
  const char* name;
  LONG stackType;
  // 0 for none, 1 for PAP and 2 for CHAP, as passed to SetPacketDataAuthentication. Any other
  // value is expected to be refused, as the row with 3 shows.
  INT type;
  const char16_t* user;
  const char16_t* password;
  HRESULT result;
  const char16_t* logged;  // the log copy; null: nothing sent
  // This and the two fields below are what the simulated modem holds after the command. They are
  // not compared in rows where nothing is sent.
  int simType;
  const char* simUser;
  const char* simPassword;
};
void PrintTo(const AuthRow& row, std::ostream* os) { *os << row.name; }

class Authentication : public DataOperationsTest, public testing::WithParamInterface<AuthRow> {};

TEST_P(Authentication, CommandFormAndMaskedLog) {
  const AuthRow& row = GetParam();
  if (row.stackType != 0) ChangeCard(row.stackType);
  EXPECT_EQ(Drive([&] { return SetPacketDataAuthentication(device_, row.type, row.user, row.password); }), row.result);
  const std::vector<std::u16string> writes = NewWrites();
  if (row.logged == nullptr) {
    EXPECT_TRUE(writes.empty());
    return;
  }
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], u"Cx: Modem write: [" + std::u16string(row.logged) + u"]");
  // Searches the whole log, not just the write line, since the password must not show up in any
  // other message either. Null and empty passwords are left out because an empty text is found in
  // every line.
  if (row.password != nullptr && *row.password != 0) {
    for (const std::u16string& line : log_.Lines()) {
      EXPECT_EQ(line.find(row.password), std::u16string::npos) << std::string(line.begin(), line.end());
    }
  }
  const modemsim::PacketData data = Data();
  EXPECT_EQ(data.authType, row.simType);
  EXPECT_EQ(data.authUser, row.simUser);
  EXPECT_EQ(data.authPassword, row.simPassword);
}

// The log copy replaces the password with a marker in both forms. The quoted form also hides the
// user name, one X per character, so CORP\Admin gives ten; the bare form leaves it readable. The
// simulated modem turns unquoted text into capitals, hence "ALICE" in the bare rows and "alice" in
// the quoted ones. With CHAP the user name may be missing: the bare form then drops the parameter,
// the quoted form sends empty quotes.
INSTANTIATE_TEST_SUITE_P(
    DataOperations, Authentication,
    testing::Values(
        AuthRow{"PapBareForm", 0, 1, u"alice", u"s3cret", S_OK, u"AT$QCPDPP=1,1,<password>,alice", 1, "ALICE", "S3CRET"},
        AuthRow{"ChapBareForm", 0, 2, nullptr, u"s3cret", S_OK, u"AT$QCPDPP=1,2,<password>", 2, "", "S3CRET"},
        AuthRow{"NoneBareForm", 0, 0, nullptr, nullptr, S_OK, u"AT$QCPDPP=1,0", 0, "", ""},
        AuthRow{"PapQuotedFormStack4", 4, 1, u"alice", u"s3cret", S_OK, u"AT_OPDPP=1,1,<password>,\"XXXXX\"", 1, "alice",
                "s3cret"},
        AuthRow{"ChapQuotedFormStack5", 5, 2, u"", u"s3cret", S_OK, u"AT_OPDPP=1,2,<password>,\"\"", 2, "", "s3cret"},
        // A backslash in a quoted user name or password arrives as itself, also
        // where hexadecimal digits follow it ("\Ad" would be the byte 0xAD).
        AuthRow{"DomainUserQuotedForm", 4, 1, u"CORP\\Admin", u"pw\\0A", S_OK,
                u"AT_OPDPP=1,1,<password>,\"XXXXXXXXXX\"", 1, "CORP\\Admin", "pw\\0A"},
        AuthRow{"DomainUserBareForm", 0, 1, u"CORP\\Admin", u"pw\\0A", S_OK, u"AT$QCPDPP=1,1,<password>,CORP\\Admin", 1,
                "CORP\\ADMIN", "PW\\0A"},
        AuthRow{"PapWithoutUser", 0, 1, u"", u"s3cret", kInvalid, nullptr, 0, "", ""},
        AuthRow{"PapWithoutPassword", 0, 1, u"alice", nullptr, kInvalid, nullptr, 0, "", ""},
        AuthRow{"ChapWithoutPassword", 0, 2, u"alice", u"", kInvalid, nullptr, 0, "", ""},
        AuthRow{"UnknownType", 0, 3, u"alice", u"pw", kInvalid, nullptr, 0, "", ""}),
    [](const testing::TestParamInfo<AuthRow>& info) { return std::string(info.param.name); });

// --- Wide-area data call ------------------------------------------------------

TEST_F(DataOperationsTest, WanCallIsSetUpAndReportedForContextOne) {
  // Starts at -1 so that the 0 read for an idle connection must have been stored by the query.
  INT state = -1;
  EXPECT_EQ(Drive([&] { return QueryWanDataCall(device_, &state); }), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(Drive([&] { return SetWanDataCall(device_, true); }), S_OK);
  EXPECT_EQ(Drive([&] { return QueryWanDataCall(device_, &state); }), S_OK);
  EXPECT_EQ(state, 2);
  // The call reports 2 right after it is requested and 1 once a second of virtual time has passed.
  // Without this step the next query would still find it being set up.
  platform::time::Advance(1000);
  EXPECT_EQ(Drive([&] { return QueryWanDataCall(device_, &state); }), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(Drive([&] { return SetWanDataCall(device_, false); }), S_OK);
  EXPECT_EQ(Drive([&] { return QueryWanDataCall(device_, &state); }), S_OK);
  EXPECT_EQ(state, 0);
}

TEST_F(DataOperationsTest, WanCallOfOtherContextsIsPassedOver) {
  // The line for context 2 comes first and carries state 1. The expected 3 shows that the query
  // goes on to the line for context 1 instead of taking the first answer.
  sim_.AddRow("AT_OWANCALL?", "_OWANCALL: 2,1,0|_OWANCALL: 1,3,0|OK");
  INT state = -1;
  EXPECT_EQ(Drive([&] { return QueryWanDataCall(device_, &state); }), S_OK);
  EXPECT_EQ(state, 3);
}

// --- Bands --------------------------------------------------------------------

TEST_F(DataOperationsTest, MaskSetsEachBandAndStatesReadBack) {
  // 0x30 has bits 4 and 5 set, which stand for U2100 and U1900. One command goes out per band,
  // lowest bit first.
  EXPECT_EQ(Drive([&] { return Slots().SetBandsByMask(0x30, FALSE); }), S_OK);
  const std::vector<std::u16string> writes = NewWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], u"Cx: Modem write: [AT_OPBM=\"U2100\",0]");
  EXPECT_EQ(writes[1], u"Cx: Modem write: [AT_OPBM=\"U1900\",0]");
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(Drive([&] { return Slots().GetBandStates(&supported, &enabled); }), S_OK);
  EXPECT_EQ(supported, 0x53Fu);  // EGSM..U1900, U850, U900
  // 0x53F without the two bits just switched off (0x30) leaves 0x50F. The supported mask still
  // holds them, since a disabled band remains a supported one.
  EXPECT_EQ(enabled, 0x50Fu);
  EXPECT_EQ(Drive([&] { return Slots().EnableAllBands(); }), S_OK);
  EXPECT_EQ(Drive([&] { return Slots().GetBandStates(&supported, &enabled); }), S_OK);
  EXPECT_EQ(enabled, supported);
}

TEST_F(DataOperationsTest, BandMasksNamingNoBandAreRefused) {
  BOOL s = TRUE, e = TRUE;
  // A mask is refused both when it is empty and when its only bit, here bit 12, belongs to no
  // known band. The reading calls follow the same rule, and a missing output pointer is refused
  // too.
  EXPECT_EQ(Slots().SetBand(0, TRUE), kInvalid);
  EXPECT_EQ(Slots().SetBand(1u << 12, TRUE), kInvalid);
  EXPECT_EQ(Slots().GetBand(0, &s, &e), kInvalid);
  EXPECT_EQ(Slots().GetBand(1u << 12, &s, &e), kInvalid);
  EXPECT_EQ(Slots().GetBand(1, nullptr, &e), kInvalid);
  EXPECT_TRUE(NewWrites().empty());
}

struct BandLineRow {
  const char* name;
  const char* answer;
  LONG stackType;
  // A mask rather than an index: 1u << 8 is U850.
  DWORD band;
  HRESULT result;
  // Compared in failing rows as well, so both outputs are expected to be FALSE after an unusable
  // answer.
  BOOL supported, enabled;
};
void PrintTo(const BandLineRow& row, std::ostream* os) { *os << row.name; }

class BandLines : public DataOperationsTest, public testing::WithParamInterface<BandLineRow> {};

TEST_P(BandLines, OneBand) {
  const BandLineRow& row = GetParam();
  if (row.stackType != 0) ChangeCard(row.stackType);
  sim_.AddRow("AT_OPBM?", row.answer);
  // 7 is neither TRUE nor FALSE, so an output that was left untouched fails the comparison.
  BOOL supported = 7, enabled = 7;
  EXPECT_EQ(Drive([&] { return Slots().GetBand(row.band, &supported, &enabled); }), row.result);
  EXPECT_EQ(supported, row.supported);
  EXPECT_EQ(enabled, row.enabled);
}

// Mask 0x3 names EGSM and DCS, but only the lowest bit is looked up, so EGSM's 0 gives disabled
// although DCS is on. When a band is listed twice the later line decides. On stack 5 the name must
// be in quotes: the quoted line gives enabled, and the unquoted line after it is passed over
// instead of winning as the later one.
INSTANTIATE_TEST_SUITE_P(
    DataOperations, BandLines,
    testing::Values(BandLineRow{"Enabled", "EGSM: 1|U850: 1|OK", 0, 1u << 8, S_OK, TRUE, TRUE},
                    BandLineRow{"Disabled", "U850: 0|OK", 0, 1u << 8, S_OK, TRUE, FALSE},
                    BandLineRow{"LaterLineWins", "U850: 1|U850: 0|OK", 0, 1u << 8, S_OK, TRUE, FALSE},
                    BandLineRow{"NotListed", "EGSM: 1|OK", 0, 1u << 8, S_OK, FALSE, FALSE},
                    BandLineRow{"LowestBitCounts", "EGSM: 0|DCS: 1|OK", 0, 0x3, S_OK, TRUE, FALSE},
                    BandLineRow{"BadLastCharacter", "U850: x|OK", 0, 1u << 8, CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER),
                                FALSE, FALSE},
                    BandLineRow{"QuotedOnStack5", "\"U850\": 1|U850: 0|OK", 5, 1u << 8, S_OK, TRUE, TRUE}),
    [](const testing::TestParamInfo<BandLineRow>& info) { return std::string(info.param.name); });

TEST_F(DataOperationsTest, BandStatesSkipMalformedAndUnknownLines) {
  // Two of the six lines count: U850 is on and DCS is off, giving supported 0x102 and enabled
  // 0x100. The other four have a bad state, an unknown band, no colon or no name. They do not make
  // the call fail, and between them they cause exactly one log message.
  sim_.AddRow("AT_OPBM?", "U850: 1|U900: x|FOO: 1|noColon1|:1|DCS: 0|OK");
  DWORD supported = 0, enabled = 0;
  EXPECT_EQ(Drive([&] { return Slots().GetBandStates(&supported, &enabled); }), S_OK);
  EXPECT_EQ(supported, (1u << 8) | (1u << 1));
  EXPECT_EQ(enabled, 1u << 8);
  EXPECT_EQ(log_.Matching(u"Cx: CxGetBandStates(): _OPBM answer is incorrectly formatted, ignoring line...").size(), 1u);
}

// --- Radio --------------------------------------------------------------------

struct CfunRow {
  const char* name;
  const char* answer;
  RadioState expected;
};
void PrintTo(const CfunRow& row, std::ostream* os) { *os << row.name; }

class CfunMapping : public DataOperationsTest, public testing::WithParamInterface<CfunRow> {};

TEST_P(CfunMapping, Maps) {
  sim_.AddRow("AT+CFUN?", GetParam().answer);
  // RadioStateUnknown is itself an expected result in one row, so the start value has to be
  // something else to prove that the state was stored.
  RadioState state = static_cast<RadioState>(-1);
  EXPECT_EQ(Drive([&] { return Slots().GetRadioState(&state); }), S_OK);
  EXPECT_EQ(state, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(DataOperations, CfunMapping,
                         testing::Values(CfunRow{"Full", "+CFUN: 1|OK", RadioStateOn},
                                         CfunRow{"Minimum", "+CFUN: 0|OK", RadioStateOff},
                                         CfunRow{"RadioOff", "+CFUN: 4|OK", RadioStateOff},
                                         CfunRow{"Other", "+CFUN: 7|OK", RadioStateUnknown}),
                         [](const testing::TestParamInfo<CfunRow>& info) { return std::string(info.param.name); });

// SetRadioState returns only after the registration has followed, so the packet state can be read
// straight after each call with no further pumping. The fixture's communicator makes this work by
// passing the simulated network's reports to the device while the call is still waiting.
TEST_F(DataOperationsTest, RadioOffWaitsForDeregistrationAndOnForRegistration) {
  ASSERT_EQ(device_.GetPsState(), NetworkStateRegistered);
  EXPECT_EQ(Drive([&] { return Slots().SetRadioState(RadioStateOff); }), S_OK);
  EXPECT_EQ(device_.GetPsState(), NetworkStateNotRegistered);
  RadioState state = RadioStateUnknown;
  EXPECT_EQ(Drive([&] { return Slots().GetRadioState(&state); }), S_OK);
  EXPECT_EQ(state, RadioStateOff);
  EXPECT_EQ(Drive([&] { return Slots().SetRadioState(RadioStateOn); }), S_OK);
  EXPECT_EQ(device_.GetPsState(), NetworkStateRegistered);
  // Both waits ended because the registration changed, not because the time ran out; the call
  // returns S_OK in either case.
  EXPECT_FALSE(log_.Contains(u"giving up"));
}

TEST_F(DataOperationsTest, RadioWaitGivesUpAfterThirtySeconds) {
  sim_.AddRow("AT+CFUN=4", "OK");  // the modem says yes and keeps its registration
  const platform::time::Ms start = platform::time::Now();
  // Running out of time is not an error, since the modem did accept the command. The thirty
  // seconds pass in virtual time.
  EXPECT_EQ(Drive([&] { return Slots().SetRadioState(RadioStateOff); }), S_OK);
  EXPECT_GE(platform::time::Now() - start, 30000u);
  EXPECT_TRUE(log_.Contains(u"Cx: Radio state did not seem to change in 30 seconds, giving up..."));
}

TEST_F(DataOperationsTest, RadioOnWithSimNotReadyDoesNotWait) {
  // The leading 0 in this answer is what makes the SIM count as not ready. No registration can be
  // expected then, so waiting for one would just use up the full thirty seconds.
  sim_.AddRow("AT_OBLS", "_OBLS: 0,1,1|OK");
  sim_.AddRow("AT+CFUN=1", "OK");
  EXPECT_EQ(Drive([&] { return Slots().SetRadioState(RadioStateOn); }), S_OK);
  EXPECT_TRUE(log_.Contains(u"Cx: No wait for radio state change is necessary since SIM is not ready"));
}

TEST_F(DataOperationsTest, PowerUpSwitchChangesOnlyTheRadioBit) {
  // Bit 0 set means the radio stays off at power-up. Starting from 5, switching on clears that bit
  // and leaves 4, and switching off sets it again and gives 5. The flags therefore have to be read
  // before they are written.
  sim_.WithState([](modemsim::ModemState& s) { s.data.powerUpFlags = 4 | 1; });
  RadioState state = RadioStateUnknown;
  EXPECT_EQ(Drive([&] { return Slots().GetPowerUpRadioState(&state); }), S_OK);
  EXPECT_EQ(state, RadioStateOff);
  EXPECT_EQ(Drive([&] { return Slots().SetPowerUpRadioState(RadioStateOn); }), S_OK);
  EXPECT_EQ(Data().powerUpFlags, 4);  // bit 2 is the modem's own and stays
  EXPECT_EQ(Drive([&] { return Slots().SetPowerUpRadioState(RadioStateOff); }), S_OK);
  EXPECT_EQ(Data().powerUpFlags, 5);
  EXPECT_EQ(Drive([&] { return Slots().GetPowerUpRadioState(&state); }), S_OK);
  EXPECT_EQ(state, RadioStateOff);
}

struct NoPowerUpRow {
  const char* name;
  LONG family;
  LONG model;
};
void PrintTo(const NoPowerUpRow& row, std::ostream* os) { *os << row.name; }

// Either the family or the model alone is enough to rule the feature out: the family rows use
// model 0x1000, and the model rows use family 0.
class NoPowerUpState : public DataOperationsTest, public testing::WithParamInterface<NoPowerUpRow> {};

// These cards keep no power-up radio state: nothing is asked of the modem.
TEST_P(NoPowerUpState, IsNotSupportedAndSendsNothing) {
  VkCardInfo info = StartedCard(link_.Path(), GetParam().model);
  info.Family = GetParam().family;
  card_.SetCard(info);
  device_.UpdateCardState(VkEventReasonCardEvent);
  RadioState state = RadioStateUnknown;
  EXPECT_EQ(Drive([&] { return Slots().GetPowerUpRadioState(&state); }), CxMakeLibraryError(CX_E_NOT_SUPPORTED));
  EXPECT_EQ(Drive([&] { return Slots().SetPowerUpRadioState(RadioStateOff); }), CxMakeLibraryError(CX_E_NOT_SUPPORTED));
  EXPECT_TRUE(NewWrites().empty());
  // The same card answers CX_E_NOT_SUPPORTED to a valid pointer, so this result fixes the order of
  // the two checks.
  EXPECT_EQ(Slots().GetPowerUpRadioState(nullptr), kInvalid) << "the pointer is checked first";
}

INSTANTIATE_TEST_SUITE_P(DataOperations, NoPowerUpState,
                         testing::Values(NoPowerUpRow{"FamilyOne", 1, 0x1000}, NoPowerUpRow{"FamilyTwo", 2, 0x1000},
                                         NoPowerUpRow{"Model300", 0, 0x300}, NoPowerUpRow{"Model400", 0, 0x400},
                                         NoPowerUpRow{"Model500", 0, 0x500}),
                         [](const testing::TestParamInfo<NoPowerUpRow>& info) { return std::string(info.param.name); });

// With stack type 3 the power-up state is kept in the registry, under the modem class key of the
// modem whose Model text matches the card's modem name. SetUp puts three such modems there, one of
// them from another vendor.
class BroadcomPowerUp : public DataOperationsTest {
 protected:
  static constexpr const char16_t* kClass =
      u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";
  void SetUp() override {
    // Keys already looked up are remembered outside the fixture, so they are dropped before and
    // after each test. Otherwise a test could be given a path found by an earlier one.
    ForgetBroadcomModemKeys();
    DataOperationsTest::SetUp();
    // Removes the values written by earlier tests as well. The test that expects
    // ERROR_FILE_NOT_FOUND depends on no xFuncMode being left behind.
    XRegDeleteKey(HKEY_LOCAL_MACHINE, kClass, TRUE);
    AddModem(u"0000", u"Other Vendor Modem");
    AddModem(u"0001", u"Wanderhawk 3G Modem #1");
    AddModem(u"0002", u"Wanderhawk LTE Modem");
  }
  void TearDown() override { ForgetBroadcomModemKeys(); }
  static void AddModem(const std::u16string& subKey, const std::u16string& model) {
    const std::u16string key = std::u16string(kClass) + u"\\" + subKey;
    // A failed ASSERT leaves only this function, not SetUp, so the remaining modems are still
    // added and the test is marked as failed.
    ASSERT_EQ(XRegSetString(HKEY_LOCAL_MACHINE, key.c_str(), u"Model", model.c_str(), TRUE), 0u);
  }
  // Gives the stored byte, -1 when the value cannot be read, or -2 when it is not exactly one byte
  // of REG_BINARY. The buffer is larger than one byte so that a value of up to four bytes is read
  // and then reported as the wrong size.
  static int FuncMode(const std::u16string& subKey) {
    const std::u16string key = std::u16string(kClass) + u"\\" + subKey;
    BYTE value[4] = {};
    DWORD type = 0, bytes = sizeof(value);
    if (XRegQueryKeyValueBuffer(HKEY_LOCAL_MACHINE, key.c_str(), u"xFuncMode", value, &type, &bytes) != 0) return -1;
    return type == REG_BINARY && bytes == 1 ? value[0] : -2;
  }
};

TEST_F(BroadcomPowerUp, WritesTheKeyOfTheModemInUseAfterASwap) {
  // The name matches "Wanderhawk 3G Modem #1" although it is shorter and in different case.
  ChangeCard(3, u"wanderhawk 3g");
  EXPECT_EQ(Slots().SetPowerUpRadioState(RadioStateOff), S_OK);
  // Off is stored as 4, and on as 1 after the swap below.
  EXPECT_EQ(FuncMode(u"0001"), 4);
  RadioState state = RadioStateUnknown;
  EXPECT_EQ(Slots().GetPowerUpRadioState(&state), S_OK);
  EXPECT_EQ(state, RadioStateOff);

  // The first modem's key has been looked up by now. The write must go to the new modem's key, so
  // a remembered path may not outlive the modem it belongs to.
  ChangeCard(3, u"Wanderhawk LTE");
  EXPECT_EQ(Slots().SetPowerUpRadioState(RadioStateOn), S_OK);
  EXPECT_EQ(FuncMode(u"0002"), 1);
  EXPECT_EQ(FuncMode(u"0001"), 4);  // the first modem's key is left alone
  EXPECT_TRUE(NewWrites().empty());  // the registry, not the modem
}

TEST_F(BroadcomPowerUp, UnknownModemIsNotSupported) {
  ChangeCard(3, u"Nobody's Modem");
  RadioState state = RadioStateUnknown;
  // Two failures are kept apart. A modem name with no matching key means the feature is not
  // supported, while a known modem whose value has not been written yet gives the registry's own
  // error.
  EXPECT_EQ(Slots().GetPowerUpRadioState(&state), CxMakeLibraryError(CX_E_NOT_SUPPORTED));
  EXPECT_TRUE(log_.Contains(u"Cx: CxGetBroadcomPowerUpRadioState(): Broadcom modem registry path not found"));
  ChangeCard(3, u"Wanderhawk LTE");
  EXPECT_EQ(Slots().GetPowerUpRadioState(&state), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(log_.Contains(u"Cx: CxGetBroadcomPowerUpRadioState(): Broadcom power-up radio state key not found"));
}

// --- Voice --------------------------------------------------------------------

class VoiceTest : public DataOperationsTest {
 protected:
  // Both the extra answer row and the voice flag are in place before SetUp, because start-up is
  // when the device learns whether the card can do voice. Set later, they would leave the voice
  // state as start-up found it.
  VoiceTest() : DataOperationsTest("AT_OPCMENABLE?     _OPCMENABLE: 1|OK\n") {
    sim_.WithState([](modemsim::ModemState& s) { s.identity.voice = true; });
  }
};

TEST_F(VoiceTest, DialThenHangUpFollowsTheVoiceState) {
  // Depends on the registration report having moved the voice state from not ready to disconnected
  // during SetUp.
  ASSERT_EQ(device_.GetVoiceState(), VoiceStateDisconnected);
  EXPECT_EQ(Drive([&] { return Slots().DialVoiceCall(u"+4930123456"); }), S_OK);
  EXPECT_EQ(device_.GetVoiceState(), VoiceStateDialing);
  EXPECT_EQ(Data().dialled, "+4930123456");
  // A second dial and an answer are both refused from the voice state alone, with different codes,
  // and hanging up is what makes the line free again.
  EXPECT_EQ(Slots().DialVoiceCall(u"123"), CxMakeLibraryError(CX_E_CANNOT_DIAL));
  EXPECT_EQ(Slots().AnswerVoiceCall(), CxMakeLibraryError(CX_E_VOICE_STATE));
  EXPECT_EQ(Drive([&] { return Slots().HangUpVoiceCall(); }), S_OK);
  EXPECT_EQ(device_.GetVoiceState(), VoiceStateDisconnected);
  EXPECT_EQ(Slots().HangUpVoiceCall(), CxMakeLibraryError(CX_E_VOICE_STATE));
}

TEST_F(VoiceTest, NumbersOutsideTheDiallingAlphabetAreRefused) {
  EXPECT_EQ(Slots().DialVoiceCall(nullptr), kInvalid);
  EXPECT_EQ(Slots().DialVoiceCall(u""), kInvalid);
  // A semicolon or a carriage return would end the dial string and let the rest be read as a
  // further command.
  EXPECT_EQ(Slots().DialVoiceCall(u"123;+CFUN=0"), kInvalid);
  EXPECT_EQ(Slots().DialVoiceCall(u"123\r"), kInvalid);
  EXPECT_TRUE(NewWrites().empty());
  EXPECT_EQ(device_.GetVoiceState(), VoiceStateDisconnected);
}

TEST_F(VoiceTest, StateStaysWhenTheModemRefuses) {
  // The pattern covers a dial command with whatever number follows. The state may move to dialing
  // only after the modem has accepted the command, so a refusal leaves the line ready for the next
  // attempt.
  sim_.AddRow("ATD*", "NO CARRIER");
  EXPECT_NE(Drive([&] { return Slots().DialVoiceCall(u"123"); }), S_OK);
  EXPECT_EQ(device_.GetVoiceState(), VoiceStateDisconnected);
}

TEST_F(DataOperationsTest, VoiceOnACardWithoutVoiceIsNotSupported) {
  // Uses the plain fixture, whose modem has no voice flag set. Missing voice support has its own
  // code, so a caller can tell it from a call that is refused because of the current state.
  EXPECT_EQ(Slots().DialVoiceCall(u"123"), CxMakeLibraryError(CX_E_VOICE_NOT_SUPPORTED));
  EXPECT_EQ(Slots().AnswerVoiceCall(), CxMakeLibraryError(CX_E_VOICE_NOT_SUPPORTED));
  EXPECT_TRUE(NewWrites().empty());
}

}  // namespace
}  // namespace GSM
