// The one dialog font and its fixed dialog base units.
//
// Every dialog template names "MS Shell Dlg" 8; whatever font draws it, the
// dialog units map to pixels with these fixed base units, so that a layout is
// the same on every machine, headless or on screen. A horizontal dialog unit
// is a quarter of kDialogBaseUnitX, a vertical one an eighth of
// kDialogBaseUnitY (MapDialogRect).
#pragma once

namespace platform::windows {

inline constexpr const char16_t* kDialogFontFace = u"MS Shell Dlg";
inline constexpr int kDialogFontPoints = 8;
// Average character width and character height of the dialog font, in pixels
// (the values Windows gives "MS Shell Dlg" 8 at 96 dots per inch; the drawing
// layer scales its font to them and pins that in its own tests).
inline constexpr int kDialogBaseUnitX = 6;
inline constexpr int kDialogBaseUnitY = 13;

// Dialog units to pixels, rounding halves away from zero (as MulDiv).
constexpr int DialogUnitsToPixelsX(int units) {
  int v = units * kDialogBaseUnitX;
  return v >= 0 ? (v + 2) / 4 : -((-v + 2) / 4);
}
constexpr int DialogUnitsToPixelsY(int units) {
  int v = units * kDialogBaseUnitY;
  return v >= 0 ? (v + 4) / 8 : -((-v + 4) / 8);
}

}  // namespace platform::windows
