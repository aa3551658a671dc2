// Identity and network operations against the simulated modem's state, in
// virtual time: the texts of the identity queries with the IMEI/serial split,
// the operator queries and selection, the scan in both forms and its
// time-out, signal, WCDMA signal and packet attach.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "modem/IdentityOperations.h"
#include "modem/tests/ModemFixture.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

using namespace testing_support;
using modemsim::ModemState;

using IdentityTest = ModemFixture;

// --- Identity texts ---

// The maker's older firmware: "IMEI,serial" for AT+CGSN.
void CombinedCgsn(modemsim::ModemState& s) { s.identity.serialInCgsn = true; }

// One text query against one prepared modem. The member pointer lets a single test body call each
// getter that takes a buffer and a length. For a row whose result is a failure, text is not
// compared, because the expectation is then the untouched buffer.
struct TextRow {
  const char* name;
  bool broadcom;
  std::function<void(ModemState&)> change;  // may be null
  const char* script;                       // extra rows, may be empty
  HRESULT (Platform::*op)(WCHAR*, DWORD);
  HRESULT result;
  std::u16string text;
  const char16_t* warning;  // a log line the row must produce, or null
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const TextRow& row, std::ostream* os) { *os << row.name; }

class IdentityTexts : public IdentityTest, public testing::WithParamInterface<TextRow> {};

TEST_P(IdentityTexts, Answer) {
  const TextRow& row = GetParam();
  // UseBroadcomStack sets serialInCgsn to false, so a row's own change has to come after it to
  // win. Both must come before Start, which hands the card to the device and runs the start-up.
  if (row.broadcom) UseBroadcomStack();
  if (row.change) State(row.change);
  Start();
  // The extra rows are added after the start-up, so that it sees the modem's ordinary answers and
  // the fault meets just the query under test.
  if (*row.script != 0) sim_.AddScript(row.script);
  std::u16string text;
  // Text fills 64 characters with '#' and reads them back up to the first zero. An untouched
  // buffer therefore comes back as 64 '#', while a successful empty answer comes back as "", and
  // the two cannot be confused.
  EXPECT_EQ(Text(row.op, text), row.result);
  // A failed query leaves the caller's buffer as it was.
  EXPECT_EQ(Narrow(text), SUCCEEDED(row.result) ? Narrow(row.text) : std::string(64, '#'));
  if (row.warning != nullptr) {
    EXPECT_TRUE(log_.Contains(row.warning));
  }
}

