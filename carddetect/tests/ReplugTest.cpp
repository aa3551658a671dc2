// Cards that come back as new devices after standby (family 7), and the long
// wake-up wait of cards that need special handling.
#include <gtest/gtest.h>

#include "carddetect/tests/LibraryFixture.h"
#include "platform/devices/DeviceNotify.h"

namespace veskor::test {
namespace {

using platform::windows::PumpUntilIdle;
using platform::windows::RunFor;

// Model 0xA00 (family 7): its first interface's class says what it is (here
// the network adapter); its application port must open.
platform::devices::DeviceSpec CardA00(const std::u16string& serial, const std::u16string& guid) {
  auto card = platform::devices::DeviceSpec::UsbCard(0x2A5D, 0x0A00, serial);
  card.NetAdapter(0, u"Wanderhawk Network Adapter", guid)
      .Port(1, u"Wanderhawk Application Port", u"COM8")
      .Port(2, u"Wanderhawk Diagnostics Port", u"COM9");
  return card;
}

using ReplugTest = PtyAppPortTest;

constexpr const char16_t* kOldGuid = u"{0A000000-0000-4000-8000-000000000001}";
constexpr const char16_t* kNewGuid = u"{0A000000-0000-4000-8000-000000000002}";

TEST_F(ReplugTest, RepluggableCardStartsWithItsApplicationPortOpen) {
  Tree().Plug(CardA00(u"OLD", kOldGuid));
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  EXPECT_TRUE(log_.Has(u"Vk: Final port could be opened successfully"));
  EXPECT_TRUE(log_.Has(u"Vk: This card has NO modem device and has a WWAN NIC device"));
}

TEST_F(ReplugTest, NewDeviceIsTakenOnceTheOldOneHasGone) {
  const DEVINST old = Tree().Plug(CardA00(u"OLD", kOldGuid));
  Start();
  ASSERT_EQ(State(), CardStateStarted);
  platform::devices::BroadcastPowerEvent(PBT_APMSUSPEND);
  PumpUntilIdle();
  EXPECT_TRUE(log_.Has(u"Vk: Current card will be replugged, storing its WWAN NIC device node"));
  platform::devices::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  PumpUntilIdle();
  // The old device lingers: the card is ignored and the replug wait runs.
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_TRUE(log_.Has(u"is detected but it is ignored since it will be replugged"));
  EXPECT_TRUE(log_.Has(u"Vk: Replug timeout timer started with 35000 msec timeout"));
  ASSERT_TRUE(Tree().Unplug(old));
  PumpUntilIdle();
  EXPECT_TRUE(log_.Has(u"Vk: Current repluggable card has been removed"));
  EXPECT_TRUE(log_.Has(u"Vk: Replug timeout timer stopped"));
  Tree().Plug(CardA00(u"NEW", kNewGuid));
  PumpUntilIdle();
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStarted);
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(info.WwanNicNetCfgInstanceId), kNewGuid);
}

TEST_F(ReplugTest, OldDeviceThatStaysIsGivenUpAfter35Seconds) {
  Tree().Plug(CardA00(u"OLD", kOldGuid));
  Start();
  platform::devices::BroadcastPowerEvent(PBT_APMSUSPEND);
  platform::devices::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  PumpUntilIdle();
  ASSERT_EQ(State(), CardStateStopped);
  RunFor(34000);
  EXPECT_EQ(State(), CardStateStopped);
  RunFor(1000);
  EXPECT_TRUE(log_.Has(u"Vk: Repluggable card was not replugged within a reasonable time after standby"));
  // A USB port that was never powered down: the same device is the card.
  EXPECT_EQ(State(), CardStateStarted);
}

// Model 0x100, a PC card of family 1: needs special handling after wake-up.
TEST_F(LibraryTest, CardNeedingSpecialHandlingGetsSixtySecondsAfterWakeUp) {
  platform::devices::DeviceSpec card =
      platform::devices::DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC100-A1B2\\1", GUID_DEVCLASS_MODEM);
  Tree().Plug(card);
  Start();
  ASSERT_EQ(State(), CardStateStarting);  // its modem never shows up
  platform::devices::BroadcastPowerEvent(PBT_APMSUSPEND);
  platform::devices::BroadcastPowerEvent(PBT_APMRESUMESUSPEND);
  PumpUntilIdle();
  ASSERT_EQ(State(), CardStateStarting);
  EXPECT_TRUE(log_.Has(u"Vk: Wakeup timeout timer started with 60000 msec timeout"));
  RunFor(59000);
  EXPECT_EQ(State(), CardStateStarting);
  RunFor(1000);
  EXPECT_EQ(State(), CardStateStopped);
  EXPECT_EQ(Reasons().back(), static_cast<DWORD>(VkEventReasonWakeUp));
}

}  // namespace
}  // namespace veskor::test
