// The shipped udev rule file is what the generator makes of the shipped card
// databases, and it gives the cards' ports to the user at the seat.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "carddetect/CardDb.h"
#include "carddetect/udev/UdevRules.h"

namespace veskor::test {
namespace {

// Reads in binary mode so that line endings reach the comparison unchanged. A file that cannot be
// opened gives an empty string and no error, so the callers' checks have to notice it.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<VkCardDbRecord> Table(const std::string& file) {
  const std::string text = ReadText(std::string(VK_TEST_DB_DIR) + "/" + file);
  std::vector<VkCardDbRecord> table;
  // A failure is recorded but does not stop the test, since a fatal assertion cannot be used in a
  // function that returns a value.
  EXPECT_EQ(ReadCardDb(text.data(), text.size(), 5, table), 0);
  return table;
}

TEST(UdevRulesTest, ShippedFileIsWhatTheDatabasesMake) {
  // The order of the tables is that of the command in the message below. The comparison is exact,
  // so a database change that alters the rules needs the file generated again.
  const std::string made = MakeUdevRules({Table("VkDataConnMgr.txt"), Table("VkDataUpdater.txt")});
  const std::string shipped = ReadText(WH_UDEV_RULES);
  EXPECT_EQ(shipped, made) << "run: carddetect_udev_rules carddetect/res/VkDataConnMgr.txt "
                              "carddetect/res/VkDataUpdater.txt > dist/udev/70-wanderhawk.rules";
}

TEST(UdevRulesTest, CardsPortsGoToTheSeatAndTheirInterfaceIsLeftAlone) {
  std::vector<VkCardDbRecord> table(5);
  table[0].Supported = TRUE;
  table[0].BusType = CardBusTypeUsb;
  // One record can name several cards, separated by a comma. Each gets its own rules, with the ids
  // in lower case: 2300 and 23ff.
  table[0].HardwareId = u"USB\\VID_2A5D&PID_2300,USB\\VID_2A5D&PID_23FF";
  table[1].Supported = FALSE;  // never matched, so never given
  table[1].BusType = CardBusTypeUsb;
  table[1].HardwareId = u"USB\\VID_1111&PID_2222";
  table[2].Supported = TRUE;
  table[2].BusType = CardBusTypePci;
  table[2].HardwareId = u"PCI\\VEN_2A5D&DEV_1C00";
  table[3].Supported = TRUE;
  table[3].BusType = CardBusTypePcmcia;
  // The id splits at the hyphens into prod_id1, prod_id2 and card_id. Letters turn into pairs such
  // as [Gg][Cc]700 because udev matches case-sensitively, and A1B2 becomes 0xa1b2.
  table[3].HardwareId = u"PCMCIA\\WANDERHAWK-GC700-A1B2";
  table[4].Supported = TRUE;
  table[4].BusType = CardBusTypePcmcia;
  table[4].HardwareId = u"PCMCIA\\NO-CARD-ID";  // not a PC card id of the kernel's: left out
  const std::string rules = MakeUdevRules({table, table});
  // PCI ids carry a 0x prefix and USB ids do not, as sysfs shows them. The net rules set
  // NM_UNMANAGED, while the tty rules grant access with uaccess.
  const char* present[] = {
      "SUBSYSTEM==\"tty\", SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"2a5d\", ATTRS{idProduct}==\"2300\", "
      "TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"",
      "SUBSYSTEM==\"net\", SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"2a5d\", ATTRS{idProduct}==\"23ff\", "
      "ENV{NM_UNMANAGED}=\"1\"",
      "SUBSYSTEM==\"usbmisc\", SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"2a5d\", ATTRS{idProduct}==\"2300\", "
      "TAG+=\"uaccess\"",
      "SUBSYSTEM==\"tty\", SUBSYSTEMS==\"pci\", ATTRS{vendor}==\"0x2a5d\", ATTRS{device}==\"0x1c00\", "
      "TAG+=\"uaccess\"",
      "SUBSYSTEM==\"tty\", SUBSYSTEMS==\"pcmcia\", ATTRS{prod_id1}==\"[Ww][Aa][Nn][Dd][Ee][Rr][Hh][Aa][Ww][Kk]\", "
      "ATTRS{prod_id2}==\"[Gg][Cc]700\", ATTRS{card_id}==\"0xa1b2\", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"",
      "SUBSYSTEM==\"net\", SUBSYSTEMS==\"pcmcia\", ATTRS{prod_id1}==\"[Ww][Aa][Nn][Dd][Ee][Rr][Hh][Aa][Ww][Kk]\", "
      "ATTRS{prod_id2}==\"[Gg][Cc]700\", ATTRS{card_id}==\"0xa1b2\", ENV{NM_UNMANAGED}=\"1\"",
  };
  for (const char* text : present) EXPECT_NE(rules.find(text), std::string::npos) << text;
  EXPECT_EQ(rules.find("1111"), std::string::npos);
  EXPECT_EQ(rules.find("NO-CARD"), std::string::npos);
  // Each card once, though two tables name it.
  std::size_t count = 0;
  // Counts the heading comment of one card. The search resumes one character past each hit, so a
  // second heading from the repeated table would make the count 2.
  for (std::size_t at = rules.find("# USB 2a5d:2300"); at != std::string::npos; at = rules.find("# USB 2a5d:2300", at + 1))
    ++count;
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace veskor::test
