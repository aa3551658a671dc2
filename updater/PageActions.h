// The work of the wizard's pages, apart from their windows: each action as
// the page's Do runs it, with the page window (null in console mode) only as
// the address of what the action sends (through UiApi). Console mode runs
// them in order.
//
//   Welcome        load the package and the post-flash list, read the package
//   Preparation    mains power, detect the modem, read and check its versions
//   Confirmation   decide what to write
//   Firmware update  the update sequence
//   Congratulations  start the modem software's services again
#pragma once

#include "platform/core/WinTypes.h"

namespace updater {

// Preparation page messages: wParam 0 an error's string id, 1 a status's, 2
// a progress position (sent as UWM_APP_SEND).
inline constexpr WPARAM kPrepError = 0;
inline constexpr WPARAM kPrepStatus = 1;
inline constexpr WPARAM kPrepProgress = 2;

// The Welcome page's "Generate log file" box changed: clearing it while the
// log is wanted closes and deletes the log file; otherwise the wish follows
// the box.
void LogBoxChanged(bool checked);

// 0 or the failure (kErrNotFound without a package or list).
DWORD WelcomeDo();
// Opens "Kestrino.log" when the log is wanted and none is open, then: 0,
// kErrShown (the page got the error) or the device check's code. Status
// 1209 is where the page registers card detection (OwnVkInitialize); without
// a page window the action does it itself.
DWORD PreparationDo(HWND page);
// Whether anything will be written.
bool ConfirmationDecide();
// The update sequence with the smart-card setting (string 2058 "Y").
DWORD FirmwareUpdateDo(HWND page);
// Starts "rododedozu" and "radod" (failures only logged), then, after an
// update that wrote the software image, the installation steps
// (Installer.h); the page (null in console mode) learns the installer's
// states. 0.
DWORD CongratulationsDo(HWND page);
// Finish with the box ticked: the feedback mail (not a power-off family) or
// switching the machine off; a failed power-off shows string 1035.
void CongratulationsFinish();

}  // namespace updater
