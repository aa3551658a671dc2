/*
 * Checks the modem state cache and the records kept in it, such as the SIM phone book, the SMS
 * store and the network record. The plain tests work on single records of their own. The fixture's
 * tests make a local cache, change it through Write and then look at the copy that Read returns or
 * at the answers the cache derives from its data. Resetting the cache also touches the registry
 * and the history folder, which is why those tests need the fixture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/tests/ServicesTestSupport.h"

namespace {

CxPhysicalSmsMessage Sms(INT index, INT type, INT status) {
  CxPhysicalSmsMessage m;
  // Zeroing the whole record leaves the fields that are not set below as zeros and empty texts.
  std::memset(&m, 0, sizeof m);
  m.location = 1;
  m.index = index;
  m.type = type;
  m.status = status;
  return m;
}

CxSimPhonebookEntry Entry(INT index, const char16_t* number) {
  CxSimPhonebookEntry e{};
  e.index = index;
  CxTextOut(e.number, 65, number);
  return e;
}

// The counts decide whether there is room, the stored entries decide where. With 3 of 10 used and
// indexes 0, 1 and 3 stored, the lowest free index is 2. Used at or above the total gives -1,
// which also covers the unknown size 0 of 0. With 2 of 3 used but 0, 1 and 2 all stored, the
// answer is 3: the search does not stop at the total.
TEST(SimPhoneBook, FreeIndex) {
  struct Row {
    const char* label;
    std::vector<INT> stored;
    INT total;
    INT used;
    INT expected;
  } rows[] = {
      {"gap at 2", {0, 1, 3}, 10, 3, 2},
      {"empty book", {}, 10, 0, 0},
      {"full by count", {0, 1}, 2, 2, -1},
      {"used above total", {0}, 1, 5, -1},
      {"all indexes below total taken but count says room", {0, 1, 2}, 3, 2, 3},
      {"unknown size", {}, 0, 0, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    CSimPhoneBook book;
    for (INT index : r.stored) book.AddOrReplace(Entry(index, u"1"));
    // The used count is given separately and is not worked out from the entries added above, so
    // the two can disagree, as some rows need.
    book.SetInformation({r.total, r.used, 20, 14});
    EXPECT_EQ(book.GetFreeIndex(), r.expected);
  }
}

TEST(SimPhoneBook, ReplaceAndRemoveByIndex) {
  CSimPhoneBook book;
  book.AddOrReplace(Entry(4, u"111"));
  book.AddOrReplace(Entry(7, u"222"));
  book.AddOrReplace(Entry(4, u"333"));
  EXPECT_EQ(book.GetCount(), 2u) << "same index replaces";
  EXPECT_EQ(CxFieldText(book.FindByIndex(4)->number), u"333");
  EXPECT_EQ(book.FindByNumber(u"222")->index, 7);
  // The whole number must match; 22 is not found as a part of 222.
  EXPECT_FALSE(book.FindByNumber(u"22"));
  EXPECT_FALSE(book.Remove(5)) << "an index that is not stored removes nothing";
  EXPECT_EQ(book.GetCount(), 2u);
  EXPECT_TRUE(book.Remove(4));
  EXPECT_FALSE(book.FindByIndex(4));
  // GetAt counts positions, not SIM indexes: with entry 4 removed, entry 7 moves to position 0 and
  // position 1 is empty.
  EXPECT_EQ(book.GetAt(0)->index, 7);
  EXPECT_FALSE(book.GetAt(1));
  book.SetState(1);
  book.SetInformation({10, 1, 20, 14});
  book.Clear();
  EXPECT_EQ(book.GetState(), 0);
  EXPECT_EQ(book.GetCount(), 0u);
  EXPECT_EQ(book.GetInformation().totalEntries, 10) << "the information stays";
}

// Type and status together choose the folder: received messages with status 0 or 1 are in the
// inbox, submitted ones with status 3 are sent and with status 2 wait in the outbox.
TEST(SmsMessages, Folders) {
  CSmsMessages messages;
  messages.Add(Sms(1, CxSmsTypeDeliver, 0));
  messages.Add(Sms(2, CxSmsTypeDeliver, 1));
  messages.Add(Sms(3, CxSmsTypeSubmit, 3));
  messages.Add(Sms(4, CxSmsTypeSubmit, 2));
  messages.Add(Sms(5, CxSmsTypeDeliver, 3));
  auto indexes = [&messages](INT folder) {
    std::vector<INT> out;
    for (const auto& m : messages.GetMessages(folder)) out.push_back(m.index);
    return out;
  };
  EXPECT_EQ(indexes(CSmsMessages::FolderAll), (std::vector<INT>{1, 2, 3, 4, 5}));
  EXPECT_EQ(indexes(CSmsMessages::FolderInbox), (std::vector<INT>{1, 2}));
  EXPECT_EQ(indexes(CSmsMessages::FolderSent), (std::vector<INT>{3})) << "a received message with status 3 is in no folder";
  EXPECT_EQ(indexes(CSmsMessages::FolderOutbox), (std::vector<INT>{4}));
  // The first argument is the message's index in the store, not its position in the list.
  EXPECT_TRUE(messages.SetStatus(1, 1));
  EXPECT_EQ(messages.FindByIndex(1)->status, 1);
  EXPECT_TRUE(messages.RemoveByIndex(3));
  // A second removal of the same index finds nothing and reports it.
  EXPECT_FALSE(messages.RemoveByIndex(3));
  EXPECT_FALSE(messages.IsSimStorageFull()) << "the store's size was never read";
}

TEST(SmsMessages, StorageAndOutgoingRecords) {
  CSmsMessages messages;
  struct Row {
    const char* label;
    INT total, used;
    BOOL full;
  } rows[] = {
      {"size not known yet", 0, 0, FALSE},
      {"room left", 20, 3, FALSE},
      {"every place used", 20, 20, TRUE},
      {"more used than the size says", 20, 21, TRUE},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    messages.SetSimStorageSize(r.total, r.used);
    EXPECT_EQ(messages.IsSimStorageFull(), r.full);
  }
  // The last row left the store overfull, so it is given room again before messages are built.
  messages.SetSimStorageSize(20, 3);
  messages.SetServiceCentre(u"+491710760000");
  // A null number or a null text yields no record at all, not a message with an empty field.
  EXPECT_EQ(messages.CreateOutgoingMessage(nullptr, u"text", 0, -1), nullptr);
  EXPECT_EQ(messages.CreateOutgoingMessage(u"+49", nullptr, 0, -1), nullptr);

  // Both texts are longer than their fields, to show that 40 characters are cut to 21 and 300 to
  // 160 without refusing the message.
  std::u16string longNumber(40, u'1'), longText(300, u'x');
  auto m = messages.CreateOutgoingMessage(longNumber.c_str(), longText.c_str(), SmsCodingUcs2, -1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->location, 1);
  EXPECT_EQ(m->index, -1);
  EXPECT_EQ(m->type, CxSmsTypeSubmit);
  // Type submit with status 2 is what the outbox folder selects, so a new message shows up there
  // once it is added.
  EXPECT_EQ(m->status, 2);
  EXPECT_EQ(m->coding, SmsCodingUcs2);
  EXPECT_EQ(m->validity, 255);
  EXPECT_EQ(CxFieldText(m->number).size(), 21u) << "cut to the field";
  EXPECT_EQ(CxFieldText(m->text).size(), 160u);
  EXPECT_EQ(CxFieldText(m->centre), u"+491710760000");
  EXPECT_EQ(m->concatenated, 0);
}

class Cache : public test::ServicesTest {};

TEST_F(Cache, ResetKeepsTheScanListAndTheFlagsAndEndsTheRecord) {
  CachedCorvex cache;
  // Written before the reset, because Reset takes the default profile from the registry; the APN
  // is checked at the end.
  CRegistryHelper::WriteString(u"Profiles\\Default", u"Apn", u"from.registry");
  cache.Write([this](CachedCorvexData& d) {
    d.deviceState = DeviceStateInitialized;
    d.pinRetries = 2;
    d.scanList.resize(3);
    d.deviceStateReliable = TRUE;
    d.suspended = TRUE;
    d.removalWarningPending = TRUE;
    d.cardInfo.emplace();
    d.sms.Add(Sms(1, 1, 0));
    // A record with a start time counts as a running connection, so Reset has to save it before
    // clearing it.
    d.statistics = CConnectionStatistics(now_, 10, 1, 2);
  });
  cache.Reset();
  CachedCorvexData d = cache.Read();
  EXPECT_EQ(d.deviceState, DeviceStateNotFound);
  // Back to -1 and not to 0, since 0 would read as a real count of remaining tries.
  EXPECT_EQ(d.pinRetries, -1);
  EXPECT_EQ(d.scanList.size(), 3u);
  EXPECT_TRUE(d.deviceStateReliable);
  EXPECT_TRUE(d.suspended);
  // This flag is cleared, unlike the two above it, which outlive the device.
  EXPECT_FALSE(d.removalWarningPending);
  EXPECT_FALSE(d.cardInfo);
  EXPECT_TRUE(d.sms.All().empty());
  EXPECT_EQ(d.statistics.GetStartTime(), 0);
  EXPECT_EQ(d.profile.GetApn(), CString(u"from.registry"));
  EXPECT_TRUE(std::filesystem::exists(HistoryFolder())) << "the ended record went to its history file";
}

TEST_F(Cache, Capabilities) {
  CachedCorvex cache;
  EXPECT_FALSE(cache.IsTechnologySelectionSupported()) << "no card information";
  cache.Write([](CachedCorvexData& d) {
    d.cardInfo.emplace();
    d.cardInfo->Family = 7;
    // The two bits together must give the two capabilities expected below, while NDIS credentials
    // stay unsupported.
    d.cardInfo->cardDriverCapabilities = 0x20 | 0x40;
  });
  EXPECT_TRUE(cache.IsTechnologySelectionSupported());
  EXPECT_TRUE(cache.IsApnStoredInDevice());
  EXPECT_FALSE(cache.AreNdisCredentialsSupported());
  // The capability bits stay set, so the change of family alone turns the answer.
  cache.Write([](CachedCorvexData& d) { d.cardInfo->Family = 6; });
  EXPECT_FALSE(cache.IsApnStoredInDevice()) << "family 7 only";
}

TEST_F(Cache, NetworkSelectionAndPinTexts) {
  CachedCorvex cache;
  cache.Write([](CachedCorvexData& d) {
    d.deviceState = DeviceStateInitialized;
    d.radioState = 1;
    d.network.SetCsState(1);
  });
  EXPECT_TRUE(cache.IsNetworkSelectionPossible());
  // Only the connection state changes here: a connection being set up is enough to rule out
  // network selection.
  cache.SetConnectionState(ConnectionStateConnecting);
  EXPECT_FALSE(cache.IsNetworkSelectionPossible());
  struct Row {
    INT state;
    // Codes 6 and 13 share one text, and 14, just above them, falls back to the same n/a as 4.
    const char16_t* text;
  } rows[] = {{0, u"Unknown"}, {1, u"Ready"}, {2, u"PIN required"}, {3, u"PUK required"}, {4, u"n/a"},
              {6, u"Device locked"}, {13, u"Device locked"}, {14, u"n/a"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.state);
    cache.Write([&r](CachedCorvexData& d) { d.pinPukState = r.state; });
    EXPECT_EQ(cache.GetPinStatusText(), CString(r.text));
  }
}

TEST(PackageInfo, VersionFromTheStringTable) {
  CPackageInfo info;
  info.SetWhCode(u"W1");
  info.Reset();
  EXPECT_EQ(info.GetWhCode(), CString(u""));
  // Reset empties the code but fills version and build from the string table, so these two texts
  // must be changed together with that resource.
  EXPECT_EQ(info.GetAppVersion(), CString(u"3.1d0-1086"));
  EXPECT_EQ(info.GetAppBuild(), CString(u"30878"));
  // Version and build do not make the information valid; once the code and the firmware version
  // are set as well, it is.
  EXPECT_FALSE(info.IsValid());
  info.SetWhCode(u"W1");
  info.SetFirmwareVersion(u"1.2");
  EXPECT_TRUE(info.IsValid());
}

TEST(Network, EqualityCoversTheRecordAndTheStates) {
  CNetwork a, b;
  EXPECT_TRUE(a == b);
  CxNetworkInformation info{};
  info.numeric = 26201;
  CxTextOut(info.longName, 33, u"Telekom");
  a.SetNetworkInformation(info);
  EXPECT_FALSE(a == b);
  b = a;
  EXPECT_TRUE(a == b);
  // The network record is still equal in both, so the difference must come from the state alone.
  b.SetPsAttached(1);
  EXPECT_FALSE(a == b);
  b.Clear();
  EXPECT_EQ(b.GetNetworkInformation().numeric, 0);
}

}  // namespace
