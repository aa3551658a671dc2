#include "modem/CxTypes.h"

#include <algorithm>
#include <array>

namespace {

template <std::size_t N>
std::u16string_view NameOf(const std::array<std::u16string_view, N>& names, INT value, std::u16string_view unknown) {
  if (value < 0 || static_cast<std::size_t>(value) >= N) return unknown;
  return names[static_cast<std::size_t>(value)];
}

constexpr std::array<std::u16string_view, 4> kDeviceStates{u"Searching", u"NotFound", u"Found", u"Initialized"};
constexpr std::array<std::u16string_view, 6> kNetworkStates{u"NotRegistered", u"Registered", u"Registering",
                                                             u"RegistrationDenied", u"Unknown", u"RegisteredRoaming"};
constexpr std::array<std::u16string_view, 4> kConnectionStates{u"Disconnected", u"Connecting", u"Connected",
                                                                u"Disconnecting"};
constexpr std::array<std::u16string_view, 5> kVoiceStates{u"NotReady", u"Disconnected", u"Dialing", u"Ringing",
                                                           u"Connected"};
constexpr std::array<std::u16string_view, 3> kTechnologies{
    u"PacketSwitchedTechnologyNone", u"PacketSwitchedTechnologyGprs", u"PacketSwitchedTechnologyUmts"};

}  // namespace

std::u16string_view DeviceStateName(INT state) { return NameOf(kDeviceStates, state, u"<unknown DeviceState>"); }
std::u16string_view NetworkStateName(INT state) { return NameOf(kNetworkStates, state, u"<unknown NetworkState>"); }
std::u16string_view ConnectionStateName(INT state) {
  return NameOf(kConnectionStates, state, u"<unknown ConnectionState>");
}
std::u16string_view VoiceStateName(INT state) { return NameOf(kVoiceStates, state, u"<unknown VoiceState>"); }
std::u16string_view AccessTechnologyName(INT technology) {
  return NameOf(kTechnologies, technology, u"<unknown AccessTechnology>");
}

void CxTextOut(WCHAR* buffer, std::size_t length, std::u16string_view text) {
  if (buffer == nullptr || length == 0) return;
  std::fill(buffer, buffer + length, u'\0');
  const std::size_t n = std::min(text.size(), length - 1);
  std::copy_n(text.data(), n, buffer);
}
