// The SMS commands and the SIM store's copy against the simulated modem's
// message memories, in virtual time: the index mapping of each chipset,
// +CMGR/+CMGL with and without alpha, the Broadcom pieces, the modem's store
// errors, concatenated messages arriving out of order or reusing their
// reference, messages routed past the store, and USSD with its answers.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "modem/MessageOperations.h"
#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "tools/modemsim/at/MemoryLink.h"
#include "tools/modemsim/at/SmsCodec.h"

namespace GSM {
namespace {

using namespace testing_support;

// Lossy on purpose of display and comparison: a character outside ASCII becomes a question mark,
// so two different texts can narrow to the same string.
std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t ch : text) out += ch < 0x80 ? static_cast<char>(ch) : '?';
  return out;
}

// A received message as the simulated network encodes it.
std::string DeliverPdu(const std::string& from, const std::string& text, int& length) {
  modemsim::SmsMessage m;
  m.centre = "+491770610000";
  m.address = from;
  m.text = text;
  m.timeStamp = "26/12/17,10:30:00+04";
  // The length goes back to the caller because the modem's header lines state it beside the PDU,
  // and the tests write those lines themselves.
  return modemsim::EncodePdu(m, length);
}

// Builds an outgoing 7-bit message with status 2. Its index stays 0 until WriteSms fills in the
// place that the modem chose.
CxPhysicalSmsMessage Draft(const char16_t* number, const char16_t* text) {
  CxPhysicalSmsMessage m{};
  m.type = CxSmsTypeSubmit;
  m.coding = SmsCodingGsm7bit;
  m.status = 2;
  CxTextOut(m.number, 22, number);
  CxTextOut(m.text, 161, text);
  return m;
}

class SmsTest : public testing::Test {
 protected:
  // Prints the captured log for a failed test. The destructor body runs before the members are
  // destroyed, so log_ can still be read here.
  ~SmsTest() override {
    if (HasFailure()) {
      for (const std::u16string& line : log_.Lines()) std::printf("log: %s\n", Narrow(line).c_str());
    }
  }

  // A started card of the stack type whose SIM memory starts at `first`,
  // initialised, the network registered; the modem indicates new messages
  // with +CMTI and routes status reports (as the start-up asks).
  void Start(LONG stackType = 0, int first = 0, bool concatenation = false) {
    VkCardInfo info = StartedCard(link_.Path());
    info.StackType = stackType;
    card_.SetCard(info);
    // The simulator is set up before the device sees the card, so that the first command already
    // meets this state.
    sim_.WithState([&](modemsim::ModemState& s) {
      for (auto& [name, memory] : s.messaging.memories) memory.first = first;
      s.maker.cnmi = "2,1,0,1,0";
      s.dte.echo = false;  // as after the start-up's ATE0
      s.network.csStat = 1;
    });
    Drive([&] {
      device_.UpdateCardState(VkEventReasonCardEvent);
      return S_OK;
    });
    // A failed ASSERT leaves Start alone, not the test that called it; the test then goes on with
    // a device that is not ready.
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
    // The card event brings the device as far as Found; the test sets the next state itself.
    device_.SetDeviceState(DeviceStateInitialized, true);
    if (concatenation) {
      // Switched on before the SIM becomes initialized; after that step the store's copy has to be
      // ready.
      device_.SetSmsConcatenation(true);
      Drive([&] {
        device_.SetSimState(SimStateInitialized, true, false);
        return S_OK;
      });
      ASSERT_TRUE(device_.GetSmsStorage().IsReady());
    }
    // Drops the posts made while starting, so that tests can count theirs from zero.
    communicator_.Clear();
  }

  template <class Fn>
  HRESULT Drive(Fn&& fn) {
    return DriveDevice(sim_, device_, std::forward<Fn>(fn));
  }
  Platform& Slots() { return device_.GetPlatform(); }

