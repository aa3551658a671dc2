// The device's packet data, band, radio and voice operations: the access
// point of a context and its authentication, the maker's wide-area data call,
// the radio bands, the radio now and at power-up, and voice calls. Each
// applies its own guards, runs on the caller's thread and returns a result
// code; the command platform reaches them through its slots and the data
// connections call the context and data-call operations directly.
//
// Texts from outside (access points, user names, passwords, numbers) are
// checked before anything is sent (AtArgument.h): access points, user names
// and passwords go in IRA, byte for byte, so one that holds a character
// other than printable ASCII, or one that would end the command and start
// another, is refused with CX_E_INVALID_ARGUMENT.
#pragma once

#include <string>

#include "modem/CxResult.h"
#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

// Radio bands: bit number and the name the maker's band command uses.
inline constexpr int kBandCount = 12;
std::u16string_view BandName(int bit);

// AT+CGDCONT?: the access point of context `contextId` (1..10) into out
// (at least 2 characters), zeroed first and left empty when the context is
// not defined.
HRESULT GetAccessPoint(Device& device, INT contextId, WCHAR* out, DWORD length);
// AT+CGDCONT=cid,"IP","apn". The dial-up connection passes checkPortBusy
// false: it has already taken the port for its call.
HRESULT SetAccessPoint(Device& device, INT contextId, LPCWSTR accessPoint, bool checkPortBusy = true);
// The packet data authentication of context 1: type 0 none, 1 PAP, 2 CHAP.
HRESULT SetPacketDataAuthentication(Device& device, INT type, LPCWSTR userName, LPCWSTR password);

// The argument checks of the two operations above, for a caller that must
// know every argument good before it sends its first command: S_OK, or
// CX_E_INVALID_ARGUMENT (logged without the text) for what the operation
// would refuse. The authentication's form, and so what it can carry, depends
// on the device's card.
HRESULT CheckAccessPoint(LPCWSTR accessPoint);
HRESULT CheckPacketDataAuthentication(Device& device, INT type, LPCWSTR userName, LPCWSTR password);
// AT_OWANCALL=1,on,1.
HRESULT SetWanDataCall(Device& device, bool on);
// AT_OWANCALL?: the state reported for context 1, 0 when it is not listed.
HRESULT QueryWanDataCall(Device& device, INT* state);

HRESULT EnableAllBands(Device& device);
// band: a mask whose lowest set bit names the band.
HRESULT SetBand(Device& device, DWORD band, BOOL on);
HRESULT GetBand(Device& device, DWORD band, BOOL* supported, BOOL* enabled);
HRESULT GetBandStates(Device& device, DWORD* supported, DWORD* enabled);

HRESULT GetRadioState(Device& device, RadioState* state);
HRESULT SetRadioState(Device& device, RadioState state);
HRESULT GetPowerUpRadioState(Device& device, RadioState* state);
HRESULT SetPowerUpRadioState(Device& device, RadioState state);

HRESULT DialVoiceCall(Device& device, LPCWSTR number);
HRESULT AnswerVoiceCall(Device& device);
HRESULT HangUpVoiceCall(Device& device);

// The registry key of a Broadcom-stack modem, found by its modem name under
// the modem class and remembered per name; empty when there is none.
std::u16string BroadcomModemKey(const std::u16string& modemName);
// Tests: forget every remembered key.
void ForgetBroadcomModemKeys();

}  // namespace GSM