// Rows come in pairs that show where a value is taken from. Plain "ERROR" to the hardware query is
// an empty success, but "+CME ERROR: 100" is passed on as a failure. SerialAfterComma makes
// AT_OGSN fail, so its serial can come just from the part behind the comma in AT+CGSN;
// SerialNowhere takes that part away too and gets an empty text and a warning. In OwnNumber the
// name "Me" is M = 004D and e = 0065, hence "004D0065". The last argument names the tests, so row
// names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Identity, IdentityTexts,
    testing::Values(
        TextRow{"DeviceName", false, nullptr, "", &Platform::GetDeviceName, S_OK, u"Wanderhawk Stick 2700", nullptr},
        TextRow{"Firmware", false, nullptr, "", &Platform::GetFirmwareInfo, S_OK, u"2.7.0.1 simulated", nullptr},
        TextRow{"Hardware", false, nullptr, "", &Platform::GetHardwareInfo, S_OK, u"HW 1.0", nullptr},
        TextRow{"HardwareQueryUnknownIsEmpty", false, nullptr, "AT_OHWV  ERROR\n", &Platform::GetHardwareInfo, S_OK,
                u"", nullptr},
        TextRow{"HardwareCmeErrorFails", false, nullptr, "AT_OHWV  +CME ERROR: 100\n", &Platform::GetHardwareInfo,
                CxMakeCmeError(100), u"", nullptr},
        TextRow{"ProductCode", false, nullptr, "", &Platform::GetWhCode, S_OK, u"WH-2700", nullptr},
        TextRow{"OwnNumber", false, [](ModemState& s) { s.sim.ownName = "Me"; }, "", &Platform::GetOwnPhoneNumbers,
                S_OK, u"\"004D0065\",\"+491701234567\",145", nullptr},
        TextRow{"NoOwnNumber", false, [](ModemState& s) { s.sim.ownNumber.clear(); }, "",
                &Platform::GetOwnPhoneNumbers, S_OK, u"", nullptr},
        TextRow{"OwnNumberBeforeSimIsRead", false, nullptr, "AT_OBLS  _OBLS: 1,0,0|OK\n",
                &Platform::GetOwnPhoneNumbers, CxMakeLibraryError(CX_E_SIM_NOT_READY), u"", nullptr},
        TextRow{"ExtendedError", false, nullptr, "", &Platform::GetExtendedErrorReport, S_OK,
                u"No cause information available", nullptr},
        TextRow{"ExtendedErrorWithoutLine", false, nullptr, "AT+CEER  OK\n", &Platform::GetExtendedErrorReport, S_OK,
                u"", nullptr},
        TextRow{"ImeiBeforeComma", false, CombinedCgsn, "", &Platform::GetImeiNumber, S_OK, u"357230001234567",
                nullptr},
        TextRow{"SerialAfterComma", false, CombinedCgsn, "AT_OGSN  ERROR\n", &Platform::GetDeviceSerialNumber, S_OK,
                u"WH27000001", nullptr},
        TextRow{"ImeiAlone", false, nullptr, "", &Platform::GetImeiNumber, S_OK, u"357230001234567", nullptr},
        TextRow{"SerialFromTheMakersQueryAfterImeiAlone", false, nullptr, "", &Platform::GetDeviceSerialNumber, S_OK,
                u"WH27000001", nullptr},
        TextRow{"SerialNowhere", false, nullptr, "AT_OGSN  ERROR\n", &Platform::GetDeviceSerialNumber, S_OK, u"",
                u"Cx: No serial number found in the answer"},
        TextRow{"BroadcomImeiIsTheWholeLine", true, nullptr, "",
                &Platform::GetImeiNumber, S_OK, u"357230001234567", nullptr},
        TextRow{"BroadcomSerialFromItsOwnQuery", true, nullptr, "", &Platform::GetDeviceSerialNumber, S_OK,
                u"WH27000001", nullptr},
        TextRow{"AnswerWithoutLine", false, nullptr, "AT+CGMM  OK\n", &Platform::GetDeviceName,
                CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER), u"", nullptr},
        // A line of two stray CRs is no version; blanks and a stray CR
        // around the version are not part of it.
        TextRow{"FirmwareOfBlankLines", false, nullptr, "AT+CGMR  @raw \\r\\n\\r\\r\\r\\n|OK\n",
                &Platform::GetFirmwareInfo, CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER), u"",
                u"Cx: The firmware version answer holds no text"},
        TextRow{"FirmwareTrimmedToItsValue", false, nullptr, "AT+CGMR  @raw \\r\\n  REV 2.1 \\r\\r\\n|OK\n",
                &Platform::GetFirmwareInfo, S_OK, u"REV 2.1", nullptr},
        TextRow{"SilentModem", false, nullptr, "AT+CGMR  @silence\n", &Platform::GetFirmwareInfo,
                CxMakeLibraryError(CX_E_ANSWER_TIMEOUT), u"", nullptr}),
    [](const testing::TestParamInfo<TextRow>& info) { return std::string(info.param.name); });

