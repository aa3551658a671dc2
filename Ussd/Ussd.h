// The USSD plug-in's exported interface.
//
// Every function returns 0 for success and any other value for failure. The
// connection manager owns every buffer that crosses the boundary; the menu
// handed out by UssdGetMenu stays the plug-in's. This plug-in supports no SIM:
// each call answers 1 and leaves its arguments alone, so the connection
// manager shows no USSD section and sends no USSD command.
#pragma once

#include "platform/core/WinTypes.h"

// Size of the command buffer that the caller hands to UssdGetCommand, in
// wide characters (2048 bytes). A command that the plug-in writes there is
// zero-terminated and at most kUssdCommandChars - 1 characters long.
inline constexpr std::size_t kUssdCommandChars = 1024;
static_assert(kUssdCommandChars * sizeof(WCHAR) == 2048);

// Menu command ids that the main window routes to UssdGetCommand.
inline constexpr UINT kUssdFirstCommandId = 144;
inline constexpr UINT kUssdLastCommandId = 288;

extern "C" {
// Never called by the connection manager; kept for the plug-in contract.
int UssdFormatResponse(DWORD value, void* first, void* second, void* third);
// Writes the USSD string of menu command `commandId` into `buffer`
// (kUssdCommandChars wide characters, owned by the caller).
int UssdGetCommand(UINT commandId, HWND mainWindow, WCHAR* buffer);
// Hands out the plug-in's USSD menu; item 0 titles the section and the first
// submenu holds the commands.
int UssdGetMenu(HMENU* menu);
int UssdInit(WORD languageId, const WCHAR* applicationName);
// On success, *supported tells whether the SIM with this IMSI has the
// plug-in's USSD services.
int UssdIsSimSupported(const WCHAR* imsi, BOOL* supported);
int UssdShutDown();
}
