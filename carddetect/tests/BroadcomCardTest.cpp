// The Broadcom-stack PC card of the shipped database: its application port is
// the control port "\\.\BCMWW_CTRLn", found by opening the masks of the
// database, and the port the modem library then opens by that name carries
// the AT bytes and the adapter driver's requests through one handle.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "carddetect/Veskor.h"
#include "carddetect/tests/LibraryFixture.h"
#include "platform/devices/ControlDeviceServer.h"
#include "platform/devices/IoControl.h"
#include "platform/devices/WhndisIoctl.h"
#include "platform/files/Files.h"
#include "platform/threads/Threads.h"
#include "platform/serial/PtyPair.h"
#include "platform/serial/Serial.h"
#include "platform/time/Clock.h"
#include "platform/windows/TestLoop.h"

namespace veskor::test {
namespace {

using platform::devices::DeviceSpec;
using platform::windows::PumpUntilIdle;

constexpr char16_t kAdapterId[] = u"{6C2D8E11-4B3A-4C5D-9E6F-7A8B9C0D1E2F}";

class BroadcomCardTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    control_ = std::make_unique<platform::devices::ControlDeviceServer>(
        u"BCMWW_CTRL0", [](DWORD code, const std::vector<BYTE>&, DWORD, std::vector<BYTE>& out) {
          if (code != whndis::IOCTL_WH_NDIS_GET_STATE) return static_cast<DWORD>(ERROR_INVALID_FUNCTION);
          const whndis::DriverState idle{0, 0};
          out.resize(sizeof idle);
          std::memcpy(out.data(), &idle, sizeof idle);
          return static_cast<DWORD>(ERROR_SUCCESS);
        });
    control_->SetLine(pty_.SlavePath());
    ASSERT_TRUE(control_->Start());
  }
  void TearDown() override {
    LibraryTest::TearDown();
    control_.reset();
  }
  // The card as Windows enumerates the PC card's functions.
  void PlugCard() {
    const DEVINST card =
        Tree().Plug(DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC701-A1B2\\1", GUID_DEVCLASS_MODEM));
    ASSERT_NE(card, 0u);
    DeviceSpec diagnostics = DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC701-A1B2\\DBG", GUID_DEVCLASS_PORTS);
    diagnostics.friendlyName = u"Wanderhawk Broadcom Diagnostics";
    diagnostics.portName = u"COM9";
    diagnostics.interfaceClasses = {GUID_DEVINTERFACE_COMPORT};
    ASSERT_NE(Tree().Plug(diagnostics, card), 0u);
    DeviceSpec adapter = DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC701-A1B2\\NET", GUID_DEVCLASS_NET);
    adapter.description = u"Wanderhawk Broadcom Network Adapter";
    adapter.netCfgInstanceId = kAdapterId;
    adapter.interfaceClasses = {GUID_NDIS_LAN_CLASS};
    ASSERT_NE(Tree().Plug(adapter, card), 0u);
    DeviceSpec modem = DeviceSpec::Node(u"PCMCIA\\WANDERHAWK-GC701-A1B2\\MODEM", GUID_DEVCLASS_MODEM);
    modem.friendlyName = u"Wanderhawk Broadcom Modem";
    modem.portName = u"COM7";
    modem.interfaceClasses = {GUID_DEVINTERFACE_MODEM};
    ASSERT_NE(Tree().Plug(modem, card), 0u);
  }
  std::string Dump() {
    std::string out;
    for (const std::u16string& line : log_.Lines()) out += Narrow(line) + "\n";
    return out;
  }
  bool WaitForStarted() {
    for (int i = 0; i < 100 && State() != CardStateStarted; ++i) {
      PumpUntilIdle();
      platform::time::Advance(500);
      PumpUntilIdle();
    }
    return State() == CardStateStarted;
  }

  platform::serial::PtyPair pty_;
  std::unique_ptr<platform::devices::ControlDeviceServer> control_;
};

TEST_F(BroadcomCardTest, ControlPortIsTheApplicationPortAndCarriesBothKinds) {
  // Inserted before the library starts: its first look examines every
  // subdevice (the diagnostics port is polled for, not awaited).
  PlugCard();
  Start();
  ASSERT_TRUE(WaitForStarted()) << "state " << State() << "\n" << Dump();
  EXPECT_TRUE(log_.Has(u"Vk: Application port detection method is set to AppPortDetMethodBroadcomEventBased, "
                       u"insertion event mask=0x11"));
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.Model, 0x701);
  EXPECT_EQ(info.StackType, 3);
  EXPECT_EQ(info.PortType, 1);
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\BCMWW_CTRL0") << "the second mask's first device";
  EXPECT_EQ(std::u16string(info.WwanNicNetCfgInstanceId), kAdapterId);
  // Detection opened the port (finding it, then as the final port) and
  // closed it again: the library's exclusive open below succeeds.
  EXPECT_EQ(control_->OpenCount(), 2u);

  // The modem library's open: overlapped, the bytes and the requests.
  HANDLE port = CreateFileW(info.ApplicationPortName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
  OVERLAPPED overlapped{};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  if (!WriteFile(port, "AT\r", 3, &done, &overlapped)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    ASSERT_TRUE(GetOverlappedResult(port, &overlapped, &done, TRUE));
  }
  EXPECT_EQ(pty_.ReadMaster(16, std::chrono::seconds(20)), "AT\r");
  whndis::DriverState state{7, 7};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(port, whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &state, sizeof state, &returned,
                              nullptr));
  EXPECT_EQ(state.state, 0u);
  CloseHandle(overlapped.hEvent);
  CloseHandle(port);
}

// Inserted while the library runs: the modem and the control port come with
// the card's arrival events, the diagnostics port only by polling.
TEST_F(BroadcomCardTest, InsertedLaterIsStartedOnceItsPolledPortIsFound) {
  Start();
  ASSERT_EQ(State(), CardStateStopped);
  PlugCard();
  PumpUntilIdle();
  ASSERT_TRUE(WaitForStarted()) << "state " << State() << "\n" << Dump();
  EXPECT_TRUE(log_.Has(u"Vk: Polling timer started with 1 sec frequency"));
  VkCardInfo info{};
  info.cbSize = VkCardInfoSizeDriverVersionLS;
  ASSERT_EQ(VkGetCardInfo(&info), ERROR_SUCCESS);
  EXPECT_EQ(info.Model, 0x701);
  EXPECT_EQ(std::u16string(info.ApplicationPortName), u"\\\\.\\BCMWW_CTRL0");
}

}  // namespace
}  // namespace veskor::test
