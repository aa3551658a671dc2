// The seam between windows and the drawing layer.
//
// The window core keeps update regions and sends WM_PAINT, but has no pixels:
// BeginPaint, GetDC, GetWindowDC, the default WM_ERASEBKGND and WM_CTLCOLOR*
// answers and GetSysColorBrush ask the painter installed here. The drawing
// layer (platform/ui/gdi) installs one when it starts; it decides where a
// window's pixels live (for example one surface per top-level window, a
// child drawing at its offset found with MapWindowPoints). Without a painter
// those calls give NULL device contexts and brushes and draw nothing, so the
// window core runs alone in tests.
//
// Every method is called on the thread that owns `hwnd` (the painter must be
// safe to call from any user-interface thread), never with the window core's
// lock held, so a painter may call back into this layer (GetClientRect,
// MapWindowPoints, IsWindowVisible, ...).
#pragma once

#include <string_view>
#include <vector>

#include "platform/windows/Windows.h"

namespace platform::windows {

class Painter {
 public:
  virtual ~Painter() = default;

  // A device context whose origin is the top-left of the window's client area
  // (or of the window rectangle with `wholeWindow`), clipped to `clip` in
  // those coordinates. NULL when none can be had.
  virtual HDC OpenDC(HWND hwnd, const RECT& clip, bool wholeWindow) = 0;
  // The device context BeginPaint hands out: the client area's, clipped to
  // the update region `region` (disjoint rectangles, client coordinates), so
  // painting and erasing leave everything outside it alone. By default
  // clipped to the region's bounding rectangle.
  virtual HDC OpenPaintDC(HWND hwnd, const std::vector<RECT>& region);
  // Ends what OpenDC began (the context is not used again).
  virtual void CloseDC(HWND hwnd, HDC dc) = 0;
  // Fills `rect` with `brush`; a brush value of COLOR_x + 1 stands for system
  // colour x, as in WNDCLASS.hbrBackground.
  virtual void FillRect(HDC dc, const RECT& rect, HBRUSH brush) = 0;
  // A solid brush of system colour `index` that the painter owns and keeps.
  virtual HBRUSH SysColorBrush(int index) = 0;
  // The default WM_CTLCOLOR* answer: sets the context's text colour (and
  // background colour) for control kind `ctlType` (CTLCOLOR_*) and returns
  // the brush to paint its background with.
  virtual HBRUSH DefaultControlColor(HDC dc, int ctlType) = 0;
  // The font of a dialog template (face, size in points, weight, italic),
  // owned and kept by the painter; dialogs hand it to their controls with
  // WM_SETFONT. The dialog units stay fixed whatever font this gives
  // (platform/windows/DialogUnits.h).
  virtual HFONT DialogFont(std::u16string_view face, int pointSize, int weight, bool italic) = 0;
};

// Installs the painter (NULL removes it); returns the previous one. The
// painter must outlive its installation.
Painter* SetPainter(Painter* painter);
Painter* GetPainter();

}  // namespace platform::windows
