// The Windows version the programs see.
//
// On Linux: there is no Windows version, so the layer reports a simulated one:
// Windows 7 Service Pack 1 (6.1.7601, NT platform, workstation) unless the
// environment variable WH_WINDOWS_VERSION names another as "major.minor" or
// "major.minor.build" ("5.1", "6.0", "6.1", "10.0"; known versions get their
// usual build and service pack, others build 0 and none), or a test sets one
// with platform::SetSimulatedWindowsVersion. A malformed variable is reported
// on standard error when it is read, and the default stays.
// GetVersionExW reports the version as is; Windows 8.1 and later would report
// 6.2 to a program without a compatibility manifest, which we do not copy.
#pragma once

#include "platform/core/WinTypes.h"

#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_DOMAIN_CONTROLLER 0x0000002
#define VER_NT_SERVER 0x0000003

struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];  // service pack, "Service Pack 1" or empty
};
using POSVERSIONINFOW = OSVERSIONINFOW*;
using LPOSVERSIONINFOW = OSVERSIONINFOW*;

struct OSVERSIONINFOEXW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
using POSVERSIONINFOEXW = OSVERSIONINFOEXW*;
using LPOSVERSIONINFOEXW = OSVERSIONINFOEXW*;

static_assert(sizeof(OSVERSIONINFOW) == 276, "Windows layout");
static_assert(sizeof(OSVERSIONINFOEXW) == 284, "Windows layout");

// Fills the record, whose dwOSVersionInfoSize must be sizeof(OSVERSIONINFOW)
// or sizeof(OSVERSIONINFOEXW) (an OSVERSIONINFOEXW passed by pointer also
// gets the extended fields). Any other size: FALSE with
// ERROR_INSUFFICIENT_BUFFER, the record untouched; null: FALSE with
// ERROR_INVALID_PARAMETER.
BOOL GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

namespace platform {

// Sets the version that GetVersionExW reports, for every thread. A service
// pack above 0 gives the text "Service Pack N".
void SetSimulatedWindowsVersion(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor, BYTE productType);

// Sets a version of either platform (VER_PLATFORM_WIN32_WINDOWS for Windows
// 95, 98 and Me, whose code paths the programs still carry), with no service
// pack.
void SetSimulatedWindowsVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId);

// Goes back to the version of WH_WINDOWS_VERSION, or the default, reading the
// variable again.
void ResetSimulatedWindowsVersion();

}  // namespace platform
