// SIM queries and the SIM phone book against the simulated modem's SIM, in
// virtual time: ICCID with its status words, IMSI and its PIN test, the PIN
// query's error rules and its post-PIN set-up, the tries left, the phone
// book's sizes, reading all in batches (skipped and failed batches, fewer
// entries than the storage claims), writing and deleting at the right
// locations, the Broadcom character-set switch, and numbers and names that
// would end the command.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "modem/SimOperations.h"
#include "modem/tests/ModemFixture.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

using namespace testing_support;
using modemsim::ModemState;
using modemsim::PhonebookEntry;

// Builds the record that the write tests pass by address. The braces zero both text fields first,
// and CxTextOut gets each field's capacity along with the text. The index is the driver's
// zero-based one, so with a first location of 1, Entry(4, ...) is meant for location 5.
CxSimPhonebookEntry Entry(INT index, std::u16string_view number, std::u16string_view name) {
  CxSimPhonebookEntry entry{};
  entry.index = index;
  CxTextOut(entry.number, std::size(entry.number), number);
  CxTextOut(entry.name, std::size(entry.name), name);
  return entry;
}

class SimTest : public ModemFixture {
 protected:
  // Counts the command lines that begin with the prefix, from command number from onwards. rfind
  // with position 0 can match only at the start of a line. Left at its default, from also takes in
  // what the start-up sent.
  std::size_t Sent(const std::string& prefix, std::size_t from = 0) {
    std::size_t n = 0;
    for (const std::string& line : SentSince(from)) n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }
};

// --- ICCID ---

struct IccidRow {
  const char* name;
  const char* file;    // EF ICCID as the SIM keeps it ("" none)
  const char* script;  // an answer in place of the SIM's, or ""
  // Room in the caller's buffer, terminator included: 6 leaves space for five digits.
  DWORD length;
  HRESULT result;
  const char* iccid;
};
// googletest finds this by argument-dependent lookup and shows the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const IccidRow& row, std::ostream* os) { *os << row.name; }

class IccidTable : public SimTest, public testing::WithParamInterface<IccidRow> {};

TEST_P(IccidTable, Digits) {
  const IccidRow& row = GetParam();
  State([&](ModemState& s) { s.sim.iccidFile = row.file; });
  Start();
  // Added after Start, so the start-up cannot meet the scripted answer. With an empty script the
  // simulated SIM answers from iccidFile.
  if (*row.script != 0) sim_.AddRow("AT+CRSM=176,12258,0,0,10", row.script);
  std::u16string text;
  EXPECT_EQ(Text(&Platform::GetSimSerialNumber, text, row.length), row.result);
  EXPECT_EQ(Narrow(text), row.iccid);
}

// Digits come swapped in pairs: 98 94 20 reads 89 49 02, and a last digit without a partner stays,
// so 21436 gives 12346. The cut row shows that the cut comes before the swap: five characters,
// 98942, become 89492, where cutting afterwards would give 89490. Status words 144,0 and 145,22
// both count as success; 106,130 fails even though data came with it, and success without data is
// an unexpected answer.
INSTANTIATE_TEST_SUITE_P(
    Sim, IccidTable,
    testing::Values(
        IccidRow{"TwentyDigits", "98942000002143658709", "", 64, S_OK, "89490200001234567890"},
        IccidRow{"FillerStaysLast", "989420000021436587F9", "", 64, S_OK, "8949020000123456789F"},
        IccidRow{"UnpairedLastDigitStays", "", "+CRSM: 144,0,\"21436\"|OK", 64, S_OK, "12346"},
        IccidRow{"CutBufferSwapsWhatItHolds", "98942000002143658709", "", 6, S_OK, "89492"},
        IccidRow{"ProactiveCommandPendingIsSuccess", "", "+CRSM: 145,22,\"2143\"|OK", 64, S_OK, "1234"},
        IccidRow{"FileNotFound", "", "", 64, CxMakeLibraryError(CX_E_NOT_AVAILABLE), ""},
        IccidRow{"WrongStatusWordsWithData", "", "+CRSM: 106,130,\"2143\"|OK", 64,
                 CxMakeLibraryError(CX_E_NOT_AVAILABLE), ""},
        IccidRow{"AnswerWithoutResponse", "", "+CRSM: 144,0|OK", 64, CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER),
                 ""}),
    [](const testing::TestParamInfo<IccidRow>& info) { return std::string(info.param.name); });

