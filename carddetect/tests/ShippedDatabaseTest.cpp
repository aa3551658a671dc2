// Checks over the card databases the programs ship.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "carddetect/CardDb.h"
#include "carddetect/tests/LogCapture.h"
#include "platform/files/Resources.h"

namespace veskor {
namespace {

using test::LogCapture;
using test::Narrow;

// Loads the shipped database texts from VK_TEST_DB_DIR and checks what ReadCardDb makes of them
// for a given OS index. The parameterised tests run on both files: first the rules that hold for
// each record, then the exact values of chosen ones. The plain tests fix the order of the
// updater's models and compare the compiled-in resource with its source file. A file that cannot
// be opened reads as empty text, so a test has to check for content or size.
std::string ReadFile(const std::string& name) {
  std::ifstream in(std::string(VK_TEST_DB_DIR) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Counts lines whose first character is '[', without using the parser, so that a section
// ReadCardDb drops shows up as a difference. An indented '[' is not counted.
int CountSections(const std::string& text) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += (!line.empty() && line[0] == '[') ? 1 : 0;
  return n;
}

// An absent value passes, but one that is present and empty does not. "a,b" is fine; ",a", "a,"
// and "a,,b" each hold an empty item. Blanks are not trimmed, so "a, ,b" passes.
bool HasEmptyItem(const DbValue& list) {
  if (!list) return false;
  const std::u16string& s = *list;
  if (s.empty() || s.front() == u',' || s.back() == u',') return true;
  return s.find(u",,") != std::u16string::npos;
}

// sections is the exact number expected in the file, and the suite's name generator also uses it
// to tell the files apart.
struct Shipped {
  const char* file;
  int sections;
};

class ShippedDatabase : public ::testing::TestWithParam<Shipped> {};

// Every section loads on XP and later and on the 9x family where it has keys
// for it, cleanly; each flag has what its detection needs.
TEST_P(ShippedDatabase, EverySectionLoadsAndIsConsistent) {
  const std::string text = ReadFile(GetParam().file);
  ASSERT_FALSE(text.empty());
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  for (char c : text) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << "7-bit ASCII only";
  ASSERT_EQ(CountSections(text), GetParam().sections);
  for (int osIndex : {4, 5, 6, 7}) {
    // Made anew for each OS index, so the counts below cover this one read.
    LogCapture log;
    std::vector<VkCardDbRecord> table;
    ASSERT_EQ(ReadCardDb(text.data(), text.size(), osIndex, table), S_OK);
    // Equal counts mean that no section was dropped for this OS index.
    EXPECT_EQ(static_cast<int>(table.size()), GetParam().sections) << "OS index " << osIndex;
    EXPECT_EQ(log.Count(u"invalid card information record"), 0);
    EXPECT_EQ(log.Count(u"Inconsistent card database entry"), 0);
    for (const VkCardDbRecord& r : table) {
      const std::string name = Narrow(r.Name);
      // Bit 0x80 demands a way to detect the modem and bit 0x1 an application port. Model 0x100
      // with 0x81 needs both; 0x2300 with 0x269 has only the second bit and may go without
      // ModemDetect.
      if (r.DriverCap & 0x80) {
        EXPECT_TRUE(r.ModemDetect.has_value()) << name << ": modem without ModemDetect";
      }
      if (r.DriverCap & 0x1) {
        EXPECT_TRUE(r.AppPortName.has_value() && r.AppPortDetect.has_value()) << name << ": no application port";
      }
      for (const DbValue* list : {&r.HardwareId, &r.WwanNicName, &r.SmartCardReader, &r.ModemName, &r.AppPortName,
                                  &r.App2PortName, &r.DbgPortName}) {
        EXPECT_FALSE(HasEmptyItem(*list)) << name;
      }
      EXPECT_LE(r.Family, 12) << name;
      EXPECT_LE(r.StackType, 5) << name;
      EXPECT_GE(r.WwanCap, 0x3u) << name;
      EXPECT_LE(r.WwanCap, 0xFFu) << name;
      EXPECT_LE(r.WlanCap, 1u) << name;
      EXPECT_NE(r.BusType, CardBusTypeOther) << name;
    }
  }
}

// The 9x family sees the old PC cards that carry "Ga" keys.
TEST_P(ShippedDatabase, OldPcCardsLoadOnWindows98) {
  const std::string text = ReadFile(GetParam().file);
  std::vector<VkCardDbRecord> table;
  ASSERT_EQ(ReadCardDb(text.data(), text.size(), 2, table), S_OK);
  bool broadcom = false;
  // Both conditions must hold in the same record, and an absent AppPortDetect compares unequal.
  // The value depends on the OS index: model 0x701 gives "0x03" for index 2 here, but "0x4,0x11"
  // for index 5 in the next test.
  for (const auto& r : table) broadcom |= r.Model == 0x701 && r.AppPortDetect == u"0x03";
  EXPECT_TRUE(broadcom);
}

// The telling records, including the card the simulated modem presents.
TEST_P(ShippedDatabase, TellingRecords) {
  const std::string text = ReadFile(GetParam().file);
  std::vector<VkCardDbRecord> table;
  ASSERT_EQ(ReadCardDb(text.data(), text.size(), 5, table), S_OK);
  // Gives the first record of a model, or nullptr. Models can repeat, as 0x1200 does in the
  // updater's file. The pointer leads into table, which must not change while it is in use.
  auto find = [&](LONG model) -> const VkCardDbRecord* {
    for (const auto& r : table) {
      if (r.Model == model) {
        return &r;
      }
    }
    return nullptr;
  };
  const VkCardDbRecord* r2300 = find(0x2300);
  ASSERT_NE(r2300, nullptr);
  EXPECT_EQ(r2300->Supported, TRUE);
  EXPECT_EQ(r2300->BusType, CardBusTypeUsb);
  EXPECT_EQ(r2300->StackType, 2);
  // The added bit is 0x40: 0x229 | 0x40 = 0x269. The loader derives it, so the result differs from
  // the base value.
  EXPECT_EQ(r2300->DriverCap, 0x269u);  // 0x229 and technology selection from WwanCap 0x7F
  EXPECT_EQ(*r2300->HardwareId, u"USB\\VID_2A5D&PID_2300");
  EXPECT_EQ(*r2300->ModemName, u"Modem Interface");
  EXPECT_EQ(*r2300->AppPortName, u"Application Interface");
  // The loader leaves %d in the name as plain text, with no number filled in.
  EXPECT_EQ(*r2300->WwanNdisPortName, u"\\\\.\\WHNDIS%d");
  const VkCardDbRecord* r2301 = find(0x2301);
  ASSERT_NE(r2301, nullptr);
  EXPECT_FALSE(r2301->WwanNicName.has_value());
  const VkCardDbRecord* r701 = find(0x701);
  ASSERT_NE(r701, nullptr);
  EXPECT_EQ(r701->PortType, 1);
  EXPECT_EQ(*r701->AppPortDetect, u"0x4,0x11");
  EXPECT_EQ(*r701->ModemDetect, u"0x2,0x11");
  EXPECT_EQ(r701->DriverCap, 0xA3u);
  const VkCardDbRecord* r100 = find(0x100);
  ASSERT_NE(r100, nullptr);
  EXPECT_EQ(r100->DriverCap, 0x81u);
  EXPECT_EQ(*r100->AppPortDetect, u"0x2,0x2");
  const VkCardDbRecord* r800 = find(0x800);
  ASSERT_NE(r800, nullptr);
  EXPECT_EQ(r800->BusType, CardBusTypePci);
  EXPECT_EQ(*r800->AtiKey, u"Model: Wanderhawk 3G+");
  const VkCardDbRecord* rA00 = find(0xA00);
  ASSERT_NE(rA00, nullptr);
  EXPECT_EQ(rA00->Family, 7);
  const VkCardDbRecord* r8400 = find(0x8400);
  ASSERT_NE(r8400, nullptr);
  // A record with Supported off is still loaded: the flag marks it and does not filter it out of
  // the table.
  EXPECT_EQ(r8400->Supported, FALSE);
  EXPECT_EQ(*r8400->DbgPortName, u"Diagnostics");
  const VkCardDbRecord* generic = find(0xFF00);
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(generic->Supported, FALSE);
  EXPECT_EQ(generic->DriverCap & 0x1000u, 0x1000u);
  // Compares addresses: the first 0xFF00 record must also be the last entry, so there is exactly
  // one and nothing follows it.
  EXPECT_EQ(&table.back(), generic);
}

// Test names must be unique within the suite. If the first file's section count changes, the 86 in
// the name generator has to change too, or both files would be called Updater.
INSTANTIATE_TEST_SUITE_P(Files, ShippedDatabase,
                         ::testing::Values(Shipped{"VkDataConnMgr.txt", 86}, Shipped{"VkDataUpdater.txt", 94}),
                         [](const auto& info) { return std::string(info.param.sections == 86 ? "ConnMgr" : "Updater"); });

TEST(ShippedDatabase, UpdaterModelsInOrder) {
  const std::string text = ReadFile("VkDataUpdater.txt");
  std::vector<VkCardDbRecord> table;
  ASSERT_EQ(ReadCardDb(text.data(), text.size(), 7, table), S_OK);
  // The order of the sections in the file, repeats included: 0x1200 stands twice in a row, so a
  // model alone does not identify a record.
  const LONG expected[] = {
      0x2700, 0x2600, 0x2500, 0x2300, 0x2301, 0x6100, 0x6000, 0x2240, 0x2200, 0x2220, 0x2100, 0x2000, 0x2400, 0x2401,
      0x1D00, 0x1E00, 0x1E01, 0x1E02, 0x1E03, 0x1A00, 0x1900, 0x1800, 0x1620, 0x1420, 0x1320, 0x1220, 0x1600, 0x1400,
      0x1200, 0x1200, 0xD00,  0xA00,  0x1C00, 0x1C01, 0x1C02, 0xF20,  0xF21,  0xF22,  0xF23,  0xF00,  0xF01,  0xF02,
      0xF03,  0x1520, 0xB20,  0xB21,  0xB22,  0xB23,  0xB43,  0x1500, 0xB00,  0xB01,  0xB02,  0xB03,  0x800,  0x700,
      0x701,  0x600,  0x601,  0x602,  0x603,  0x604,  0x500,  0x400,  0x300,  0x100,  0x101,  0x102,  0x200,  0x201,
      0x202,  0x1F00, 0x1B00, 0x1B20, 0x1120, 0x1100, 0x1020, 0xC20,  0xC00,  0xE20,  0xEA0,  0x901,  0x900,  0x8100,
      0x8200, 0x8300, 0x8400, 0x8401, 0x8500, 0x8600, 0x8700, 0x8800, 0x8900, 0xFF00};
  // Stops the test on a different size, so the loop cannot index past the end of expected.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i].Model, expected[i]) << i;
}

// The test program carries its build's database as "VK_DATA" 101, as the
// programs do.
TEST(ShippedDatabase, CompiledInResourceIsThisBuildsDatabase) {
#ifdef VK_UPDATER_BUILD
  const std::string file = ReadFile("VkDataUpdater.txt");
#else
  const std::string file = ReadFile("VkDataConnMgr.txt");
#endif
  // A null module means the running test program itself.
  HRSRC res = FindResourceW(nullptr, MAKEINTRESOURCEW(101), u"VK_DATA");
  ASSERT_NE(res, nullptr);
  const DWORD size = SizeofResource(nullptr, res);
  const void* data = LockResource(LoadResource(nullptr, res));
  ASSERT_NE(data, nullptr);
  // Must stop the test on a mismatch, since memcmp reads size bytes from both buffers. ReadFile
  // opens in binary mode, so line endings count as well.
  ASSERT_EQ(size, file.size());
  EXPECT_EQ(std::memcmp(data, file.data(), size), 0);
}

}  // namespace
}  // namespace veskor
