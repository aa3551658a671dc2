// Files, directories, paths, the environment and special folders.
//
// On Linux:
// - Paths given to the layer may use '\' or '/' as separators. A drive prefix
//   ("C:\..." or "C:/...") is dropped: the one Linux tree stands for every
//   drive, so "C:\tmp\x" is /tmp/x, and "C:x" is x relative to the current
//   directory. "\\?\" is dropped; other "\\server\share" paths fail with
//   ERROR_BAD_PATHNAME; "\\.\NAME" device paths open only through a device
//   opener (serial ports register theirs). A path holding a lone surrogate
//   fails with ERROR_INVALID_NAME. Names are UTF-8 on disk.
// - Paths the layer hands out (GetFullPathNameW, GetTempPathW,
//   GetModuleFileNameW, SHGetFolderPathW, the variables it supplies) use '\'
//   as separator and have no drive, e.g. "\home\ann\.local\share", so that
//   code splitting them at backslashes works. A file whose Linux name holds
//   a backslash therefore cannot be reached.
// - Names are compared as Linux compares them (case matters), except that
//   FindFirstFileW patterns match ignoring case, as on Windows.
// - Attributes: FILE_ATTRIBUTE_DIRECTORY from the file type, READONLY from
//   a regular file's owner write bit (SetFileAttributesW clears or sets the
//   write bits; folders keep theirs);
//   HIDDEN, SYSTEM and ARCHIVE are kept in the extended attribute
//   "user.wanderhawk.attributes" (where the file system has none, setting
//   them fails with ERROR_NOT_SUPPORTED). A read-only file refuses writing
//   opens and deletion with ERROR_ACCESS_DENIED even for root, as Windows does.
// - File handles are synchronous; share modes are enforced between handles
//   of this process only (another process is not seen).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"
#include "platform/files/FileLike.h"

using LPOVERLAPPED = OVERLAPPED*;

#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000u
#endif
#ifndef GENERIC_EXECUTE
#define GENERIC_EXECUTE 0x20000000u
#endif
#ifndef GENERIC_ALL
#define GENERIC_ALL 0x10000000u
#endif
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#ifndef OPEN_EXISTING
#define OPEN_EXISTING 3u
#endif
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#ifndef FILE_FLAG_OVERLAPPED
#define FILE_FLAG_OVERLAPPED 0x40000000u
#endif
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
static_assert(sizeof(WIN32_FIND_DATAW) == 592);

// Opens or creates a file. Access GENERIC_READ / GENERIC_WRITE (or the
// FILE_*_DATA rights); sharing FILE_SHARE_*; creation as on Windows:
//   CREATE_NEW         fails with ERROR_FILE_EXISTS when the file exists;
//   CREATE_ALWAYS      truncates an existing file (last error
//                      ERROR_ALREADY_EXISTS) or creates it (last error 0);
//   OPEN_EXISTING      ERROR_FILE_NOT_FOUND (or ERROR_PATH_NOT_FOUND when the
//                      folder is missing);
//   OPEN_ALWAYS        opens (ERROR_ALREADY_EXISTS) or creates (0);
//   TRUNCATE_EXISTING  needs GENERIC_WRITE (else ERROR_INVALID_PARAMETER).
// Flags: FILE_ATTRIBUTE_* for a new file, FILE_FLAG_WRITE_THROUGH (each write
// reaches the disk before it returns); the other FILE_FLAG_* hints are
// accepted and change nothing, except FILE_FLAG_OVERLAPPED, which a disk file
// refuses (ERROR_INVALID_PARAMETER). A folder: ERROR_ACCESS_DENIED. A path
// claimed by a device opener goes to that opener with all arguments.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags, HANDLE templateFile);

// A file for writing that only its owner may read or write, for a program
// that writes where another user may have prepared the name (a log in the
// current folder of a program run by root): creates the file exclusively
// (mode 0600) when the name is free; otherwise opens what is there only when
// it is a regular file of the calling user (effective uid) with a single
// link, without following a symbolic link at the last component, makes it
// 0600 and empties it. A symbolic link, a folder, a device, a file with other
// links or another user's file: ERROR_ACCESS_DENIED, nothing touched.
// `share` as for CreateFileW.
HANDLE CreatePrivateFileW(LPCWSTR path, DWORD share);

// Reads up to toRead bytes at the file position; at the end of the file TRUE
// with *read 0. Without read access: ERROR_ACCESS_DENIED. *read is set to 0
// first. Devices: see their family. A disk file takes no OVERLAPPED
// (ERROR_INVALID_PARAMETER).
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);

// Writes all bytes at the file position (a full disk: FALSE, ERROR_DISK_FULL,
// *written telling what went).
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);

// Disk file: fsync. Devices: see their family.
BOOL FlushFileBuffers(HANDLE file);

// Size of a disk file: the low 32 bits, the high ones in *high (may be null).
// When the low part happens to be INVALID_FILE_SIZE the last error is set to
// 0, so that callers can tell it from a failure. Not a disk file:
// INVALID_FILE_SIZE, ERROR_INVALID_HANDLE.
DWORD GetFileSize(HANDLE file, LPDWORD high);

