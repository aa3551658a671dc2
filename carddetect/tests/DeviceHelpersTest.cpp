/*
 * Checks the helpers that recognise a card, find its ports, modem and control devices, and read
 * driver versions. The matching tests pass plain text. The others plug simulated cards into the
 * fixture's device tree, or start control device servers, and then search, so the setup has to
 * come before the call under test. Several of them unplug or alter a device afterwards to see the
 * failure path, which makes the order of their steps matter. Where a return value can't tell why
 * something was not found, the captured log is checked as well.
 */
#include "carddetect/DeviceHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "carddetect/tests/LibraryFixture.h"
#include "platform/devices/ControlDeviceServer.h"
#include "platform/devices/WhndisIoctl.h"

namespace veskor::test {
namespace {

// Both texts are comma-separated lists, and one matching pair of items is enough. In prefix mode a
// device item may go on after the record item ends.
struct MatchRow {
  const char* label;
  std::u16string record;
  std::u16string device;
  bool prefixMode;
  bool matches;
};

// Prefix mode works in one direction: a record of WH-GC100 accepts the device WH-GC100-A1B2, but
// PID_23000 in a record does not accept PID_2300. The list "," holds only empty items; these must
// be skipped, since an empty record would otherwise be a prefix of them.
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
    // All rows share one test, so the label is what tells which row failed.
    EXPECT_EQ(VkMatchIdLists(row.record, row.device, row.prefixMode), row.matches) << row.label;
  }
}

// Here an item only has to occur somewhere in the name, and case counts, unlike with hardware ids.
// The trailing comma in "Foo," adds an empty item, which every name contains. In the last row the
// 64 letters match only because TAIL is cut off before the search.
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

// Fills in only what card matching is tested on; a test that needs an unsupported record clears
// the flag itself.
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
  // Record 0 belongs to another device, and 1 and 2 both match, so the earlier one wins.
  EXPECT_EQ(found.index, 1);
  // This is the text from the device; record 1 lists the id without the revision.
  EXPECT_EQ(found.hardwareId, u"USB\\VID_2A5D&PID_2300&REV_0000");
  ASSERT_TRUE(found.symbolicName.has_value());
  table[1].Supported = FALSE;  // unsupported records never match
  // The index counts unsupported records too, so it stays a position in the table as passed.
  EXPECT_EQ(HaveCard(CardBusTypeUsb, table, false).index, 2);
  // No record has the PCI bus type, and -1 stands for no match.
  EXPECT_EQ(HaveCard(CardBusTypePci, table, false).index, -1);
}

TEST_F(LibraryTest, SubdeviceUnderAnotherCardIsNotTaken) {
  auto mine = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300, u"MINE");
  auto other = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2301, u"OTHER");
  // Only the second card has this port, so finding it from the first card's node would mean the
  // search had left that card.
  other.Port(2, u"Wanderhawk Diagnostics Interface", u"COM20");
  const DEVINST mineNode = Tree().Plug(mine);
  const DEVINST otherNode = Tree().Plug(other);
  const DbValue list = std::u16string(u"Diagnostics Interface");
  EXPECT_FALSE(HavePort(list, mineNode).has_value());
  auto found = HavePort(list, otherNode);
  ASSERT_TRUE(found.has_value());
  // The name COM20 comes back as a device path that can be opened directly.
  EXPECT_EQ(found->path, u"\\\\.\\COM20");
  // Without a list there is nothing to look for, even on the card that has the port.
  EXPECT_FALSE(HavePort(std::nullopt, otherNode).has_value());
}

// A modem without a port has no hardware key here: it is handed back as
// found so far, without a port, for the caller to judge.
TEST_F(LibraryTest, ModemWithoutHardwareKeyComesBackWithoutPort) {
  auto card = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300);
  // The empty port name is what leaves the first modem without a hardware key.
  card.Modem(0, u"Wanderhawk Modem Interface", u"").Modem(3, u"Wanderhawk Modem Interface #2", u"COM11");
  const DEVINST node = Tree().Plug(card);
  // The text occurs in both modem names. The first modem is returned although it has no port, and
  // the search does not go on to the one on COM11.
  auto found = HaveModem(std::u16string(u"Modem Interface"), node, true);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->name, u"Wanderhawk Modem Interface");
  EXPECT_TRUE(found->path.empty());
  EXPECT_TRUE(log_.Has(u"Vk: HaveModem(): Invalid HKEY returned for the modem registry path"));
  // "#2" occurs in the second name only, so this time the modem with a port is found.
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
  // The ancestor comes first; swapping the two nodes turns the answer round.
  EXPECT_TRUE(VkIsDescendantOf(node, child));
  EXPECT_FALSE(VkIsDescendantOf(child, node));
  // One child that fails to start is enough to make the whole card count as not fully active.
  Tree().SetStarted(child, false, CM_PROB_FAILED_START);
  EXPECT_FALSE(VkAreAllChildrenActive(node));
  EXPECT_EQ(VkFindChildDeviceId(node, u"&MI_02", u"&MI_01", nullptr), 2);
  // The child stopped above is still found, because this looks at device ids and not at whether
  // the device runs.
  EXPECT_TRUE(VkHasChildDeviceId(node, u"&MI_02", false));
  EXPECT_FALSE(VkHasChildDeviceId(node, u"_MDM\\", false));
}

