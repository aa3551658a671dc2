#include "support/XRegistry.h"

#include <cstring>
#include <string>

#include "platform/core/LastError.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

namespace {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Runs `body` on `subKey` of `key` opened with `access`, closing it after.
template <class Body>
DWORD WithSubKey(HKEY key, LPCWSTR subKey, REGSAM access, Body body) {
  HKEY opened = nullptr;
  LSTATUS status = RegOpenKeyExW(key, subKey, 0, access, &opened);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  DWORD result = body(opened);
  XRegCloseKey(opened);
  return result;
}

// Opens `subKey` for writing, creating it when allowed and missing.
DWORD OpenForWrite(HKEY key, LPCWSTR subKey, BOOL create, HKEY* opened) {
  LSTATUS status = RegOpenKeyExW(key, subKey, 0, KEY_SET_VALUE, opened);
  if (status == ERROR_SUCCESS) return ERROR_SUCCESS;
  if (!create || (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND &&
                  status != ERROR_INVALID_PARAMETER))
    return static_cast<DWORD>(status);
  return static_cast<DWORD>(
      RegCreateKeyExW(key, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, opened, nullptr));
}

DWORD SetValue(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD type, const BYTE* data, DWORD bytes, BOOL create) {
  HKEY opened = nullptr;
  DWORD result = OpenForWrite(key, subKey, create, &opened);
  if (result != ERROR_SUCCESS) return result;
  result = static_cast<DWORD>(RegSetValueExW(opened, valueName, 0, type, data, bytes));
  XRegCloseKey(opened);
  return result;
}

}  // namespace

DWORD XRegQueryValue(HKEY key, LPCWSTR valueName, LPVOID* block, LPDWORD type, LPDWORD bytes) {
  if (block == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD valueType = REG_NONE, size = 0;
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &valueType, nullptr, &size);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  bool terminate = IsStringType(valueType);
  auto* data = static_cast<BYTE*>(XAlloc(terminate ? size + 2 : size));
  if (data == nullptr) return XGetLastError();
  if (terminate) {
    data[size] = 0;  // one wide terminator right after the data, whatever it holds
    data[size + 1] = 0;
  }
  DWORD second = size;
  status = RegQueryValueExW(key, valueName, nullptr, &valueType, data, &second);
  if (status == ERROR_SUCCESS && second != size) XLog(u"RegQueryValueEx: suspicious state.");
  if (status != ERROR_SUCCESS) {
    XRelease(data);
    return static_cast<DWORD>(status);
  }
  if (type != nullptr) *type = valueType;
  if (bytes != nullptr) *bytes = second;
  *block = data;
  return ERROR_SUCCESS;
}

DWORD XRegQueryValueBuffer(HKEY key, LPCWSTR valueName, LPVOID buffer, LPDWORD type, LPDWORD bytes) {
  if (buffer == nullptr || bytes == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD needed = 0;
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, nullptr, nullptr, &needed);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  if (*bytes < needed) {
    *bytes = needed;
    return ERROR_MORE_DATA;
  }
  DWORD valueType = REG_NONE;
  status = RegQueryValueExW(key, valueName, nullptr, &valueType, static_cast<LPBYTE>(buffer), bytes);
  if (status == ERROR_SUCCESS && type != nullptr) *type = valueType;
  return static_cast<DWORD>(status);
}

DWORD XRegQueryKeyValueBuffer(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPVOID buffer, LPDWORD type,
                              LPDWORD bytes) {
  return WithSubKey(key, subKey, KEY_READ,
                    [&](HKEY opened) { return XRegQueryValueBuffer(opened, valueName, buffer, type, bytes); });
}

DWORD XRegQueryDword(HKEY key, LPCWSTR valueName, LPDWORD value) {
  if (value == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD type = REG_NONE, read = 0, size = sizeof(read);
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  if (type != REG_DWORD) return ERROR_INVALID_DATA;
  *value = read;
  return ERROR_SUCCESS;
}

DWORD XRegQueryKeyDword(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPDWORD value) {
  if (value == nullptr) return ERROR_INVALID_PARAMETER;
  return WithSubKey(key, subKey, KEY_READ, [&](HKEY opened) { return XRegQueryDword(opened, valueName, value); });
}

DWORD XRegQueryString(HKEY key, LPCWSTR valueName, LPWSTR* block, BOOL expand) {
  if (block == nullptr) return ERROR_INVALID_PARAMETER;
  LPVOID data = nullptr;
  DWORD type = REG_NONE;
  DWORD result = XRegQueryValue(key, valueName, &data, &type, nullptr);
  if (result != ERROR_SUCCESS) return result;
  if (type == REG_EXPAND_SZ && expand) {
    LPWSTR expanded = XExpandEnvironmentStrings(static_cast<LPCWSTR>(data));
    if (expanded == nullptr) {
      DWORD error = XGetLastError();
      XRelease(data);
      return error;
    }
    XRelease(data);
    *block = expanded;
    return ERROR_SUCCESS;
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) {
    XRelease(data);
    return ERROR_INVALID_DATA;
  }
  *block = static_cast<LPWSTR>(data);
  return ERROR_SUCCESS;
}

DWORD XRegQueryKeyString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPWSTR* block, BOOL expand) {
  if (block == nullptr) return ERROR_INVALID_PARAMETER;
  return WithSubKey(key, subKey, KEY_READ,
                    [&](HKEY opened) { return XRegQueryString(opened, valueName, block, expand); });
}

LPWSTR XRegGetString(HKEY key, LPCWSTR valueName, BOOL expand) {
  LPWSTR block = nullptr;
  DWORD result = XRegQueryString(key, valueName, &block, expand);
  SetLastError(result);
  return result == ERROR_SUCCESS ? block : nullptr;
}

LPWSTR XRegGetKeyString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, BOOL expand) {
  LPWSTR block = nullptr;
  DWORD result = XRegQueryKeyString(key, subKey, valueName, &block, expand);
  SetLastError(result);
  return result == ERROR_SUCCESS ? block : nullptr;
}

DWORD XRegSetDword(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD value, BOOL create) {
  return SetValue(key, subKey, valueName, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value), create);
}

DWORD XRegSetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value, BOOL create) {
  if (value == nullptr) return ERROR_INVALID_PARAMETER;
  DWORD bytes = static_cast<DWORD>((std::char_traits<WCHAR>::length(value) + 1) * sizeof(WCHAR));
  return SetValue(key, subKey, valueName, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes, create);
}

DWORD XRegSetBinary(HKEY key, LPCWSTR subKey, LPCWSTR valueName, const BYTE* data, DWORD bytes, BOOL create) {
  if (data == nullptr) return ERROR_INVALID_PARAMETER;
  return SetValue(key, subKey, valueName, REG_BINARY, data, bytes, create);
}
