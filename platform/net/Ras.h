// Remote Access Service phone book: entry properties.
//
// On Linux: there is no RAS. Phone-book entries are kept in a text file,
// "rasphone.pbk" under the registry's root directory (the default phone book)
// or at the path a caller gives, one "[entry name]" section per entry with one
// "Field=value" line per field. The entry record keeps the layout of the
// Windows version the programs were built for (5616 bytes), and the size that
// RasGetEntryPropertiesW asks for follows the simulated Windows version:
// 5616 on 5.1 and later, 4048 on 5.0, 3468 on older NT, 3496 on Windows 9x.
// A record whose dwSize is one of those sizes, up to the running version's,
// is accepted and filled up to that size.
//
// Size queries answer as the Windows versions do: ERROR_BUFFER_TOO_SMALL (603)
// on NT; on Windows 9x the query answers ERROR_INVALID_USER_BUFFER (1784), and
// Windows 98 reports one byte more than the record takes.
#pragma once

#include <string>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

#define RAS_MaxAreaCode 10
#define RAS_MaxPhoneNumber 128
#define RAS_MaxDeviceType 16
#define RAS_MaxDeviceName 128
#define RAS_MaxPadType 32
#define RAS_MaxX25Address 200
#define RAS_MaxFacilities 200
#define RAS_MaxUserData 200
#define RAS_MaxEntryName 256
#define RAS_MaxDnsSuffix 256

#define ERROR_CANNOT_OPEN_PHONEBOOK 621L
#define ERROR_CANNOT_FIND_PHONEBOOK_ENTRY 623L
#define ERROR_BUFFER_TOO_SMALL 603L
#define ERROR_INVALID_SIZE 632L
#define ERROR_INVALID_USER_BUFFER 1784L

#define RASDT_Modem u"modem"
#define RASET_Phone 1
#define RASFP_Ppp 1
#define RASNP_Ip 0x00000004

struct RASIPADDR {
  BYTE a, b, c, d;
};

struct RASENTRYW {
  DWORD dwSize;
  DWORD dwfOptions;
  DWORD dwCountryID;
  DWORD dwCountryCode;
  WCHAR szAreaCode[RAS_MaxAreaCode + 1];
  WCHAR szLocalPhoneNumber[RAS_MaxPhoneNumber + 1];
  DWORD dwAlternateOffset;
  RASIPADDR ipaddr;
  RASIPADDR ipaddrDns;
  RASIPADDR ipaddrDnsAlt;
  RASIPADDR ipaddrWins;
  RASIPADDR ipaddrWinsAlt;
  DWORD dwFrameSize;
  DWORD dwfNetProtocols;
  DWORD dwFramingProtocol;
  WCHAR szScript[MAX_PATH];
  WCHAR szAutodialDll[MAX_PATH];
  WCHAR szAutodialFunc[MAX_PATH];
  WCHAR szDeviceType[RAS_MaxDeviceType + 1];
  WCHAR szDeviceName[RAS_MaxDeviceName + 1];
  WCHAR szX25PadType[RAS_MaxPadType + 1];
  WCHAR szX25Address[RAS_MaxX25Address + 1];
  WCHAR szX25Facilities[RAS_MaxFacilities + 1];
  WCHAR szX25UserData[RAS_MaxUserData + 1];
  DWORD dwChannels;
  DWORD dwReserved1;
  DWORD dwReserved2;
  // Windows 9x and 2000 and later:
  DWORD dwSubEntries;
  DWORD dwDialMode;
  DWORD dwDialExtraPercent;
  DWORD dwDialExtraSampleSeconds;
  DWORD dwHangUpExtraPercent;
  DWORD dwHangUpExtraSampleSeconds;
  DWORD dwIdleDisconnectSeconds;
  // Windows 2000 and later:
  DWORD dwType;
  DWORD dwEncryptionType;
  DWORD dwCustomAuthKey;
  GUID guidId;
  WCHAR szCustomDialDll[MAX_PATH];
  DWORD dwVpnStrategy;
  // Windows XP and later:
  DWORD dwfOptions2;
  DWORD dwfOptions3;
  WCHAR szDnsSuffix[RAS_MaxDnsSuffix];
  DWORD dwTcpWindowSize;
  WCHAR szPrerequisitePbk[MAX_PATH];
  WCHAR szPrerequisiteEntry[RAS_MaxEntryName + 1];
  DWORD dwRedialCount;
  DWORD dwRedialPause;
};
static_assert(sizeof(RASENTRYW) == 5616);
static_assert(offsetof(RASENTRYW, dwSubEntries) == 3468);
static_assert(offsetof(RASENTRYW, dwType) == 3496);
static_assert(offsetof(RASENTRYW, dwfOptions2) == 4048);

// Reads an entry into `entry` (whose dwSize says which layout the caller
// uses). With a null entry, or *entrySize below the size the running version
// needs, stores that size and answers 603 (1784 on Windows 9x). Returns 0 or
// a RAS/Win32 error code. Device information is not kept: *devInfoSize, when
// given, becomes 0.
DWORD RasGetEntryPropertiesW(LPCWSTR phoneBook, LPCWSTR entryName, RASENTRYW* entry, LPDWORD entrySize,
                             LPBYTE devInfo, LPDWORD devInfoSize);

// Creates or replaces an entry from a record of one of the accepted sizes.
DWORD RasSetEntryPropertiesW(LPCWSTR phoneBook, LPCWSTR entryName, const RASENTRYW* entry, DWORD entrySize,
                             LPBYTE devInfo, DWORD devInfoSize);

// Removes an entry; ERROR_CANNOT_FIND_PHONEBOOK_ENTRY when there is none.
DWORD RasDeleteEntryW(LPCWSTR phoneBook, LPCWSTR entryName);

namespace platform::net {

// The size of RASENTRYW that the simulated Windows version uses.
DWORD RasEntrySizeForRunningVersion();

// The path of the default phone book, beside the registry's hives; empty
// when there is no registry root.
std::string DefaultPhoneBookPath();

}  // namespace platform::net
