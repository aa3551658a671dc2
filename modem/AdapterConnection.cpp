// What the two network-adapter connections share (see AdapterConnection.h).
#include "modem/AdapterConnection.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "modem/Communicator.h"
#include "modem/Device.h"
#include "modem/Operation.h"
#include "platform/core/CodePage.h"
#include "platform/devices/WhndisIoctl.h"
#include "platform/net/IpHelper.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

namespace GSM::adapter {
namespace {

// A credential field of the connect request holds this many bytes and its
// terminator.
constexpr std::size_t kCredentialBytes = whndis::kCredentialSize - 1;

// The adapter list, grown once to the size the system asks for.
DWORD ReadAdapters(std::vector<BYTE>& buffer) {
  // The size is in bytes. On ERROR_BUFFER_OVERFLOW the call replaces it with the size it needs,
  // which the second attempt uses. If the list grows again in between, that error goes to the
  // caller.
  ULONG size = 704;
  buffer.assign(size, 0);
  DWORD rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  if (rc == ERROR_BUFFER_OVERFLOW) {
    buffer.assign(size, 0);
    rc = GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
  }
  return rc;
}

// The lengths are compared first, so a name that is only the beginning of the other does not
// match. The casts to unsigned char matter because tolower is undefined for negative values other
// than EOF.
bool EqualIgnoringCase(const char* a, const std::string& b) {
  const std::size_t n = strnlen(a, 260);
  if (n != b.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Zero needs its own case because HRESULT_FROM_WIN32(0) is S_OK and a failure would be reported as
// success. Error 5 becomes 0x80070005.
HRESULT FromWin32(DWORD error) { return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error & 0xFFFF); }

// The view need not end in a NUL, hence the copy before the conversion. The limit counts bytes,
// not characters, so in a double-byte code page the cut can fall inside a character.
std::string Oem(std::u16string_view text, std::size_t most) {
  const std::u16string copy(text);
  LPSTR converted = XWideCharToMultiByte(CP_OEMCP, 0, copy.c_str(), nullptr, nullptr);
  std::string out = converted != nullptr ? std::string(converted) : std::string();
  XRelease(converted);
  if (out.size() > most) out.resize(most);
  return out;
}

// A field filled to its last byte has no terminator; strnlen keeps the read inside it.
std::u16string FromOem(const BYTE* field, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), size));
  LPWSTR converted = XMultiByteToWideChar(CP_OEMCP, 0, text.c_str());
  std::u16string out = converted != nullptr ? std::u16string(converted) : std::u16string();
  XRelease(converted);
  return out;
}

// The size must be at least 1, or size - 1 wraps around. With a size of 40, a text of 45 bytes is
// cut to 39 and the last byte stays zero. The block must reach at least offset + size.
void PutField(BYTE* block, std::size_t offset, std::size_t size, const std::string& text) {
  std::memset(block + offset, 0, size);
  std::memcpy(block + offset, text.data(), std::min(text.size(), size - 1));
}

// Bytes outside the three fields stay zero. The size must cover all of them, since PutField does
// not check the block's end. Overlong credentials would be cut here without an error.
std::vector<BYTE> ConnectRequest(std::size_t size, const char* dial, std::u16string_view userName,
                                 std::u16string_view password) {
  std::vector<BYTE> request(size, 0);
  PutField(request.data(), whndis::kConnectDialOffset, whndis::kConnectDialSize, dial);
  PutField(request.data(), whndis::kConnectUserOffset, whndis::kCredentialSize, Oem(userName, kCredentialBytes));
  PutField(request.data(), whndis::kConnectPasswordOffset, whndis::kCredentialSize, Oem(password, kCredentialBytes));
  return request;
}

HRESULT CheckConnectCredentials(std::u16string_view userName, std::u16string_view password) {
  const auto fits = [](std::u16string_view text) {
    const std::u16string copy(text);
    BOOL usedDefault = FALSE;
    LPSTR converted = XWideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, copy.c_str(), nullptr, &usedDefault);
    // The length is counted after conversion: 39 bytes fit and 40 do not, so 20 double-byte
    // characters are already too many. A failed conversion counts as not fitting.
    const bool whole = converted != nullptr && usedDefault == FALSE && std::strlen(converted) <= kCredentialBytes;
    if (converted != nullptr) std::memset(converted, 0, std::strlen(converted));
    XRelease(converted);
    return whole;
  };
  for (const auto& [text, field] : {std::pair{userName, u"user name"}, std::pair{password, u"password"}}) {
    if (fits(text)) continue;
    XLogEx(XLOG_ERROR,
           u"Cx: The %s cannot go in the adapter's connect request (characters of code page %u only, at most %u bytes)",
           field, GetOEMCP(), static_cast<UINT>(kCredentialBytes));
    return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  }
  return S_OK;
}

