/*
 * Checks the card database parser on small texts built in place, each read for a chosen Windows
 * version index. Many table rows put a few lines ahead of one complete section body; since the
 * first line for a key wins, those lines override the body. Separate tests cover the fields of a
 * record, bus names, the record limit, key matching and the mapping from Windows version to index.
 * The mapping test changes the simulated version for the whole process and has to reset it at the
 * end.
 */
#include "carddetect/CardDb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carddetect/tests/LogCapture.h"
#include "platform/core/Version.h"

namespace veskor {
namespace {

using test::LogCapture;
using test::Narrow;

// The same indexes that OsIndexPerBuild expects from VkGetOsIndex; they do not follow release
// order.
constexpr int kNt4 = 1, kWin98 = 2, kXp = 5;

// The keys a section needs on the "Ad" versions, after a given head.
std::string Body(const std::string& caps = "AdDriverCap=0x29\nAdWwanCap=0x7F\n") {
  // With AdWwanCap=0x7F the parser adds 0x40 to the driver capabilities, which is why rows using
  // this default expect 0x29 | 0x40 = 0x69. The argument replaces both capability lines together,
  // so a caller has to supply both.
  return "Supported=1\nModel=0x2300\nFamily=0\nStackType=2\nBusType=USB\nHardwareId=USB\\VID_2A5D&PID_2300\n"
         "AdPortType=0\nAdWlanCap=0x0\n" + caps +
         "WwanNicName=Network Interface\nSmartCardReader=Smart Card Interface\n";
}

// With 0 records expected, name, model and driverCap are placeholders that the test does not
// compare.
struct DbRow {
  const char* label;
  std::string text;
  int osIndex;
  int records;           // records expected
  std::u16string name;   // first record's name
  LONG model;            // first record's model
  DWORD driverCap;       // first record's capabilities after adjustment
  const char16_t* logged;  // a log line expected, or null
};

class CardDbTable : public ::testing::TestWithParam<DbRow> {};

TEST_P(CardDbTable, Parses) {
  const DbRow& row = GetParam();
  LogCapture log;
  std::vector<VkCardDbRecord> table;
  ASSERT_EQ(ReadCardDb(row.text.data(), row.text.size(), row.osIndex, table), S_OK);
  ASSERT_EQ(static_cast<int>(table.size()), row.records);
  if (row.records > 0) {
    EXPECT_EQ(Narrow(table[0].Name), Narrow(row.name));
    EXPECT_EQ(table[0].Model, row.model);
    EXPECT_EQ(table[0].DriverCap, row.driverCap);
  }
  // A null entry checks nothing, so such a row does not prove that the log stayed empty.
  if (row.logged != nullptr) {
    EXPECT_TRUE(log.Has(row.logged)) << Narrow(row.logged);
  }
}

// Flags whose data is missing are cleared. 0x3 without an adapter name loses 0x2 and gives 0x1;
// 0x5 without NDIS detection loses 0x4 and gains 0x40 from the body's 0x7F, giving 0x41; 0x9 with
// an empty reader name loses 0x8 and also ends as 0x41. An unreadable number rejects its section
// even though the body repeats the key correctly. The last row passes a length because its text
// contains a zero byte.
const DbRow kRows[] = {
    {"complete section with CR LF", "[Stick]\r\n" + [] {
       // Rewrites each line end of the body, so that header and keys alike end in CR LF; a CR left
       // in a value would spoil the name or the numbers.
       std::string b = Body();
       std::string out;
       for (char c : b) {
         if (c == '\n') out += "\r\n"; else out += c;
       }
       return out;
     }(), kXp, 1, u"Stick", 0x2300, 0x69, u"Vk: Successfully loaded information for 1 cards"},
    {"bracketed name loses only its closing bracket", "[Card [A]]\n" + Body(), kXp, 1, u"Card [A]", 0x2300, 0x69,
     nullptr},
    {"name without closing bracket loses its last character", "[Card\n" + Body(), kXp, 1, u"Car", 0x2300, 0x69,
     nullptr},
    {"one-character rest is kept whole", "[]\n" + Body(), kXp, 1, u"]", 0x2300, 0x69, nullptr},
    {"lone bracket starts a section with an empty name", "[\n" + Body(), kXp, 1, u"", 0x2300, 0x69, nullptr},
    {"first Model line wins", "[A]\nModel=0x1800\n" + Body(), kXp, 1, u"A", 0x1800, 0x69, nullptr},
    {"Xp capability before Ad capability takes the Xp value", "[A]\nXpDriverCap=0x81\n" + Body(), kXp, 1, u"A",
     0x2300, 0xC1, nullptr},
    {"keys compare ignoring case", "[A]\nMODEL=0x900\nadDRIVERcap=0x1\n" + Body(), kXp, 1, u"A", 0x900, 0x41,
     nullptr},
    {"model read without 0x", "[A]\nModel=2300\n" + Body(), kXp, 1, u"A", 0x2300, 0x69, nullptr},
    {"WwanCap 0x7 clears technology selection even when set", "[A]\nAdWwanCap=0x7\nAdDriverCap=0x69\n" + Body(), kXp,
     1, u"A", 0x2300, 0x29, nullptr},
    {"comments and empty lines are skipped", "# header\n\n[A]\n#Model=0x1\n\n" + Body(), kXp, 1, u"A", 0x2300, 0x69,
     nullptr},
    {"keys before the first section are ignored", "Model=0x100\n[A]\n" + Body(), kXp, 1, u"A", 0x2300, 0x69,
     nullptr},
    {"indented key line is ignored", "[A]\n Model=0x100\n" + Body(), kXp, 1, u"A", 0x2300, 0x69,
     nullptr},
    {"unsupported section still loads", "[A]\nSupported=0\n" + Body(), kXp, 1, u"A", 0x2300, 0x69, nullptr},
    {"adapter flag without adapter name is removed",
     "[A]\nSupported=1\nModel=0x2300\nFamily=0\nStackType=2\nBusType=USB\nHardwareId=X\nAdPortType=0\n"
     "AdDriverCap=0x3\nAdWwanCap=0x7\nAdWlanCap=0\n",
     kXp, 1, u"A", 0x2300, 0x1, u"WWAN NIC device name is empty or not found"},
    {"NDIS port flag without detection value is removed",
     "[A]\nAdDriverCap=0x5\nAdWwanNdisPortName=\\\\.\\WHNDIS%d\n" + Body(), kXp, 1, u"A", 0x2300, 0x41,
     u"WWAN NDIS port name a/o detection mode is empty"},
    {"reader flag with empty reader name is removed", "[A]\nSmartCardReader=\nAdDriverCap=0x9\n" + Body(), kXp, 1,
     u"A", 0x2300, 0x41, u"Smart card name is empty or not found"},
    {"only Ga keys: dropped on XP without a line",
     "[A]\nSupported=1\nModel=0x100\nFamily=1\nStackType=1\nBusType=PCMCIA\nHardwareId=X\nGaPortType=0\n"
     "GaDriverCap=0x80\nGaWwanCap=0x3\nGaWlanCap=0\n",
     kXp, 0, u"", 0, 0, nullptr},
    {"only Ga keys: loads on Windows 98",
     "[A]\nSupported=1\nModel=0x100\nFamily=1\nStackType=1\nBusType=PCMCIA\nHardwareId=X\nGaPortType=0\n"
     "GaDriverCap=0x80\nGaWwanCap=0x3\nGaWlanCap=0\n",
     kWin98, 1, u"A", 0x100, 0x80, nullptr},
    {"Nt keys serve NT 4.0 as version and group",
     "[A]\nSupported=1\nModel=0x100\nFamily=1\nStackType=1\nBusType=PCMCIA\nHardwareId=X\nNtPortType=0\n"
     "NtDriverCap=0x80\nNtWwanCap=0x3\nNtWlanCap=0\n",
     kNt4, 1, u"A", 0x100, 0x80, nullptr},
    {"malformed: model not a number", "[Bad]\nModel=zz\n" + Body() + "[Good]\n" + Body(), kXp, 1, u"Good", 0x2300,
     0x69, u"Vk: ExtractCardInfo(): invalid card information record, skipping card [Bad]"},
    {"malformed: family not a number", "[Bad]\nFamily=x\n" + Body(), kXp, 0, u"", 0, 0,
     u"invalid card information record, skipping card [Bad]"},
    {"malformed: empty capability value", "[Bad]\nAdDriverCap=\n" + Body(), kXp, 0, u"", 0, 0,
     u"invalid card information record"},
    {"malformed: missing hardware id drops silently",
     "[A]\nSupported=1\nModel=0x2300\nFamily=0\nStackType=2\nBusType=USB\nAdPortType=0\nAdDriverCap=0x1\n"
     "AdWwanCap=0x7\nAdWlanCap=0\n",
     kXp, 0, u"", 0, 0, nullptr},
    {"empty text", "", kXp, 0, u"", 0, 0, u"Vk: Successfully loaded information for 0 cards"},
    {"binary junk", std::string("\x01\xff[\x80\x00zz", 8), kXp, 0, u"", 0, 0, nullptr},
};

// Test names may hold only letters, digits and underscores, so other characters of the label
// become underscores. Labels must still differ after that, because duplicate names are refused.
// The cast is needed because isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Rows, CardDbTable, ::testing::ValuesIn(kRows), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

TEST(CardDb, FieldsOfOneRecord) {
  const std::string text =
      "[Stick]\nSupported=1 \nModel=0x701\nFamily=4\nStackType=3\nBusType=pcmcia\nHardwareId=PCMCIA\\A,PCMCIA\\B\n"
      "AtiKey=<any>\nWwanNicName=Net\nAdPortType=1\nAdDriverCap=0xA3\nAdWwanCap=0x7\nAdWlanCap=0x1\n"
      "AdModemName=Modem \nAdModemDetect=0x2,0x11\nAdAppPortName=\\\\.\\WHEDG_CTRL%d,\\\\.\\BCMWW_CTRL%d\n"
      "AdAppPortDetect=0x4,0x11\nAdApp2PortName=A2\nAdApp2PortDetect=0x1\nAdDbgPortName=D\nAdDbgPortDetect=0x1\n";
  std::vector<VkCardDbRecord> table;
  ASSERT_EQ(ReadCardDb(text.data(), text.size(), kXp, table), S_OK);
  ASSERT_EQ(table.size(), 1u);
  const VkCardDbRecord& r = table[0];
  EXPECT_EQ(r.Supported, TRUE);
  EXPECT_EQ(r.Model, 0x701);
  EXPECT_EQ(r.Family, 4);
  EXPECT_EQ(r.StackType, 3);
  EXPECT_EQ(r.WwanCap, 0x7u);
  EXPECT_EQ(r.WlanCap, 0x1u);
  // Unchanged by the adjustment: WwanNicName is present, so 0x2 stays, and a WwanCap of 0x7 adds
  // no 0x40.
  EXPECT_EQ(r.DriverCap, 0xA3u);
  EXPECT_EQ(r.PortType, 1);
  EXPECT_EQ(r.BusType, CardBusTypePcmcia);
  EXPECT_EQ(r.NeedsSpecialHandling, FALSE);  // family 4
  EXPECT_EQ(*r.HardwareId, u"PCMCIA\\A,PCMCIA\\B");
  EXPECT_EQ(*r.ModemName, u"Modem ");  // trailing blank belongs to the value
  EXPECT_EQ(*r.AppPortDetect, u"0x4,0x11");
  EXPECT_EQ(*r.App2PortName, u"A2");
  // A key that never appears leaves the optional without a value.
  EXPECT_FALSE(r.SmartCardReader.has_value());
  EXPECT_FALSE(r.WwanNdisPortName.has_value());
}

TEST(CardDb, NeedsSpecialHandlingOnlyFromWindows2000) {
  // Holds both the Ga and the Ad keys, so the same section loads on Windows 98 and on Windows 2000
  // and only the version can explain the different result.
  const std::string text =
      "[A]\nSupported=1\nModel=0x300\nFamily=0\nStackType=1\nBusType=PCMCIA\nHardwareId=X\nGaPortType=0\n"
      "GaDriverCap=0x81\nGaWwanCap=0x3\nGaWlanCap=0\nAdPortType=0\nAdDriverCap=0x81\nAdWwanCap=0x3\nAdWlanCap=0\n";
  std::vector<VkCardDbRecord> table;
  ASSERT_EQ(ReadCardDb(text.data(), text.size(), 4, table), S_OK);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].NeedsSpecialHandling, TRUE);
  // Reuses the filled table: a size of 1 afterwards shows that ReadCardDb replaces the contents
  // and does not append.
  ASSERT_EQ(ReadCardDb(text.data(), text.size(), kWin98, table), S_OK);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].NeedsSpecialHandling, FALSE);
}

