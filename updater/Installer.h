// The modem software's installation after an update that wrote the software
// image: the last page stops the flash switch service, reboots the modem into
// its new software and, when told to listen (string 2063 not "0"), follows
// the installer through its named events "StartingWhInstallation",
// "FinishedWhInstallation" and "FailedWhInstallation". The page learns each
// state through APP_INSTALLER_MESSAGES.
#pragma once

#include <string>

#include "platform/core/WinTypes.h"

namespace updater {

inline constexpr UINT kAppInstallerMessages = 0x8010;  // WM_APP + 16, wParam a state

enum InstallerState : WPARAM {
  kInstallerActionStarted = 0,  // Finish disabled
  kInstallerStarted = 1,        // text 1179, Finish disabled
  kInstallerFinished = 2,       // text 1170, Finish enabled
  kInstallerFailed = 3,         // text 1181, Finish enabled
  kInstallerActionEnded = 4,    // Finish enabled
};

// The software image was written and "skipswinstallation" was not given.
bool InstallationNeeded();
// String 2063: missing (logged) or "0" means not to listen.
bool ListenToInstaller();
// The installation steps; false when the installer did not start (the page's
// action then ends without its last state).
bool RunInstallation(HWND page, bool listen);
// Posts a state to the page (nothing without a page).
void PostInstallerState(HWND page, WPARAM state);

// Tests give the installer's events names of their own ("" + name by default).
void SetInstallerEventPrefix(const std::u16string& prefix);
std::u16string InstallerEventName(const char16_t* name);

}  // namespace updater
