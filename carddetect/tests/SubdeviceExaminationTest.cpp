// What the examination of a card's subdevices concludes from the device IDs
// of its children, by model and naming: modem and network adapter, primary and
// secondary application port, GPS; and the smaller detection branches around
// it (the node-activity test, the final port that another program holds, the
// repaired symbolic link).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "carddetect/DeviceHelpers.h"
#include "carddetect/internal/VkState.h"
#include "carddetect/tests/LibraryFixture.h"
#include "platform/devices/CfgMgr.h"
#include "platform/files/Files.h"

namespace veskor::test {
namespace {

using platform::devices::DeviceSpec;
using platform::windows::PumpUntilIdle;

// One row of the table. A capability named in neither has nor hasNot is not checked, so a row with
// both at 0 tests its log lines alone. The children are in plug order, which matters for the cards
// where the first child decides.
struct ExamCase {
  const char* label;
  std::u16string card;                  // instance id of the card, its hardware id before the last "\"
  std::vector<std::u16string> children; // enumerator and function part of each child's id
  std::vector<std::u16string> logged;   // lines the examination writes
  std::vector<std::u16string> notLogged;
  DWORD has = 0;     // capabilities the card has after it
  DWORD hasNot = 0;  // and those it has not
  std::vector<GUID> classes = {};  // each child's setup class (default Ports)
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ExamCase. A
// failing row then prints its label instead of raw bytes.
void PrintTo(const ExamCase& c, std::ostream* os) { *os << c.label; }

// LibraryTest already brings the gtest fixture base, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class SubdeviceExaminationTest : public LibraryTest, public ::testing::WithParamInterface<ExamCase> {};

// Builds the card with its children, plugs it in before the library starts, and then compares what
// the start-up examination logged and which capability bits it left.
TEST_P(SubdeviceExaminationTest, ChildrenDecideTheCapabilities) {
  const ExamCase& c = GetParam();
  DeviceSpec card = DeviceSpec::Node(c.card, GUID_DEVCLASS_USB);
  int number = 0;
  for (const std::u16string& child : c.children) {
    // A row may give fewer classes than children. With {GUID_DEVCLASS_MODEM} and two children,
    // child 0 becomes a modem and child 1 falls back to Ports.
    const GUID cls = static_cast<std::size_t>(number) < c.classes.size() ? c.classes[static_cast<std::size_t>(number)]
                                                                          : GUID_DEVCLASS_PORTS;
    // The running digit keeps the instance ids apart: the first child ends in "SN&0000", the
    // second in "SN&0001". The increment comes after the class was picked with the same number. A
    // single character holds the digit, so a row can have at most ten children.
    card.Child(DeviceSpec::Node(child + u"\\SN&000" + static_cast<char16_t>(u'0' + number++), cls));
  }
  Tree().Plug(card);
  Start();
  PumpUntilIdle();
  for (const std::u16string& line : c.logged) EXPECT_TRUE(log_.Has(line)) << std::string(line.begin(), line.end());
  for (const std::u16string& line : c.notLogged) {
    EXPECT_FALSE(log_.Has(line)) << std::string(line.begin(), line.end());
  }
  const DWORD caps = Lib().info.cardDriverCapabilities;
  // Every bit of has must be set, so comparing with c.has is needed; a test for non-zero would
  // pass with just one of them. For hasNot a single set bit is already a failure.
  EXPECT_EQ(caps & c.has, c.has) << std::hex << caps;
  EXPECT_EQ(caps & c.hasNot, 0u) << std::hex << caps;
}

// The network bits are separate: the model 1800 row expects kNic while kNdis and kCredentials stay
// clear.
constexpr DWORD kModem = CardDriverCapabilitiesModem;
constexpr DWORD kNic = CardDriverCapabilitiesWwanNic;
constexpr DWORD kNdis = CardDriverCapabilitiesWwanNdisPort;
constexpr DWORD kCredentials = CardDriverCapabilitiesNicCredentials;
constexpr DWORD kApp = CardDriverCapabilitiesPrimaryAppPort;
constexpr DWORD kApp2 = CardDriverCapabilitiesSecondaryAppPort;
constexpr DWORD kGps = CardDriverCapabilitiesGps;

// The four outcomes differ by "a" or "NO" in each half, so none of these lines is contained in
// another and a match picks out exactly one outcome.
const std::u16string kModemAndAdapter = u"Vk: This card has a modem device and has a WWAN NIC device";
const std::u16string kModemOnly = u"Vk: This card has a modem device and has NO WWAN NIC device";
const std::u16string kAdapterOnly = u"Vk: This card has NO modem device and has a WWAN NIC device";
const std::u16string kNeither = u"Vk: This card has NO modem device and has NO WWAN NIC device";

// Several rows differ in one thing only, to isolate a rule. The two B20 rows with SER and NET
// children hold the same children in opposite order and give opposite results. The 2300 row with
// one plain USB child gives neither device, while the later one with three such children gives
// both, because their setup classes are modem and network adapter.
INSTANTIATE_TEST_SUITE_P(
    Table, SubdeviceExaminationTest,
    ::testing::Values(
        ExamCase{"72-series naming gives modem and adapter",
                 u"USB\\VID_2A5D&PID_2300\\SN",
                 {u"WH72UBUS_MDM\\VID_2A5D&PID_2300&MI_00", u"WH72UBUS_NET\\VID_2A5D&PID_2300&MI_04"},
                 {kModemAndAdapter},
                 {u"Vk: This card has a primary application port"},
                 kModem | kNic | kNdis,
                 0},
        ExamCase{"72-series naming without children of those names",
                 u"USB\\VID_2A5D&PID_2300\\SN",
                 {u"USB\\VID_2A5D&PID_2300&MI_00"},
                 {kNeither},
                 {},
                 0,
                 kModem | kNic | kNdis},
        ExamCase{"model 2301 never has an adapter",
                 u"USB\\VID_2A5D&PID_2301\\SN",
                 {u"WH72UBUS_MDM\\VID_2A5D&PID_2301&MI_00", u"WH72UBUS_NET\\VID_2A5D&PID_2301&MI_04",
                  u"WH72UBUS_APP\\VID_2A5D&PID_2301&MI_01"},
                 {kModemOnly, u"Vk: This card has a primary application port",
                  u"Vk: This card has NO secondary application port", u"Vk: This card has NO GPS ports"},
                 {},
                 kModem | kApp,
                 kNic | kNdis | kApp2 | kGps},
        ExamCase{"model 1800 looks for the same names without the naming capability",
                 u"USB\\VID_2A5D&PID_1800\\SN",
                 {u"WH72UBUS_NET\\VID_2A5D&PID_1800&MI_04"},
                 {kAdapterOnly},
                 {},
                 kNic,
                 kModem | kNdis | kCredentials},
        ExamCase{"first child with a serial function decides: modem",
                 u"PCI\\VEN_2A5D&DEV_0B20\\SN",
                 {u"WHFBUS_FF_SER\\VEN_2A5D&DEV_0B20", u"WHFBUS_FF_NET\\VEN_2A5D&DEV_0B20"},
                 {kModemOnly},
                 {},
                 kModem,
                 kNic | kNdis},
        ExamCase{"first child with a network function decides: adapter",
                 u"PCI\\VEN_2A5D&DEV_0B20\\SN",
                 {u"WHFBUS_FF_NET\\VEN_2A5D&DEV_0B20", u"WHFBUS_FF_SER\\VEN_2A5D&DEV_0B20"},
                 {kAdapterOnly},
                 {},
                 kNic,
                 kModem},
        ExamCase{"a combined function child gives both",
                 u"PCI\\VEN_2A5D&DEV_0B20\\SN",
                 {u"WHFBUS_FF\\VEN_2A5D&DEV_0B20"},
                 {kModemAndAdapter},
                 {},
                 kModem | kNic,
                 0},
        ExamCase{"model B20 has application ports and GPS by child names",
                 u"PCI\\VEN_2A5D&DEV_0B20\\SN",
                 {u"WHFBUS_FF\\VEN_2A5D&DEV_0B20", u"WHFBUS_APP\\VEN_2A5D&DEV_0B20", u"WHFBUS_APL\\VEN_2A5D&DEV_0B20",
                  u"WHFBUS_GPSC\\VEN_2A5D&DEV_0B20", u"WHFBUS_GPSD\\VEN_2A5D&DEV_0B20"},
                 {u"Vk: This card has a primary application port", u"Vk: This card has a secondary application port",
                  u"Vk: This card has GPS control+data ports"},
                 {},
                 kApp | kApp2 | kGps,
                 0},
        ExamCase{"GPS needs both ports",
                 u"PCI\\VEN_2A5D&DEV_0B20\\SN",
                 {u"WHFBUS_FF\\VEN_2A5D&DEV_0B20", u"WHFBUS_GPSC\\VEN_2A5D&DEV_0B20"},
                 {u"Vk: This card has NO GPS ports", u"Vk: This card has NO primary application port"},
                 {},
                 0,
                 kGps | kApp},
        ExamCase{"model 800 is not among the examined models",
                 u"PCI\\VEN_2A5D&DEV_0800\\SN",
                 {u"WHTSK_FF\\VEN_2A5D&DEV_0800", u"WHFBUS_FF_SER\\VEN_2A5D&DEV_0800"},
                 {},
                 {kModemAndAdapter, kModemOnly, u"Vk: This card has a primary application port"}},
        ExamCase{"model 901 looks for the primary application port",
                 u"USB\\VID_2A5D&PID_0901\\SN",
                 {u"WHMBUS_FF_SER\\VID_2A5D&PID_0901", u"WHMBUS_APP\\VID_2A5D&PID_0901"},
                 {kModemOnly, u"Vk: This card has a primary application port"},
                 {},
                 kModem | kApp,
                 kNic},
        ExamCase{"kernel drivers name no function: a modem and an adapter by their classes",
                 u"USB\\VID_2A5D&PID_2300\\SN",
                 {u"USB\\VID_2A5D&PID_2300&MI_00", u"USB\\VID_2A5D&PID_2300&MI_01",
                  u"USB\\VID_2A5D&PID_2300&MI_03"},
                 {kModemAndAdapter},
                 {},
                 kModem | kNic | kNdis,
                 0,
                 {GUID_DEVCLASS_MODEM, GUID_DEVCLASS_PORTS, GUID_DEVCLASS_NET}},
        ExamCase{"kernel drivers name no function: a modem by its class where the first child decides",
                 u"PCI\\VEN_2A5D&DEV_0B20\\SN",
                 {u"PCI\\VEN_2A5D&DEV_0B20&MI_00", u"PCI\\VEN_2A5D&DEV_0B20&MI_01"},
                 {kModemOnly},
                 {},
                 kModem,
                 kNic,
                 {GUID_DEVCLASS_MODEM}}),
    [](const auto& info) {
      std::string s = info.param.label;
      // gtest accepts only letters, digits and underscores in a parameter name, so "GPS needs both
      // ports" becomes "GPS_needs_both_ports". Names must also be unique: two labels that differ
      // only in punctuation would collide. The cast keeps a negative char out of isalnum, where it
      // is undefined.
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// Calls IsDeviceNodeActive directly, without starting the library. The return value says whether
// the device works, and ok whether the node could be examined at all: a device that failed to
// start gives false with ok true, an unknown node gives false with ok false.
TEST_F(LibraryTest, NodeActivityTable) {
  auto card = DeviceSpec::UsbCard(0x2A5D, 0x2300, u"ACT");
  card.Port(1, u"A", u"COM1").Port(2, u"B", u"COM2").Port(3, u"C", u"COM3");
  // Index 2 is the third port, found below as &MI_03. The flag is set before plugging so that the
  // node enters the tree without a driver.
  card.children[2].hasDriver = false;
  Tree().Plug(card);
  const DEVINST started = Tree().Find(u"&MI_01");
  const DEVINST failed = Tree().Find(u"&MI_02");
  const DEVINST driverless = Tree().Find(u"&MI_03");
  Tree().SetStarted(failed, false, CM_PROB_FAILED_START);
  struct Row {
    const char* label;
    DEVINST node;
    bool allowReenum;
    bool active;
    bool ok;
  } rows[] = {
      {"started", started, true, true, true},
      {"started, no re-enumeration allowed", started, false, true, true},
      {"failed to start", failed, true, false, true},
      {"no driver", driverless, true, false, true},
      {"gone", 0xFFFFFF, true, false, false},
  };
  for (const Row& row : rows) {
    // Starts as the opposite of the expected value, so a call that never writes ok fails the row.
    // For "gone", which expects false, it starts as true.
    bool ok = !row.ok;
    EXPECT_EQ(IsDeviceNodeActive(row.node, row.allowReenum, &ok), row.active) << row.label;
    EXPECT_EQ(ok, row.ok) << row.label;
  }
  // The same node with another problem code: a disabled device is inactive too. This call also
  // covers the form without the ok pointer.
  Tree().SetStarted(failed, false, CM_PROB_DISABLED);
  EXPECT_FALSE(IsDeviceNodeActive(failed, true));
  // The log is not cleared between the calls, so these two lines may come from any of them.
  EXPECT_TRUE(log_.Has(u"(inactive)"));
  EXPECT_TRUE(log_.Has(u"(active w/o reenum)"));
}

// COM8 is the application port of Card2700. It is opened with share mode 0 before the card is
// plugged in, so the library's own attempt to open it during detection is refused.
TEST_F(PtyAppPortTest, FinalPortHeldByAnotherProgramCountsAsWorking) {
  // Another program has the application port open, exclusively.
  HANDLE held = CreateFileW(u"\\\\.\\COM8", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Without the handle nothing would block the port and the checks below would prove nothing, so
  // the test ends here.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Tree().Plug(Card2700());
  Start();
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarted);
  // The started state alone would also follow from a port that opened normally; this line shows
  // that the refused open was the path taken.
  EXPECT_TRUE(log_.Has(u"Vk: Final port is kept open by another application, supposing card is o.k."));
  // Released only after the checks, so that the port stays held for the whole detection.
  CloseHandle(held);
}

TEST_F(LibraryTest, SymbolicLinkOfTheObjectNamespaceIsRepaired) {
  auto card = Card2700();
  card.symbolicName = u"\\??\\USB#VID_2A5D&PID_2700#SN2700#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  Tree().Plug(card);
  Start();
  // Held until the end of the test, so that the card record is read inside the library entry.
  LibraryEntry entry;
  EXPECT_EQ(Lib().card.symbolicLink, u"\\\\?\\USB#VID_2A5D&PID_2700#SN2700#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
}

}  // namespace
}  // namespace veskor::test