  // Puts a received message at a modem index of the SIM.
  void Receive(int modemIndex, const std::string& from, const std::string& text, int stat = 0) {
    // Writes straight into the simulator's memory: no +CMTI is sent, and a message already at that
    // index is replaced. The index is the modem's own, so on a card that starts at 21 the first
    // place is 21.
    int length = 0;
    const std::string pdu = DeliverPdu(from, text, length);
    sim_.WithState([&](modemsim::ModemState& s) {
      s.messaging.memories.at("SM").messages[modemIndex] = modemsim::StoredMessage{stat, pdu, length};
    });
  }
  // Asks the simulator and not the device, so the result shows modem indexes untouched by the
  // mapping under test.
  std::vector<int> SimIndexes() {
    return sim_.WithState([](modemsim::ModemState& s) {
      std::vector<int> indexes;
      for (const auto& [index, stored] : s.messaging.memories.at("SM").messages) indexes.push_back(index);
      return indexes;
    });
  }
  // Waits until the communicator holds n posts after the sentinel line.
  std::vector<RecordingCommunicator::Post> PostsAfter(const std::string& line, std::size_t n) {
    communicator_.Clear();
    sim_.SendUnsolicited(line);
    // The sentinel causes one post of its own. This gives even a test that expects no posts
    // something definite to wait for, instead of a time limit.
    sim_.SendUnsolicited("_OWSTAT:");  // the sentinel
    Drive([] { return S_OK; });
    EXPECT_TRUE(communicator_.WaitForPosts(n + 1));
    auto posts = communicator_.Posts();
    // The sentinel was sent last, so its post is the last one and is taken off before the caller
    // sees the list.
    posts.pop_back();
    return posts;
  }
  // What the communicator window does with the new indexes the receiver
  // thread posted: reads each on the client's thread.
  void RunNewIndexPosts() {
    for (const auto& post : communicator_.Posts()) {
      if (post.message != WM_NEW_SMS_INDEX) continue;
      Drive([&] {
        OnNewSmsIndex(device_, static_cast<INT>(post.wParam));
        return S_OK;
      });
    }
  }
  std::vector<const CxLogicalSmsMessage*> LogicalMessages() {
    std::vector<const CxLogicalSmsMessage*> out;
    for (const auto& post : communicator_.Posts()) {
      // Both fields are checked because wParam means different things: in a WM_NEW_SMS_INDEX post
      // it is a message index, which could equal the event's number.
      if (post.message == WM_LIBRARY_EVENT && post.wParam == EventLogicalSmsMessageArrived) {
        out.push_back(reinterpret_cast<const CxLogicalSmsMessage*>(post.lParam));
      }
    }
    return out;
  }
  // Delivers a message from the simulated network, each +CMTI handled as
  // the window handles it.
  void Deliver(const std::string& from, const std::string& text, const std::vector<int>& order = {}) {
    // Earlier posts are not cleared, so the wait counts on from the number already there.
    const std::size_t before = communicator_.Posts().size();
    const std::size_t parts = order.empty() ? 1 : order.size();
    ASSERT_TRUE(sim_.WithState([&](modemsim::ModemState& s) { return modemsim::DeliverSms(s, from, text, order); }));
    // Two posts are expected for each part, so the order {3, 1, 2} waits for six more. Reading the
    // new indexes through OnNewSmsIndex is left to the test.
    ASSERT_TRUE(communicator_.WaitForPosts(before + 2 * parts));
  }

  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("sms")};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  // The last member, so it is destroyed first, while the communicator, card, link, simulator and
  // virtual time that it works with still exist.
  TestDevice device_{communicator_, card_};
};

// --- Index mapping -------------------------------------------------------

struct MappingRow {
  const char* name;
  LONG stackType;
  int first;  // the modem's first index
};
// GoogleTest finds this function by its name and prints the row's name in messages instead of the
// bytes of the struct.
void PrintTo(const MappingRow& row, std::ostream* os) { *os << row.name; }

class IndexMapping : public SmsTest, public testing::WithParamInterface<MappingRow> {};

// Runs every operation that carries an index on the same three places. A mapping that is wrong in
// one direction, or missing in one operation, shows up as a neighbouring message or place.
TEST_P(IndexMapping, WriteReadNotifyAndDeleteAddressTheSamePlace) {
  const MappingRow& row = GetParam();
  Start(row.stackType, row.first);
  // Two places taken: the draft goes to the third, interface index 2.
  Receive(row.first, "+4930111", "first");
  Receive(row.first + 1, "+4930222", "second");
  CxPhysicalSmsMessage draft = Draft(u"+4917012345", u"See you at 8");
  ASSERT_EQ(Drive([&] { return Slots().WriteSms(&draft); }), S_OK);
  // WriteSms returns the place in interface counting. With a first index of 21 the modem stores
  // the draft at 23, and 23 - 21 gives 2.
  EXPECT_EQ(draft.index, 2);
  EXPECT_EQ(SimIndexes(), (std::vector<int>{row.first, row.first + 1, row.first + 2}));

  CxPhysicalSmsMessage read{};
  // Interface index 1 must reach modem index first + 1, which holds the second message; the text
  // tells which place was read.
  ASSERT_EQ(Drive([&] { return Slots().ReadSms(1, &read); }), S_OK);
  EXPECT_EQ(read.index, 1);
  EXPECT_EQ(read.location, 1);
  EXPECT_EQ(CxFieldText(read.text), u"second");
  EXPECT_EQ(CxFieldText(read.number), u"+4930222");

  // The notification names the modem's index, for example 23 on stack type 4, while the event must
  // carry 2, the index that WriteSms returned.
  const auto posts = PostsAfter("+CMTI: \"SM\"," + std::to_string(row.first + 2), 1);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].wParam, static_cast<WPARAM>(EventPhysicalSmsMessageArrived));
  EXPECT_EQ(posts[0].lParam, 2);

  ASSERT_EQ(Drive([&] { return Slots().DeleteSms(0); }), S_OK);
  // Deleting interface index 0 must free the modem's first place and leave the other two.
  EXPECT_EQ(SimIndexes(), (std::vector<int>{row.first + 1, row.first + 2}));
}

