// The simulated modem presented as a USB card: card detection, reading the
// tree through the platform's device layer under moved roots, finds it,
// loses it when it is unplugged and finds it again when it comes back.
#include "tools/modemsim/device/DevicePresenter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "carddetect/CardDb.h"
#include "carddetect/tests/LibraryFixture.h"
#include "platform/devices/Sysfs.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/PtyServer.h"

namespace modemsim {
namespace {

namespace fs = std::filesystem;
using platform::windows::PumpUntilIdle;
using platform::windows::RunFor;

// Reads the file anew on each call, in binary so that its bytes arrive unchanged. If it cannot be
// opened the text is empty, and CardFromDatabase then finds no card.
std::string Database() {
  std::ifstream in(std::string(VK_TEST_DB_DIR) + "/VkDataConnMgr.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CardFromDatabase, TakesIdsAndPortNamesFromTheRecord) {
  const auto card = CardFromDatabase(Database(), "Wanderhawk Stick 2700");
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(card->vendorId, 0x2A5D);
  EXPECT_EQ(card->productId, 0x2700);
  EXPECT_EQ(card->modemInterface, "Modem Interface");
  EXPECT_EQ(card->applicationInterface, "Application Interface");
  EXPECT_EQ(card->diagnosticsInterface, "Diagnostics Interface");
  EXPECT_EQ(card->product, "Wanderhawk Stick 2700");
  EXPECT_EQ(card->serial, "WH27000001");
  EXPECT_EQ(card->productCode, "WH-2700");
  // The defaults of PresentedCard are already "WH-2700" and "WH27000001", so only a card with
  // another model number shows that the code comes from the record.
  EXPECT_EQ(CardFromDatabase(Database(), "Wanderhawk Stick 1E00")->productCode, "WH-1E00") << "each card its own";
  EXPECT_EQ(card->stackType, 2);
  EXPECT_EQ(card->networkInterface, "Network Interface");
  // This card's record has no NDIS port, so CardFromDatabase leaves the adapter out.
  EXPECT_EQ(CardFromDatabase(Database(), "Wanderhawk UM2301 (no NDIS)")->networkInterface, "");
  EXPECT_FALSE(CardFromDatabase(Database(), "Wanderhawk Stick 9999").has_value());
  // A record without a hardware id and port names makes no card, even though it is marked as
  // supported.
  EXPECT_FALSE(CardFromDatabase("[Broken]\nSupported=1\n", "Broken").has_value());
  EXPECT_FALSE(CardFromDatabase("", "Wanderhawk Stick 2700").has_value());

  // The Broadcom PC card: CIS ids from the hardware id, the control port as
  // its application port, the adapter without an NDIS port.
  const auto pcCard = CardFromDatabase(Database(), "Wanderhawk GC701 Broadcom");
  ASSERT_TRUE(pcCard.has_value());
  EXPECT_TRUE(pcCard->pcCard);
  EXPECT_EQ(pcCard->manufacturer, "WANDERHAWK");
  EXPECT_EQ(pcCard->model, "GC701");
  // The four digits after the last hyphen of the hardware id, read as hexadecimal.
  EXPECT_EQ(pcCard->cardId, 0xA1B2);
  EXPECT_TRUE(pcCard->controlPort);
  // Empty because the control port takes the application port's place; the database's names for it
  // are not carried over.
  EXPECT_EQ(pcCard->applicationInterface, "");
  EXPECT_EQ(pcCard->modemInterface, "Wanderhawk Broadcom Modem");
  EXPECT_EQ(pcCard->networkInterface, "Wanderhawk Broadcom Network Adapter");
  EXPECT_EQ(pcCard->stackType, 3);
}

// Gives each test a presenter whose ports lead to real ptys, with the device layer of this same
// process pointed at the presenter's two directories. Tests call Present first and then Plug; the
// library runs only in those that call Start.
class PresentedCardTest : public veskor::test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    // Both roots lie under base_, apart from the machine's own /sys and /dev. Neither directory
    // exists until a card is plugged.
    sys_ = base_ / "sys";
    nodes_ = base_ / "nodes";
    ::setenv("WH_SYSFS_ROOT", sys_.c_str(), 1);
    ::setenv("WH_DEVNODE_ROOT", nodes_.c_str(), 1);
  }
  void TearDown() override {
    // Goes first because the presenter's destructor unplugs: it deletes files and sends uevents,
    // which needs the roots and the base fixture still in place.
    presenter_.reset();
    LibraryTest::TearDown();
    ::unsetenv("WH_SYSFS_ROOT");
    ::unsetenv("WH_DEVNODE_ROOT");
  }

  // Writes nothing to disk yet. The diagnostics slave is passed for every card, and the presenter
  // uses it only when the record names a diagnostics port.
  void Present(const char* name) {
    const auto card = CardFromDatabase(Database(), name);
    ASSERT_TRUE(card.has_value()) << name;
    presenter_ = std::make_unique<DevicePresenter>(
        sys_.string(), nodes_.string(), *card,
        PresentedPorts{modemPort_.SlavePath(), appPort_.SlavePath(), diagnostics_.SlavePath()});
  }

