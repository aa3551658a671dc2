// The image library of the operator branding: named pictures painted in the
// operator's colours.
//
// CustomGetImage paints the named image with `background` behind and `color`
// for the picture and hands out a new bitmap the caller owns (DeleteObject).
// Names: "Generic.Bullet.Normal", "Generic.Bullet.Pressed",
// "Generic.Triangle", "Generic.ChevronDown", "Generic.ChevronUp" (13 x 13
// pixels) and "ConnectionStatistics.Duration", ".Volume", ".SpeedUp",
// ".SpeedDown" (12 x 12). The result is 0 with *bitmap set; any other result
// means no image (unknown name: 1, null arguments: 2, no bitmap: 3) and
// leaves *bitmap null. User-interface thread only.
#pragma once

#include <functional>

#include "platform/core/WinTypes.h"
#include "platform/ui/gdi/Gdi.h"

int CustomGetImage(LPCWSTR name, COLORREF background, COLORREF color, HBITMAP* bitmap);

namespace connmgr::ui {

// Replaces the painter behind CustomGetImage (tests count calls or refuse
// images); an empty function restores it.
using CustomImageSource = std::function<int(LPCWSTR name, COLORREF background, COLORREF color, HBITMAP* bitmap)>;
void SetCustomImageSourceForTests(CustomImageSource source);

}  // namespace connmgr::ui
