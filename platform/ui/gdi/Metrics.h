// Fixed screen and dialog metrics of the user-interface layer.
//
// Layouts must come out the same on every machine, headless or on screen, so
// nothing here is read from the system: the screen has 96 logical pixels per
// inch, the dialog font ("MS Shell Dlg" 8, which the layer draws in DejaVu
// Sans, see Gdi.h) is 11 pixels high, and the dialog base units are those of
// that font: the average width of "A".."Z" and "a".."z" rounded as Windows
// rounds it ((width / 26 + 1) / 2), and the font's cell height. GdiTest pins
// these numbers to the font.
#pragma once

namespace platform::gdi {

// Logical pixels per inch (GetDeviceCaps LOGPIXELSX and LOGPIXELSY).
inline constexpr int kLogPixels = 96;

// The virtual screen (GetDeviceCaps HORZRES and VERTRES of a screen DC).
inline constexpr int kScreenWidth = 1280;
inline constexpr int kScreenHeight = 1024;

// LOGFONT height of the dialog font: 8 points at 96 dpi, -MulDiv(8, 96, 72).
inline constexpr int kDialogFontHeight = -11;
inline constexpr int kDialogFontPoints = 8;

// Dialog base units of the dialog font: a dialog unit is 1/4 of the
// horizontal and 1/8 of the vertical base unit.
inline constexpr int kDialogBaseUnitX = 7;
inline constexpr int kDialogBaseUnitY = 14;

// Dialog units to pixels, rounded as MapDialogRect rounds them.
constexpr int DialogUnitsToPixelsX(int units) { return (units * kDialogBaseUnitX + (units >= 0 ? 2 : -2)) / 4; }
constexpr int DialogUnitsToPixelsY(int units) { return (units * kDialogBaseUnitY + (units >= 0 ? 4 : -4)) / 8; }

}  // namespace platform::gdi