  // Lets the device layer read the uevents and the library follow them.
  void Settle() {
    // The first pump handles what has already arrived, RunFor gives delayed work its time, and the
    // second pump handles what that work has posted.
    PumpUntilIdle();
    RunFor(5000);
    PumpUntilIdle();
  }

  fs::path sys_;
  fs::path nodes_;
  // Members are built in the order of declaration and destroyed in reverse, so the modems must
  // stand before the servers made from them, and presenter_ comes last to go before the ptys its
  // links lead to.
  AtModem modem_;
  AtModem app_;
  PtyServer modemPort_{modem_};
  PtyServer appPort_{app_};
  platform::serial::PtyPair diagnostics_;  // nobody answers there
  std::unique_ptr<DevicePresenter> presenter_;
};

TEST_F(PresentedCardTest, TreeLooksLikeTheKernelsAndLeadsToThePtys) {
  Present("Wanderhawk Stick 2700");
  ASSERT_TRUE(presenter_->Plug());
  // The second call is refused before it touches the tree, so the checks below still see the first
  // plug's files.
  EXPECT_FALSE(presenter_->Plug());
  const fs::path card = sys_ / "bus" / "usb" / "devices" / "1-1";
  EXPECT_TRUE(fs::is_directory(card));
  std::ifstream vendor(card / "idVendor");
  std::string id;
  vendor >> id;
  // The kernel writes the id as lower-case hex without a prefix, so 0x2A5D reads as "2a5d".
  // Reading with >> drops the newline at the end.
  EXPECT_EQ(id, "2a5d");
  // The ports under the USB-serial driver in the order of their interfaces.
  EXPECT_EQ(fs::canonical(nodes_ / "ttyUSB0"), fs::canonical(modemPort_.SlavePath()));
  // canonical resolves the links on both sides, so this compares the devices finally reached and
  // not the text of the links.
  EXPECT_EQ(fs::canonical(nodes_ / "ttyUSB1"), fs::canonical(appPort_.SlavePath()));
  EXPECT_EQ(fs::canonical(nodes_ / "ttyUSB2"), fs::canonical(diagnostics_.SlavePath()));
  // The argument is the USB interface number, not a tty index; the two agree here because the
  // ports occupy interfaces 0, 1 and 2.
  EXPECT_EQ(presenter_->TtyOf(1), "ttyUSB1");
  EXPECT_TRUE(fs::is_directory(sys_ / "class" / "tty" / "ttyUSB1"));
  EXPECT_TRUE(fs::exists(card / "1-1:1.1" / "ttyUSB1" / "tty" / "ttyUSB1" / "uevent"));
  // Every driver is one Linux has; the device's own is "usb".
  EXPECT_EQ(fs::read_symlink(card / "driver").filename(), "usb");
  EXPECT_EQ(fs::read_symlink(card / "1-1:1.0" / "driver").filename(), "option");
  EXPECT_EQ(fs::read_symlink(card / "1-1:1.3" / "driver").filename(), "qmi_wwan");
  EXPECT_TRUE(fs::is_directory(sys_ / "class" / "usbmisc" / "cdc-wdm0"));
  // The network adapter: an interface with a network device, which the
  // device layer gives the instance id the presenter reports.
  EXPECT_TRUE(fs::is_directory(card / "1-1:1.3" / "net" / "wwan0"));
  const std::u16string adapter = presenter_->AdapterInstanceId();
  // A GUID in text form: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(adapter.size(), 38u);
  EXPECT_EQ(adapter.front(), u'{');
  presenter_->SetAdapterAddress("10.64.0.2");
  auto owners = platform::devices::ScanNetInterfaces(sys_.string());
  // The ports are no network interfaces, so only wwan0 is listed.
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners[0].netCfgInstanceId, adapter);
  EXPECT_EQ(owners[0].address, "10.64.0.2");
  presenter_->SetAdapterAddress("");
  // Clearing the address removes its file but not the adapter, which is still listed, now with an
  // empty address.
  EXPECT_EQ(platform::devices::ScanNetInterfaces(sys_.string())[0].address, "");
  EXPECT_TRUE(presenter_->Unplug());
  // The presenter answers from its plugged state here, without scanning the tree.
  EXPECT_EQ(presenter_->AdapterInstanceId(), u"");
  EXPECT_FALSE(presenter_->Unplug());
  EXPECT_FALSE(fs::exists(card));
  EXPECT_FALSE(fs::exists(nodes_ / "ttyUSB0"));
}

