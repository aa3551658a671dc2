/*
 * Reads and changes the C library's environment through UTF-16 calls, checking the name first and
 * reporting failures through the last error.
 */
#include "platform/system/Environment.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files/internal/Utf8.h"
#include "platform/core/LastError.h"
#include "platform/system/internal/Text.h"

namespace {

// In the environment '=' separates name from value, so no name may contain it.
bool IsValidName(LPCWSTR name) {
  if (name == nullptr || *name == 0) return false;
  for (const WCHAR* p = name; *p; ++p)
    if (*p == u'=') return false;
  return true;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!IsValidName(name)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const char* value = std::getenv(platform::system::internal::Utf8(name).c_str());
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::u16string wide = platform::detail::FromUtf8Lenient(value);
  // wide.size() excludes the terminator: for "abc" a size of 3 returns 4 and copies nothing, while
  // a size of 4 copies four units and returns 3.
  if (buffer == nullptr || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  std::char_traits<WCHAR>::copy(buffer, wide.c_str(), wide.size() + 1);
  return static_cast<DWORD>(wide.size());
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  if (!IsValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string narrowName = platform::system::internal::Utf8(name);
  // The final 1 makes setenv replace an existing value.
  int result = value == nullptr ? ::unsetenv(narrowName.c_str())
                                : ::setenv(narrowName.c_str(), platform::system::internal::Utf8(value).c_str(), 1);
  if (result != 0) {
    platform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
