// Which card the library takes when several are present on different buses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "carddetect/tests/LibraryFixture.h"

namespace veskor::test {
namespace {

using platform::devices::DeviceSpec;
using platform::windows::PumpUntilIdle;

struct ChoiceCase {
  const char* label;
  std::u16string usbCard;  // instance id of the card on the USB bus
  std::u16string pciCard;  // and of the one on the PCI bus
  std::u16string chosen;   // the database name that wins
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.label; }

class CardChoiceTest : public LibraryTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Every bus is asked; of the cards found the one listed first in the
// database (the newer model) wins, whatever its bus.
TEST_P(CardChoiceTest, EarliestDatabaseRecordWinsAcrossBuses) {
  const ChoiceCase& c = GetParam();
  Tree().Plug(DeviceSpec::Node(c.usbCard, GUID_DEVCLASS_USB));
  Tree().Plug(DeviceSpec::Node(c.pciCard, GUID_DEVCLASS_USB));
  Start();
  PumpUntilIdle();
  EXPECT_TRUE(log_.Has(u"Vk: Supported card " + c.chosen + u" detected with hardware ID"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardChoiceTest,
    ::testing::Values(ChoiceCase{"newer USB stick before an older PCI module", u"USB\\VID_2A5D&PID_2700\\SN1",
                                 u"PCI\\VEN_2A5D&DEV_0B20\\3&1", u"Wanderhawk Stick 2700"},
                      ChoiceCase{"newer PCI module before an older USB card", u"USB\\VID_2A5D&PID_0901\\SN2",
                                 u"PCI\\VEN_2A5D&DEV_0B20\\3&2", u"Wanderhawk Module 0B20"}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

}  // namespace
}  // namespace veskor::test