// Stack type 3 would not fit these rows: there modem index 1 stays interface index 1, while this
// test expects the first place to be interface index 0.
INSTANTIATE_TEST_SUITE_P(Sms, IndexMapping,
                         testing::Values(MappingRow{"OwnChipsetCountsFromZero", 0, 0},
                                         MappingRow{"StackOneCountsFromOne", 1, 1},
                                         MappingRow{"StackFourStartsAt21", 4, 21},
                                         MappingRow{"StackFiveStartsAt21", 5, 21}),
                         [](const testing::TestParamInfo<MappingRow>& info) { return std::string(info.param.name); });

TEST_F(SmsTest, StackFourSkipsPlacesBelowItsFirst) {
  Start(4, 21);
  int length = 0;
  const std::string pdu = DeliverPdu("+4930111", "kept", length);
  // The scripted answer lists modem places 5 and 22 with the same PDU, so index and status tell
  // which one was kept. Place 5 lies below 21 and is skipped; 22 - 21 gives index 1, and its
  // status is 1.
  sim_.AddRow("AT+CMGL=4", "+CMGL: 5,0,," + std::to_string(length) + "|" + pdu + "|+CMGL: 22,1,," +
                               std::to_string(length) + "|" + pdu + "|OK");
  CxPhysicalSmsMessage* list = nullptr;
  INT count = 0;
  ASSERT_EQ(Drive([&] { return Slots().ReadAllSms(&list, &count); }), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(list[0].index, 1);
  EXPECT_EQ(list[0].status, 1);
  // The list belongs to the caller, who frees it with XFree.
  XFree(list);
  // A new message reported below the first place names no index: no event.
  EXPECT_TRUE(PostsAfter("+CMTI: \"SM\",20", 0).empty());
}

// --- Answers with and without alpha ---------------------------------------------

struct AnswerRow {
  const char* name;
  bool list;           // +CMGL, else +CMGR
  // Ends just before the length, so that the test can append the length of the PDU it has really
  // built.
  const char* header;  // up to the length, which follows
};
void PrintTo(const AnswerRow& row, std::ostream* os) { *os << row.name; }

class AnswerForms : public SmsTest, public testing::WithParamInterface<AnswerRow> {};

// Each row must give the same record, whichever command is used and however the alpha field is
// written.
TEST_P(AnswerForms, HeaderIsReadWithOrWithoutAlpha) {
  const AnswerRow& row = GetParam();
  Start();
  int length = 0;
  const std::string pdu = DeliverPdu("+4930555", "Hello, world", length);
  const std::string answer = std::string(row.header) + std::to_string(length) + "|" + pdu + "|OK";
  // A scripted answer replaces the simulator's own, which fixes the exact form of the header.
  sim_.AddRow(row.list ? "AT+CMGL=4" : "AT+CMGR=3", answer);
  CxPhysicalSmsMessage one{};
  CxPhysicalSmsMessage* list = nullptr;
  INT count = 0;
  if (row.list) {
    ASSERT_EQ(Drive([&] { return Slots().ReadAllSms(&list, &count); }), S_OK);
    ASSERT_EQ(count, 1);
    // The record is copied out before the list is freed; its texts are arrays inside the record
    // and stay valid.
    one = list[0];
    XFree(list);
  } else {
    ASSERT_EQ(Drive([&] { return Slots().ReadSms(3, &one); }), S_OK);
  }
  // For +CMGL the index comes from the answer, for +CMGR from the request, as that header has
  // none. Both are 3 here.
  EXPECT_EQ(one.index, 3);
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.type, CxSmsTypeDeliver);
  EXPECT_EQ(CxFieldText(one.text), u"Hello, world");
  EXPECT_EQ(CxFieldText(one.number), u"+4930555");
  EXPECT_EQ(CxFieldText(one.centre), u"+491770610000");
}

// "Anna, office" has a comma inside the quotes, so splitting the header at every comma would take
// the wrong field for the length. In the rows with the alpha left out, the length directly follows
// the status.
INSTANTIATE_TEST_SUITE_P(
    Sms, AnswerForms,
    testing::Values(AnswerRow{"ReadEmptyAlpha", false, "+CMGR: 1,,"},
                    AnswerRow{"ReadQuotedAlpha", false, "+CMGR: 1,\"Anna, office\","},
                    AnswerRow{"ReadAlphaLeftOut", false, "+CMGR: 1,"},
                    AnswerRow{"ListEmptyAlpha", true, "+CMGL: 3,1,,"},
                    AnswerRow{"ListQuotedAlpha", true, "+CMGL: 3,1,\"Anna\","},
                    AnswerRow{"ListAlphaLeftOut", true, "+CMGL: 3,1,"}),
    [](const testing::TestParamInfo<AnswerRow>& info) { return std::string(info.param.name); });

TEST_F(SmsTest, ReadAllOfAnEmptyStoreGivesNullAndZero) {
  Start();
  // Starts with a pointer that is not null and a count that is not zero, so the test fails if
  // ReadAllSms leaves either untouched. The pointer is never followed.
  CxPhysicalSmsMessage* list = reinterpret_cast<CxPhysicalSmsMessage*>(this);
  INT count = 5;
  ASSERT_EQ(Drive([&] { return Slots().ReadAllSms(&list, &count); }), S_OK);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(count, 0);
}

