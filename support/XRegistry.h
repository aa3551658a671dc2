// Registry helpers of the support layer.
//
// Every function returns a Win32 error code (0 for success) unless said
// otherwise. Keys given as a parent and a subkey name are opened for the call
// and closed before returning; keys given alone must be open with the rights
// the call needs. Blocks are released by the caller with XRelease.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/registry/Registry.h"

// Any type, in an exact-size block; string types get one wide terminator
// after the data (the reported size excludes it).
DWORD XRegQueryValue(HKEY key, LPCWSTR valueName, LPVOID* block, LPDWORD type, LPDWORD bytes);
// Into the caller's buffer; ERROR_MORE_DATA without reading when it is too small.
DWORD XRegQueryValueBuffer(HKEY key, LPCWSTR valueName, LPVOID buffer, LPDWORD type, LPDWORD bytes);
DWORD XRegQueryKeyValueBuffer(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPVOID buffer, LPDWORD type,
                              LPDWORD bytes);
// A REG_DWORD of 4 bytes; any other value (another type of any length, or a
// REG_DWORD of another length) gives ERROR_INVALID_DATA. *value is written only
// on success.
DWORD XRegQueryDword(HKEY key, LPCWSTR valueName, LPDWORD value);
DWORD XRegQueryKeyDword(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPDWORD value);
// REG_SZ, or REG_EXPAND_SZ (expanded when `expand`); other types ERROR_INVALID_DATA.
DWORD XRegQueryString(HKEY key, LPCWSTR valueName, LPWSTR* block, BOOL expand);
DWORD XRegQueryKeyString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPWSTR* block, BOOL expand);
// The string block or null; the error code becomes the thread's last error.
LPWSTR XRegGetString(HKEY key, LPCWSTR valueName, BOOL expand);
LPWSTR XRegGetKeyString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, BOOL expand);

// Typed writes into `subKey`, created on the way when `create` is set.
DWORD XRegSetDword(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD value, BOOL create);
DWORD XRegSetString(HKEY key, LPCWSTR subKey, LPCWSTR valueName, LPCWSTR value, BOOL create);
DWORD XRegSetBinary(HKEY key, LPCWSTR subKey, LPCWSTR valueName, const BYTE* data, DWORD bytes, BOOL create);


// Gives the key (open with WRITE_DAC) a DACL that grants the calling user
// only the right to delete it.
DWORD XRegGrantDelete(HKEY key);
// Opens `subKey` with WRITE_DAC and applies XRegGrantDelete. When `saved` is
// given, the key's descriptor before the change is stored there (a block the
// caller releases) so that XRegRestoreKeySecurity can put it back.
DWORD RegRemoveKeyDacl(HKEY key, LPCWSTR subKey, LPVOID* saved = nullptr);
// Applies a descriptor saved by RegRemoveKeyDacl to `subKey`.
DWORD XRegRestoreKeySecurity(HKEY key, LPCWSTR subKey, LPVOID saved);
// Deletes every subkey of an open key through XRegDeleteKey.
DWORD XRegDeleteSubKeys(HKEY key, BOOL recursive);
// Deletes `subKey`, with its whole tree when `recursive`. A key whose
// protection refuses the deletion is opened for the deletion only, and its
// protection is put back when the deletion still fails.
DWORD XRegDeleteKey(HKEY key, LPCWSTR subKey, BOOL recursive);
