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
// Average character width and character height of the dialog font, in pixels:
// those of the font that draws it (DejaVu Sans at 8 points, 96 dots per inch;
// the drawing layer pins them to the font in its own tests), so template
// texts fit their controls.
inline constexpr int kDialogBaseUnitX = 7;
inline constexpr int kDialogBaseUnitY = 14;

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