TEST_F(SmsTest, ServiceCentreStorageSizeAndSendFromStorage) {
  Start();
  WCHAR centre[32];
  ASSERT_EQ(Drive([&] { return Slots().GetSimSca(centre, 32); }), S_OK);
  EXPECT_EQ(CxFieldText(centre), u"+491770610000");
  WCHAR tiny[8];
  ASSERT_EQ(Drive([&] { return Slots().GetSimSca(tiny, 8); }), S_OK);
  // A short buffer is not an error: eight places hold the first seven characters and the
  // terminator.
  EXPECT_EQ(CxFieldText(tiny), u"+491770");

  Receive(0, "+4930111", "one");
  CxPhysicalSmsMessage draft = Draft(u"+4917012345", u"stored first");
  ASSERT_EQ(Drive([&] { return Slots().WriteSms(&draft); }), S_OK);
  INT total = 0;
  INT used = 0;
  ASSERT_EQ(Drive([&] { return Slots().GetSmsStorageSize(&total, &used); }), S_OK);
  EXPECT_EQ(total, 30);
  // The received message and the stored draft are both counted.
  EXPECT_EQ(used, 2);

  // Takes the index that WriteSms put into the draft, so writing and sending must agree on the
  // counting.
  ASSERT_EQ(Drive([&] { return Slots().SendSmsFromSim(draft.index); }), S_OK);
  const auto sent = sim_.WithState([](modemsim::ModemState& s) { return s.messaging.sent; });
  ASSERT_EQ(sent.size(), 1u);
  // The simulator's codec reads the PDU, not the library's own decoder, so a mistake shared by the
  // library's encoder and decoder cannot hide.
  const auto submitted = modemsim::DecodePdu(sent[0], -1, true);
  ASSERT_TRUE(submitted);
  EXPECT_EQ(submitted->address, "+4917012345");
  EXPECT_EQ(submitted->text, "stored first");
}

TEST_F(SmsTest, SentMessageReachesTheNetworkAndItsReportArrives) {
  Start();
  CxPhysicalSmsMessage message = Draft(u"+4917099999", u"Report me");
  message.reportWanted = 1;
  ASSERT_EQ(Drive([&] { return Slots().SendSms(&message); }), S_OK);
  // The report is a separate event and not part of SendSms's result, so the test waits for it.
  ASSERT_TRUE(communicator_.WaitForPosts(1));
  const auto post = communicator_.Posts().front();
  ASSERT_EQ(post.wParam, static_cast<WPARAM>(EventSmsStatusReportArrived));
  const auto* report = reinterpret_cast<const CxSmsStatusReport*>(post.lParam);
  EXPECT_EQ(CxFieldText(report->recipient), u"+4917099999");
  EXPECT_EQ(report->status, 0);
}

// --- The Broadcom chipset's pieces -------------------------------------------------

TEST_F(SmsTest, BroadcomStackTakesThePduInPiecesOf120) {
  Start(3, 1);
  // 70 UCS2 characters: a PDU of well over 240 hexadecimal digits.
  std::u16string text(70, u'\u0416');
  // 70 characters of two bytes make 140 bytes, or 280 hexadecimal digits, before any header. At
  // 120 digits a piece that already takes three pieces.
  CxPhysicalSmsMessage draft = Draft(u"+4917012345", text.c_str());
  draft.coding = SmsCodingUcs2;
  const platform::time::Ms start = platform::time::Now();
  ASSERT_EQ(Drive([&] { return Slots().WriteSms(&draft); }), S_OK);
  EXPECT_EQ(draft.index, 1);  // modem index 1 on a Broadcom-stack card is interface index 1

  std::vector<std::u16string> pieces;
  // The log is used because it shows each write separately; the simulator's texts show the joined
  // result.
  for (const std::u16string& line : log_.Matching(u"Cx: Modem write: [")) {
    const std::u16string body = line.substr(line.find(u'[') + 1, line.rfind(u']') - line.find(u'[') - 1);
    // Command lines begin with AT. A PDU piece cannot, since T is not a hexadecimal digit, so what
    // remains is the PDU and its end mark.
    if (body.rfind(u"AT", 0) != 0) pieces.push_back(body);
  }
  ASSERT_GE(pieces.size(), 3u);
  // The Ctrl+Z that ends the text goes out as a write of its own. It is removed here so that the
  // size checks and the joined text cover just the PDU.
  EXPECT_EQ(pieces.back(), u"\x1A");
  pieces.pop_back();
  std::u16string whole;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Every piece before the last must be full; the last one carries the remainder and may be
    // shorter.
    if (i + 1 < pieces.size()) {
      EXPECT_EQ(pieces[i].size(), 120u) << i;
    }
    EXPECT_LE(pieces[i].size(), 120u);
    whole += pieces[i];
  }
  const auto texts = sim_.Texts();
  ASSERT_FALSE(texts.empty());
  // The joined pieces must equal the text that the simulator received, so nothing was lost or
  // doubled between writes.
  EXPECT_EQ(Narrow(whole), texts.back());
  // Each piece takes at least 500 ms of virtual time, so three pieces need 1500 ms. The Ctrl+Z is
  // no longer in the count.
  EXPECT_GE(platform::time::Now() - start, static_cast<platform::time::Ms>(500 * pieces.size()));
}

