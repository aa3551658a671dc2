// Every operation that puts outside text into a command line, against the
// simulated modem: text that would edit or end the command (control
// characters, also those the GSM alphabet makes of printable ones) is
// refused before a byte goes out and the modem keeps what it had; everyday
// text arrives whole, in the set the command can carry it in.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "modem/DataOperations.h"
#include "modem/tests/ModemFixture.h"

namespace GSM {
namespace {

using namespace testing_support;

enum class Into {
  kApn,              // CxSetApn
  kBareUser,         // AT$QCPDPP=1,1,password,user
  kBarePassword,
  kQuotedUser,       // AT_OPDPP=1,1,"password","user" (stack types 4 and 5)
  kQuotedPassword,
  kConfigValue,      // AT_OCFGF=1,"value"
  kPhonebookName,    // AT+CPBW=1,"number",,"name"
  kPhonebookNumber,
  kUssd,             // AT+CUSD=1,"text",15
  kPin,              // AT+CPIN="pin"
  kRawCommand,       // the caller's own command
};

enum class Card {
  kUcs2,      // the maker's card: +CSCS "UCS2"
  kBroadcom,  // the Broadcom stack: +CSCS "GSM", switches to UCS2 for a name
  kQuotedAuthentication,
};

struct OutsideRow {
  const char* name;
  Into into;
  Card card;
  std::u16string text;
  std::optional<std::string> kept;  // what the modem keeps, in UTF-8; nullopt: refused
};
void PrintTo(const OutsideRow& row, std::ostream* os) { *os << row.name; }

class OutsideText : public ModemFixture, public testing::WithParamInterface<OutsideRow> {
 protected:
  // What the modem holds where the text goes.
  std::string Kept(Into into) {
    return State([into](modemsim::ModemState& s) -> std::string {
      switch (into) {
        case Into::kApn: return s.data.contexts.at(1).apn;
        case Into::kBareUser: case Into::kQuotedUser: return s.data.authUser;
        case Into::kBarePassword: case Into::kQuotedPassword: return s.data.authPassword;
        case Into::kConfigValue: return s.maker.config.at(1);
        case Into::kPhonebookName: return s.phonebooks.sim.count(1) ? s.phonebooks.sim.at(1).text : "";
        case Into::kPhonebookNumber: return s.phonebooks.sim.count(1) ? s.phonebooks.sim.at(1).number : "";
        case Into::kUssd: return s.ussd.requests.empty() ? "" : s.ussd.requests.back();
        case Into::kPin: case Into::kRawCommand: return "";
      }
      return "";
    });
  }

  HRESULT Put(Into into, const std::u16string& text) {
    return Drive([&]() -> HRESULT {
      switch (into) {
        case Into::kApn: return Slots().SetApn(1, text.c_str());
        case Into::kBareUser: case Into::kQuotedUser:
          return SetPacketDataAuthentication(device_, 1, text.c_str(), u"secret");
        case Into::kBarePassword: case Into::kQuotedPassword:
          return SetPacketDataAuthentication(device_, 1, u"user", text.c_str());
        case Into::kConfigValue: return Slots().WriteConfigurationItem(1, text.c_str());
        case Into::kPhonebookName: return WriteEntry(u"0301", text);
        case Into::kPhonebookNumber: return WriteEntry(text, u"Anna");
        case Into::kUssd: return Slots().SendUssd(text.c_str());
        case Into::kPin: return Slots().EnterPinCode(text.c_str());
        case Into::kRawCommand: {
          WCHAR out[64];
          return Slots().RawCommand(text.c_str(), 3000, out, 64);
        }
      }
      return E_FAIL;
    });
  }

