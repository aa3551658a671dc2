// Fixed screen and font metrics of the drawing layer.
//
// Layouts must come out the same on every machine, headless or on screen, so
// nothing here is read from the system: the screen has 96 logical pixels per
// inch, and the dialog font "MS Shell Dlg" 8 (LOGFONT height -11) is drawn in
// DejaVu Sans at 10/11 of the asked size, which gives it the metrics of the
// Windows dialog font: average character width 6 and cell height 13, the
// fixed dialog base units of platform/windows/DialogUnits.h. TextTest pins
// the font to those units.
#pragma once

#include "platform/windows/DialogUnits.h"

namespace platform::gdi {

// Logical pixels per inch (GetDeviceCaps LOGPIXELSX and LOGPIXELSY).
inline constexpr int kLogPixels = 96;

// The virtual screen (GetDeviceCaps HORZRES and VERTRES of a screen or
// window DC), as GetSystemMetrics gives it.
inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 1024;

// LOGFONT height of the dialog font: 8 points at 96 dpi, -MulDiv(8, 96, 72).
inline constexpr int kDialogFontHeight = -11;

// DejaVu Sans is drawn at kFontScaleNum / kFontScaleDen of every asked
// character height (see the top).
inline constexpr int kFontScaleNum = 10;
inline constexpr int kFontScaleDen = 11;

using platform::windows::kDialogBaseUnitX;
using platform::windows::kDialogBaseUnitY;

}  // namespace platform::gdi
