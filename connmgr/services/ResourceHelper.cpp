/*
 * Turns built-in resources into text or files, parses INI text into a map of sections, and wraps
 * the registry calls with the program's own root path. Resource access goes through one function
 * that finds, loads and locks the data. INI names are upper-cased both when parsed and when looked
 * up, which makes lookups ignore case. Registry methods build their user path from GetRootPath, so
 * the first of them to run loads the root string and can throw if it is missing.
 */
#include "connmgr/services/ResourceHelper.h"

#include <cwchar>
#include <mutex>

#include "connmgr/services/GenericException.h"
#include "connmgr/services/internal/TextUtil.h"
#include "platform/core/CodePage.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "platform/registry/Registry.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XRegistry.h"

namespace {

// The resource's bytes, or null after logging the step that failed.
const BYTE* LockNamedResource(HMODULE module, UINT id, LPCWSTR type, LPCWSTR caller, DWORD& size) {
  // The returned pointer refers to the module's own resource data: the caller must not free it,
  // and it is valid only while the module stays loaded. `size` is set only on success.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (found == nullptr) {
    XLogEx(XLOG_ERROR, u"Dv: CResourceHelper::%s(%d, %s): FindResource failed with 0x%x", caller, id, type,
           XGetLastError());
    return nullptr;
  }
  HGLOBAL loaded = LoadResource(module, found);
  if (loaded == nullptr) {
    XLogEx(XLOG_ERROR, u"Dv: CResourceHelper::%s(%d, %s): LoadResource failed with 0x%x", caller, id, type,
           XGetLastError());
    return nullptr;
  }
  const void* bytes = LockResource(loaded);
  if (bytes == nullptr) {
    XLogEx(XLOG_ERROR, u"Dv: CResourceHelper::%s(%d, %s): LockResource failed with 0x%x", caller, id, type,
           XGetLastError());
    return nullptr;
  }
  size = SizeofResource(module, found);
  return static_cast<const BYTE*>(bytes);
}

}  // namespace

CString CResourceHelper::GetString(HMODULE module, UINT id, LPCWSTR type) {
  DWORD size = 0;
  const BYTE* bytes = LockNamedResource(module, id, type, u"GetString", size);
  if (bytes == nullptr) return CString();
  // Two bytes of byte-order mark are skipped and each pair after them is joined low byte first.
  // For FF FE 41 00 the size is 4, so there is (4 - 2) / 2 = 1 character, 0x41 or "A". An odd last
  // byte is dropped by the division.
  if (size > 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string text((size - 2) / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      text[i] = static_cast<char16_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    }
    return CString(std::u16string_view(text));
  }
  std::string narrow(reinterpret_cast<const char*>(bytes), size);
  return CString(std::u16string_view(platform::WideFromAnsi(narrow)));
}

BOOL CResourceHelper::ExtractBinaryResource(HMODULE module, UINT id, LPCWSTR type, LPCWSTR destination) {
  if (destination == nullptr || destination[0] == 0) {
    XLogEx(XLOG_ERROR, u"Dv: CResourceHelper::ExtractBinaryResource invalid destination file name");
    return FALSE;
  }
  DWORD size = 0;
  const BYTE* bytes = LockNamedResource(module, id, type, u"ExtractBinaryResource", size);
  if (bytes == nullptr) return FALSE;
  HANDLE file = CreateFileW(destination, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    XLogEx(XLOG_ERROR, u"Dv: CResourceHelper::ExtractBinaryResource(%d, %s): CreateFile [%s] failed with 0x%x", id,
           type, destination, XGetLastError());
    return FALSE;
  }
  DWORD written = 0;
  // A short write counts as a failure too. The incomplete file is left at the destination, so a
  // caller that gets FALSE may still find a file there.
  BOOL ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  if (!ok) {
    // Logged before CloseHandle, which could replace the last error of the write.
    XLogEx(XLOG_ERROR, u"Dv: CResourceHelper::ExtractBinaryResource(%d, %s): WriteFile [%s] failed with 0x%x", id,
           type, destination, XGetLastError());
  }
  CloseHandle(file);
  return ok;
}

// ---- CIniHelper -------------------------------------------------------------

CIniHelper& CIniHelper::GetInstance() {
  // A function-local static is initialized once even when several threads arrive together;
  // afterwards the map is only read, so lookups need no lock.
  static CIniHelper instance(CResourceHelper::GetString(nullptr, kIdrSettingsDb, kResTypeSettingsDb));
  return instance;
}

CIniHelper::CIniHelper(const CString& text) {
  Section* current = nullptr;
  for (CString line : connmgr::detail::SplitLines(text)) {
    line.Trim();
    if (line.IsEmpty()) continue;
    // The length test leaves "[]" to the key rules below, where it is skipped for want of an
    // equals sign.
    if (line.GetLength() > 2 && line[0] == u'[' && line[line.GetLength() - 1] == u']') {
      CString name = line.Mid(1, line.GetLength() - 2);
      name.Trim();
      if (name.IsEmpty()) continue;  // an empty header keeps the current section
      name.MakeUpper();
      // The pointer stays valid while later sections are added, because std::map does not move its
      // elements.
      current = &sections_[std::u16string(name.View())];
      // A section that appears twice starts afresh, so only the keys after its last header remain.
      current->clear();
      continue;
    }
    // Keys ahead of the first section header belong nowhere and are dropped.
    if (current == nullptr) continue;
    // Only the first equals sign splits the line: "a=b=c" stores "b=c" under "A". A repeated key
    // keeps its last value.
    int equals = line.Find(u'=');
    if (equals < 0) continue;
    CString key = line.Left(equals);
    key.Trim();
    if (key.IsEmpty()) continue;
    key.MakeUpper();
    CString value = line.Mid(equals + 1);
    value.Trim();
    (*current)[std::u16string(key.View())] = value;
  }
}

