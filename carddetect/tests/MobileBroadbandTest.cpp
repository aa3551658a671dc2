// Mobile Broadband detection (the updater's build on Windows 7 and later).
#include <gtest/gtest.h>

#include "carddetect/tests/LibraryFixture.h"

#ifdef VK_UPDATER_BUILD
#include <fstream>
#include <iterator>

#include "carddetect/internal/VkState.h"
#include "platform/devices/MbnApi.h"
#include "platform/files/Files.h"
#include "platform/files/ResourceImage.h"
#include "platform/files/Resources.h"

namespace veskor::test {
namespace {

using platform::windows::PumpUntilIdle;
using platform::windows::RunFor;

// Drives the library through its public calls while a simulated interface list and device tree
// change, then checks card state and log lines. After a change to the list, a test waits for its
// events, pumps the message loop and, where a timer matters, runs virtual time before reading the
// state. This GUID is also the one Card2700 gives its network adapter, which lets a listed
// interface match the plugged card. The generic-record tests instead use an empty tree and load an
// edited database from a module of their own.
constexpr const char16_t* kAdapter = u"{6B3A3E11-2C1D-4F0B-9A55-27000000C0DE}";

class MobileBroadbandTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    platform::devices::mbn::Reset();
    // Has to follow the base SetUp, which sets version 5.1; the tests here start from 6.1 unless
    // they change it again.
    platform::SetSimulatedWindowsVersion(6, 1, 7601, VER_PLATFORM_WIN32_NT);
  }
  void TearDown() override {
    // The base TearDown shuts the library down first, so the interface list is emptied only when
    // nothing is detecting any more.
    LibraryTest::TearDown();
    platform::devices::mbn::Reset();
  }
};

// A card whose adapter runs driver 5.1 waits for Windows to list the adapter
// as a Mobile Broadband interface that is not off.
TEST_F(MobileBroadbandTest, DriverFivePointOneCardWaitsForItsInterface) {
  auto card = Card2700();
  // The first value packs major and minor in its high and low words: 0x0005 and 0x0001 give 5.1,
  // read back below as DriverVersionMS.
  card.WithDriverVersion(0x00050001, 0x00000000);
  Tree().Plug(card);
  Start();
  EXPECT_EQ(State(), CardStateStarting);
  EXPECT_TRUE(log_.Has(u"Vk: MB API capable device found but no corresponding API device present yet, waiting..."));
  platform::devices::mbn::AddInterface(kAdapter, MBN_READY_STATE_OFF);
  platform::devices::mbn::WaitForEvents();
  PumpUntilIdle();
  // Twice the virtual time that is enough once the interface is ready, so the card is not merely
  // still on its way to starting.
  RunFor(2000);
  EXPECT_EQ(State(), CardStateStarting) << "an interface that is off does not count";
  platform::devices::mbn::SetReadyState(kAdapter, MBN_READY_STATE_INITIALIZED);
  platform::devices::mbn::WaitForEvents();
  PumpUntilIdle();
  RunFor(1000);
  ASSERT_EQ(State(), CardStateStarted);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeGpsDataPortName;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.cardDriverCapabilities & CardDriverCapabilitiesMbApi, CardDriverCapabilitiesMbApi);
  EXPECT_EQ(info.cardDriverCapabilities & CardDriverCapabilitiesPersistentApn, 0u);
  EXPECT_EQ(info.DriverVersionMS, 0x00050001u);
  // Its interface leaving the list stops the card.
  platform::devices::mbn::RemoveInterface(kAdapter);
  platform::devices::mbn::WaitForEvents();
  // No virtual time is run here: the removal alone must stop the card, without a timer.
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
}

