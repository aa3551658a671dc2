// The registry: HKEY_LOCAL_MACHINE, HKEY_USERS and HKEY_CURRENT_USER.
//
// On Linux: each hive is one readable text file, HKLM.reg, HKU.reg and
// HKCU.reg, under a root directory: $WH_REGISTRY_ROOT when set, else
// $XDG_DATA_HOME/wanderhawk/registry, else ~/.local/share/wanderhawk/registry
// (without $HOME, the home directory of the password database; without that,
// every call fails with ERROR_PATH_NOT_FOUND). The directory is created with
// mode 0700 and the files with 0600; a directory that is not this user's, in
// which others may write, or a link fails every call with ERROR_ACCESS_DENIED.
// Files are never opened through a link, and the temporary file is created
// afresh, so nothing planted beside the hives can redirect a write. Every call
// reads the current file (a cached copy is reused while the file is unchanged)
// and every change is written through at once: under an flock on
// "<hive>.reg.lock" the file is read again, the change applied, and the whole
// hive written to a temporary file that is fsynced and renamed over the old
// one. Two processes writing at once therefore never lose each other's values,
// and a crash leaves either the old or the new file (the temporary file of a
// writer killed before its rename is removed by the next write). RegFlushKey
// is not needed. Something other than a regular file under a hive's name (a
// FIFO, a device) is refused with ERROR_REGISTRY_IO_FAILED, without waiting
// on it. Values are found by name in constant time, so a key may hold many.
//
// A hive file that cannot be parsed is never replaced silently: the call that
// finds it fails with ERROR_REGISTRY_CORRUPT, a line naming the file and the
// fault goes to stderr, and the file is renamed "<hive>.reg.damaged-<time>"
// for the user to inspect. Later calls start from an empty hive.
//
// Names of keys and values ignore case (ASCII, Latin-1 and the basic Greek and
// Cyrillic letters), keep the case they were created with, and key paths may
// use doubled, leading or trailing backslashes, which collapse. Values keep
// their type and raw bytes: a REG_SZ without terminator stays so. Subkeys
// enumerate in case-insensitive name order, values in creation order; both
// orders are stable while the key is unchanged.
//
// Reg* functions return the Windows error (ERROR_SUCCESS on success) and leave
// the thread's last error alone, as on Windows. Access masks are checked as
// Windows checks them on a key's handle (KEY_QUERY_VALUE to read values,
// KEY_SET_VALUE to write or delete them, KEY_CREATE_SUB_KEY to create,
// KEY_ENUMERATE_SUB_KEYS to enumerate subkeys, WRITE_DAC to change security);
// KEY_WOW64_64KEY and KEY_WOW64_32KEY are accepted and change nothing.
//
// Departures: no class names and no write times are kept (class outputs are
// empty strings, write times zero); only non-volatile keys exist
// (REG_OPTION_VOLATILE fails with ERROR_INVALID_PARAMETER); key names may not
// hold control characters (ERROR_INVALID_PARAMETER). Key security is
// simulated: a key can be delete-protected (SetDeleteProtected), which makes
// RegDeleteKeyW fail with ERROR_ACCESS_DENIED, and a handle opened with
// WRITE_DAC can lift that with RegSetKeySecurity and a null DACL.
#pragma once

#include <string>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"
#include "platform/registry/Security.h"

// The registry's own I/O failure (winerror.h): a hive's name that is not a
// regular file.
#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED 1016L
#endif

using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

// Standard and key-specific access rights.
#define DELETE 0x00010000L
#define READ_CONTROL 0x00020000L
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#ifndef SYNCHRONIZE  // also defined by platform/threads/Threads.h
#define SYNCHRONIZE 0x00100000L
#endif
#define STANDARD_RIGHTS_READ READ_CONTROL
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x00020019L
#define KEY_EXECUTE KEY_READ
#define KEY_WRITE 0x00020006L
#define KEY_ALL_ACCESS 0x000F003FL
#define MAXIMUM_ALLOWED 0x02000000L

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Opens an existing key below `key` (null or empty subkey: the key itself,
// a new handle). Missing key: ERROR_FILE_NOT_FOUND. Unknown handle (including
// HKEY_CLASSES_ROOT): ERROR_INVALID_HANDLE. `options` must be 0.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);

// Opens or creates a key and its missing parents; `disposition` (may be null)
// tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. Creating needs
// KEY_CREATE_SUB_KEY on `key`. Class and security attributes are ignored.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition);

// Reads a value (null or empty name: the key's default value). Without `data`
// the size and type are reported. A buffer smaller than the value: the needed
// size in *size, ERROR_MORE_DATA, buffer untouched. Missing value:
// ERROR_FILE_NOT_FOUND. `data` without `size`: ERROR_INVALID_PARAMETER.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);

// Writes a value with the given type and bytes, replacing one of the same name
// (its position in the enumeration order stays). Null data with a nonzero size:
// ERROR_NOACCESS.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Deletes a key that has no subkeys (one with subkeys: ERROR_ACCESS_DENIED, as
// on Windows; a delete-protected key: ERROR_ACCESS_DENIED). Missing key:
// ERROR_FILE_NOT_FOUND. Handles still open on it then fail with
// ERROR_KEY_DELETED.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// The subkey at `index` (case-insensitive name order): its name in `name`,
// *nameChars in characters in (with room for the terminator) and out (without).
// Past the end: ERROR_NO_MORE_ITEMS; a name that does not fit: ERROR_MORE_DATA.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classChars, FILETIME* lastWriteTime);

// The value at `index` (creation order), as RegEnumKeyExW for the name and as
// RegQueryValueExW for type, data and size.
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);

// Counts and longest lengths (names in characters without terminator, data in
// bytes). Every output may be null.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                         LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime);

// Applies a DACL to the key; the handle needs WRITE_DAC. Only
// DACL_SECURITY_INFORMATION is modelled (other information:
// ERROR_NOT_SUPPORTED); the descriptor may be absolute or self-relative. A
// present, null (or absent) DACL lifts the key's delete protection; an ACL
// sets it as Security.h describes. A descriptor not initialised or an ACL
// that does not parse: ERROR_INVALID_SECURITY_DESCR.
LSTATUS RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);

// The key's DACL as a self-relative descriptor (the handle needs
// READ_CONTROL; only DACL_SECURITY_INFORMATION): a delete-protected key has an
// ACL denying DELETE to Everyone, another key a present, null DACL. A buffer
// smaller than *size: ERROR_INSUFFICIENT_BUFFER with the size needed. The
// descriptor can be given back to RegSetKeySecurity to restore the key.
LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                          LPDWORD size);

// Closes an open key; predefined keys close as a no-op. Unknown:
// ERROR_INVALID_HANDLE.
LSTATUS RegCloseKey(HKEY key);

namespace platform::registry {

// The directory that holds the hive files now (see the top of this header);
// empty when there is none. Computes the path only.
std::string RootDirectory();

// Marks or unmarks an existing key as delete-protected, as an installer's
// restrictive DACL would. For tests and tools. Returns ERROR_SUCCESS or the
// error of opening the key.
LSTATUS SetDeleteProtected(HKEY key, LPCWSTR subKey, bool isProtected);

// Number of open key handles (leak checks in tests).
std::size_t OpenKeyCount();

}  // namespace platform::registry