TEST_F(LibraryTest, DeviceIdSubStringsGiveTheFirstContainedText) {
  auto card = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300, u"SN1");
  card.Port(1, u"A", u"COM1");
  Tree().Plug(card);
  const DEVINST port = Tree().Find(u"&MI_01");
  const char16_t* texts[] = {u"_APP\\", u"&MI_01", u"VID_2A5D", nullptr};
  // The id contains the texts at index 1 and 2 but not the one at 0, so the result is 1.
  EXPECT_EQ(HasDeviceNameSubStrings(port, texts, 4), 1) << "the earlier of two contained texts";
  const char16_t* none[] = {u"&mi_01", u"_MDM\\"};
  EXPECT_EQ(HasDeviceNameSubStrings(port, none, 2), -1) << "case-sensitive";
  EXPECT_EQ(HasDeviceNameSubStrings(port, texts, 0), -1);
  // The port goes away with its card, so the node kept in port is now stale. The id can't be read,
  // and the log shows 0xd, which is CR_NO_SUCH_DEVINST.
  Tree().Unplug(Tree().Find(u"SN1"));
  EXPECT_EQ(HasDeviceNameSubStrings(port, texts, 4), -1);
  EXPECT_TRUE(log_.Has(u"HasDeviceNameSubStrings(): CM_Get_Device_ID failed with 0xd"));
}

TEST_F(LibraryTest, DriverVersionGivesTheFailingCallsError) {
  auto card = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2300, u"SN2");
  // Each half packs two 16-bit numbers, so this is version 5.1.2.3.
  card.Port(1, u"A", u"COM1").WithDriverVersion(0x00050001, 0x00020003);
  Tree().Plug(card);
  const DEVINST port = Tree().Find(u"&MI_01");
  DWORD ms = 0;
  DWORD ls = 0;
  // Both outputs are required; one null pointer is refused before the good call is made.
  EXPECT_EQ(VkGetDriverVersion(port, &ms, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  ASSERT_EQ(VkGetDriverVersion(port, &ms, &ls), 0u);
  EXPECT_EQ(ms, 0x00050001u);
  EXPECT_EQ(ls, 0x00020003u);
  auto bare = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x2301, u"SN3");
  bare.Port(1, u"B", u"COM2");
  Tree().Plug(bare);
  EXPECT_EQ(VkGetDriverVersion(Tree().Find(u"SN3&0001"), &ms, &ls), static_cast<DWORD>(ERROR_FILE_NOT_FOUND))
      << "no driver listed";
  Tree().Unplug(Tree().Find(u"SN2"));
  // The result can be a Win32 error or a configuration manager code. Here it is the latter, 13,
  // and must not be replaced by ERROR_FILE_NOT_FOUND, which is 2.
  EXPECT_EQ(VkGetDriverVersion(port, &ms, &ls), static_cast<DWORD>(CR_NO_SUCH_DEVINST)) << "not 2";
}

// A card whose drivers list no version (its functions served from user space,
// as the simulated card's are) has an unknown version, which is no failure.
TEST_F(LibraryTest, DriverVersionNobodyListsIsUnknownWithoutAnError) {
  Tree().Plug(Card2700());
  Start();
  EXPECT_EQ(State(), CardStateStarted);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  // The call still succeeds, and zero in both halves is how the caller sees an unknown version.
  EXPECT_EQ(info.DriverVersionMS, 0u);
  EXPECT_EQ(info.DriverVersionLS, 0u);
  EXPECT_TRUE(log_.Has(u"Vk: Driver version: unknown"));
  EXPECT_FALSE(log_.Has(u"Failed to determine driver version"));
}