// --- IMSI and tries ---

TEST_F(SimTest, ImsiOfAnUnlockedSim) {
  Start();
  std::u16string text;
  EXPECT_EQ(Text(&Platform::GetImsiNumber, text), S_OK);
  EXPECT_EQ(Narrow(text), "262019876543210");
}

// The lock is set after Start, so the start-up met an open SIM and the IMSI query has to notice
// the PIN by itself.
TEST_F(SimTest, ImsiIsNotAskedForBeforeThePin) {
  Start();
  State([](ModemState& s) {
    s.sim.pinEnabled = true;
    s.sim.lock = modemsim::SimCard::Lock::kPin;
  });
  // Taken after the lock is in place, so an AT+CIMI sent during the start-up does not count
  // against the query.
  const std::size_t from = CommandCount();
  std::u16string text;
  EXPECT_EQ(Text(&Platform::GetImsiNumber, text), static_cast<HRESULT>(0x84000007));
  EXPECT_EQ(Sent("AT+CIMI", from), 0u);
  EXPECT_TRUE(log_.Contains(u"Cx: PIN is not entered, ignoring the query of IMSI"));
}

TEST_F(SimTest, ImsiIsTriedFiveTimes) {
  Start();
  // The row keeps answering, so each of the tries meets the same error and the last one is what
  // the caller gets.
  sim_.AddRow("AT+CIMI", "+CME ERROR: 14");
  const std::size_t from = CommandCount();
  std::u16string text;
  EXPECT_EQ(Text(&Platform::GetImsiNumber, text), CxMakeCmeError(14));
  // Five is the total, the first try included.
  EXPECT_EQ(Sent("AT+CIMI", from), 5u);
  EXPECT_EQ(Narrow(text), "");
}

