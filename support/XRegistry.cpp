/*
 * Reads, writes and deletes registry values and keys through the Win32 registry calls and hands
 * their error codes back. Reads by subkey name run the plain reads inside WithSubKey, which owns
 * the opened handle, while the typed writers end in SetValue. String reads build on
 * XRegQueryValue, whose block either goes to the caller or is released once an expanded copy
 * replaces it. Deletion is a mutual recursion between XRegDeleteKey and XRegDeleteSubKeys, and
 * falls back on replacing the key's access list when access is denied. Nothing is remembered
 * between calls.
 */
#include "support/XRegistry.h"

#include <cstring>
#include <string>

#include "platform/core/LastError.h"
#include "support/XLog.h"
#include "platform/core/Handle.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

namespace {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Runs `body` on `subKey` of `key` opened with `access`, closing it after.
template <class Body>
DWORD WithSubKey(HKEY key, LPCWSTR subKey, REGSAM access, Body body) {
  // The handle is valid only while body runs, so body must not store it. When the open fails, body
  // does not run and the open's error is the result.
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
  // Only answers that can mean a missing key lead on to creation. Access denied, for example, is
  // returned as it is, even with create set.
  if (!create || (status != ERROR_FILE_NOT_FOUND && status != ERROR_PATH_NOT_FOUND &&
                  status != ERROR_INVALID_PARAMETER))
    return static_cast<DWORD>(status);
  // RegCreateKeyExW also creates missing keys along the path, and opens the key if another process
  // created it after the failed open.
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
  // With no data buffer this call reports only type and size, which decide the allocation below.
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &valueType, nullptr, &size);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  bool terminate = IsStringType(valueType);
  // A string of an odd byte count (the stored size is outside input) is
  // rounded up to whole characters, so the terminator ends a character.
  DWORD room = terminate ? (size + 1) / 2 * 2 + 2 : size;
  // Catches 32-bit wraparound for strings: a size of 0xFFFFFFFE rounds to itself and adding 2
  // gives 0. An ordinary 5-byte string gets (5 + 1) / 2 * 2 + 2 = 8 bytes.
  if (room < size) return ERROR_NOT_ENOUGH_MEMORY;
  auto* data = static_cast<BYTE*>(XAlloc(room));
  if (data == nullptr) return XGetLastError();
  DWORD second = size;
  // The value may change between the two calls. If it grew past the size passed in, this call
  // fails with ERROR_MORE_DATA and the block is released; if it shrank, the read succeeds and only
  // the log tells.
  status = RegQueryValueExW(key, valueName, nullptr, &valueType, data, &second);
  if (status == ERROR_SUCCESS && second != size) XLog(u"RegQueryValueEx: suspicious state.");
  if (status != ERROR_SUCCESS) {
    XRelease(data);
    return static_cast<DWORD>(status);
  }
  if (terminate) {
    // One wide terminator right after the data, whatever it holds; the odd
    // byte's partner is zero.
    DWORD end = second <= size ? second : size;
    // For 5 bytes of data in a room of 8 this clears bytes 5 to 7: the missing half of the third
    // character and a whole terminator.
    std::memset(data + end, 0, room - end);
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
  // The needed size goes back through bytes, so the caller can allocate that much and call again.
  // No terminator is added here, unlike in XRegQueryValue.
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
  // Reads into a local so that the caller's value stays untouched on every failure. A 4-byte
  // REG_BINARY also succeeds here, which is why type and size are both checked afterwards.
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size);
  // A longer value of another type answers "more data"; it is still no number.
  if (status == ERROR_MORE_DATA) return ERROR_INVALID_DATA;
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  if (type != REG_DWORD || size != sizeof(read)) return ERROR_INVALID_DATA;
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
  // The expanded text is a separate block, so the raw one is released on both paths. Without
  // expand, a REG_EXPAND_SZ comes back with its %NAME% parts unchanged.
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
  // REG_MULTI_SZ was terminated by XRegQueryValue too, but it is a list and not a single string,
  // so it is refused along with the binary types.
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
  // The stored size includes the terminator: "ab" is written as (2 + 1) * 2 = 6 bytes.
  DWORD bytes = static_cast<DWORD>((std::char_traits<WCHAR>::length(value) + 1) * sizeof(WCHAR));
  return SetValue(key, subKey, valueName, REG_SZ, reinterpret_cast<const BYTE*>(value), bytes, create);
}

DWORD XRegSetBinary(HKEY key, LPCWSTR subKey, LPCWSTR valueName, const BYTE* data, DWORD bytes, BOOL create) {
  if (data == nullptr) return ERROR_INVALID_PARAMETER;
  return SetValue(key, subKey, valueName, REG_BINARY, data, bytes, create);
}

// ---- Security and deletion ----------------------------------------------------------

