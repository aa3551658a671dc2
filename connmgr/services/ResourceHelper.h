// Built-in text, the default settings and the connection manager's registry
// tree.
//
// CResourceHelper reads a custom text resource (8-bit text, or UTF-16LE after
// a byte-order mark) as one wide string and writes a binary resource to a
// file. CIniHelper parses the INI text of resource SETTINGS_DB once and
// answers lookups by section and key. CRegistryHelper reads and writes under
// HKEY_USERS\.DEFAULT\<string 139>\<sub-key>, reading strings with a fallback
// to the machine tree that the modem software's installer fills.
//
// All three may be called from any thread: they keep no state but what is
// built once at start-up (the INI map, the root path) and only read after.
#pragma once

#include <map>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

// Resource ids and types of the connection manager's built-in data.
inline constexpr UINT kIdsRegistryRoot = 139;         // "Software\\Velmar\\Wanderhawk Connect"
inline constexpr UINT kIdsApplicationName = 0xE000;   // the application title
inline constexpr UINT kIdrProfilesDb = 170;
inline constexpr UINT kIdrSettingsDb = 172;
inline constexpr UINT kIdrLanguagesDb = 191;
inline constexpr const WCHAR* kResTypeProfilesDb = u"PROFILES_DB";
inline constexpr const WCHAR* kResTypeSettingsDb = u"SETTINGS_DB";
inline constexpr const WCHAR* kResTypeLanguagesDb = u"LANGUAGES_DB";

class CResourceHelper {
 public:
  // The resource as text: UTF-16LE when it is longer than two bytes and opens
  // with FF FE, else 8-bit text in the ANSI code page. Empty on failure, each
  // failing step logged with its Windows error.
  static CString GetString(HMODULE module, UINT id, LPCWSTR type);

  // Writes the resource's bytes to `destination` (created or truncated).
  // FALSE, logged, when there is no destination, the resource is missing, or
  // the file cannot be created or written whole.
  static BOOL ExtractBinaryResource(HMODULE module, UINT id, LPCWSTR type, LPCWSTR destination);
};

class CIniHelper {
 public:
  // The program's SETTINGS_DB, parsed on first use (empty when it is missing).
  static CIniHelper& GetInstance();

  // A parser over the given text (tests, and GetInstance).
  explicit CIniHelper(const CString& text);

  CString GetString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultText) const;
  // A C decimal conversion of the value (no digits: 0), else the default.
  int GetInt(LPCWSTR section, LPCWSTR key, int defaultValue) const;
  // TRUE for "True" or "Yes" in any case, FALSE for every other value.
  BOOL GetBool(LPCWSTR section, LPCWSTR key, BOOL defaultValue) const;

 private:
  using Section = std::map<std::u16string, CString>;
  std::map<std::u16string, Section> sections_;
};

class CRegistryHelper {
 public:
  // ".DEFAULT\" and string 139, built once. Throws CGenericException when the
  // string cannot be loaded.
  static CString GetRootPath();

  // Writes create the key when missing; FALSE with the Windows error as the
  // thread's last error.
  static BOOL WriteDword(LPCWSTR subKey, LPCWSTR valueName, DWORD value);
  static BOOL WriteString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value);
  // The REG_DWORD from the user tree, else the default.
  static DWORD ReadDword(LPCWSTR subKey, LPCWSTR valueName, DWORD defaultValue);
  // A REG_SZ or REG_EXPAND_SZ (expanded) from the user tree, else from the
  // machine tree, else the default.
  static CString ReadString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR defaultText);
  // The same from the user tree only.
  static CString ReadUserString(LPCWSTR subKey, LPCWSTR valueName, LPCWSTR defaultText);
  // Deletes the whole user tree; the result is also the thread's last error.
  static BOOL DeleteAll();
};
