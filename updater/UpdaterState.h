// The process-wide state that the parts of the updater share: the update
// flags and decisions, the user-interface mode, the exit-code word, the
// package family and the card lock; and the updater's own result codes.
//
// Start-up fills it on the main thread before any other thread runs; later
// the page threads read and change single words of it, one action at a time
// (the wizard runs at most one action at once), so it has no lock of its own.
// The card lock guards every card detection call and every copy of the card
// record. Tests reset it with ResetState().
#pragma once

#include <string>

#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"
#include "platform/threads/Threads.h"

namespace updater {

// Result codes of the updater's own operations.
inline constexpr DWORD kErrNotFound = 0xE0FF0003;         // package or list missing; no memory
inline constexpr DWORD kErrStringSet = 0xE0FF0006;        // a string set's string is missing
inline constexpr DWORD kErrTextStyle = 0xE0FF000A;        // a text style does not parse
inline constexpr DWORD kErrTextStyleFont = 0xE0FF000B;    // a text style's font fails
inline constexpr DWORD kErrPfcFields = 0xE0FF000E;        // a post-flash line has too few fields
inline constexpr DWORD kErrPfcType = 0xE0FF000F;          // a post-flash line's type is not A or D
inline constexpr DWORD kErrAppPort = 0xE0FF0010;          // no application port, or writing failed
inline constexpr DWORD kErrDiagWrite = 0xE0FF0011;        // the diagnostics port cannot be written
inline constexpr DWORD kErrNoOk = 0xE0FF0012;             // no "OK" to a post-flash AT command
inline constexpr DWORD kErrSmartCard = 0xE0FF0015;        // the smart-card driver stays on
inline constexpr DWORD kErrNoCardInfo = 0xE0FF001A;       // card detection gave no record
inline constexpr DWORD kErrNvItem = 0xE0FF001B;           // an NV item request failed
inline constexpr DWORD kErrNotDiagnostic = 0xE0FF001C;    // not a D line
inline constexpr DWORD kErrShown = 0xE0FF1001;            // failure shown to the user; the page stays
inline constexpr DWORD kErrRecoverySettings = 0xE0FF1002; // settings-only refused in recovery mode
inline constexpr DWORD kErrLanguageCancelled = 0xE0FF1003;
inline constexpr DWORD kSelSuspendSupported = 0xE0FF1004;
inline constexpr DWORD kSelSuspendDisabled = 0xE0FF1005;
inline constexpr DWORD kErrNoDevice = 0xE0FF1007;         // the device did not (re)appear in time

// Update flags.
inline constexpr DWORD kFlagEnforceFirmware = 0x2;
inline constexpr DWORD kFlagIgnoreFirmware = 0x4;
inline constexpr DWORD kFlagEnforceSoftware = 0x200;
inline constexpr DWORD kFlagIgnoreSoftware = 0x400;
inline constexpr DWORD kFlagSkipInstallation = 0x20000000;
inline constexpr DWORD kFlagsAlwaysSet = 0x10000101;

enum UiMode : DWORD { kUiConsole = 0, kUiStd = 1, kUiTpw = 2, kUiDefault = 3 };

struct State {
  DWORD exitCode = 0;             // nonzero: the process exits with 1
  DWORD updateFlags = 0;
  DWORD firmwareUpdate = 0;       // decisions (version check)
  DWORD softwareUpdate = 0;
  DWORD settingsOnly = 0;
  DWORD recovery = 0;
  DWORD firmwareImagePresent = 1;
  DWORD softwareImagePresent = 1;
  DWORD packageUnreadable = 0;    // the flashing library could not read the package
  DWORD reportDeviceLoss = 1;
  DWORD logWanted = 0;
  DWORD testMode = 0;
  DWORD skipInstallation = 0;
  DWORD uiMode = kUiDefault;
  DWORD welcomeFlags = 0x2000001;
  DWORD packageFamily = 0;
  DWORD powerOffAfterUpdate = 0;  // set by the card family map, never cleared

  // Version texts: package and device, firmware and software, version and date.
  CString packageFirmwareVersion, packageFirmwareDate, packageSoftwareVersion, packageSoftwareDate;
  CString deviceFirmwareVersion, deviceFirmwareDate, deviceSoftwareVersion, deviceSoftwareDate;

  // The current resource module: null for the program's own resources, else
  // the loaded language library.
  HMODULE resourceModule = nullptr;
  // The program file's full path; tests point it at a folder of their own.
  std::u16string programPath;
};

State& AppState();
// Back to the initial values (tests).
void ResetState();

// The card lock.
CRITICAL_SECTION& CardLock();

class CardLockGuard {
 public:
  CardLockGuard() { EnterCriticalSection(&CardLock()); }
  ~CardLockGuard() { LeaveCriticalSection(&CardLock()); }
  CardLockGuard(const CardLockGuard&) = delete;
  CardLockGuard& operator=(const CardLockGuard&) = delete;
};

// The program file's full path (AppState().programPath when set).
std::u16string ProgramPath();

// A string of the current resource module; false when it cannot be loaded.
bool LoadUiString(UINT id, CString& text);

}  // namespace updater
