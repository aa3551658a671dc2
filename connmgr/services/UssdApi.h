// The USSD plug-in's calls that the services make, behind a table that tests
// replace. The default table calls the plug-in the program links against.
#pragma once

#include "platform/core/WinTypes.h"

struct UssdApi {
  int (*Init)(WORD languageId, const WCHAR* applicationName);
  int (*ShutDown)();
  int (*IsSimSupported)(const WCHAR* imsi, BOOL* supported);
  // The plug-in's menu (a popup whose first item holds the USSD commands) and
  // the USSD text of one of its commands (ids 144 to 288) into a buffer of
  // 1024 characters. Null in a table that does not offer them.
  int (*GetMenu)(HMENU* menu);
  int (*GetCommand)(UINT commandId, HWND mainWindow, WCHAR* buffer);
};

// The table in force (the plug-in's by default).
const UssdApi& GetUssdApi();
// Replaces the table (null restores the plug-in's); tests only.
void SetUssdApiForTests(const UssdApi* api);
