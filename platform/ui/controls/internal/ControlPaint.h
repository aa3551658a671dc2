// How the controls draw themselves, with the drawing layer's GDI: flat
// Windows-7-like looks in the system colours, text in the control's font
// (the dialog font when it has none).
#pragma once

#include <string>
#include <string_view>

#include "platform/windows/Windows.h"

namespace platform::ui::controls::detail {

struct ButtonLook {
  UINT kind = 0;
  DWORD style = 0;
  UINT check = 0;
  bool pushed = false;
  bool focused = false;
  bool enabled = true;
  std::u16string text;
  HFONT font = nullptr;
  HANDLE image = nullptr;
  UINT imageType = 0;
  HBRUSH background = nullptr;
};

// Fills `rect` with `brush` (nothing for a NULL brush or DC).
void FillBackground(HDC dc, const RECT& rect, HBRUSH brush);
void FillColor(HDC dc, const RECT& rect, COLORREF color);
void FrameColor(HDC dc, const RECT& rect, COLORREF color);
void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color);
// A dotted rectangle, as Windows marks the focus.
void FocusFrame(HDC dc, const RECT& rect);
// Draws `text` in `font` (the dialog font for NULL) with DrawTextW's
// `format`; with `color` the text colour is set, else the DC's (as the
// parent's WM_CTLCOLOR* left it) is used. The DC's font and background mode
// are put back. Returns DrawTextW's result.
int Text(HDC dc, HFONT font, std::u16string_view text, RECT rect, UINT format, const COLORREF* color = nullptr);
// The size of a single line of text in `font`.
SIZE TextSize(HDC dc, HFONT font, std::u16string_view text);
// A 13 x 13 check box at `box`'s top-left: white, framed, with a check mark
// for BST_CHECKED and a grey square for BST_INDETERMINATE.
void CheckBox(HDC dc, POINT at, UINT check, bool enabled);
// The window's non-client edge for WS_BORDER, WS_EX_CLIENTEDGE and
// WS_EX_STATICEDGE, drawn through GetWindowDC.
void NonClientEdge(HWND hwnd);

void PaintButton(HDC dc, const RECT& client, const ButtonLook& look);

}  // namespace platform::ui::controls::detail