DWORD XRegGrantDelete(HKEY key) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return XGetLastError();
  DWORD needed = 0;
  // This call is expected to fail; it only fills in the size of the variable-length TOKEN_USER.
  GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
  auto* user = static_cast<TOKEN_USER*>(XAlloc(needed));
  DWORD result = ERROR_SUCCESS;
  if (user == nullptr || !GetTokenInformation(token, TokenUser, user, needed, &needed)) result = XGetLastError();
  XCloseHandle(token);
  if (result != ERROR_SUCCESS) {
    XRelease(user);
    return result;
  }
  // ACCESS_ALLOWED_ACE already contains the first 4 bytes of the SID, so this is slightly more
  // than needed: a 28-byte SID gives 8 + 12 + 28 = 48 bytes where 44 would do.
  DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user->User.Sid);
  auto* acl = static_cast<PACL>(XAlloc(aclSize));
  SECURITY_DESCRIPTOR descriptor;
  if (acl == nullptr || !InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !AddAccessAllowedAce(acl, ACL_REVISION, DELETE, user->User.Sid) ||
      !InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE)) {
    result = XGetLastError();
  } else {
    // The descriptor holds pointers to the ACL, so acl must stay allocated until this call
    // returns. Only the DACL is replaced; owner and group stay as they were.
    result = static_cast<DWORD>(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor));
  }
  XRelease(acl);
  XRelease(user);
  return result;
}

DWORD RegRemoveKeyDacl(HKEY key, LPCWSTR subKey, LPVOID* saved) {
  // READ_CONTROL is needed to read the old descriptor and WRITE_DAC to replace it. If the open
  // fails, saved is not touched, so callers set it to null beforehand.
  return WithSubKey(key, subKey, WRITE_DAC | READ_CONTROL, [&](HKEY opened) -> DWORD {
    if (saved != nullptr) {
      *saved = nullptr;
      DWORD size = 0;
      RegGetKeySecurity(opened, DACL_SECURITY_INFORMATION, nullptr, &size);
      LPVOID descriptor = size ? XAlloc(size) : nullptr;
      if (descriptor == nullptr) return size ? XGetLastError() : static_cast<DWORD>(E_FAIL);
      LSTATUS status = RegGetKeySecurity(opened, DACL_SECURITY_INFORMATION, descriptor, &size);
      if (status != ERROR_SUCCESS) {
        XRelease(descriptor);
        return static_cast<DWORD>(status);
      }
      *saved = descriptor;
    }
    // The old descriptor has been handed over by now, so the caller holds it and must release it
    // even if this step fails.
    return XRegGrantDelete(opened);
  });
}

DWORD XRegRestoreKeySecurity(HKEY key, LPCWSTR subKey, LPVOID saved) {
  if (saved == nullptr) return ERROR_INVALID_PARAMETER;
  return WithSubKey(key, subKey, WRITE_DAC, [&](HKEY opened) {
    return static_cast<DWORD>(RegSetKeySecurity(opened, DACL_SECURITY_INFORMATION, saved));
  });
}

DWORD XRegDeleteSubKeys(HKEY key, BOOL recursive) {
  DWORD count = 0, longest = 0;
  LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr);
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  // The reported longest name leaves out the terminator, hence the extra character.
  LPWSTR name = XAllocChars(longest + 1);
  if (name == nullptr) return XGetLastError();
  DWORD result = ERROR_SUCCESS;
  for (DWORD i = 0; i < count && result == ERROR_SUCCESS; ++i) {
    // Reset on each pass, because RegEnumKeyExW replaces it with the length of the name it
    // returned.
    DWORD chars = longest + 1;
    // Index 0 is right on each pass: deleting a subkey moves the next one to the front. With three
    // subkeys, an advancing index would skip the second and run out early. The first failure ends
    // the loop, so the same key is not tried again.
    result = static_cast<DWORD>(RegEnumKeyExW(key, 0, name, &chars, nullptr, nullptr, nullptr, nullptr));
    if (result == ERROR_SUCCESS) result = XRegDeleteKey(key, name, recursive);
  }
  XRelease(name);
  return result;
}

DWORD XRegDeleteKey(HKEY key, LPCWSTR subKey, BOOL recursive) {
  if (recursive) {
    // The children go first because RegDeleteKeyW refuses a key that still has subkeys on NT
    // systems. It must also precede the access change below, which leaves no right to enumerate
    // the key.
    DWORD result = WithSubKey(key, subKey, KEY_READ, [](HKEY opened) { return XRegDeleteSubKeys(opened, TRUE); });
    if (result != ERROR_SUCCESS) return result;
  }
  LSTATUS status = RegDeleteKeyW(key, subKey);
  if (status != ERROR_ACCESS_DENIED) return static_cast<DWORD>(status);

  // Open the key for this deletion only; if it still cannot go, it keeps the
  // protection it had.
  LPVOID saved = nullptr;
  DWORD removed = RegRemoveKeyDacl(key, subKey, &saved);
  if (removed != ERROR_SUCCESS) {
    XLog(u"RegDeleteKey, RegRemoveKeyDacl: 0x%x.", removed);
  } else {
    XLog(u"RegDeleteKey, RegRemoveKeyDacl: OK.");
  }
  // Tried again even if the access change failed, and this second answer is what the caller gets.
  // On success the key is gone and the saved descriptor is merely released.
  status = RegDeleteKeyW(key, subKey);
  if (status != ERROR_SUCCESS && saved != nullptr) {
    DWORD restored = XRegRestoreKeySecurity(key, subKey, saved);
    if (restored != ERROR_SUCCESS) XLog(u"RegDeleteKey, restoring the key's security: 0x%x.", restored);
  }
  XRelease(saved);
  return static_cast<DWORD>(status);
}
