/*
 * Allocates, copies, formats and frees memory blocks, and closes handles and registry keys. The
 * string functions get their block through XAllocChars and XAlloc from LocalAlloc, so the caller
 * owns it and must return it with XFree or XRelease. On success these functions set the last error
 * to ERROR_SUCCESS; the closing functions and XRelease return nothing, log a failure and keep the
 * caller's last error.
 */
#include "support/XMemory.h"

#include <string>

#include "platform/core/Format.h"
#include "platform/core/LastError.h"
#include "platform/core/Handle.h"
#include "platform/registry/Registry.h"
#include "platform/system/Memory.h"
#include "support/XLog.h"

namespace {

SIZE_T Length(LPCWSTR text) { return std::char_traits<WCHAR>::length(text); }

// Formats into a block of `chars` characters; the formats are the layer's own
// ("%s" only), so the text always fits.
LPWSTR FormatInto(SIZE_T chars, LPCWSTR format, ...) {
  auto* block = XAllocChars(chars);
  if (block == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  int written = _vsnwprintf(block, chars, format, args);
  va_end(args);
  if (written < 0) {
    XRelease(block);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return block;
}

}  // namespace

LPVOID XAlloc(SIZE_T bytes) {
  HLOCAL block = LocalAlloc(LMEM_FIXED, bytes);
  if (block != nullptr) SetLastError(ERROR_SUCCESS);
  return block;
}

LPWSTR XAllocChars(SIZE_T count) {
  // This limit is checked before the multiplication below, so the byte count cannot wrap round to
  // a small block.
  if (count > (SIZE_T{1} << 40)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return static_cast<LPWSTR>(XAlloc(count * sizeof(WCHAR)));
}

LPWSTR XStrDup(LPCWSTR text) {
  if (text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Includes the terminator, which is copied with the text.
  SIZE_T chars = Length(text) + 1;
  LPWSTR copy = XAllocChars(chars);
  if (copy != nullptr) std::char_traits<WCHAR>::copy(copy, text, chars);
  return copy;
}

LPWSTR XFormatAlloc(LPCWSTR format, LPCWSTR text) {
  if (format == nullptr || text == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The "%s" itself is counted too: "a%sb" with "xy" reserves 4 + 2 + 1 = 7 characters and uses 5.
  return FormatInto(Length(format) + Length(text) + 1, format, text);
}

LPWSTR XFormatAlloc2(LPCWSTR format, LPCWSTR first, LPCWSTR second) {
  if (format == nullptr || first == nullptr || second == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return FormatInto(Length(format) + Length(first) + Length(second) + 1, format, first, second);
}

BOOL XFree(LPVOID block) {
  // LocalFree returns null on success and the handle on failure; a null block counts as freed.
  if (block != nullptr && LocalFree(block) != nullptr) return FALSE;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

void XRelease(LPVOID block) {
  platform::LastErrorKeeper keep;
  if (!XFree(block)) XLog(u"XRelease, XFree: 0x%x.\n", XGetLastError());
}

void XCloseHandle(HANDLE handle) {
  platform::LastErrorKeeper keep;
  if (!CloseHandle(handle)) XLog(u"XCloseHandle, CloseHandle: 0x%x.\n", XGetLastError());
}

void XRegCloseKey(HKEY key) {
  platform::LastErrorKeeper keep;
  // The registry call reports through its return value, so that is logged instead of the last
  // error.
  LSTATUS status = RegCloseKey(key);
  if (status != ERROR_SUCCESS) XLog(u"XRegCloseKey, RegCloseKey: 0x%x.\n", static_cast<DWORD>(status));
}
