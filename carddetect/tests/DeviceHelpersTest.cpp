#include "carddetect/DeviceHelpers.h"

#include <gtest/gtest.h>

#include "carddetect/tests/LibraryFixture.h"

namespace veskor::test {
namespace {

struct MatchRow {
  const char* label;
  std::u16string record;
  std::u16string device;
  bool prefixMode;
  bool matches;
};

TEST(DeviceHelpers, HardwareIdLists) {
  const MatchRow rows[] = {
      {"exact item", u"USB\\VID_2A5D&PID_2300", u"USB\\VID_2A5D&PID_2300&REV_0000,USB\\VID_2A5D&PID_2300", false, true},
      {"case ignored", u"usb\\vid_2a5d&pid_2300", u"USB\\VID_2A5D&PID_2300", false, true},
      {"suffix does not match exactly", u"PCMCIA\\WH-GC100", u"PCMCIA\\WH-GC100-A1B2", false, false},
      {"suffix matches by prefix", u"PCMCIA\\WH-GC100", u"PCMCIA\\WH-GC100-A1B2", true, true},
      {"second record item", u"USB\\VID_1&PID_1,USB\\VID_2A5D&PID_2300", u"USB\\VID_2A5D&PID_2300", false, true},
      {"empty device item never matches", u"", u",", true, false},
      {"empty device list", u"USB\\X", u"", true, false},
      {"longer record than device", u"USB\\VID_2A5D&PID_23000", u"USB\\VID_2A5D&PID_2300", true, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(VkMatchIdLists(row.record, row.device, row.prefixMode), row.matches) << row.label;
  }
}

TEST(DeviceHelpers, SubdeviceNameLists) {
  const struct {
    const char* label;
    std::u16string list;
    std::u16string name;
    bool matches;
  } rows[] = {
      {"substring", u"Modem Interface", u"Wanderhawk Modem Interface (COM7)", true},
      {"case matters", u"modem interface", u"Wanderhawk Modem Interface", false},
      {"second item", u"Application Interface,Control Interface", u"Wanderhawk Control Interface", true},
      {"secondary is not primary", u"Application Interface", u"Wanderhawk Application 2 Interface", false},
      {"empty item matches everything", u"Foo,", u"anything", true},
      {"item cut to 64 characters", std::u16string(64, u'a') + u"TAIL", std::u16string(64, u'a') + u"OTHER", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(VkNameMatchesList(row.list, row.name), row.matches) << row.label;
  }
}

VkCardDbRecord Record(const char16_t* name, const char16_t* ids) {
  VkCardDbRecord r;
  r.Name = name;
  r.Supported = TRUE;
  r.BusType = CardBusTypeUsb;
  r.HardwareId = std::u16string(ids);
  return r;
}

TEST_F(LibraryTest, HaveCardTakesTheEarlierOfTwoMatchingRecords) {
  Tree().Plug(platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300));
  std::vector<VkCardDbRecord> table = {Record(u"other", u"USB\\VID_1111&PID_1111"),
                                       Record(u"first", u"USB\\VID_2A5D&PID_2300"),
                                       Record(u"second", u"USB\\VID_2A5D&PID_2300&REV_0000")};
  table[0].Supported = TRUE;
  FoundCard found = HaveCard(CardBusTypeUsb, table, true);
  EXPECT_EQ(found.index, 1);
  EXPECT_EQ(found.hardwareId, u"USB\\VID_2A5D&PID_2300&REV_0000");
  ASSERT_TRUE(found.symbolicName.has_value());
  table[1].Supported = FALSE;  // unsupported records never match
  EXPECT_EQ(HaveCard(CardBusTypeUsb, table, false).index, 2);
  EXPECT_EQ(HaveCard(CardBusTypePci, table, false).index, -1);
}

TEST_F(LibraryTest, SubdeviceUnderAnotherCardIsNotTaken) {
  auto mine = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300, u"MINE");
  auto other = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2301, u"OTHER");
  other.Port(2, u"Wanderhawk Diagnostics Interface", u"COM20");
  const DEVINST mineNode = Tree().Plug(mine);
  const DEVINST otherNode = Tree().Plug(other);
  const DbValue list = std::u16string(u"Diagnostics Interface");
  EXPECT_FALSE(HavePort(list, mineNode).has_value());
  auto found = HavePort(list, otherNode);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->path, u"\\\\.\\COM20");
  EXPECT_FALSE(HavePort(std::nullopt, otherNode).has_value());
}

// A modem without a port has no hardware key here: it is handed back as
// found so far, without a port, for the caller to judge.
TEST_F(LibraryTest, ModemWithoutHardwareKeyComesBackWithoutPort) {
  auto card = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300);
  card.Modem(0, u"Wanderhawk Modem Interface", u"").Modem(3, u"Wanderhawk Modem Interface #2", u"COM11");
  const DEVINST node = Tree().Plug(card);
  auto found = HaveModem(std::u16string(u"Modem Interface"), node, true);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, u"Wanderhawk Modem Interface");
  EXPECT_TRUE(found->path.empty());
  EXPECT_TRUE(log_.Has(u"Vk: HaveModem(): Invalid HKEY returned for the modem registry path"));
  auto second = HaveModem(std::u16string(u"Interface #2"), node, true);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->path, u"\\\\.\\COM11");
}

TEST_F(LibraryTest, ChildrenActiveAndDescendants) {
  auto card = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300);
  card.Port(1, u"A", u"COM1").Port(2, u"B", u"COM2");
  const DEVINST node = Tree().Plug(card);
  EXPECT_TRUE(VkAreAllChildrenActive(node));
  const DEVINST child = Tree().Find(u"&MI_02");
  ASSERT_NE(child, 0u);
  EXPECT_TRUE(VkIsDescendantOf(node, child));
  EXPECT_FALSE(VkIsDescendantOf(child, node));
  Tree().SetStarted(child, false, CM_PROB_FAILED_START);
  EXPECT_FALSE(VkAreAllChildrenActive(node));
  EXPECT_EQ(VkFindChildDeviceId(node, u"&MI_02", u"&MI_01", nullptr), 2);
  EXPECT_TRUE(VkHasChildDeviceId(node, u"&MI_02", false));
  EXPECT_FALSE(VkHasChildDeviceId(node, u"_MDM\\", false));
}

}  // namespace
}  // namespace veskor::test