TEST_F(PresentedCardTest, PcCardIsOneCardWithAChildPerFunction) {
  Present("Wanderhawk GC701 Broadcom");
  ASSERT_TRUE(presenter_->Plug());
  // The functions are named from the card database, as the library reads it.
  std::vector<veskor::VkCardDbRecord> table;
  const std::string text = Database();
  // The 5 is the version family CardFromDatabase reads with too, so the layouts and the presenter
  // take their names from the same records.
  ASSERT_EQ(veskor::ReadCardDb(text.data(), text.size(), 5, table), 0);
  // This setting outlives the fixture, so the test puts back an empty one at its end to keep it
  // from reaching later tests.
  platform::devices::SetCardLayouts(veskor::VkCardLayouts(table));
  EXPECT_TRUE(fs::is_directory(sys_ / "bus" / "pcmcia" / "devices" / "0.2" / "net" / "wwan0"));
  EXPECT_EQ(fs::canonical(nodes_ / "ttyS0"), fs::canonical(modemPort_.SlavePath()));
  const auto devices = platform::devices::ScanSysfs(sys_.string());
  // Three functions in the tree, but the scan joins them into one card with three children.
  ASSERT_EQ(devices.size(), 1u);
  const platform::devices::DeviceSpec& card = devices[0];
  // Shows the round trip of the ids: the hardware id was split into manufacturer, model and card
  // id, written as three files, and the scan puts it together again.
  EXPECT_EQ(card.instanceId, u"PCMCIA\\WANDERHAWK-GC701-A1B2\\0");
  EXPECT_EQ(card.hardwareIds.at(0), u"PCMCIA\\WANDERHAWK-GC701-A1B2");
  ASSERT_EQ(card.children.size(), 3u);
  EXPECT_EQ(card.children[0].friendlyName, u"Wanderhawk Broadcom Modem");
  EXPECT_TRUE(card.children[0].classGuid == GUID_DEVCLASS_MODEM);
  EXPECT_EQ(card.children[0].portName, u"ttyS0");
  EXPECT_TRUE(card.children[1].classGuid == GUID_DEVCLASS_PORTS);
  EXPECT_EQ(card.children[1].friendlyName, u"Wanderhawk Broadcom Diagnostics");
  EXPECT_TRUE(card.children[2].classGuid == GUID_DEVCLASS_NET);
  EXPECT_EQ(card.children[2].description, u"Wanderhawk Broadcom Network Adapter");
  EXPECT_EQ(presenter_->AdapterInstanceId(), card.children[2].netCfgInstanceId);
  // Takes the other branch of SetAdapterAddress, where the path comes from the PC card's function
  // list and not from a USB interface.
  presenter_->SetAdapterAddress("10.64.0.2");
  const auto owners = platform::devices::ScanNetInterfaces(sys_.string());
  ASSERT_EQ(owners.size(), 1u);
  EXPECT_EQ(owners[0].netCfgInstanceId, card.children[2].netCfgInstanceId);
  EXPECT_EQ(owners[0].address, "10.64.0.2");
  EXPECT_TRUE(presenter_->Unplug());
  EXPECT_TRUE(platform::devices::ScanSysfs(sys_.string()).empty());
  EXPECT_FALSE(fs::exists(nodes_ / "ttyS0"));
  platform::devices::SetCardLayouts({});
}

TEST_F(PresentedCardTest, CardDetectionFindsLosesAndFindsItAgain) {
  Present("Wanderhawk UM2301 (no NDIS)");
  // Plugged before Start, so the library finds this card in the tree already, while the later
  // arrival reaches it as an event.
  ASSERT_TRUE(presenter_->Plug());
  Start();
  Settle();
  // Prints the library's log only on failure, and before the assertion below ends the test.
  if (State() != CardStateStarted) {
    for (const auto& line : log_.Lines()) std::printf("%s\n", std::string(line.begin(), line.end()).c_str());
  }
  ASSERT_EQ(State(), CardStateStarted);
  VkCardInfo info{};
  // The size tells the library which layout of the structure the caller has, so it must be set
  // before the call.
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  // The application port is on interface 1 and therefore the second tty; the library reports the
  // kernel's name behind the Windows device prefix.
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\ttyUSB1");
  EXPECT_TRUE(log_.Has(u"Vk: Final port could be opened successfully"));
  // The functions are named as the maker's driver names them: the card has
  // a modem and a primary application port, which the modem library needs.
  EXPECT_TRUE(log_.Has(u"Vk: This card has a primary application port"));
  EXPECT_NE(info.cardDriverCapabilities & CardDriverCapabilitiesPrimaryAppPort, 0u);
  EXPECT_NE(info.cardDriverCapabilities & CardDriverCapabilitiesModem, 0u);
  EXPECT_EQ(std::u16string(info.ModemName), u"Modem Interface");

  ASSERT_TRUE(presenter_->Unplug());
  EXPECT_EQ(presenter_->LastReached(), 1u);  // this process's device layer listens
  // Unplug has only sent the events; the library's state follows once its messages have run.
  Settle();
  EXPECT_EQ(State(), CardStateStopped);

  // The same presenter plugs again into the same directories, which works only if Unplug left
  // nothing behind that blocks new links or nodes.
  ASSERT_TRUE(presenter_->Plug());
  Settle();
  EXPECT_EQ(State(), CardStateStarted);
}

}  // namespace
}  // namespace modemsim
