// What the two network-adapter connections share: the modem's own adapter
// reached through its control device (NdisConnection) and the Broadcom
// stack's adapter reached through the application port (BroadcomNdisConnection).
// Both send the adapter driver's requests (WhndisIoctl.h), map the driver's
// state onto the connection state, fold its 32-bit counters into 64-bit
// totals and check the adapter's address before they report Connected.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Device;

namespace adapter {

// The result of a driver's failure reason n: 0x84040000 | n.
inline constexpr DWORD kFacilityConnection = 0x84040000u;

// A Win32 error as HRESULT; E_FAIL for 0.
HRESULT FromWin32(DWORD error);

// Text in the OEM code page, at most `most` bytes, and back from a zero-
// terminated field of `size` bytes.
std::string Oem(std::u16string_view text, std::size_t most);
std::u16string FromOem(const BYTE* field, std::size_t size);
// Zeroes the field and writes text into it, keeping its last byte zero.
void PutField(BYTE* block, std::size_t offset, std::size_t size, const std::string& text);

// The driver's connect request of `size` bytes (225, or 228 in the Broadcom
// form): dial string, user name and password (OEM, at most 39 bytes each).
// Only for credentials that CheckConnectCredentials accepts.
std::vector<BYTE> ConnectRequest(std::size_t size, const char* dial, std::u16string_view userName,
                                 std::u16string_view password);
// Whether the connect request carries the user name and the password whole:
// every character has a byte of the OEM code page (no "?" in its place, no
// look-alike) and each text takes at most 39 bytes, its field's 40 with the
// terminator. S_OK, or CX_E_INVALID_ARGUMENT with an error logged that names
// the field but not its text.
HRESULT CheckConnectCredentials(std::u16string_view userName, std::u16string_view password);

// The driver state as a connection state. The two drivers differ in state 2:
// idle for the modem's own adapter, the first step of a call for Broadcom's.
enum class Driver { kNdis, kBroadcom };
ConnectionState MapDriverState(DWORD driverState, Driver driver);

// A 32-bit counter reading folded into its 64-bit total: a reading below the
// total's low half means the counter wrapped.
void FoldCounter(ULONGLONG& total, DWORD reading);

// A call's 64-bit totals of bytes sent and received and of its duration.
struct Totals {
  ULONGLONG sent = 0;
  ULONGLONG received = 0;
  ULONGLONG duration = 0;
  // Folds the driver's 32-bit readings in (FoldCounter) and writes the totals
  // to the pointers that are not null.
  void Fold(DWORD sentNow, DWORD receivedNow, DWORD durationNow, ULONGLONG* sentOut, ULONGLONG* receivedOut,
            ULONGLONG* durationOut);
};

// Whether the adapter named `adapterId` (ignoring case) has a usable IPv4
// address: DHCP off, or a first address that is neither empty nor 0.0.0.0.
// `owner` names the class in the failure line ("NdisConnection").
HRESULT HasValidIpAddress(const std::string& adapterId, const char16_t* owner, bool* valid);

// GetInterfaceIndex of both connections: the guards, then the cached index,
// else the index of the adapter the card's WWAN NetCfgInstanceId names
// (compared exactly), which is cached; CX_E_ADAPTER_NOT_FOUND when none.
HRESULT InterfaceIndex(Device& device, std::atomic<DWORD>& cache, DWORD* index);

// The guards of connect and statistics: not initialised, device not ready
// (below Found, exiting or going down when goingDownCounts), not yet
// initialised (Found), port busy.
HRESULT RequestGuards(Device& device, bool goingDownCounts);

}  // namespace adapter
}  // namespace GSM