// --- The modem's store errors ----------------------------------------------------

struct ErrorRow {
  const char* name;
  int operation;  // 0 read 5, 1 write, 2 delete 40, 3 send, 4 send from storage 0
  // Runs after the card has started and one received message lies at index 0, so a row changes
  // just what its error needs.
  std::function<void(modemsim::ModemState&)> arrange;
  HRESULT expected;
};
void PrintTo(const ErrorRow& row, std::ostream* os) { *os << row.name; }

class StoreErrors : public SmsTest, public testing::WithParamInterface<ErrorRow> {};

// The +CMS error number must come back to the caller unchanged inside the HRESULT, whichever
// operation failed.
TEST_P(StoreErrors, ComeBackAsTheModemsCode) {
  const ErrorRow& row = GetParam();
  Start();
  Receive(0, "+4930111", "received");
  sim_.WithState([&](modemsim::ModemState& s) { row.arrange(s); });
  CxPhysicalSmsMessage message = Draft(u"+4917012345", u"text");
  HRESULT hr = S_OK;
  switch (row.operation) {
    case 0: hr = Drive([&] { return Slots().ReadSms(5, &message); }); break;
    case 1: hr = Drive([&] { return Slots().WriteSms(&message); }); break;
    case 2: hr = Drive([&] { return Slots().DeleteSms(40); }); break;
    case 3: hr = Drive([&] { return Slots().SendSms(&message); }); break;
    // Index 0 holds the received message that was placed above, which the modem refuses to send.
    default: hr = Drive([&] { return Slots().SendSmsFromSim(0); }); break;
  }
  EXPECT_EQ(hr, row.expected);
}

// The full memory comes from size 1 with place 0 already taken. ReadEmptyPlace and SimAsksForPin
// run the same read of place 5, yet the locked SIM answers 311 and not 321. Place 40 lies beyond
// the memory's 30 places.
INSTANTIATE_TEST_SUITE_P(
    Sms, StoreErrors,
    testing::Values(
        ErrorRow{"ReadEmptyPlace", 0, [](modemsim::ModemState&) {}, CxMakeCmsError(321)},
        ErrorRow{"WriteToFullMemory", 1,
                 [](modemsim::ModemState& s) { s.messaging.memories.at("SM").size = 1; }, CxMakeCmsError(322)},
        ErrorRow{"DeleteOutsideMemory", 2, [](modemsim::ModemState&) {}, CxMakeCmsError(321)},
        ErrorRow{"SendWithoutNetwork", 3, [](modemsim::ModemState& s) { s.network.csStat = 0; }, CxMakeCmsError(331)},
        ErrorRow{"ReceivedMessageIsNotSentAgain", 4, [](modemsim::ModemState&) {}, CxMakeCmsError(302)},
        ErrorRow{"SimAsksForPin", 0, [](modemsim::ModemState& s) { s.sim.lock = modemsim::SimCard::Lock::kPin; },
                 CxMakeCmsError(311)}),
    [](const testing::TestParamInfo<ErrorRow>& info) { return std::string(info.param.name); });

TEST_F(SmsTest, BadArgumentsSendNothing) {
  Start();
  // The number of commands so far; comparing it at the end shows that the arguments are checked
  // before anything goes to the modem.
  const std::size_t sent = sim_.CommandLines().size();
  const HRESULT invalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  CxPhysicalSmsMessage message{};
  INT n = 0;
  WCHAR one[1];
  EXPECT_EQ(Drive([&] { return Slots().ReadSms(-1, &message); }), invalid);
  EXPECT_EQ(Drive([&] { return Slots().ReadSms(0, nullptr); }), invalid);
  EXPECT_EQ(Drive([&] { return Slots().ReadAllSms(nullptr, &n); }), invalid);
  EXPECT_EQ(Drive([&] { return Slots().WriteSms(nullptr); }), invalid);
  EXPECT_EQ(Drive([&] { return Slots().DeleteSms(-3); }), invalid);
  // A buffer of one character has room for the terminator alone, so it counts as invalid; eight
  // characters give a shortened text instead.
  EXPECT_EQ(Drive([&] { return Slots().GetSimSca(one, 1); }), invalid);
  // Both results are required: one null pointer is enough for a refusal.
  EXPECT_EQ(Drive([&] { return Slots().GetSmsStorageSize(&n, nullptr); }), invalid);
  EXPECT_EQ(sim_.CommandLines().size(), sent);
}

// --- Messages routed past the store --------------------------------------------------