// A network adapter driver's control device that names its adapter.
platform::devices::ControlDeviceServer::RequestHandler AdapterNamed(std::u16string id, DWORD error = 0) {
  // Captured by value, since the server calls the handler long after this function has returned.
  return [id, error](DWORD code, const std::vector<BYTE>&, DWORD, std::vector<BYTE>& out) -> DWORD {
    if (code != whndis::IOCTL_WH_NDIS_GET_INSTANCE_ID) return ERROR_INVALID_FUNCTION;
    if (error != 0) return error;
    const auto* bytes = reinterpret_cast<const BYTE*>(id.data());
    // The id is sent as UTF-16 bytes without a terminating null: 38 characters make 76 bytes.
    out.assign(bytes, bytes + id.size() * sizeof(char16_t));
    return ERROR_SUCCESS;
  };
}

TEST_F(LibraryTest, NdisPortIsTheOneNamingTheCardsAdapter) {
  const std::u16string mine = u"{6B3A3E11-2C1D-4F0B-9A55-27000000C0DE}";
  const std::u16string other = u"{11111111-2222-3333-4444-555555555555}";
  VkCardInfo info{};
  info.Model = 0xB20;
  info.cardDriverCapabilities = CardDriverCapabilitiesWwanNdisPort;
  std::copy_n(mine.c_str(), mine.size() + 1, info.WwanNicNetCfgInstanceId);
  // The %d stands for the device number, so the mask covers WHNDIS0, WHNDIS1 and so on.
  const std::u16string mask = u"\\\\.\\WHNDIS%d";
  EXPECT_FALSE(VkGetWwanNdisPortName(info, mask).has_value()) << "no control device at all";

  // The wrong adapter sits at the lower number, so taking the first device that opens would give
  // the wrong name.
  platform::devices::ControlDeviceServer first(u"WHNDIS0", AdapterNamed(other));
  platform::devices::ControlDeviceServer second(u"WHNDIS1", AdapterNamed(mine));
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  EXPECT_EQ(VkGetWwanNdisPortName(info, mask), std::optional<std::u16string>(u"\\\\.\\WHNDIS1"))
      << "matched by instance id";
  // The same record is changed from case to case. From here the number 0 is expected although that
  // device names another adapter.
  info.Model = 0x8100;
  EXPECT_EQ(VkGetWwanNdisPortName(info, mask), std::optional<std::u16string>(u"\\\\.\\WHNDIS0"))
      << "models above 0x7FFF take the first device";
  info.Model = 0x900;
  info.StackType = 2;
  EXPECT_FALSE(VkGetWwanNdisPortName(info, mask).has_value()) << "an old model on another stack has none";
  info.Model = 0xB20;
  info.cardDriverCapabilities = 0;
  EXPECT_FALSE(VkGetWwanNdisPortName(info, mask).has_value()) << "without the capability";
}

TEST_F(LibraryTest, NdisPortOfAnOldDriverThatCannotNameItsAdapter) {
  VkCardInfo info{};
  info.Model = 0xB20;
  info.cardDriverCapabilities = CardDriverCapabilitiesWwanNdisPort;
  // The sole device has number 3 and refuses the query, yet the name expected below ends in 0.
  // ERROR_INVALID_FUNCTION has the value 1, which is the rc in the log.
  platform::devices::ControlDeviceServer old(u"WHNDIS3", AdapterNamed(u"", ERROR_INVALID_FUNCTION));
  ASSERT_TRUE(old.Start());
  EXPECT_EQ(VkGetWwanNdisPortName(info, u"\\\\.\\WHNDIS%d"), std::optional<std::u16string>(u"\\\\.\\WHNDIS0"));
  EXPECT_TRUE(log_.Has(u"Vk: WHNDISx NetCfgInstanceId could not be queried (rc=0x1), old driver?"));
}

TEST_F(LibraryTest, BusDeviceThatRefusesToOpenIsStillFound) {
  const std::u16string mask = u"\\\\.\\whpxrbus%d";
  EXPECT_FALSE(VkOpenBusDevice(mask).has_value());
  // Numbers 0 and 1 are absent, so the search must go past them. The second handler refuses every
  // open; access denied proves that the device exists, which is enough to return its name.
  platform::devices::ControlDeviceServer refusing(
      u"whpxrbus2", [](DWORD, const std::vector<BYTE>&, DWORD, std::vector<BYTE>&) { return DWORD{0}; },
      [](DWORD, DWORD) { return DWORD{ERROR_ACCESS_DENIED}; });
  ASSERT_TRUE(refusing.Start());
  EXPECT_EQ(VkOpenBusDevice(mask), std::optional<std::u16string>(u"\\\\.\\whpxrbus2"));
  EXPECT_TRUE(log_.Has(u"Vk: Bus device found but could not be opened"));
}

}  // namespace
}  // namespace veskor::test
