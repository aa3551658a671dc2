// What the package and the device hold, whether this program may update the
// device, and what it will write: the firmware image, the software image,
// both, or neither (settings only). Results land in AppState(): flags,
// decisions and the version texts the pages show.
#pragma once

#include "flashlib/CDeviceInfo.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"
#include "updater/Resources.h"

namespace updater {

// The four firmware information records.
struct VersionRecords {
  FirmwareInfo packageFirmware{};
  FirmwareInfo packageSoftware{};
  FirmwareInfo deviceFirmware{};
  FirmwareInfo deviceSoftware{};
};
VersionRecords& Versions();

// The program's package and post-flash list (the Welcome page loads them).
CResourceData& PackageData();
CResourceData& PostFlashData();

DWORD GetPackageInfo(const CResourceData& package, FirmwareInfo& firmware, FirmwareInfo& software);
// The flashing library's answer for a package whose own checksum does not
// match its contents, and what the user is told of it (string 1042 of the
// program; console mode prints it).
inline constexpr DWORD kPackageDamaged = 0x2000002A;
inline constexpr const char16_t* kPackageDamagedText =
    u"The firmware package is damaged (its checksum does not match); nothing is flashed.";
// Prints the package information to standard output: 0, or the flashing
// library's 0x2000002A for a package whose own checksum does not match its
// contents (damaged: nothing of it may be flashed).
DWORD PrintPackageInfo();
// The device's versions: 0 or status bits.
DWORD GetFirmwareInfo(DWORD cardFamily, FirmwareInfo& firmware, FirmwareInfo& software, DWORD& recovery);
// Revision and time stamp again from the raw line: 0 or 0x20000002.
DWORD ParseRawString(FirmwareInfo& info);
// "(Date: Oct 29 2009, Time: 09:56:48)": 0, ERROR_INVALID_PARAMETER or
// 0x20000002.
DWORD ParseTimeStamp(const char* text, INT* stamp);
// The Preparation page's device check: 0, kErrShown or kErrRecoverySettings;
// errors go to `page` as UWM_APP_SEND (0, string id).
DWORD CheckDevice(HWND page);
// Decides the updates; `somethingToFlash` 1 when an image will be written.
DWORD CompareFirmwareInfo(DWORD& somethingToFlash);

// "%4d-%02d-%02d %02d:%02d" of a time stamp.
CString FormatStamp(const INT* stamp);

}  // namespace updater
