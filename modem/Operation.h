// What the device's AT operations share: the boundary at which a failure
// thrown inside an operation becomes its result, and the guards most
// operations apply before they send anything.
#pragma once

#include <new>

#include "modem/CxResult.h"
#include "modem/Device.h"

namespace GSM {

// Runs body (which returns a result code and may throw CxException or
// std::bad_alloc) and returns its result or the failure thrown.
template <class Body>
HRESULT OperationBoundary(Body&& body) {
  try {
    return body();
  } catch (const CxException& e) {
    return e.Code();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// The library guard, then the device guard with the given checks (by
// default those of most operations: not exiting, initialised, port free).
inline HRESULT CommonGuards(Device& device,
                            unsigned checks = Device::kNotExiting | Device::kInitialized | Device::kPortFree) {
  if (const HRESULT hr = device.LibraryGuard(); FAILED(hr)) return hr;
  return device.Guard(checks);
}

// A caller's text buffer: present and long enough for one character and
// its terminator.
inline bool IsTextBuffer(const WCHAR* out, DWORD length) { return out != nullptr && length >= 2; }

inline constexpr HRESULT kInvalidArgument = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);

// The common guards, then the text buffer.
inline HRESULT TextGuards(Device& device, const WCHAR* out, DWORD length) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  return IsTextBuffer(out, length) ? S_OK : kInvalidArgument;
}

}  // namespace GSM
