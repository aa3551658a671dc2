// A started device over the simulated modem's own state (no script unless a
// test adds rows for a fault), in virtual time: the fixture of the tests of
// the device's operations.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modem/tests/DeviceTestSupport.h"
#include "modem/tests/EngineTestSupport.h"
#include "tools/modemsim/at/MemoryLink.h"

namespace GSM::testing_support {

inline std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

class ModemFixture : public testing::Test {
 protected:
  // The card the device finds: the maker's started card with its own
  // application port; tests change it before Start.
  VkCardInfo card = StartedCard(u"");

  // A Broadcom-stack card (state Started, stack type 3) and a modem of its
  // kind: GSM character set, one network a scan line, tagged phone-book
  // texts in UCS2, the IMEI alone in AT+CGSN.
  void UseBroadcomStack() {
    card.StackType = 3;
    card.Model = 0x1C01;
    sim_.WithState([](modemsim::ModemState& s) {
      s.network.scanLinePerNetwork = true;
      s.phonebooks.simAlphaTags = true;
      s.identity.serialInCgsn = false;
    });
  }

  template <class Fn>
  auto Drive(Fn&& fn) {
    return DriveDevice(sim_, device_, std::forward<Fn>(fn));
  }

  // The card arrives and the start-up runs; both must succeed.
  void Start() {
    CxTextOut(card.ApplicationPortName, VK_NAME_CHARS, link_.Path());
    card_.SetCard(card);
    DriveDevice(sim_, device_, [&] { device_.UpdateCardState(VkEventReasonCardEvent); });
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateFound);
    ASSERT_EQ(Drive([&] { return device_.GetPlatform().StartUp(TRUE, 1000, FALSE); }), S_OK);
    ASSERT_EQ(device_.GetDeviceState(), DeviceStateInitialized);
    FollowRegistration();
  }

  // The registration the modem reports goes to the communicator window,
  // which the recording communicator stands in for: the device takes the
  // modem's states from here.
  void FollowRegistration() {
    const auto [cs, ps] = sim_.WithState([](modemsim::ModemState& s) {
      return std::pair<int, int>(s.network.csStat, s.network.psStat);
    });
    device_.SetCsState(static_cast<NetworkState>(cs), true);
    device_.SetPsState(static_cast<NetworkState>(ps), true);
  }

  Platform& Slots() { return device_.GetPlatform(); }

  // Runs a text operation of the platform with a buffer of `length`
  // characters pre-filled with '#', and gives back what the buffer holds.
  HRESULT Text(const std::function<HRESULT(WCHAR*, DWORD)>& op, std::u16string& text, DWORD length = 64) {
    std::u16string buffer(length, u'#');
    const HRESULT hr = Drive([&] { return op(buffer.data(), length); });
    text = std::u16string(buffer.c_str());
    return hr;
  }
  HRESULT Text(HRESULT (Platform::*op)(WCHAR*, DWORD), std::u16string& text, DWORD length = 64) {
    return Text([&](WCHAR* out, DWORD n) { return (Slots().*op)(out, n); }, text, length);
  }

  template <class Fn>
  auto State(Fn&& fn) {
    return sim_.WithState(std::forward<Fn>(fn));
  }

  std::size_t CommandCount() { return sim_.CommandLines().size(); }
  // The command lines sent since `from`.
  std::vector<std::string> SentSince(std::size_t from) {
    const std::vector<std::string> all = sim_.CommandLines();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  LogCapture log_;
  platform::time::VirtualTimeScope virtualTime_;
  modemsim::AtModem sim_;
  modemsim::MemoryLink link_{sim_, UniqueLinkName("operations")};
  FakeCardLayer card_;
  RecordingCommunicator communicator_;
  TestDevice device_{communicator_, card_};
};

}  // namespace GSM::testing_support
