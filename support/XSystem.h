// System helpers of the support layer: Windows version tests, paths and
// files, version resources, string resources, code pages, shell execution,
// start-up shortcuts, dialog items and remote-access phone-book entries.
//
// Blocks are allocated with XAlloc and released by the caller with XRelease;
// a function returning a block returns null with the Win32 error as the
// thread's last error and sets it to 0 on success. Size-then-fill calls whose
// two answers disagree log "<call>: Suspicious state." and go on.
#pragma once

#include "platform/core/Version.h"
#include "platform/files/Resources.h"
#include "platform/core/WinTypes.h"

// Windows version.
BOOL GetVersionInfo(OSVERSIONINFOW* info);
BOOL XIsWin9x();
BOOL XIsWinNT();
BOOL XIsWin98();
BOOL XIsWinMe();
BOOL XIsWinNT4OrOlder();
BOOL XIsWin2000();
BOOL XIsWinXPOrLater();
BOOL XIsWinVistaOrLater();

// Code pages: the whole terminated input converted into a new block.
LPWSTR XMultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text);
// *usedDefault (when given) is written only on success.
LPSTR XWideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, LPCSTR defaultChar, LPBOOL usedDefault);

// Runs "open" on the program of `commandLine` (a quoted path, or the first
// word) with the rest as parameters. Returns the shell's value: above 32 is
// success; 2 for a null line or an unclosed quote; 8 out of memory.
INT_PTR XShellExecute(HWND owner, LPCWSTR commandLine, LPCWSTR directory, INT show);

// Creates a shell link at `linkPath` to `target` with optional arguments and
// a description, initialising COM on the calling thread when asked.
HRESULT SHCreateShortcut(LPCWSTR linkPath, LPCWSTR description, LPCWSTR target, LPCWSTR arguments,
                         BOOL initializeCom);

// Enables or disables the dialog's item `id`; FALSE when the dialog has no
// such item.
BOOL XEnableDlgItem(HWND dialog, int id, BOOL enable);

// RASENTRYW size in bytes for the running Windows version, computed once per process.
LONG XGetRasEntrySize();
// The entry's properties in a new block (a RASENTRYW), or null.
LPVOID XRasGetEntryProperties(LPCWSTR phoneBook, LPCWSTR entryName);

// Paths and files.
LPWSTR XGetModuleFileName(HMODULE module);
// The full path of `name` (null: the program's own path); *filePart points
// into the returned block.
LPWSTR XGetFullPathName(LPCWSTR name, LPWSTR* filePart);
LPWSTR XGetTempPath();
// FALSE with last error 0 for a missing file or folder; any other failure
// keeps its error (0 becomes E_FAIL); null path: ERROR_INVALID_PARAMETER.
BOOL XFileExists(LPCWSTR path);
// Deletes a file, first clearing read-only, hidden and system when asked.
BOOL XDeleteFile(LPCWSTR path, BOOL clearAttributes);
LPWSTR XExpandEnvironmentStrings(LPCWSTR text);
// Closes a find handle, logging a failure; keeps the caller's last error.
void XFindClose(HANDLE find);

// Version resources (null file: the program).
LPVOID XGetFileVersionInfo(LPCWSTR file, LPDWORD bytes);
LPWSTR XGetVersionInfoString(LPCWSTR file, WORD language, WORD codePage, LPCWSTR valueName);
BOOL XGetFixedFileInfo(LPCWSTR file, VS_FIXEDFILEINFO* info);

// String resources read without the framework: a pointer to the entry's
// length-prefixed image inside the loaded resource, or null.
const WCHAR* GetStringResourceImage(HMODULE module, UINT id);
LPWSTR XLoadString(HMODULE module, UINT id);