TEST_F(SmsTest, RoutedMessageIsPostedAndAnInvalidOneDropped) {
  Start();
  int length = 0;
  const std::string pdu = DeliverPdu("+4930777", "Routed", length);
  // A PDU that does not decode (its user data is cut short) is logged and dropped.
  const std::string cut = pdu.substr(0, pdu.size() - 4);
  // The header still states the full length while the last four digits, two bytes of user data,
  // are missing.
  const auto posts = PostsAfter("+CMT: ," + std::to_string(length) + "\r\n" + cut, 0);
  EXPECT_TRUE(posts.empty());
  EXPECT_TRUE(log_.Contains(u"Processing temporary message failed"));
  // The same line with the whole PDU must work right afterwards, so a dropped message does not
  // disturb the reading of the next one.
  const auto good = PostsAfter("+CMT: ," + std::to_string(length) + "\r\n" + pdu, 1);
  ASSERT_EQ(good.size(), 1u);
  ASSERT_EQ(good[0].wParam, static_cast<WPARAM>(EventTemporaryPhysicalSmsMessageArrived));
  const auto* message = reinterpret_cast<const CxPhysicalSmsMessage*>(good[0].lParam);
  // Location 0 marks a message that is not on the SIM; records read from the SIM have 1.
  EXPECT_EQ(message->location, 0);
  EXPECT_EQ(CxFieldText(message->text), u"Routed");
}

TEST_F(SmsTest, StatusReportLineWithAReceivedMessageIsRefused) {
  Start();
  int length = 0;
  const std::string pdu = DeliverPdu("+4930777", "not a report", length);
  // The length and PDU are valid here; it is the type that does not fit, since +CDS announces a
  // status report.
  EXPECT_TRUE(PostsAfter("+CDS: " + std::to_string(length) + "\r\n" + pdu, 0).empty());
}

TEST_F(SmsTest, SimulatorRoutesMessagesWhenAskedTo) {
  Start();
  // The second value changes from the 1 set in Start to 2: the modem now sends the message itself
  // in a +CMT line instead of storing it and naming its index.
  sim_.WithState([](modemsim::ModemState& s) { s.maker.cnmi = "2,2,0,0,0"; });
  ASSERT_TRUE(sim_.WithState([](modemsim::ModemState& s) { return modemsim::DeliverSms(s, "Bank", "Code 4711"); }));
  ASSERT_TRUE(communicator_.WaitForPosts(1));
  const auto post = communicator_.Posts().front();
  ASSERT_EQ(post.wParam, static_cast<WPARAM>(EventTemporaryPhysicalSmsMessageArrived));
  const auto* message = reinterpret_cast<const CxPhysicalSmsMessage*>(post.lParam);
  EXPECT_EQ(CxFieldText(message->number), u"Bank");
  EXPECT_EQ(CxFieldText(message->text), u"Code 4711");
  // A routed message never takes a place on the SIM, so the posted block is the client's one copy.
  EXPECT_TRUE(SimIndexes().empty());
}

// --- The store's copy: parts in any order ---------------------------------------------

const std::string kLongText = [] {
  // The running number makes each sentence different, so swapped parts would change the text. The
  // loop ends at 422 characters; with 153 characters in each 7-bit part that gives three parts.
  std::string text;
  for (int i = 0; text.size() < 400; ++i) text += "Part of a long message " + std::to_string(i) + ". ";
  return text;
}();

// Widens byte by byte, which is right for ASCII text alone.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The new indexes the receiver thread posted, in order.
std::vector<INT> NewIndexes(RecordingCommunicator& communicator) {
  // Returns a vector of its own, so a caller can loop over it while handling an index causes new
  // posts.
  std::vector<INT> indexes;
  for (const auto& post : communicator.Posts()) {
    if (post.message == WM_NEW_SMS_INDEX) indexes.push_back(static_cast<INT>(post.wParam));
  }
  return indexes;
}

TEST_F(SmsTest, PartsArrivingThreeOneTwoMakeOneMessage) {
  Start(0, 0, true);
  // Part 3 arrives first and gets place 0, part 1 gets place 1 and part 2 gets place 2.
  Deliver("+4930888", kLongText, {3, 1, 2});
  const std::vector<INT> indexes = NewIndexes(communicator_);
  ASSERT_EQ(indexes, (std::vector<INT>{0, 1, 2}));  // part 3 took the first place
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    Drive([&] {
      OnNewSmsIndex(device_, indexes[i]);
      return S_OK;
    });
    // Nothing may be raised while a part is missing; the third read completes the set and raises
    // exactly one message.
    EXPECT_EQ(LogicalMessages().size(), i == 2 ? 1u : 0u) << "after part " << i;
  }
  ASSERT_EQ(LogicalMessages().size(), 1u);
  const CxLogicalSmsMessage& message = *LogicalMessages()[0];
  EXPECT_EQ(message.concatenated, 1);
  EXPECT_EQ(message.complete, 1);
  EXPECT_EQ(message.status, 0);
  EXPECT_EQ(message.location, 1);
  ASSERT_EQ(message.indexCount, 3);
  // The places are listed by part number and not by arrival: part 1 at 1, part 2 at 2, part 3 at
  // 0.
  EXPECT_EQ((std::vector<INT>(message.indices, message.indices + 3)), (std::vector<INT>{1, 2, 0}));
  EXPECT_EQ(std::u16string(message.text), Wide(kLongText));
  EXPECT_EQ(CxFieldText(message.number), u"+4930888");
  // Every part stays in the copy until the SIM's places are deleted.
  EXPECT_EQ(device_.GetSmsStorage().Count(), 3u);
  // A part read again is not added twice, and raises nothing.
  communicator_.Clear();
  CxPhysicalSmsMessage again{};
  // Place 2 is already in the copy. The read itself must succeed, although the record is not added
  // a second time.
  ASSERT_EQ(Drive([&] { return Slots().ReadSms(2, &again); }), S_OK);
  EXPECT_TRUE(LogicalMessages().empty());
  EXPECT_EQ(device_.GetSmsStorage().Count(), 3u);
}