TEST_F(IdentityTest, TextIsCutToTheBufferAndShortBuffersAreRefused) {
  Start();
  std::u16string text;
  // Six characters hold the first five of "Wanderhawk Stick 2700" and the terminating zero.
  EXPECT_EQ(Text(&Platform::GetDeviceName, text, 6), S_OK);
  EXPECT_EQ(Narrow(text), "Wande");
  // Counted after the successful query, so that the comparison at the end covers just the two
  // refusals. A length of 1 would have room for nothing but the terminating zero.
  const std::size_t sent = CommandCount();
  EXPECT_EQ(Text(&Platform::GetDeviceName, text, 1),
            CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  // Text hands over a real buffer every time, so the null pointer has to go to the platform
  // directly.
  EXPECT_EQ(Drive([&] { return Slots().GetDeviceName(nullptr, 64); }), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(CommandCount(), sent);
}

TEST_F(IdentityTest, ConfigurationItemsAndLedRoundTrip) {
  Start();
  // The value holds a comma and a blank, the characters most easily lost when an answer is split
  // into fields; the read below must give back the whole text.
  EXPECT_EQ(Drive([&] { return Slots().WriteConfigurationItem(2, u"on, always"); }), S_OK);
  std::u16string text;
  // The operation takes the item number first, so it does not fit the member-pointer overload of
  // Text and is wrapped in a lambda.
  EXPECT_EQ(Text([&](WCHAR* out, DWORD length) { return Slots().ReadConfigurationItem(2, out, length); }, text), S_OK);
  EXPECT_EQ(Narrow(text), "on, always");

  // Starts as FALSE, so the TRUE expected below must have been written by the query.
  BOOL on = FALSE;
  ASSERT_EQ(Drive([&] { return QuerySoftwareLed(device_, &on); }), S_OK);
  EXPECT_TRUE(on);
  EXPECT_EQ(Drive([&] { return SwitchSoftwareLed(device_, FALSE); }), S_OK);
  ASSERT_EQ(Drive([&] { return QuerySoftwareLed(device_, &on); }), S_OK);
  EXPECT_FALSE(on);
  // Looks at the simulator's own state: the switch must have reached the modem and not just a
  // value the device remembers.
  EXPECT_FALSE(State([](ModemState& s) { return s.maker.softwareLed; }));
}

TEST_F(IdentityTest, ConfigurationValueThatWouldEndTheCommandIsNotSent) {
  Start();
  const std::size_t sent = CommandCount();
  // Each value would break out of the quoted parameter or has no text at all: a quote followed by
  // a chained +CFUN=0, a line end that starts a second command, the control byte 0x1A, and null.
  // The cast is needed because a bare nullptr has another type than the literals, and the element
  // type of the list could not be deduced.
  for (const char16_t* value : {u"1\";+CFUN=0;\"", u"1\r\nAT+CFUN=0", u"1\x1A", static_cast<const char16_t*>(nullptr)}) {
    EXPECT_EQ(Drive([&] { return Slots().WriteConfigurationItem(2, value); }),
              CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  }
  // One count after the loop is enough: it is unchanged only if none of the four values led to a
  // command.
  EXPECT_EQ(CommandCount(), sent);
}

// --- Technology selection ---

TEST_F(IdentityTest, TechnologySelectionNeedsTheDriversCapability) {
  Start();
  // -1 is not an expected answer, so the 0 checked below shows that the call wrote its result.
  TechnologySelectionMode mode = -1;
  const std::size_t sent = CommandCount();
  // Without the capability bit in the card data, reading gives mode 0 and setting is refused.
  // Neither sends a command, which the two count checks prove.
  EXPECT_EQ(Drive([&] { return Slots().GetTechnologySelectionMode(&mode); }), S_OK);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(CommandCount(), sent);
  EXPECT_EQ(Drive([&] { return Slots().SetTechnologySelectionMode(1); }), CxMakeLibraryError(CX_E_NOT_SUPPORTED));
  EXPECT_EQ(CommandCount(), sent);
}

TEST_F(IdentityTest, TechnologySelectionReachesTheModem) {
  // The capability must be set before Start, because Start passes the card to the device; a later
  // change to this member would not be handed over.
  card.cardDriverCapabilities |= CardDriverCapabilitiesTechnologySelection;
  Start();
  ASSERT_TRUE(device_.IsTechnologySelectionSupported());
  EXPECT_EQ(Drive([&] { return Slots().SetTechnologySelectionMode(1); }), S_OK);
  // Mode 1 becomes the first parameter. The line can be read with back() because setting the mode
  // sends nothing after it.
  EXPECT_EQ(sim_.CommandLines().back(), "AT_OPSYS=1,2");
  TechnologySelectionMode mode = -1;
  EXPECT_EQ(Drive([&] { return Slots().GetTechnologySelectionMode(&mode); }), S_OK);
  EXPECT_EQ(mode, 1);
}

// --- Operators ---

TEST_F(IdentityTest, NetworkInformationOfTheServingOperator) {
  Start();
  CxNetworkInformation info{};
  ASSERT_EQ(Drive([&] { return Slots().GetNetworkInformation(&info); }), S_OK);
  EXPECT_EQ(info.numeric, 26201);
  EXPECT_EQ(info.status, 2);
  EXPECT_EQ(Narrow(CxFieldText(info.longName)), "Wanderhawk Mobile");
  EXPECT_EQ(Narrow(CxFieldText(info.shortName)), "WH Mobile");
  // The simulator's default registration gives 2; the next test switches the network to GSM and
  // gets 1.
  EXPECT_EQ(info.accessTechnology, 2);
}

TEST_F(IdentityTest, NetworkInformationOfAGsmOperatorAndOfAnAnswerWithoutTechnology) {
  Start();
  // Changing the preference alone is not enough for the test: UpdateRegistration makes the
  // simulator work out its registration again from the new value.
  State([](ModemState& s) { s.network.techPreference = 0; s.UpdateRegistration(); });
  CxNetworkInformation info{};
  ASSERT_EQ(Drive([&] { return Slots().GetNetworkInformation(&info); }), S_OK);
  EXPECT_EQ(info.accessTechnology, 1);
  // The row replaces the answer to this exact combined command. Its answer stops after the name,
  // without the technology field, and "0041" is the UCS2 hexadecimal form of "A".
  sim_.AddRow("AT+COPS=3,0;+COPS?", "+COPS: 0,0,\"0041\"|OK");
  ASSERT_EQ(Drive([&] { return Slots().GetNetworkInformation(&info); }), S_OK);
  EXPECT_EQ(Narrow(CxFieldText(info.longName)), "A");
  EXPECT_EQ(info.accessTechnology, 1);
}

TEST_F(IdentityTest, NetworkInformationWhileUnregisteredIsEmptyAndSendsNothing) {
  Start();
  // Just the device's view is changed. The simulator is still registered and would give a full
  // answer, so an empty result with no new command shows that the device decides from its own
  // states.
  device_.SetCsState(NetworkStateNotRegistered, true);
  device_.SetPsState(NetworkStateRegistering, true);
  CxNetworkInformation info;
  // The structure is filled with a nonzero pattern first, so the zeros checked below must have
  // been written by the call.
  std::memset(&info, 0x5A, sizeof info);
  const std::size_t sent = CommandCount();
  ASSERT_EQ(Drive([&] { return Slots().GetNetworkInformation(&info); }), S_OK);
  EXPECT_EQ(CommandCount(), sent);
  EXPECT_EQ(info.numeric, 0);
  EXPECT_EQ(info.status, 0);
  EXPECT_EQ(info.longName[0], 0);
  EXPECT_EQ(info.accessTechnology, 0);
}

TEST_F(IdentityTest, ManualSelectionSendsTheCodeAndTechnology) {
  Start();
  // The arguments are mode, operator code and technology. The technology is translated on its way
  // out: 2 is sent as 2, 1 is sent as 0, and 0 leaves the field out, as the three command lines in
  // this test show.
  EXPECT_EQ(Drive([&] { return Slots().SetNetworkSelectionMode(1, 26202, 2); }), S_OK);
  EXPECT_EQ(sim_.CommandLines().back(), "AT+COPS=1,2,\"26202\",2");
  NetworkSelectionMode mode = -1;
  ASSERT_EQ(Drive([&] { return Slots().GetNetworkSelectionMode(&mode); }), S_OK);
  EXPECT_EQ(mode, 1);
  // Reading the operator back shows that the modem really moved to 26202 and did not just accept
  // the command.
  CxNetworkInformation info{};
  ASSERT_EQ(Drive([&] { return Slots().GetNetworkInformation(&info); }), S_OK);
  EXPECT_EQ(info.numeric, 26202);

  EXPECT_EQ(Drive([&] { return Slots().SetNetworkSelectionMode(1, 26203, 1); }), S_OK);
  EXPECT_EQ(sim_.CommandLines().back(), "AT+COPS=1,2,\"26203\",0");
  // 26207 is the operator that the scan tests list with status 3. The modem refuses it, and its
  // error number 32 reaches the caller as a CME code.
  EXPECT_EQ(Drive([&] { return Slots().SetNetworkSelectionMode(1, 26207, 0); }), CxMakeCmeError(32));
  EXPECT_EQ(sim_.CommandLines().back(), "AT+COPS=1,2,\"26207\"");

  // In mode 0 the code and technology are ignored: "AT+COPS=0" goes out without them.
  EXPECT_EQ(Drive([&] { return Slots().SetNetworkSelectionMode(0, 26202, 2); }), S_OK);
  EXPECT_EQ(sim_.CommandLines().back(), "AT+COPS=0");
  const std::size_t sent = CommandCount();
  // A mode the operation does not offer is refused before anything is written, so the count stays
  // the same.
  EXPECT_EQ(Drive([&] { return Slots().SetNetworkSelectionMode(3, 0, 0); }), CxMakeLibraryError(CX_E_NOT_AVAILABLE));
  EXPECT_EQ(CommandCount(), sent);
}

// --- Scan ---

class ScanTest : public IdentityTest {
 protected:
  HRESULT Scan() {
    return Drive([&] { return Slots().ScanNetworks(&list_, &count_); });
  }
  // The caller owns the list, and freeing it here also covers a test that ends early on a failed
  // assertion. Just the last pointer is freed, so a test that scans twice must get no list from
  // its first scan.
  ~ScanTest() override { XFree(list_); }
  // Borrows the address of count_ as a value that is certainly not null. A null seen after a scan
  // was therefore written by ScanNetworks, and the -1 in count_ serves the same purpose for the
  // count.
  CxNetworkInformation* list_ = reinterpret_cast<CxNetworkInformation*>(&count_);  // not null before
  INT count_ = -1;
};

struct ScannedRow {
  INT numeric;
  INT status;
  const char* longName;
  const char* shortName;
  INT technology;
};

void ExpectNetworks(const CxNetworkInformation* list, INT count, std::initializer_list<ScannedRow> expected) {
  // A fatal failure here leaves the helper before the loop, which would otherwise index beyond the
  // entries of a shorter list.
  ASSERT_EQ(count, static_cast<INT>(expected.size()));
  INT i = 0;
  for (const ScannedRow& row : expected) {
    // Adds the operator's name to each failure message of this round, since the checks themselves
    // just show numbers.
    SCOPED_TRACE(row.longName);
    EXPECT_EQ(list[i].numeric, row.numeric);
    EXPECT_EQ(list[i].status, row.status);
    EXPECT_EQ(Narrow(CxFieldText(list[i].longName)), row.longName);
    EXPECT_EQ(Narrow(CxFieldText(list[i].shortName)), row.shortName);
    EXPECT_EQ(list[i].accessTechnology, row.technology);
    ++i;
  }
}

TEST_F(ScanTest, StandardFormListsEveryOperator) {
  Start();
  ASSERT_EQ(Scan(), S_OK);
  // Old Town GSM is the one entry with technology 1; the others have 2, so a parser that ignored
  // the field would be noticed.
  ExpectNetworks(list_, count_,
                 {{26201, 2, "Wanderhawk Mobile", "WH Mobile", 2},
                  {26202, 1, "Velmar Net", "Velmar", 2},
                  {26203, 1, "Old Town GSM", "OldTown", 1},
                  {26207, 3, "Closed Telecom", "Closed", 2}});
}

TEST_F(ScanTest, BroadcomFormHasOneNetworkALine) {
  UseBroadcomStack();
  Start();
  // Names on this stack do not come as UCS2 hexadecimal, so the scan below also covers the other
  // way of reading them.
  ASSERT_FALSE(device_.IsUcs2StringSupport());
  ASSERT_EQ(Scan(), S_OK);
  // The same four operators as in the standard form, but here technology 1 is expected for each of
  // them.
  ExpectNetworks(list_, count_,
                 {{26201, 2, "Wanderhawk Mobile", "WH Mobile", 1},
                  {26202, 1, "Velmar Net", "Velmar", 1},
                  {26203, 1, "Old Town GSM", "OldTown", 1},
                  {26207, 3, "Closed Telecom", "Closed", 1}});
}

TEST_F(ScanTest, ScanThatOutlastsItsTimeOutLeavesNoList) {
  Start();
  // The 200 seconds pass in virtual time, so the test does not take that long. They only need to
  // exceed the time-out of the scan.
  State([](ModemState& s) { s.network.scanMs = 200000; });
  EXPECT_EQ(Scan(), CxMakeLibraryError(CX_E_ANSWER_TIMEOUT));
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(count_, 0);
  // The next command ends the modem's scan, whose late "ERROR" is dropped:
  // that command and the one after are answered as usual.
  for (int i = 0; i < 2; ++i) {
    NetworkSelectionMode mode = -1;
    EXPECT_EQ(Drive([&] { return Slots().GetNetworkSelectionMode(&mode); }), S_OK);
    EXPECT_EQ(mode, 0);
  }
}

TEST_F(ScanTest, MalformedListAndNoNetworks) {
  Start();
  // The entry lacks its closing parenthesis. The whole answer is refused, and no partly filled
  // list is handed out.
  sim_.AddRow("AT+COPS=?", "+COPS: (2,\"00410042\",\"0041\",\"26201\",2|OK");
  EXPECT_EQ(Scan(), CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER));
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(count_, 0);
  // This answer holds no operator, just the ranges of supported modes and formats. It is a success
  // with a null list and a count of 0, so a caller can tell it from a failed scan by the result
  // code alone.
  sim_.AddRow("AT+COPS=?", "+COPS: ,(0-4),(0-2)|OK");
  EXPECT_EQ(Scan(), S_OK);
  EXPECT_EQ(list_, nullptr);
  EXPECT_EQ(count_, 0);
}

// --- Signal and attach ---

TEST_F(IdentityTest, SignalQualityAndAttach) {
  Start();
  State([](ModemState& s) { s.SetSignal(17, 2); });
  INT rssi = 0, ber = 0;
  ASSERT_EQ(Drive([&] { return Slots().GetSignalQuality(&rssi, &ber); }), S_OK);
  EXPECT_EQ(rssi, 17);
  EXPECT_EQ(ber, 2);
  BOOL attached = FALSE;
  ASSERT_EQ(Drive([&] { return Slots().GetPsAttachedState(&attached); }), S_OK);
  EXPECT_TRUE(attached);
  // The simulator drops the attachment once UpdateRegistration applies the changed wish. attached
  // is still TRUE from the query before, so FALSE must come from the new answer.
  State([](ModemState& s) { s.network.attachWanted = false; s.UpdateRegistration(); });
  ASSERT_EQ(Drive([&] { return Slots().GetPsAttachedState(&attached); }), S_OK);
  EXPECT_FALSE(attached);
}

TEST_F(IdentityTest, WcdmaSignalIsAskedForOnUtranWithoutAnEvent) {
  Start();
  State([](ModemState& s) { s.maker.wcdmaSignal = 4; });
  // -1 marks the strength as unknown, which is what makes the next query ask the modem.
  device_.SetWcdmaSignal(-1, true);
  // Forgets the events raised so far, by the start-up and by the line above, so that the loop
  // below judges just those of the query.
  communicator_.Clear();
  INT value = 0;
  ASSERT_EQ(Drive([&] { return Slots().GetWcdmaSignalQuality(&value); }), S_OK);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(sim_.CommandLines().back(), "AT_OEANT");
  for (DWORD event : communicator_.Events()) EXPECT_NE(event, EventWcdmaSignalStrengthChanged);
  // Known now: no command.
  const std::size_t sent = CommandCount();
  // The first query stored the 4 it received, and this one is answered from that value, as the
  // unchanged command count shows.
  ASSERT_EQ(Drive([&] { return Slots().GetWcdmaSignalQuality(&value); }), S_OK);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(CommandCount(), sent);
}

TEST_F(IdentityTest, WcdmaSignalOnGsmIsZeroWithoutAsking) {
  Start();
  // With this preference the modem registers on GSM, where the device gives 0 although the
  // strength is marked as unknown.
  State([](ModemState& s) { s.network.techPreference = 0; s.UpdateRegistration(); });
  device_.SetWcdmaSignal(-1, true);
  // A start value other than 0, so that the expected 0 must have been written.
  INT value = -7;
  ASSERT_EQ(Drive([&] { return Slots().GetWcdmaSignalQuality(&value); }), S_OK);
  EXPECT_EQ(value, 0);
  // Goes through each command since the port was opened, so the start-up must not have asked for
  // the strength either.
  for (const std::string& line : sim_.CommandLines()) EXPECT_NE(line, "AT_OEANT");
}

}  // namespace
}  // namespace GSM
