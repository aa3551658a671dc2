// The builder that describes a card in a few lines.
#include "platform/devices/FakeDeviceTree.h"

#include <gtest/gtest.h>

namespace platform::devices {
namespace {

// Each builder call after the version adds one child, in call order, so the table can find
// children by index. The first argument is the interface number and shapes the ID: Port(2, ...) is
// expected to give MI_02 and the ending SN1&0002.
TEST(DeviceSpecTest, BuilderDescribesAWholeCard) {
  DeviceSpec card = DeviceSpec::UsbCard(0x12D1, 0x140C, u"SN1")
                        .WithDriverVersion(0x00040002, 0x00010000)
                        .Modem(0, u"Modem", u"COM4")
                        .Port(2, u"Diagnostics", u"COM5")
                        .NetAdapter(1, u"Adapter", u"{00000000-0000-0000-0000-00000000000A}")
                        .SmartCardReader(4, u"Reader")
                        .Child(DeviceSpec::Node(u"WHPXRBUS\\VID_12D1&PID_140C_FF_NET\\7", GUID_DEVCLASS_NET))
                        .Child(DeviceSpec::Node(u"USB\\VID_12D1&PID_140C&MI_05\\SN1&0005", GUID_DEVCLASS_PORTS)
                                   .NotStarted(CM_PROB_DISABLED));
  EXPECT_EQ(card.instanceId, u"USB\\VID_12D1&PID_140C\\SN1");
  // Stops the test here on a wrong count, because the loop below indexes up to children[5].
  ASSERT_EQ(card.children.size(), 6u);
  struct Row {
    const char* label;
    std::size_t index;
    const char16_t* instanceId;
    // The instance ID without its last part: for the bus child, dropping "\7" leaves
    // WHPXRBUS\VID_12D1&PID_140C_FF_NET.
    const char16_t* lastHardwareId;
    const GUID* cls;
    const GUID* iface;  // first device-interface class, or null
    // The two halves given to WithDriverVersion, high half first: 0x00040002 and 0x00010000 make
    // 0x0004000200010000. Nodes added through Child do not take over the card's version and stay
    // at 0.
    ULONGLONG version;
    bool started;
  } rows[] = {
      {"modem", 0, u"USB\\VID_12D1&PID_140C&MI_00\\SN1&0000", u"USB\\VID_12D1&PID_140C&MI_00", &GUID_DEVCLASS_MODEM,
       &GUID_DEVINTERFACE_MODEM, 0x0004000200010000ull, true},
      {"port", 1, u"USB\\VID_12D1&PID_140C&MI_02\\SN1&0002", u"USB\\VID_12D1&PID_140C&MI_02", &GUID_DEVCLASS_PORTS,
       &GUID_DEVINTERFACE_COMPORT, 0x0004000200010000ull, true},
      {"adapter", 2, u"USB\\VID_12D1&PID_140C&MI_01\\SN1&0001", u"USB\\VID_12D1&PID_140C&MI_01", &GUID_DEVCLASS_NET,
       &GUID_NDIS_LAN_CLASS, 0x0004000200010000ull, true},
      {"reader", 3, u"USB\\VID_12D1&PID_140C&MI_04\\SN1&0004", u"USB\\VID_12D1&PID_140C&MI_04",
       &GUID_DEVCLASS_SMARTCARDREADER, &GUID_DEVINTERFACE_SMARTCARD_READER, 0x0004000200010000ull, true},
      {"bus child by id", 4, u"WHPXRBUS\\VID_12D1&PID_140C_FF_NET\\7", u"WHPXRBUS\\VID_12D1&PID_140C_FF_NET",
       &GUID_DEVCLASS_NET, nullptr, 0, true},
      {"disabled port", 5, u"USB\\VID_12D1&PID_140C&MI_05\\SN1&0005", u"USB\\VID_12D1&PID_140C&MI_05",
       &GUID_DEVCLASS_PORTS, nullptr, 0, false},
  };
  for (const auto& row : rows) {
    const DeviceSpec& c = card.children[row.index];
    EXPECT_EQ(c.instanceId, row.instanceId) << row.label;
    EXPECT_EQ(c.hardwareIds.back(), row.lastHardwareId) << row.label;
    EXPECT_TRUE(c.classGuid == *row.cls) << row.label;
    if (row.iface != nullptr) {
      // Must be an ASSERT, as front() on an empty vector is undefined.
      ASSERT_FALSE(c.interfaceClasses.empty()) << row.label;
      EXPECT_TRUE(c.interfaceClasses.front() == *row.iface) << row.label;
    } else {
      EXPECT_TRUE(c.interfaceClasses.empty()) << row.label;
    }
    EXPECT_EQ(c.driverVersion, row.version) << row.label;
    EXPECT_EQ(c.started, row.started) << row.label;
  }
  // These fields matter to one kind of child each, so they are checked outside the table. The
  // indexes follow the call order above.
  EXPECT_EQ(card.children[5].problem, static_cast<ULONG>(CM_PROB_DISABLED));
  EXPECT_EQ(card.children[0].portName, u"COM4");
  EXPECT_EQ(card.children[2].netCfgInstanceId, u"{00000000-0000-0000-0000-00000000000A}");
}

}  // namespace
}  // namespace platform::devices