// The shipped database with its generic Mobile Broadband record enabled, as a
// resource file of its own.
class GenericRecordTest : public MobileBroadbandTest {
 protected:
  void SetUp() override {
    MobileBroadbandTest::SetUp();
    std::ifstream in(std::string(VK_TEST_DB_DIR) + "/VkDataUpdater.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t section = text.find("[Generic Mobile Broadband]");
    // If the section is missing, this search starts at npos and also finds nothing, so the checks
    // below catch both cases before text is changed.
    const std::size_t supported = text.find("Supported=0", section);
    ASSERT_NE(section, std::string::npos);
    ASSERT_NE(supported, std::string::npos) << "the shipped database keeps its generic record disabled";
    // The next '[' opens the following section, so the key must come before it. When the generic
    // record is last, find gives npos, the largest size_t, and the check still holds.
    ASSERT_GT(text.find('[', section + 1), supported) << "Supported belongs to the generic record";
    // "Supported=" is 10 characters long, so this is the index of the 0. One digit replaces
    // another and the text keeps its length.
    const std::size_t digit = supported + 10;
    text[digit] = '1';
    std::string error;
    const auto image = platform::files::BuildResourceImage(
        {{platform::files::NormalizeKey(u"VK_DATA"), WORD{101}, std::vector<BYTE>(text.begin(), text.end())}}, error);
    ASSERT_TRUE(image) << error;
    const auto path = base_ / "generic.dll";
    // The temporary stream is closed at the end of this statement, so the whole image is written
    // before LoadLibraryW opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image->data()),
                                                static_cast<std::streamsize>(image->size()));
    module_ = LoadLibraryW(Wide(path.string()).c_str());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    MobileBroadbandTest::TearDown();
    {
      // Later initialisations in this process use the program's own database.
      LibraryEntry entry;
      // Cleared under the library's lock and before FreeLibrary, so the library keeps no handle to
      // a module that is gone.
      Lib().dbModule = nullptr;
    }
    // A failed assertion in SetUp skips the test body but still runs TearDown, where module_ may
    // be null.
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module_ = nullptr;
};

TEST_F(GenericRecordTest, AnyMobileBroadbandInterfaceIsTheGenericCard) {
  platform::devices::mbn::AddInterface(kAdapter, MBN_READY_STATE_INITIALIZED);
  // Installs an empty fake tree, so the generic card can come from the interface list alone; that
  // is why DevNode and the port names are empty below.
  Tree();
  // Start() would pass nullptr and so not this database, hence its steps are repeated here with
  // module_.
  ASSERT_EQ(VkInitialize(module_), ERROR_SUCCESS);
  listener_ = std::make_unique<ListenerWindow>();
  ASSERT_EQ(VkRegisterListener(listener_->hwnd(), kListenerMessage), ERROR_SUCCESS);
  PumpUntilIdle();
  EXPECT_TRUE(log_.Has(u"Vk: Mobile Broadband detection successfully initialized with third-party support"));
  EXPECT_TRUE(log_.Has(std::u16string(u"Vk: Generic Mobile Broadband card detected with GUID [") + kAdapter + u"]"));
  ASSERT_EQ(State(), CardStateStarted);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeGpsDataPortName;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.Model, 0xFF00);
  EXPECT_EQ(std::u16string(info.WwanNicNetCfgInstanceId), kAdapter);
  EXPECT_EQ(info.cardDriverCapabilities & CardDriverCapabilitiesMbApi, CardDriverCapabilitiesMbApi);
  EXPECT_EQ(info.DevNode, 0u);
  EXPECT_EQ(info.ModemName[0], 0);
  EXPECT_EQ(info.ApplicationPortName[0], 0);
  // Its interface leaving the list stops it; one coming back starts it again.
  platform::devices::mbn::RemoveInterface(kAdapter);
  platform::devices::mbn::WaitForEvents();
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonCardEvent));
  platform::devices::mbn::AddInterface(kAdapter, MBN_READY_STATE_INITIALIZED);
  platform::devices::mbn::WaitForEvents();
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStarted);
}

TEST_F(GenericRecordTest, AnInterfaceThatIsOffIsNoCard) {
  platform::devices::mbn::AddInterface(kAdapter, MBN_READY_STATE_OFF);
  Tree();
  ASSERT_EQ(VkInitialize(module_), ERROR_SUCCESS);
  PumpUntilIdle();
  // State() turns ERROR_DEV_NOT_EXIST into CardStateStopped, so this also covers a card that was
  // never found. No listener exists in this test, so Reasons() must not be called.
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_FALSE(log_.Has(u"Vk: Generic Mobile Broadband card detected"));
}

TEST_F(MobileBroadbandTest, OnXpThereIsNoMobileBroadbandDetection) {
  // Replaces the 6.1 set by SetUp and must come before Start(). The same 5.1 driver that waits on
  // 6.1 then starts with no interface listed.
  platform::SetSimulatedWindowsVersion(5, 1, 2600, VER_PLATFORM_WIN32_NT);
  auto card = Card2700();
  card.WithDriverVersion(0x00050001, 0x00000000);
  Tree().Plug(card);
  Start();
  EXPECT_EQ(State(), CardStateStarted);
  EXPECT_FALSE(log_.Has(u"Vk: Mobile Broadband detection"));
}

}  // namespace
}  // namespace veskor::test
#endif
