/*
 * Works out the geometry of a scroll bar in client pixels, paints it, and turns mouse input into
 * scroll messages for the control that owns it. Paint, Press and Move each cut the bar up with
 * Split, so what is drawn and what is hit agree. A press does not change pos_: it sends WM_VSCROLL
 * or WM_HSCROLL, and the position moves when SetPos is called, for which Target computes the
 * argument. A press also captures the mouse and sets pressed_, without which Release ends nothing.
 */
#include "platform/ui/controls/internal/ScrollBar.h"

#include <algorithm>

#include "platform/ui/controls/internal/ControlPaint.h"

namespace platform::ui::controls::detail {

namespace {

constexpr int kMinThumb = 8;
// The track a shade darker than the thumb and arrow buttons, as Windows 7 draws it.
constexpr COLORREF kTrack = RGB(232, 232, 232);

// A small solid triangle pointing `toward` (0 up, 1 down, 2 left, 3 right),
// centred in `box`.
void Arrow(HDC dc, const RECT& box, int toward, COLORREF color) {
  int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (int i = 0; i < 4; ++i) {
    int reach = 3 - i;  // half width of this line of the triangle; the widest at the base
    switch (toward) {
      case 0: Line(dc, cx - reach, cy + 2 - i, cx + reach + 1, cy + 2 - i, color); break;
      case 1: Line(dc, cx - reach, cy - 1 + i, cx + reach + 1, cy - 1 + i, color); break;
      case 2: Line(dc, cx + 2 - i, cy - reach, cx + 2 - i, cy + reach + 1, color); break;
      default: Line(dc, cx - 1 + i, cy - reach, cx - 1 + i, cy + reach + 1, color); break;
    }
  }
}

}  // namespace

// Scales by kWheelLines before dividing, so a fraction of a notch can already give a line. With
// deltas of 30, the first leaves rest at 90 and returns 0; the second makes 180, returns -1 (one
// line up) and leaves 60. Division truncates toward zero, so rest keeps its sign when scrolling
// down.
int WheelLines(int& rest, WPARAM wParam) {
  rest += GET_WHEEL_DELTA_WPARAM(wParam) * kWheelLines;
  int lines = rest / WHEEL_DELTA;
  rest -= lines * WHEEL_DELTA;
  return -lines;
}

void ScrollBar::SetRange(int total, int page) {
  total_ = std::max(total, 0);
  page_ = std::max(page, 0);
  // A shrinking range pulls the position back: at 8 of 10 units with a page of 2, a new total of 5
  // leaves it at 3.
  pos_ = std::clamp(pos_, 0, Last());
}

int ScrollBar::Last() const { return std::max(total_ - page_, 0); }

bool ScrollBar::SetPos(int pos) {
  int old = pos_;
  pos_ = std::clamp(pos, 0, Last());
  return pos_ != old;
}

RECT ScrollBar::Place(const RECT& client, bool corner) const {
  if (bar_ == SB_VERT)
    return RECT{std::max(client.left, client.right - kScrollBarSize), client.top, client.right,
                client.bottom - (corner ? kScrollBarSize : 0)};
  return RECT{client.left, std::max(client.top, client.bottom - kScrollBarSize),
              client.right - (corner ? kScrollBarSize : 0), client.bottom};
}

ScrollBar::Parts ScrollBar::Split(const RECT& rect) const {
  Parts p{};
  bool vertical = bar_ == SB_VERT;
  int start = vertical ? rect.top : rect.left;
  int end = vertical ? rect.bottom : rect.right;
  // A bar too short for two full arrows splits its length between them: 20 pixels give two arrows
  // of 10, no track and an empty thumb.
  int arrow = std::min(kScrollBarSize, (end - start) / 2);
  auto span = [&](int a, int b) {
    return vertical ? RECT{rect.left, a, rect.right, b} : RECT{a, rect.top, b, rect.bottom};
  };
  p.before = span(start, start + arrow);
  p.after = span(end - arrow, end);
  p.track = span(start + arrow, end - arrow);
  int length = end - start - 2 * arrow;
  if (Needed() && length > 0) {
    // The thumb's share of the track is page over total: 100 pixels, a page of 10 and a total of
    // 40 give 25. The lower bound is itself capped at length, because std::clamp needs its bounds
    // in order.
    int size = std::clamp(length * page_ / std::max(total_, 1), std::min(kMinThumb, length), length);
    // During a drag the thumb follows the pointer's position, even if the control has not yet
    // moved pos_.
    int shown = dragging_ ? dragPos_ : pos_;
    int lead = start + arrow + (Last() > 0 ? (length - size) * shown / Last() : 0);
    p.thumb = span(lead, lead + size);
  }
  return p;
}

// The inverse of Split's placing, rounded to the nearest unit. With 75 pixels of room and Last()
// 30, position 15 is drawn at offset 37, and (37 * 30 + 37) / 75 gives 15 again.
int ScrollBar::PosAt(const Parts& parts, int edge) const {
  bool vertical = bar_ == SB_VERT;
  int trackStart = vertical ? parts.track.top : parts.track.left;
  int length = vertical ? parts.track.bottom - parts.track.top : parts.track.right - parts.track.left;
  int size = vertical ? parts.thumb.bottom - parts.thumb.top : parts.thumb.right - parts.thumb.left;
  int room = length - size;
  if (room <= 0) return 0;
  int along = std::clamp(edge - trackStart, 0, room);
  return (along * Last() + room / 2) / room;
}

void ScrollBar::Paint(HDC dc, const RECT& rect, bool enabled) const {
  Parts p = Split(rect);
  bool active = enabled && Needed();
  FillColor(dc, rect, kTrack);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  COLORREF edge = GetSysColor(COLOR_BTNSHADOW);
  COLORREF mark = GetSysColor(active ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  bool vertical = bar_ == SB_VERT;
  for (const RECT& button : {p.before, p.after}) {
    FillColor(dc, button, face);
    FrameColor(dc, button, edge);
  }
  Arrow(dc, p.before, vertical ? 0 : 2, mark);
  Arrow(dc, p.after, vertical ? 1 : 3, mark);
  if (active && !IsRectEmpty(&p.thumb)) {
    FillColor(dc, p.thumb, face);
    FrameColor(dc, p.thumb, edge);
  }
}

void ScrollBar::Send(HWND hwnd, WORD request, int pos) const {
  SendMessageW(hwnd, bar_ == SB_VERT ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(request, static_cast<WORD>(pos)), 0);
}

bool ScrollBar::Press(HWND hwnd, POINT p, const RECT& rect) {
  if (!PtInRect(&rect, p)) return false;
  // The click is still consumed, but nothing is captured or sent.
  if (!Needed()) return true;
  Parts parts = Split(rect);
  pressed_ = true;
  SetCapture(hwnd);
  if (PtInRect(&parts.before, p)) {
    Send(hwnd, SB_LINEUP);
  } else if (PtInRect(&parts.after, p)) {
    Send(hwnd, SB_LINEDOWN);
  } else if (PtInRect(&parts.thumb, p)) {
    dragging_ = true;
    dragPos_ = pos_;
    // Keeping this offset stops the thumb from jumping to the pointer at the first move.
    grab_ = Along(p) - (bar_ == SB_VERT ? parts.thumb.top : parts.thumb.left);
  } else {
    int lead = bar_ == SB_VERT ? parts.thumb.top : parts.thumb.left;
    Send(hwnd, Along(p) < lead ? SB_PAGEUP : SB_PAGEDOWN);
  }
  return true;
}

bool ScrollBar::Move(HWND hwnd, POINT p, const RECT& rect) {
  if (!dragging_) return false;
  // PosAt uses only the track and the thumb's size, so where the thumb currently stands does not
  // affect the result.
  int at = PosAt(Split(rect), Along(p) - grab_);
  if (at != dragPos_) {
    dragPos_ = at;
    Send(hwnd, SB_THUMBTRACK, at);
  }
  return true;
}

bool ScrollBar::Release(HWND hwnd, POINT p, const RECT& rect) {
  if (!pressed_) return false;
  // Arrow and track presses end here too, not just drags. Clearing the flag first makes a Release
  // re-entered from a message below return at once.
  pressed_ = false;
  bool dragged = dragging_;
  if (dragged) {
    // Takes in the pointer's last place; it must run while dragging_ is still set, or Move would
    // ignore it.
    Move(hwnd, p, rect);
    dragging_ = false;
    Send(hwnd, SB_THUMBPOSITION, dragPos_);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  Send(hwnd, SB_ENDSCROLL);
  return true;
}

// The result is not clamped: SB_LINEUP at position 0 gives -1, which SetPos brings back to 0. A
// page counts as at least 1, so paging moves even when page_ is 0.
int ScrollBar::Target(WPARAM request, int line) const {
  switch (LOWORD(request)) {
    case SB_LINEUP: return pos_ - line;
    case SB_LINEDOWN: return pos_ + line;
    case SB_PAGEUP: return pos_ - std::max(page_, 1);
    case SB_PAGEDOWN: return pos_ + std::max(page_, 1);
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: return HIWORD(request);
    case SB_TOP: return 0;
    case SB_BOTTOM: return Last();
    default: return pos_;
  }
}

}  // namespace platform::ui::controls::detail