TEST_F(SmsTest, ReusedReferenceNeverTakesAnEarlierMessagesPart) {
  Start(0, 0, true);
  // 200 characters do not fit one 7-bit message of 160, but fit two parts of 153.
  const std::string first = kLongText.substr(0, 200);
  const std::string second = std::string(200, 'x');
  Deliver("+4930888", first, {1, 2});
  for (INT index : NewIndexes(communicator_)) {
    Drive([&] {
      OnNewSmsIndex(device_, index);
      return S_OK;
    });
  }
  ASSERT_EQ(LogicalMessages().size(), 1u);
  EXPECT_EQ(std::u16string(LogicalMessages()[0]->text), Wide(first));
  // Clears the posts alone; both parts of the first message stay in the store's copy, where a
  // wrong match could still find them.
  communicator_.Clear();

  // The sender's next message carries the same reference; its part 2 comes first.
  auto reuse = [&] { sim_.WithState([](modemsim::ModemState& s) { s.messaging.nextConcatReference = 1; }); };
  // Set before each of the two deliveries, because they are separate calls and both must carry
  // reference 1.
  reuse();
  // The order {2} delivers part 2 alone, although the text is still split into two parts.
  Deliver("+4930888", second, {2});
  reuse();
  Deliver("+4930888", second, {1});
  const std::vector<INT> indexes = NewIndexes(communicator_);
  ASSERT_EQ(indexes.size(), 2u);
  Drive([&] {
    // At this point the copy holds part 1 of the first message with the same reference, number and
    // total. Joining it would mix two texts, so the new part has to wait.
    OnNewSmsIndex(device_, indexes[0]);
    return S_OK;
  });
  EXPECT_TRUE(LogicalMessages().empty()) << "part 2 was joined with the earlier message's part 1";
  Drive([&] {
    OnNewSmsIndex(device_, indexes[1]);
    return S_OK;
  });
  ASSERT_EQ(LogicalMessages().size(), 1u);
  // The second text is made of x alone, so any piece of the first message would show.
  EXPECT_EQ(std::u16string(LogicalMessages()[0]->text), Wide(second));
}

TEST_F(SmsTest, CopyFollowsReadAllWriteAndDelete) {
  Start(0, 0, true);
  Receive(0, "+4930111", "one");
  // One message is unread and one is read, so the check at the end covers an unread message that
  // came in through read-all.
  Receive(1, "+4930222", "two", 1);
  CxPhysicalSmsMessage* list = nullptr;
  INT count = 0;
  ASSERT_EQ(Drive([&] { return Slots().ReadAllSms(&list, &count); }), S_OK);
  XFree(list);
  EXPECT_EQ(count, 2);
  SmsStorage& storage = device_.GetSmsStorage();
  // Reading the whole store also fills the copy, with the same number of records that the client
  // got.
  EXPECT_EQ(storage.Count(), 2u);
  CxPhysicalSmsMessage draft = Draft(u"+4917012345", u"draft");
  ASSERT_EQ(Drive([&] { return Slots().WriteSms(&draft); }), S_OK);
  // Places 0 and 1 are taken, so the draft goes to 2, and the copy takes it over without another
  // read.
  EXPECT_TRUE(storage.Holds(2));
  ASSERT_EQ(Drive([&] { return Slots().DeleteSms(0); }), S_OK);
  EXPECT_FALSE(storage.Holds(0));
  // Two synced messages plus the draft, less the deleted one, leave two.
  EXPECT_EQ(storage.Count(), 2u);
  // The synced messages raised nothing: the client read them itself.
  EXPECT_TRUE(LogicalMessages().empty());
}

// --- USSD -----------------------------------------------------------------------

class UssdTest : public SmsTest {
 protected:
  // Sends a request and returns the network's answer (state, text).
  std::pair<INT, std::u16string> Ask(const char16_t* text) {
    // Cleared before the request is sent, because Answer takes the first post it finds and an
    // older one would be mistaken for this reply.
    communicator_.Clear();
    EXPECT_EQ(Drive([&] { return Slots().SendUssd(text); }), S_OK);
    return Answer();
  }
  std::pair<INT, std::u16string> Answer() {
    // Without a post the state is -1, which none of the tests expects, so a missing answer fails
    // the comparison instead of reading an empty list.
    if (!communicator_.WaitForPosts(1)) return {-1, u""};
    const auto post = communicator_.Posts().front();
    EXPECT_EQ(post.wParam, static_cast<WPARAM>(EventUssdResultArrived));
    const auto* result = reinterpret_cast<const CxUssdResult*>(post.lParam);
    return {result->state, std::u16string(CxFieldText(result->text))};
  }
};