// The whole name has to match, whatever its case, so "USB2" is Other. An unknown or empty bus does
// not cost the section its record.
TEST(CardDb, BusTypeNames) {
  const struct {
    const char* bus;
    LONG expected;
  } rows[] = {{"USB", CardBusTypeUsb}, {"usb", CardBusTypeUsb}, {"Pci", CardBusTypePci},
              {"PCMCIA", CardBusTypePcmcia}, {"USB2", CardBusTypeOther}, {"", CardBusTypeOther}};
  for (const auto& row : rows) {
    const std::string text = std::string("[A]\nSupported=1\nModel=1\nFamily=0\nStackType=0\nBusType=") + row.bus +
                             "\nHardwareId=X\nAdPortType=0\nAdDriverCap=0\nAdWwanCap=3\nAdWlanCap=0\n";
    std::vector<VkCardDbRecord> table;
    ASSERT_EQ(ReadCardDb(text.data(), text.size(), kXp, table), S_OK);
    ASSERT_EQ(table.size(), 1u) << row.bus;
    EXPECT_EQ(table[0].BusType, row.expected) << row.bus;
  }
}

// Of the sections 0 to 299 the first 256 are kept, so the last record is "Card 255". Reaching the
// limit is not an error: the result is still S_OK.
TEST(CardDb, At256RecordsTheRestIsDropped) {
  std::string text;
  for (int i = 0; i < 300; ++i) {
    text += "[Card " + std::to_string(i) + "]\n" + Body();
  }
  std::vector<VkCardDbRecord> table;
  ASSERT_EQ(ReadCardDb(text.data(), text.size(), kXp, table), S_OK);
  ASSERT_EQ(table.size(), kMaxCardDbRecords);
  EXPECT_EQ(table.back().Name, u"Card 255");
}

