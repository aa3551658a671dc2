#include "platform/system/Environment.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/core/CodePage.h"
#include "platform/core/LastError.h"
#include "platform/system/internal/Text.h"

namespace {

std::u16string Utf16(const char* text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n > 0 ? n : 1), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.pop_back();
  return out;
}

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
  std::u16string wide = Utf16(value);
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
  int result = value == nullptr ? ::unsetenv(narrowName.c_str())
                                : ::setenv(narrowName.c_str(), platform::system::internal::Utf8(value).c_str(), 1);
  if (result != 0) {
    platform::SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