TEST_F(UssdTest, RequestIsAnsweredByTheNetwork) {
  Start();
  EXPECT_EQ(Ask(u"*100#"), (std::pair<INT, std::u16string>{0, u"Balance: 12.34 EUR"}));
  EXPECT_TRUE(sim_.CommandLines().back() == "AT+CUSD=1,\"*100#\",15");
}

TEST_F(UssdTest, MenuSessionTakesAnAnswerAndCanBeCancelled) {
  Start();
  // State 1 means that the network waits for a reply, so the next text goes into the open session;
  // state 0 ends it.
  EXPECT_EQ(Ask(u"*101#").first, 1);
  EXPECT_EQ(Ask(u"2"), (std::pair<INT, std::u16string>{0, u"Data left: 1.5 GB"}));
  EXPECT_EQ(Ask(u"*101#").first, 1);
  EXPECT_EQ(Drive([&] { return Slots().CancelUssd(); }), S_OK);
  // Looks at the simulator's session, since the S_OK above does not show that the network side was
  // closed.
  EXPECT_FALSE(sim_.WithState([](modemsim::ModemState& s) { return s.ussd.open; }));
  // A new request after the cancel must be treated as a request and not as an answer to the old
  // menu. The simulator does not know this code and reports state 4 without text.
  EXPECT_EQ(Ask(u"*999#"), (std::pair<INT, std::u16string>{4, u""}));
}

TEST_F(UssdTest, TextsTravelAsUcs2WhenTheModemUsesIt) {
  Start();
  device_.SetUcs2StringSupport(true);
  // Device and modem must change together: each side encodes and decodes by its own setting, and a
  // mismatch would garble both directions.
  sim_.WithState([](modemsim::ModemState& s) { s.dte.charset = modemsim::Charset::kUcs2; });
  EXPECT_EQ(Ask(u"*100#"), (std::pair<INT, std::u16string>{0, u"Balance: 12.34 EUR"}));
  // The simulator has decoded the request by then, so plain text here proves that the request went
  // out in the form the modem expects.
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.ussd.requests.back(); }), "*100#");
}

TEST_F(UssdTest, NetworkStartsASessionItself) {
  Start();
  communicator_.Clear();
  // No request comes first. The last argument keeps the session open for a reply, which the client
  // sees as state 1.
  sim_.WithState([](modemsim::ModemState& s) { modemsim::NetworkUssd(s, "Your bonus is ready. Reply 1", true); });
  Drive([] { return S_OK; });
  EXPECT_EQ(Answer(), (std::pair<INT, std::u16string>{1, u"Your bonus is ready. Reply 1"}));
}

struct RefusedText {
  const char* name;
  // No value stands for a null pointer, which is a different case from an empty string.
  std::optional<std::u16string> text;
};
void PrintTo(const RefusedText& row, std::ostream* os) { *os << row.name; }

class RefusedUssd : public UssdTest, public testing::WithParamInterface<RefusedText> {};

// Each text must be refused as a whole before any command is written; removing or escaping the bad
// characters would send something the caller did not ask for.
TEST_P(RefusedUssd, IsInvalidAndSendsNothing) {
  Start();
  const std::size_t sent = sim_.CommandLines().size();
  const auto& text = GetParam().text;
  EXPECT_EQ(Drive([&] { return Slots().SendUssd(text ? text->c_str() : nullptr); }),
            CxMakeLibraryError(CX_E_INVALID_ARGUMENT));
  EXPECT_EQ(sim_.CommandLines().size(), sent);
}

// The text goes between quotes on a command line, so a quote would end the operand and let the
// rest run as further commands, and a line end would start a new one. A USSD text holds at most
// 182 characters of 7 bits, so 183 is the first length too long. The last row's character has no
// place in the GSM alphabet.
INSTANTIATE_TEST_SUITE_P(
    Ussd, RefusedUssd,
    testing::Values(RefusedText{"Null", std::nullopt}, RefusedText{"Empty", u""},
                    RefusedText{"QuoteEndsOperand", u"*100#\",15;+CFUN=0;+CUSD=1,\"x"},
                    RefusedText{"LineEndStartsCommand", u"*100#\r\nATD112;"},
                    RefusedText{"CtrlZ", u"*100#\x1A"}, RefusedText{"Escape", u"*100#\x1B"},
                    RefusedText{"TooLong", std::u16string(183, u'1')},
                    RefusedText{"NotInTheGsmAlphabet", u"*100#\u4E2D"}),
    [](const testing::TestParamInfo<RefusedText>& info) { return std::string(info.param.name); });

// A semicolon separates commands on an AT line, but not between quotes, so it needs no refusal and
// must reach the network unchanged.
TEST_F(UssdTest, SemicolonInsideTheQuotesIsText) {
  Start();
  EXPECT_EQ(Drive([&] { return Slots().SendUssd(u"*1;2#"); }), S_OK);
  EXPECT_EQ(sim_.WithState([](modemsim::ModemState& s) { return s.ussd.requests.back(); }), "*1;2#");
}

}  // namespace
}  // namespace GSM