TEST(CardDb, UnknownVersionFails) {
  LogCapture log;
  std::vector<VkCardDbRecord> table;
  const std::string text = "[A]\n" + Body();
  EXPECT_EQ(ReadCardDb(text.data(), text.size(), kOsIndexUnknown, table), E_FAIL);
  EXPECT_TRUE(log.Has(u"Vk: ReadCardDb(): Could not determine OS type (?)"));
}

TEST(CardDb, MatchKeyPrefersVersionOrGroupInTableOrder) {
  // Marks the keys the current section already has. The Xp and Ad spellings share index 15, so
  // holding it blocks both, the rule behind the table row where the first Model line wins.
  bool held[kCardDbKeyCount] = {};
  EXPECT_EQ(VkMatchCardDbKey(u"XpModemDetect=0x1", kXp, held), 15);
  EXPECT_EQ(VkMatchCardDbKey(u"AdModemDetect=0x1", kXp, held), 15);
  EXPECT_EQ(VkMatchCardDbKey(u"GaModemDetect=0x1", kXp, held), -1);
  EXPECT_EQ(VkMatchCardDbKey(u"[x]", kXp, held), 0);
  EXPECT_EQ(VkMatchCardDbKey(u"Model", kXp, held), -1);  // the "=" is part of the key
  held[15] = true;
  EXPECT_EQ(VkMatchCardDbKey(u"AdModemDetect=0x1", kXp, held), -1);
  held[0] = true;
  EXPECT_EQ(VkMatchCardDbKey(u"[y]", kXp, held), 0);  // a section start is never skipped
}

