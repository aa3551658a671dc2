// Result codes of the modem access library.
//
// Every Cx function returns a 32-bit result in HRESULT form: 0 is success, a set
// bit 31 is failure, bits 16-28 the facility, bits 0-15 the number. The library
// uses four facilities of its own and passes Windows codes through unchanged
// (HRESULT_FROM_WIN32). Inside the library a failure travels as a thrown
// CxException and is caught and returned at the boundary of the operation.
#pragma once

#include <exception>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

inline constexpr DWORD FACILITY_CX_LIBRARY = 0x400;     // library error numbers (CxLibraryError)
inline constexpr DWORD FACILITY_CX_CME = 0x401;         // "+CME ERROR: n" (3GPP TS 27.007 9.2)
inline constexpr DWORD FACILITY_CX_CMS = 0x402;         // "+CMS ERROR: n" (3GPP TS 27.005 3.2.5)
inline constexpr DWORD FACILITY_CX_CONNECTION = 0x404;  // connection-failure reason of the network adapter

// The library's own error numbers; the result code is CxMakeLibraryError(n).
// Numbers 15, 21, 23, 24 and 30 are not used.
enum CxLibraryError : DWORD {
  CX_E_NOT_INITIALIZED = 1,
  CX_E_ANSWER_TIMEOUT = 2,
  CX_E_MODEM_ERROR = 3,
  CX_E_UNEXPECTED_ANSWER = 4,
  CX_E_INVALID_ARGUMENT = 5,
  CX_E_NOT_SUPPORTED = 6,
  CX_E_NOT_AVAILABLE = 7,
  CX_E_DEVICE_NOT_READY = 8,
  CX_E_DEVICE_NOT_INITIALIZED = 9,
  CX_E_NO_ANSWER_LINE = 10,
  CX_E_NOT_CONNECTED = 11,
  CX_E_ALREADY_CONNECTING = 12,
  CX_E_VOICE_STATE = 13,
  CX_E_CANNOT_DIAL = 14,
  CX_E_CORRUPTED_PDU = 16,
  CX_E_NDIS_CONNECTION_DROPPED = 17,
  CX_E_VOICE_NOT_SUPPORTED = 18,
  CX_E_SIM_NOT_READY = 19,
  CX_E_PORT_BUSY = 20,
  CX_E_NO_NDIS_DEVICE = 22,
  CX_E_ADAPTER_NOT_FOUND = 25,
  CX_E_PDU_EMPTY = 26,
  CX_E_SMS_STORE_NOT_READY = 27,
  CX_E_DUPLICATE_INDEX = 28,
  CX_E_UNKNOWN_INDEX = 29,
  CX_E_RETRY_GAVE_UP = 31,
  CX_E_UNSUPPORTED_FIRMWARE = 32,
};

namespace detail {
inline constexpr HRESULT CxMakeCode(DWORD facility, DWORD n) {
  return static_cast<HRESULT>(0x80000000u | (facility << 16) | (n & 0xFFFFu));
}
inline constexpr bool CxHasFacility(HRESULT code, DWORD facility) {
  return code < 0 && ((static_cast<DWORD>(code) >> 16) & 0x1FFFu) == facility;
}
}  // namespace detail

inline constexpr HRESULT CxMakeLibraryError(DWORD n) { return detail::CxMakeCode(FACILITY_CX_LIBRARY, n); }
inline constexpr HRESULT CxMakeCmeError(DWORD n) { return detail::CxMakeCode(FACILITY_CX_CME, n); }
inline constexpr HRESULT CxMakeCmsError(DWORD n) { return detail::CxMakeCode(FACILITY_CX_CMS, n); }
inline constexpr HRESULT CxMakeConnectionError(DWORD n) { return detail::CxMakeCode(FACILITY_CX_CONNECTION, n); }

inline constexpr bool CxIsLibraryError(HRESULT code) { return detail::CxHasFacility(code, FACILITY_CX_LIBRARY); }
inline constexpr bool CxIsCmeError(HRESULT code) { return detail::CxHasFacility(code, FACILITY_CX_CME); }
inline constexpr bool CxIsCmsError(HRESULT code) { return detail::CxHasFacility(code, FACILITY_CX_CMS); }
inline constexpr bool CxIsConnectionError(HRESULT code) { return detail::CxHasFacility(code, FACILITY_CX_CONNECTION); }

// The modem's answer that it is busy and the command is to be tried again.
inline constexpr HRESULT CX_E_CME_BUSY = CxMakeCmeError(769);

// A Windows or Remote Access error of a call that failed, as a result code:
// HRESULT_FROM_WIN32 of it, and E_FAIL for an error of 0 so that a failure is
// never reported as success.
inline constexpr HRESULT CxResultFromWin32(DWORD error) {
  return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// A failure inside the library. Thrown by the step that failed and caught at
// the public boundary, which returns Code().
class CxException : public std::exception {
 public:
  explicit CxException(HRESULT code) : code_(code) {}
  HRESULT Code() const { return code_; }
  const char* what() const noexcept override { return "Cx failure"; }

 private:
  HRESULT code_;
};

[[noreturn]] inline void CxThrow(HRESULT code) { throw CxException(code); }
[[noreturn]] inline void CxThrowLibraryError(DWORD n) { throw CxException(CxMakeLibraryError(n)); }