CString CIniHelper::GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText) const {
  CString s(section), k(key);
  s.MakeUpper();
  k.MakeUpper();
  auto found = sections_.find(std::u16string(s.View()));
  if (found != sections_.end()) {
    auto value = found->second.find(std::u16string(k.View()));
    // A key that is present with an empty value returns the empty text, not the default.
    if (value != found->second.end()) return value->second;
  }
  return CString(defaultText);
}

int CIniHelper::GetInt(LPCWSTR section, LPCWSTR key, int defaultValue) const {
  // The default makes the round trip through text, so 5 becomes "5" and is converted back by the
  // same call that converts a stored value.
  CString fallback;
  fallback.Format(u"%d", defaultValue);
  CString text = GetString(section, key, fallback);
  return connmgr::detail::DecimalValue(text);
}

BOOL CIniHelper::GetBool(LPCWSTR section, LPCWSTR key, BOOL defaultValue) const {
  // The default applies only to a missing key. A value that is present but not recognized, such as
  // "1", gives FALSE even when the default is TRUE.
  CString text = GetString(section, key, defaultValue ? u"True" : u"False");
  return text.CompareNoCase(u"True") == 0 || text.CompareNoCase(u"Yes") == 0;
}

// ---- CRegistryHelper ----------------------------------------------------------

namespace {

const WCHAR kMachineRoot[] = u"System\\CurrentControlSet\\Services\\{WH5E3DA4-11ED-4329-B92E-3ADA2FCFCDD0}\\";

CString UserKey(LPCWSTR subKey) {
  CString path = CRegistryHelper::GetRootPath();
  CString sub(subKey);
  // Adds the separator only when the sub-key lacks one, so "A" and "\A" name the same key. An
  // empty sub-key gives the root with a trailing backslash.
  if (sub.IsEmpty() || sub[0] != u'\\') path += u'\\';
  return path + sub;
}

// The string value, or false when it is missing or not a string.
bool QueryString(HKEY root, const CString& key, LPCWSTR valueName, CString& out) {
  // The block belongs to this function and is released after its text is copied. On failure `out`
  // is left untouched, so ReadString can reuse one variable for both trees.
  LPWSTR block = XRegGetKeyString(root, key, valueName, TRUE);
  if (block == nullptr) return false;
  out = block;
  XRelease(block);
  return true;
}

}  // namespace

CString CRegistryHelper::GetRootPath() {
  static std::once_flag once;
  static CString root;
  // If the lambda throws, call_once does not count the call as done, and the next caller tries
  // again.
  std::call_once(once, [] {
    CString text;
    if (!text.LoadString(nullptr, kIdsRegistryRoot)) {
      AfxThrowGenericException(E_FAIL, u"The registry root string is missing", u"CRegistryHelper::GetRootPath",
                               __LINE__);
    }
    root = CString(u".DEFAULT\\") + text;
  });
  return root;
}

BOOL CRegistryHelper::WriteDword(LPCWSTR subKey, LPCWSTR valueName, DWORD value) {
  DWORD error = XRegSetDword(HKEY_USERS, UserKey(subKey), valueName, value, TRUE);
  // Set on success as well, which clears an older error the thread may still hold.
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

BOOL CRegistryHelper::WriteString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value) {
  DWORD error = XRegSetString(HKEY_USERS, UserKey(subKey), valueName, value != nullptr ? value : u"", TRUE);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

DWORD CRegistryHelper::ReadDword(LPCWSTR subKey, LPCWSTR valueName, DWORD defaultValue) {
  DWORD value = 0;
  if (XRegQueryKeyDword(HKEY_USERS, UserKey(subKey), valueName, &value) == ERROR_SUCCESS) return value;
  return defaultValue;
}

CString CRegistryHelper::ReadString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR defaultText) {
  CString value;
  if (QueryString(HKEY_USERS, UserKey(subKey), valueName, value)) return value;
  // The machine root already ends in a backslash, so the sub-key is appended as it is and must not
  // begin with one.
  if (QueryString(HKEY_LOCAL_MACHINE, CString(kMachineRoot) + subKey, valueName, value)) return value;
  return CString(defaultText);
}

CString CRegistryHelper::ReadUserString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR defaultText) {
  CString value;
  if (QueryString(HKEY_USERS, UserKey(subKey), valueName, value)) return value;
  return CString(defaultText);
}

BOOL CRegistryHelper::DeleteAll() {
  // The cached root path is only text and stays usable: a later write creates the tree again.
  DWORD error = XRegDeleteKey(HKEY_USERS, GetRootPath(), TRUE);
  SetLastError(error);
  return error == ERROR_SUCCESS;
}
