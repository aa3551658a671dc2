// A scroll bar that a control draws and works inside its own client area (the
// window layer has no non-client scroll bars): a vertical one along the
// right edge or a horizontal one along the bottom, kScrollBarSize pixels
// thick (SM_CXVSCROLL), with an arrow button at each end and a thumb sized to
// the part in view.
//
// The bar holds a range: `total` units of which `page` are in view, the
// first in view at `pos`. A press on an arrow sends the control
// WM_VSCROLL/WM_HSCROLL SB_LINEUP or SB_LINEDOWN, on the track SB_PAGEUP or
// SB_PAGEDOWN, and a drag of the thumb SB_THUMBTRACK with the position under
// the pointer (the mouse is captured meanwhile) and at its release
// SB_THUMBPOSITION; every release ends with SB_ENDSCROLL, as on Windows. The
// control answers those messages itself (Target says where each one goes);
// an arrow held down does not repeat.
#pragma once

#include "platform/windows/Scrolling.h"
#include "platform/windows/Windows.h"

namespace platform::ui::controls::detail {

inline constexpr int kScrollBarSize = 17;
// Lines one notch of the mouse wheel scrolls (Windows' default).
inline constexpr int kWheelLines = 3;

// The lines a WM_MOUSEWHEEL scrolls (positive: down), kWheelLines a notch;
// `rest` keeps the part of a notch not yet scrolled (fine-grained wheels).
int WheelLines(int& rest, WPARAM wParam);

class ScrollBar {
 public:
  explicit ScrollBar(int bar) : bar_(bar) {}

  // The range; pos is kept within it.
  void SetRange(int total, int page);
  int total() const { return total_; }
  int page() const { return page_; }
  int pos() const { return pos_; }
  // The largest first position: total - page, at least 0.
  int Last() const;
  // Moves to `pos` (clamped); true when it moved.
  bool SetPos(int pos);
  // Whether there is more than a page.
  bool Needed() const { return total_ > page_; }

  // Where the bar lies in `client`; `corner`: the other bar is shown too, so
  // the square where both meet stays out.
  RECT Place(const RECT& client, bool corner) const;
  // Draws the bar in `rect` (its arrows grey when there is nothing to scroll
  // or the control is disabled).
  void Paint(HDC dc, const RECT& rect, bool enabled) const;

  // Mouse on the bar at `rect`, in the control's client coordinates. Press
  // is true when the point is on the bar (the control then does nothing else
  // with the click); Move and Release are true while the thumb is dragged.
  bool Press(HWND hwnd, POINT p, const RECT& rect);
  bool Move(HWND hwnd, POINT p, const RECT& rect);
  bool Release(HWND hwnd, POINT p, const RECT& rect);
  bool Dragging() const { return dragging_; }

  // The first position a WM_VSCROLL/WM_HSCROLL asks for, `line` units a line.
  int Target(WPARAM request, int line = 1) const;

 private:
  struct Parts {
    RECT before;  // the arrow at the top or left
    RECT after;   // the arrow at the bottom or right
    RECT thumb;   // empty when there is nothing to scroll
    RECT track;   // between the arrows
  };
  Parts Split(const RECT& rect) const;
  // The position for the thumb's leading edge at `edge` pixels along the track.
  int PosAt(const Parts& parts, int edge) const;
  int Along(POINT p) const { return bar_ == SB_VERT ? p.y : p.x; }
  void Send(HWND hwnd, WORD request, int pos = 0) const;

  int bar_;
  int total_ = 0;
  int page_ = 0;
  int pos_ = 0;
  bool pressed_ = false;
  bool dragging_ = false;
  int grab_ = 0;       // pointer's offset from the thumb's leading edge
  int dragPos_ = 0;    // where the dragged thumb stands
};

}  // namespace platform::ui::controls::detail