// Only state 2 depends on the driver; a value not listed here counts as Disconnected.
ConnectionState MapDriverState(DWORD driverState, Driver driver) {
  switch (driverState) {
    case whndis::kStateConnected: return ConnectionStateConnected;
    case 2: return driver == Driver::kBroadcom ? ConnectionStateConnecting : ConnectionStateDisconnected;
    case 3:
    case 4:
    case 5: return ConnectionStateConnecting;
    case whndis::kStateDisconnecting: return ConnectionStateDisconnecting;
    default: return ConnectionStateDisconnected;  // 7 (failed) and anything else
  }
}

// Total 0xFFFFFFF0 with reading 0x10 gains 2^32 and becomes 0x100000010; an equal reading changes
// nothing. Only one wrap per call can be noticed, so readings must come more often than the
// counter wraps. A counter restarted at zero needs its total cleared first, or the restart counts
// as a wrap.
void FoldCounter(ULONGLONG& total, DWORD reading) {
  if (reading < static_cast<DWORD>(total)) total += 0x100000000ull;
  total = (total & ~0xFFFFFFFFull) | reading;
}

void Totals::Fold(DWORD sentNow, DWORD receivedNow, DWORD durationNow, ULONGLONG* sentOut, ULONGLONG* receivedOut,
                  ULONGLONG* durationOut) {
  // All three totals are folded even when the caller wants just one, so no wrap is missed in the
  // others.
  FoldCounter(sent, sentNow);
  FoldCounter(received, receivedNow);
  FoldCounter(duration, durationNow);
  if (sentOut != nullptr) *sentOut = sent;
  if (receivedOut != nullptr) *receivedOut = received;
  if (durationOut != nullptr) *durationOut = duration;
}

// S_OK says only that the list could be read: an adapter that is not in it also gives S_OK, with
// valid left false.
HRESULT HasValidIpAddress(const std::string& adapterId, const char16_t* owner, bool* valid) {
  *valid = false;
  std::vector<BYTE> buffer;
  if (const DWORD rc = ReadAdapters(buffer); rc != 0) {
    XLogEx(XLOG_ERROR, u"%s::HasValidIpAddress(): GetAdaptersInfo failed with 0x%x", owner, rc);
    return FromWin32(rc);
  }
  for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a != nullptr; a = a->Next) {
    if (!EqualIgnoringCase(a->AdapterName, adapterId)) continue;
    const std::string address(a->IpAddressList.IpAddress, strnlen(a->IpAddressList.IpAddress, 16));
    const bool ok = !address.empty() && address != "0.0.0.0";
    XLogEx(XLOG_DETAIL, u"Adapter found, dhcp=%d ipaddr_ok=%d", static_cast<INT>(a->DhcpEnabled), ok ? 1 : 0);
    // With DHCP off the adapter passes even when its address is 0.0.0.0.
    if (a->DhcpEnabled == 0 || ok) {
      *valid = true;
      break;
    }
  }
  return S_OK;
}

HRESULT InterfaceIndex(Device& device, std::atomic<DWORD>& cache, DWORD* index) {
  if (index == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  // The guards come before the cache, so a known index is not handed out while the device fails
  // them.
  if (const HRESULT hr = CommonGuards(device, Device::kNotExiting | Device::kInitialized | Device::kPortUp); FAILED(hr)) {
    return hr;
  }
  // Zero stands for "not cached yet". This function never resets the cache, so whoever owns it
  // must store 0 when the adapter may have changed.
  if (const DWORD cached = cache.load(); cached != 0) {
    *index = cached;
    return S_OK;
  }
  const VkCardInfo card = device.CardInfo();
  if (card.Model == 0) return CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED);
  const std::string id = Oem(CxFieldText(card.WwanNicNetCfgInstanceId), 259);
  std::vector<BYTE> buffer;
  // A failure to read the list is reported like a missing adapter, and the Win32 code is dropped.
  if (ReadAdapters(buffer) != 0) return CxMakeLibraryError(CX_E_ADAPTER_NOT_FOUND);
  for (auto* a = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()); a != nullptr; a = a->Next) {
    if (std::string(a->AdapterName, strnlen(a->AdapterName, 260)) == id) {
      // Only a hit is cached, so an adapter that appears later is found by the next call.
      cache.store(a->Index);
      *index = a->Index;
      return S_OK;
    }
  }
  return CxMakeLibraryError(CX_E_ADAPTER_NOT_FOUND);
}

// Initialisation and a free port are required in both cases; the flag adds the checks for exiting
// and for the port being up.
HRESULT RequestGuards(Device& device, bool goingDownCounts) {
  return CommonGuards(device, Device::kInitialized | Device::kPortFree |
                                  (goingDownCounts ? Device::kNotExiting | Device::kPortUp : 0u));
}

}  // namespace GSM::adapter
