// Mobile Broadband detection (the updater's build on Windows 7 and later).
#include <gtest/gtest.h>

#include "carddetect/tests/LibraryFixture.h"

#ifdef VK_UPDATER_BUILD
#include "platform/devices/MbnApi.h"

namespace veskor::test {
namespace {

using platform::windows::PumpUntilIdle;
using platform::windows::RunFor;

constexpr const char16_t* kAdapter = u"{6B3A3E11-2C1D-4F0B-9A55-27000000C0DE}";

class MobileBroadbandTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    platform::devices::mbn::Reset();
    platform::SetSimulatedWindowsVersion(6, 1, 7601, VER_PLATFORM_WIN32_NT);
  }
  void TearDown() override {
    LibraryTest::TearDown();
    platform::devices::mbn::Reset();
  }
};

// A card whose adapter runs driver 5.1 waits for Windows to list the adapter
// as a Mobile Broadband interface that is not off.
TEST_F(MobileBroadbandTest, DriverFivePointOneCardWaitsForItsInterface) {
  auto card = Card2700();
  card.WithDriverVersion(0x00050001, 0x00000000);
  Tree().Plug(card);
  Start();
  EXPECT_EQ(State(), CardStateStarting);
  EXPECT_TRUE(log_.Has(u"Vk: MB API capable device found but no corresponding API device present yet, waiting..."));
  platform::devices::mbn::AddInterface(kAdapter, MBN_READY_STATE_OFF);
  platform::devices::mbn::WaitForEvents();
  PumpUntilIdle();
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
  PumpUntilIdle();
  EXPECT_EQ(State(), CardStateStopped);
}

TEST_F(MobileBroadbandTest, OnXpThereIsNoMobileBroadbandDetection) {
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