  HRESULT WriteEntry(std::u16string_view number, std::u16string_view name) {
    CxSimPhonebookEntry entry{};
    entry.index = 0;
    CxTextOut(entry.number, std::size(entry.number), number);
    CxTextOut(entry.name, std::size(entry.name), name);
    return Slots().WritePhonebookEntry(&entry);
  }
};

TEST_P(OutsideText, RefusedBeforeSendingOrKeptWhole) {
  const OutsideRow& row = GetParam();
  if (row.card == Card::kBroadcom) UseBroadcomStack();
  if (row.card == Card::kQuotedAuthentication) card.StackType = 4;
  Start();
  State([](modemsim::ModemState& s) { s.phonebooks.sim.clear(); });
  const std::string before = Kept(row.into);
  const bool ucs2Before = device_.IsUcs2StringSupport();
  const std::size_t sent = CommandCount();

  const HRESULT hr = Put(row.into, row.text);
  if (!row.kept) {
    EXPECT_EQ(hr, CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
    EXPECT_EQ(CommandCount(), sent) << SentSince(sent).front();
    EXPECT_EQ(Kept(row.into), before);
    return;
  }
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(Kept(row.into), *row.kept);
  // A command that needed another character set leaves the one in force.
  EXPECT_EQ(device_.IsUcs2StringSupport(), ucs2Before);
  EXPECT_EQ(State([](modemsim::ModemState& s) { return s.dte.charset; }),
            ucs2Before ? modemsim::Charset::kUcs2 : modemsim::Charset::kGsm);
}

constexpr Card kUcs2 = Card::kUcs2;
constexpr Card kBroadcom = Card::kBroadcom;
constexpr Card kQuoted = Card::kQuotedAuthentication;
const std::optional<std::string> kRefused;

// Thirteen backspaces take back "AT+CGDCONT=1," and the rest of the line
// becomes a command of its own.
const std::u16string kBackspaces = u"\b\b\b\b\b\b\b\b\b\b\b\b\b+CFUN=4";

INSTANTIATE_TEST_SUITE_P(
    Operations, OutsideText,
    testing::Values(
        // Access point: kept byte for byte, so printable ASCII only.
        OutsideRow{"ApnPlain", Into::kApn, kUcs2, u"web.example", "web.example"},
        OutsideRow{"ApnWithUnderscoreAndAt", Into::kApn, kUcs2, u"m2m_apn@corp", "m2m_apn@corp"},
        OutsideRow{"ApnInGsmCardStillByteForByte", Into::kApn, kBroadcom, u"user@apn", "user@apn"},
        OutsideRow{"ApnOGraveIsABackspaceInGsm", Into::kApn, kUcs2, u"intern\u00F2\u00F2et", kRefused},
        OutsideRow{"ApnBackspaces", Into::kApn, kUcs2, kBackspaces, kRefused},
        OutsideRow{"ApnCapitalXiIsCtrlZInGsm", Into::kApn, kUcs2, u"web\u039E", kRefused},
        OutsideRow{"ApnTab", Into::kApn, kUcs2, u"web\tx", kRefused},
        OutsideRow{"ApnDelete", Into::kApn, kUcs2, u"web\x7F", kRefused},
        OutsideRow{"ApnEscape", Into::kApn, kUcs2, u"web\x1B", kRefused},
        // User name and password, bare and quoted.
        // Outside quotes the modem takes letters in upper case (ITU-T V.250 5.1).
        OutsideRow{"BareUserWithAt", Into::kBareUser, kUcs2, u"user@provider", "USER@PROVIDER"},
        OutsideRow{"BarePasswordPunctuation", Into::kBarePassword, kUcs2, u"p4$$_w0rd!", "P4$$_W0RD!"},
        OutsideRow{"BarePasswordBackspaces", Into::kBarePassword, kUcs2, u"\b\b\b\b\b\b\b+CFUN=4", kRefused},
        OutsideRow{"BarePasswordAccent", Into::kBarePassword, kUcs2, u"s\u00E9cret", kRefused},
        OutsideRow{"QuotedUserWithAt", Into::kQuotedUser, kQuoted, u"user@provider", "user@provider"},
        OutsideRow{"QuotedPasswordBrackets", Into::kQuotedPassword, kQuoted, u"[pass]{word}", "[pass]{word}"},
        OutsideRow{"QuotedPasswordBackspaces", Into::kQuotedPassword, kQuoted, kBackspaces, kRefused},
        OutsideRow{"QuotedUserGreek", Into::kQuotedUser, kQuoted, u"\u03A9mega", kRefused},
        // Configuration value: kept byte for byte.
        OutsideRow{"ConfigValue", Into::kConfigValue, kUcs2, u"on_1@x", "on_1@x"},
        OutsideRow{"ConfigValueBackspaces", Into::kConfigValue, kUcs2, kBackspaces, kRefused},
        OutsideRow{"ConfigValueEGrave", Into::kConfigValue, kUcs2, u"\u00E8", kRefused},
        // Phone-book name: in the modem's set, UCS2 where GSM cannot carry it.
        OutsideRow{"NameWithAccentsInUcs2", Into::kPhonebookName, kUcs2, u"Jo\u00EBl \u00D2scar", "Jo\xC3\xABl \xC3\x92scar"},
        OutsideRow{"NameWithAtInUcs2", Into::kPhonebookName, kUcs2, u"Anna@Home", "Anna@Home"},
        OutsideRow{"CyrillicNameInUcs2", Into::kPhonebookName, kUcs2, u"\u0418\u0432\u0430\u043D",
                   "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
        OutsideRow{"GsmNameInGsm", Into::kPhonebookName, kBroadcom, u"Bj\u00F6rn", "Bj\xC3\xB6rn"},
        OutsideRow{"NameWithEGraveInGsm", Into::kPhonebookName, kBroadcom, u"Ren\u00E8", "Ren\xC3\xA8"},
        OutsideRow{"NameWithAtInGsm", Into::kPhonebookName, kBroadcom, u"Anna@Home", "Anna@Home"},
        OutsideRow{"TransliteratedNameInGsm", Into::kPhonebookName, kBroadcom, u"\u00C1lvaro", "\xC3\x81lvaro"},
        OutsideRow{"NameBackspacesInUcs2", Into::kPhonebookName, kUcs2, kBackspaces, kRefused},
        OutsideRow{"NameBackspacesInGsm", Into::kPhonebookName, kBroadcom, kBackspaces, kRefused},
        OutsideRow{"NameLineFeed", Into::kPhonebookName, kUcs2, u"A\nB", kRefused},
        OutsideRow{"NumberWithBackspace", Into::kPhonebookNumber, kUcs2, u"0301\b\b", kRefused},
        OutsideRow{"Number", Into::kPhonebookNumber, kUcs2, u"+4930123#", "+4930123#"},
        // USSD: in the modem's set, IRA for what GSM cannot carry.
        OutsideRow{"UssdCode", Into::kUssd, kUcs2, u"*100#", "*100#"},
        OutsideRow{"UssdCodeInGsm", Into::kUssd, kBroadcom, u"*100#", "*100#"},
        OutsideRow{"UssdAnswerWithAtInGsm", Into::kUssd, kBroadcom, u"*1*a@b_c#", "*1*a@b_c#"},
        OutsideRow{"UssdAccentInUcs2", Into::kUssd, kUcs2, u"r\u00E8ponse", "r\xC3\xA8ponse"},
        OutsideRow{"UssdEGraveInGsm", Into::kUssd, kBroadcom, u"r\u00E8", kRefused},
        OutsideRow{"UssdBackspaces", Into::kUssd, kUcs2, kBackspaces, kRefused},
        OutsideRow{"UssdBackspacesInGsm", Into::kUssd, kBroadcom, kBackspaces, kRefused},
        // PIN and the raw command.
        OutsideRow{"PinWithBackspaces", Into::kPin, kUcs2, u"1234\b\b\b\b", kRefused},
        OutsideRow{"RawCommandWithBackspaces", Into::kRawCommand, kUcs2, u"AT+CGMR\b\b\b\b\bCFUN=4", kRefused},
        OutsideRow{"RawCommandWithLineEnd", Into::kRawCommand, kUcs2, u"AT\rAT+CFUN=4", kRefused}),
    [](const testing::TestParamInfo<OutsideRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace GSM