// Searches a folder with a pattern whose last part may hold '*' and '?'
// (ignoring case). Matches come in case-insensitive name order, "." and ".."
// included when they match; names that do not fit cFileName are skipped.
// Creation time is the Linux status-change time. The handle is closed with
// FindClose (or CloseHandle). Missing folder:
// ERROR_PATH_NOT_FOUND; no match: ERROR_FILE_NOT_FOUND.
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
// The next match; past the last: FALSE, ERROR_NO_MORE_FILES.
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);

DWORD GetFileAttributesW(LPCWSTR path);
// READONLY sets or clears the write bits; HIDDEN, SYSTEM, ARCHIVE are stored
// (see the top); NORMAL alone clears them all; other bits are ignored.
BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes);

// A read-only file or a folder: ERROR_ACCESS_DENIED.
BOOL DeleteFileW(LPCWSTR path);

// Renames a file, on the same file system, in one step: readers see either
// the old or the new file under `newPath`. MOVEFILE_REPLACE_EXISTING replaces
// an existing file (else ERROR_ALREADY_EXISTS); other flags are refused with
// ERROR_INVALID_PARAMETER. A read-only or folder target: ERROR_ACCESS_DENIED;
// a missing source: ERROR_FILE_NOT_FOUND.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
BOOL MoveFileExW(LPCWSTR existingPath, LPCWSTR newPath, DWORD flags);

// Mode 0777 less the umask. Existing: ERROR_ALREADY_EXISTS; missing parent:
// ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);

// Makes a path absolute against the current directory and resolves "." and
// ".." without touching the disk (output form: see the top). Returns the
// length without terminator, or the size needed with terminator when the
// buffer is too small (buffer untouched). *filePart (may be null) points at
// the last component in `buffer`, or is null when the path ends in a
// separator.
DWORD GetFullPathNameW(LPCWSTR name, DWORD bufferChars, LPWSTR buffer, LPWSTR* filePart);

// $TMPDIR, else /tmp, with a trailing backslash. Lengths as GetFullPathNameW.
DWORD GetTempPathW(DWORD bufferChars, LPWSTR buffer);

// Replaces each %NAME% whose variable exists (names ignore case) with its
// value; an unknown name, a lone '%' and "%%" stay as written. Besides the
// process environment: TEMP and TMP (the temporary folder), USERPROFILE
// (home), APPDATA and LOCALAPPDATA (as SHGetFolderPathW), each unless the
// environment has it. Returns the size needed in characters with the
// terminator; the buffer is written only when that fits.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR buffer, DWORD bufferChars);

// The module's path: for null or the program's module, /proc/self/exe; for a
// resource module (LoadLibraryExW in Resources.h), its file. A buffer too
// small gets the path cut to size - 1 characters and a terminator; the
// result is then `size` with ERROR_INSUFFICIENT_BUFFER. Unknown module: 0,
// ERROR_MOD_NOT_FOUND.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Null: the program's module. Any name: null, ERROR_MOD_NOT_FOUND (the
// program loads no code modules by name).
HMODULE GetModuleHandleW(LPCWSTR name);

// Special folders, mapped to the XDG base directories:
//   CSIDL_LOCAL_APPDATA  $XDG_DATA_HOME, else ~/.local/share
//   CSIDL_APPDATA        $XDG_CONFIG_HOME, else ~/.config
//   CSIDL_STARTUP        $XDG_CONFIG_HOME/autostart, else ~/.config/autostart
// CSIDL_FLAG_CREATE creates the folder when missing; without it the path is
// given whether or not it exists. `path` holds MAX_PATH characters. Other
// folders: E_INVALIDARG; a path too long: HRESULT of ERROR_FILENAME_EXCED_RANGE.
#define CSIDL_STARTUP 0x0007
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_FLAG_CREATE 0x8000
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);

// Removes an empty folder; a folder that is not empty fails with
// ERROR_DIR_NOT_EMPTY, a file with ERROR_DIRECTORY, a missing one with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND. A link is never followed.
BOOL RemoveDirectoryW(LPCWSTR path);

namespace platform::files {

// Device openers: a family whose objects open through CreateFileW claims the
// paths `matches` accepts; CreateFileW passes them to `open` with its own
// arguments unchanged. The opener returns a handle to a FileLike object, or
// INVALID_HANDLE_VALUE with the last error set. Later registrations are asked
// first. Returns an id for UnregisterDeviceOpener.
using DevicePathMatcher = std::function<bool(const std::u16string& path)>;
using DeviceOpener = std::function<HANDLE(const std::u16string& path, DWORD access, DWORD share,
                                          LPSECURITY_ATTRIBUTES security, DWORD creation, DWORD flags)>;
int RegisterDeviceOpener(DevicePathMatcher matches, DeviceOpener open);
void UnregisterDeviceOpener(int id);

// The Linux path for a path in either form (rules at the top): empty with the
// last error set when it has none.
std::string NativePath(LPCWSTR path);

// The form the layer hands out for a Linux path ('\' separators).
std::u16string WindowsPath(const std::string& nativePath);

// A new folder in the temporary folder (GetTempPathW) that only the user may
// read, write or enter (mode 0700), named `prefix` followed by six random
// characters and made atomically (mkdtemp), so nobody can have prepared it.
// Its path in the handed-out form with a trailing backslash; empty with the
// last error when it cannot be made (ERROR_INVALID_NAME for a prefix holding
// a separator).
std::u16string CreatePrivateTempFolder(std::u16string_view prefix);

}  // namespace platform::files