TEST_F(SimTest, TriesLeftCountDown) {
  Start();
  INT pin = 0, puk = 0;
  ASSERT_EQ(Drive([&] { return Slots().GetPinPukRetryCounters(&pin, &puk); }), S_OK);
  EXPECT_EQ(pin, 3);
  EXPECT_EQ(puk, 10);
  // A wrong PIN given while changing the PIN mode costs a try as well: the PIN counter goes from 3
  // to 2.
  EXPECT_EQ(Drive([&] { return Slots().SetPinMode(TRUE, u"9999"); }), CxMakeCmeError(16));
  ASSERT_EQ(Drive([&] { return Slots().GetPinPukRetryCounters(&pin, &puk); }), S_OK);
  EXPECT_EQ(pin, 2);
  // A missing PUK pointer refuses the whole call, although the PIN pointer is good.
  EXPECT_EQ(Drive([&] { return Slots().GetPinPukRetryCounters(&pin, nullptr); }),
            CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
}

// --- The PIN query's error rules ---

struct PinRuleRow {
  const char* name;
  LONG model;
  LONG stackType;
  LONG family;
  const char* answer;
  HRESULT result;
  // Compared only for rows that succeed; failing rows leave it at {}.
  PinPukState state;  // when the result is 0
};
void PrintTo(const PinRuleRow& row, std::ostream* os) { *os << row.name; }

class PinRules : public SimTest, public testing::WithParamInterface<PinRuleRow> {};

TEST_P(PinRules, Outcome) {
  const PinRuleRow& row = GetParam();
  // The card is described before Start and the PIN answer scripted after it, so the start-up runs
  // on the row's card but does not meet the row's error.
  card.Model = row.model;
  card.StackType = row.stackType;
  card.Family = row.family;
  Start();
  sim_.AddRow("AT+CPIN?", row.answer);
  // A value that no row expects, so a query that returns S_OK without writing the state is caught.
  PinPukState state = PinPukStateSimPuk2;
  EXPECT_EQ(Drive([&] { return Slots().GetPinPukState(&state); }), row.result);
  if (SUCCEEDED(row.result)) {
    EXPECT_EQ(state, row.state);
  }
}

// CME error 13 becomes 900 for model 0x0B00, and for stack type 2 together with family 3; stack
// type 2 with family 1 keeps 13. Errors 11 and 12 are answers rather than failures here: the query
// succeeds and reports the PIN or PUK state.
INSTANTIATE_TEST_SUITE_P(
    Sim, PinRules,
    testing::Values(
        PinRuleRow{"SimFailureOnTheChipsetsCard", 0x0B00, 0, 0, "+CME ERROR: 13", CxMakeCmeError(900), {}},
        PinRuleRow{"SimFailureOnStackTwoFamilyThree", 0x1000, 2, 3, "+CME ERROR: 13", CxMakeCmeError(900), {}},
        PinRuleRow{"SimFailureOnOtherCards", 0x1000, 2, 1, "+CME ERROR: 13", CxMakeCmeError(13), {}},
        PinRuleRow{"SimNotInserted", 0x1000, 0, 0, "+CME ERROR: 10", CxMakeCmeError(10), {}},
        PinRuleRow{"PinRequiredAsError", 0x1000, 0, 0, "+CME ERROR: 11", S_OK, PinPukStateSimPin},
        PinRuleRow{"PukRequiredAsError", 0x1000, 0, 0, "+CME ERROR: 12", S_OK, PinPukStateSimPuk},
        PinRuleRow{"PlainError", 0x1000, 0, 0, "ERROR", CxMakeLibraryError(CX_E_MODEM_ERROR), {}}),
    [](const testing::TestParamInfo<PinRuleRow>& info) { return std::string(info.param.name); });

// The error never clears, so the query gives up after thirty tries, and giving up is a success
// with an unknown state, not an error. The waiting passes in virtual time.
TEST_F(SimTest, ChipsetSimNotReadyIsAskedAgainForThirtySeconds) {
  Start();
  sim_.AddRow("AT+CPIN?", "+CME ERROR: 522");
  const std::size_t from = CommandCount();
  const platform::time::Ms start = platform::time::Now();
  // Starts from another state, so Unknown must have been written by the query.
  PinPukState state = PinPukStateSimPin;
  EXPECT_EQ(Drive([&] { return Slots().GetPinPukState(&state); }), S_OK);
  EXPECT_EQ(state, PinPukStateUnknown);
  EXPECT_EQ(Sent("AT+CPIN?", from), 30u);
  EXPECT_GE(platform::time::Now() - start, 30000);
  EXPECT_TRUE(log_.Contains(u"Cx: Qualcomm SIM is not ready, waiting a sec..."));
}

TEST_F(SimTest, PostPinSetUpRunsOncePerCard) {
  Start();
  // Counted from the first command, so this is the one sent by the start-up. The same count after
  // a further query that finds the SIM ready shows that the set-up is not repeated.
  EXPECT_EQ(Sent("AT+CNMI="), 1u) << "the start-up found the SIM ready";
  PinPukState state = PinPukStateUnknown;
  ASSERT_EQ(Drive([&] { return Slots().GetPinPukState(&state); }), S_OK);
  EXPECT_EQ(state, PinPukStateReady);
  EXPECT_EQ(Sent("AT+CNMI="), 1u);
}

// --- Phone book ---

class PhonebookTest : public SimTest {
 protected:
  // Replaces the whole SIM phone book. The keys are the modem's locations, which start at 1, not
  // the zero-based indexes of the entries.
  void Book(std::map<int, PhonebookEntry> entries) {
    State([&](ModemState& s) { s.phonebooks.sim = std::move(entries); });
  }
  // The list belongs to the caller and is released with XFree. The old one goes first and the
  // pointer is cleared, so a read that hands out nothing leaves no stale pointer for the
  // destructor to free again.
  HRESULT ReadAll() {
    XFree(list_);
    list_ = nullptr;
    return Drive([&] { return Slots().ReadAllPhonebookEntries(&list_, &count_); });
  }
  ~PhonebookTest() override { XFree(list_); }

  CxSimPhonebookEntry* list_ = nullptr;
  // No read gives -1, so a count of 0 in a test was really written.
  INT count_ = -1;
};

TEST_F(PhonebookTest, Information) {
  Start();
  Book({{1, {"+491701111111", 145, "Mailbox"}}, {7, {"030123", 129, "Office"}}});
  CxSimPhonebookInformation info{};
  ASSERT_EQ(Drive([&] { return Slots().GetPhonebookInformation(&info); }), S_OK);
  EXPECT_EQ(info.totalEntries, 250);
  // Counts the entries, not the highest location in use, which is 7 here.
  EXPECT_EQ(info.usedEntries, 2);
  EXPECT_EQ(info.maxNumberLength, 40);
  EXPECT_EQ(info.maxNameLength, 18);
}

TEST_F(PhonebookTest, ReadAllInBatchesMapsLocationsToEntries) {
  Start();
  // The expected indexes below rest on this: location 1 is index 0, 5 is 4 and 250 is 249.
  ASSERT_EQ(device_.FirstPhonebookIndex(), 1);
  Book({{1, {"+491701111111", 145, "Mailbox"}},
        {5, {"030123", 129, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"}},
        {250, {"*100#", 129, "Balance"}}});
  const std::size_t from = CommandCount();
  ASSERT_EQ(ReadAll(), S_OK);
  // 250 locations in batches of ten make 25 commands. The entry at location 250 makes the last
  // batch necessary, even for a reader that stops once it has all entries.
  EXPECT_EQ(Sent("AT+CPBR=", from), 25u);
  EXPECT_EQ(SentSince(from).back(), "AT+CPBR=241,250");
  ASSERT_EQ(count_, 3);
  EXPECT_EQ(list_[0].index, 0);
  EXPECT_EQ(Narrow(CxFieldText(list_[0].number)), "+491701111111");
  EXPECT_EQ(Narrow(CxFieldText(list_[0].name)), "Mailbox");
  // The list is packed: the second element is the second entry found, and its index tells where it
  // lives.
  EXPECT_EQ(list_[1].index, 4);
  EXPECT_EQ(std::u16string(CxFieldText(list_[1].name)), u"\u0418\u0432\u0430\u043D");
  EXPECT_EQ(list_[2].index, 249);
  EXPECT_EQ(Narrow(CxFieldText(list_[2].number)), "*100#");
}

struct BatchRow {
  const char* name;
  // Script lines for the simulated modem, a command and then its answer; empty leaves the modem to
  // answer by itself.
  const char* script;
  HRESULT result;
  INT count;  // entries handed out
};
void PrintTo(const BatchRow& row, std::ostream* os) { *os << row.name; }

class BatchTable : public PhonebookTest, public testing::WithParamInterface<BatchRow> {};

// Entries at 3, 15 and 27; the rows change what the modem answers.
TEST_P(BatchTable, Outcome) {
  Start();
  Book({{3, {"111", 129, "A"}}, {15, {"222", 129, "B"}}, {27, {"333", 129, "C"}}});
  sim_.AddScript(GetParam().script);
  EXPECT_EQ(ReadAll(), GetParam().result);
  EXPECT_EQ(count_, GetParam().count);
  // With nothing to hand out there is no list either, both after a failure and for an empty
  // storage that reads with S_OK.
  if (GetParam().count == 0) {
    EXPECT_EQ(list_, nullptr);
  }
  // A record counted but not filled would show up here as an empty number.
  for (INT i = 0; i < count_; ++i) EXPECT_NE(CxFieldText(list_[i].number).size(), 0u) << i;
}

// The entries fall into the batches 1-10, 11-20 and 21-30, one in each. Error 22 on the second
// batch loses only location 15, so two remain. Error 100 on the third, or a line without its name
// field in the second, also discards what was already read, so the count is 0. A claim of 2 used
// entries caps the result at two although three are stored.
INSTANTIATE_TEST_SUITE_P(
    Phonebook, BatchTable,
    testing::Values(
        BatchRow{"AllBatchesRead", "", S_OK, 3},
        BatchRow{"NotFoundBatchIsSkipped", "AT+CPBR=11,20  +CME ERROR: 22\n", S_OK, 2},
        BatchRow{"FailedBatchFailsAll", "AT+CPBR=21,30  +CME ERROR: 100\n", CxMakeCmeError(100), 0},
        BatchRow{"MalformedLineFailsAll", "AT+CPBR=11,20  +CPBR: 15,\"222\"|OK\n",
                 CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER), 0},
        // The count is what was read, not what the storage claimed: no zero
        // record with index 0 to edit the first location by mistake.
        BatchRow{"StorageClaimsMoreThanItHolds", "AT+CPBS?  +CPBS: \"SM\",5,250|OK\n", S_OK, 3},
        BatchRow{"StorageClaimsFewerThanItHolds", "AT+CPBS?  +CPBS: \"SM\",2,250|OK\n", S_OK, 2},
        BatchRow{"EmptyStorageReadsNothing", "AT+CPBS?  +CPBS: \"SM\",0,250|OK\n", S_OK, 0}),
    [](const testing::TestParamInfo<BatchRow>& info) { return std::string(info.param.name); });

TEST_F(PhonebookTest, WriteAndDeleteAddressLocationsFromTheFirstIndex) {
  Start();
  Book({});
  const CxSimPhonebookEntry entry = Entry(0, u"+4930123456", u"Anna");
  ASSERT_EQ(Drive([&] { return Slots().WritePhonebookEntry(&entry); }), S_OK);
  // Index 0 goes to location 1. The number stays plain while the name is in UCS2 hex, four digits
  // a character: A is 0041, n is 006E, a is 0061. The number type between them is left empty.
  EXPECT_EQ(sim_.CommandLines().back(), "AT+CPBW=1,\"+4930123456\",,\"0041006E006E0061\"");
  const CxSimPhonebookEntry second = Entry(4, u"0301", u"\u0418\u0432\u0430\u043D");
  ASSERT_EQ(Drive([&] { return Slots().WritePhonebookEntry(&second); }), S_OK);
  EXPECT_EQ(State([](ModemState& s) { return s.phonebooks.sim.at(5).text; }), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");
  // The command gave no type; the modem keeps 145 for this number, which begins with a plus.
  EXPECT_EQ(State([](ModemState& s) { return s.phonebooks.sim.at(1).type; }), 145);

  CxSimPhonebookEntry one{};
  ASSERT_EQ(Drive([&] { return Slots().ReadPhonebookEntry(4, &one); }), S_OK);
  EXPECT_EQ(one.index, 4);
  EXPECT_EQ(Narrow(CxFieldText(one.number)), "0301");

  ASSERT_EQ(Drive([&] { return Slots().DeletePhonebookEntry(0); }), S_OK);
  // Deleting is the write command with a location and nothing after it.
  EXPECT_EQ(sim_.CommandLines().back(), "AT+CPBW=1");
  EXPECT_EQ(State([](ModemState& s) { return s.phonebooks.sim.size(); }), 1u);
  // An empty location reads as empty texts.
  ASSERT_EQ(Drive([&] { return Slots().ReadPhonebookEntry(0, &one); }), S_OK);
  // The record still held entry 4 from the read above, so the index and both texts must have been
  // overwritten, not merely left alone.
  EXPECT_EQ(one.index, 0);
  EXPECT_EQ(one.number[0], 0);
  EXPECT_EQ(one.name[0], 0);
}

TEST_F(PhonebookTest, BroadcomStackSwitchesToUcs2ForANameThatNeedsIt) {
  UseBroadcomStack();
  Start();
  ASSERT_FALSE(device_.IsUcs2StringSupport());
  Book({});
  const std::size_t from = CommandCount();
  const CxSimPhonebookEntry cyrillic = Entry(2, u"0301", u"\u0418\u0432\u0430\u043D");
  ASSERT_EQ(Drive([&] { return Slots().WritePhonebookEntry(&cyrillic); }), S_OK);
  const std::vector<std::string> sent = SentSince(from);
  // An assertion that ends the test, because the lines below index into the list.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "AT+CSCS=\"UCS2\"");
  // Only the beginning of the coded name is compared; the text the modem stored, checked below,
  // shows that the rest is right.
  EXPECT_EQ(sent[1].rfind("AT+CPBW=3,\"0301\",,\"81", 0), 0u) << sent[1];
  // The switch is undone right after the write. Left in UCS2, the modem would no longer agree with
  // the device object, which goes on treating strings as GSM.
  EXPECT_EQ(sent[2], "AT+CSCS=\"GSM\"");
  EXPECT_FALSE(device_.IsUcs2StringSupport());
  EXPECT_EQ(State([](ModemState& s) { return s.phonebooks.sim.at(3).text; }), "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");

  const std::size_t latin = CommandCount();
  const CxSimPhonebookEntry plain = Entry(3, u"0302", u"Olga");
  ASSERT_EQ(Drive([&] { return Slots().WritePhonebookEntry(&plain); }), S_OK);
  // A name that GSM can carry goes out in a single command, with no switch before or after it.
  EXPECT_EQ(SentSince(latin), std::vector<std::string>{"AT+CPBW=4,\"0302\",,\"Olga\""});
}

struct RefusedEntryRow {
  const char* name;
  bool nullEntry;
  INT index;
  const char16_t* number;
  const char16_t* nameText;
};
void PrintTo(const RefusedEntryRow& row, std::ostream* os) { *os << row.name; }

class RefusedEntries : public PhonebookTest, public testing::WithParamInterface<RefusedEntryRow> {};

TEST_P(RefusedEntries, SendNothing) {
  Start();
  const RefusedEntryRow& row = GetParam();
  // Built for the null row too, which then passes nullptr in its place.
  const CxSimPhonebookEntry entry = Entry(row.index, row.number, row.nameText);
  const std::size_t sent = CommandCount();
  EXPECT_EQ(Drive([&] { return Slots().WritePhonebookEntry(row.nullEntry ? nullptr : &entry); }),
            CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(CommandCount(), sent);
  // This test does not fill the book, so the one entry is what the simulated SIM started with; a
  // write to another location would make it two.
  EXPECT_EQ(State([](ModemState& s) { return s.phonebooks.sim.size(); }), 1u);
}

// In the first quote row, the quote closes the number early and the semicolon would start a second
// command, +CFUN=0, on the same line. Numbers are held to a stricter rule than names: letters are
// refused, and a plus is refused after the first character, as in 49+30.
INSTANTIATE_TEST_SUITE_P(
    Phonebook, RefusedEntries,
    testing::Values(RefusedEntryRow{"NoEntry", true, 0, u"", u""},
                    RefusedEntryRow{"NegativeIndex", false, -1, u"0301", u"A"},
                    RefusedEntryRow{"QuoteInNumber", false, 0, u"0301\",,\"x\";+CFUN=0", u"A"},
                    RefusedEntryRow{"SemicolonInNumber", false, 0, u"112;+CFUN=0", u"A"},
                    RefusedEntryRow{"LetterInNumber", false, 0, u"0800FLOWERS", u"A"},
                    RefusedEntryRow{"PlusInsideNumber", false, 0, u"49+30", u"A"},
                    RefusedEntryRow{"QuoteInName", false, 0, u"0301", u"A\";+CFUN=0;\""},
                    RefusedEntryRow{"LineEndInName", false, 0, u"0301", u"A\r\nAT+CFUN=0"},
                    RefusedEntryRow{"CtrlZInName", false, 0, u"0301", u"A\x1A"}),
    [](const testing::TestParamInfo<RefusedEntryRow>& info) { return std::string(info.param.name); });

// With a first location of 1, index -1 would come out as location 0, so it is refused before any
// command is built.
TEST_F(PhonebookTest, DeletingANegativeIndexSendsNothing) {
  Start();
  const std::size_t sent = CommandCount();
  EXPECT_EQ(Drive([&] { return Slots().DeletePhonebookEntry(-1); }), CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(CommandCount(), sent);
}

}  // namespace
}  // namespace GSM