// The platform id is needed beside the version numbers: Windows 95 and NT 4.0 are both 4.0.
struct OsRow {
  const char* label;
  DWORD major, minor, platformId;
  int connMgr, updater;
};

// From Vista on the builds part: the connection manager's stays at 5, while the updater's gives 6
// for Vista and 7 from Windows 7, the value from which VkInitialize sets up Mobile Broadband.
TEST(CardDb, OsIndexPerBuild) {
  const OsRow rows[] = {
      {"Windows 95", 4, 0, VER_PLATFORM_WIN32_WINDOWS, 99, 99},
      {"Windows 98", 4, 10, VER_PLATFORM_WIN32_WINDOWS, 2, 2},
      {"Windows Me", 4, 90, VER_PLATFORM_WIN32_WINDOWS, 3, 3},
      {"NT 4.0", 4, 0, VER_PLATFORM_WIN32_NT, 1, 1},
      {"Windows 2000", 5, 0, VER_PLATFORM_WIN32_NT, 4, 4},
      {"XP", 5, 1, VER_PLATFORM_WIN32_NT, 5, 5},
      {"Server 2003", 5, 2, VER_PLATFORM_WIN32_NT, 5, 5},
      {"Vista", 6, 0, VER_PLATFORM_WIN32_NT, 5, 6},
      {"Windows 7", 6, 1, VER_PLATFORM_WIN32_NT, 5, 7},
      {"Windows 10", 10, 0, VER_PLATFORM_WIN32_NT, 5, 7},
  };
  for (const auto& row : rows) {
    platform::SetSimulatedWindowsVersion(row.major, row.minor, 1000, row.platformId);
#ifdef VK_UPDATER_BUILD
    EXPECT_EQ(VkGetOsIndex(), row.updater) << row.label;
#else
    EXPECT_EQ(VkGetOsIndex(), row.connMgr) << row.label;
#endif
  }
  // Without this, later tests in the process would run as Windows 10, the last row. The loop uses
  // EXPECT, so a failing row does not skip it.
  platform::ResetSimulatedWindowsVersion();
}

}  // namespace
}  // namespace veskor
