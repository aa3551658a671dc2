// The desktop's work area: the screen less what the desktop keeps for its
// panels, where programs place windows that must be seen whole
// (SystemParametersInfoW's SPI_GETWORKAREA, platform/ui/gdi/Gdi.h).
//
// On Linux: without a desktop it is the whole screen (GetSystemMetrics'
// 1280 x 1024); a backend that shows windows sets the desktop's own, in the
// coordinates windows are placed in, and keeps it up to date.
#pragma once

#include "platform/windows/Windows.h"

namespace platform::windows {

// The work area now. Any thread.
RECT GetWorkArea();

// Sets the work area, for a backend; null (or an empty rectangle) goes back
// to the whole screen. Any thread.
void SetWorkArea(const RECT* area);

}  // namespace platform::windows
