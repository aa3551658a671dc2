// 3-D edges and frame controls (push buttons, check boxes, radio buttons)
// in the classic Windows look, from the system colours.
#include <cmath>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/internal/Objects.h"

using namespace platform::gdi::detail;

namespace {

// Paints bevelled edges and button controls in system colours. Edge does most of the work: it
// chooses colours for an outer and an inner ring, draws them one pixel thick and moves inwards
// after each, returning the rectangle that is left. Check boxes and push buttons are built on it,
// while radio buttons stack discs from large to small. DrawEdge and DrawFrameControl take the lock
// and check the arguments, so the helpers can rely on a valid context and rectangle.
struct Ring {
  COLORREF topLeft;
  COLORREF bottomRight;
};

// One ring of an edge along the sides named by `flags`.
void DrawRing(const Dc& dc, const RECT& r, const Ring& ring, UINT flags) {
  if (flags & BF_TOP) FillWithColor(dc, RECT{r.left, r.top, r.right, r.top + 1}, ring.topLeft);
  if (flags & BF_LEFT) FillWithColor(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, ring.topLeft);
  // Bottom and right come after top and left, so they own the two corners they share with them,
  // top right and bottom left.
  if (flags & BF_BOTTOM) FillWithColor(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, ring.bottomRight);
  if (flags & BF_RIGHT) FillWithColor(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, ring.bottomRight);
}

// Moves in only the sides named by `flags`, so a side without an edge gives up no room.
RECT Shrink(RECT r, UINT flags) {
  if (flags & BF_LEFT) ++r.left;
  if (flags & BF_TOP) ++r.top;
  if (flags & BF_RIGHT) --r.right;
  if (flags & BF_BOTTOM) --r.bottom;
  return r;
}

// Draws the edge and returns the rectangle inside it.
RECT Edge(const Dc& dc, RECT r, UINT edge, UINT flags) {
  UINT outer = edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER);
  UINT inner = edge & (BDR_RAISEDINNER | BDR_SUNKENINNER);
  Ring outerRing{}, innerRing{};
  // BF_MONO is tested first and so wins over BF_FLAT; both give a ring one colour all round,
  // without relief.
  if (flags & BF_MONO) {
    outerRing = Ring{GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME)};
    innerRing = Ring{GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOW)};
  } else if (flags & BF_FLAT) {
    outerRing = Ring{GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW)};
    innerRing = Ring{GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE)};
  } else {
    outerRing = (outer & BDR_RAISEDOUTER) ? Ring{GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW)}
                                          : Ring{GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT)};
    innerRing = (inner & BDR_RAISEDINNER) ? Ring{GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW)}
                                          : Ring{GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT)};
    // Soft edges put the brighter (raised) or darker (sunken) colour outside.
    if (flags & BF_SOFT) std::swap(outerRing.topLeft, innerRing.topLeft);
  }
  // A ring that was not asked for takes no room. EDGE_RAISED has both, so with BF_RECT the square
  // 0, 0, 20, 20 comes back as 2, 2, 18, 18.
  if (outer) {
    DrawRing(dc, r, outerRing, flags);
    r = Shrink(r, flags);
  }
  if (inner) {
    DrawRing(dc, r, innerRing, flags);
    r = Shrink(r, flags);
  }
  // Fills after the shrinking, so the rings stay visible.
  if (flags & BF_MIDDLE) {
    FillWithColor(dc, r, GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
  }
  return r;
}

// The check mark: seven columns three pixels high, down and up again.
void CheckMark(const Dc& dc, const RECT& box, COLORREF color) {
  int x0 = box.left + (box.right - box.left - 7) / 2;
  int y0 = box.top + (box.bottom - box.top - 7) / 2;
  for (int c = 0; c < 7; ++c) {
    // Gives the column tops 2, 3, 4, 3, 2, 1, 0. At three pixels each, the mark fills rows 0 to 6
    // of the seven-pixel square centred above.
    int y = c < 3 ? 2 + c : 6 - c;
    FillWithColor(dc, RECT{x0 + c, y0 + y, x0 + c + 1, y0 + y + 3}, color);
  }
}

// The largest square that fits, at the left and centred vertically: 0, 0, 13, 21 gives 0, 4, 13,
// 17.
RECT GlyphSquare(const RECT& r) {
  int side = std::min(r.right - r.left, r.bottom - r.top);
  int top = r.top + (r.bottom - r.top - side) / 2;
  return RECT{r.left, top, r.left + side, top + side};
}

void CheckBox(const Dc& dc, const RECT& rect, UINT state) {
  RECT box = GlyphSquare(rect);
  UINT flags = BF_RECT | (state & DFCS_FLAT ? BF_FLAT : 0) | (state & DFCS_MONO ? BF_MONO : 0);
  RECT inside = Edge(dc, box, EDGE_SUNKEN, flags);
  bool grey = state & (DFCS_INACTIVE | DFCS_PUSHED);
  // The third state needs both bits. It shows as a mark in the shadow colour on a grey ground.
  bool indeterminate = (state & DFCS_BUTTON3STATE) && (state & DFCS_CHECKED);
  // Filled here and not through BF_MIDDLE, because Edge would use a colour that ignores the check
  // box's state.
  FillWithColor(dc, inside, GetSysColor(grey || indeterminate ? COLOR_BTNFACE : COLOR_WINDOW));
  if (state & DFCS_CHECKED) {
    CheckMark(dc, inside,
              GetSysColor((state & DFCS_INACTIVE) || indeterminate ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT));
  }
}

// A filled disc, split along the falling diagonal: the upper left half in
// one colour, the lower right in another.
void Disc(cairo_t* cr, double cx, double cy, double radius, COLORREF upperLeft, COLORREF lowerRight) {
  constexpr double kPi = 3.14159265358979323846;
  SetColor(cr, upperLeft);
  cairo_new_path(cr);
  // Cairo's angles run clockwise on a surface whose y axis points down, so this arc goes from the
  // lower left over the upper left to the upper right. Closing the path adds the straight cut
  // between the halves.
  cairo_arc(cr, cx, cy, radius, 3 * kPi / 4, 7 * kPi / 4);
  cairo_close_path(cr);
  cairo_fill(cr);
  SetColor(cr, lowerRight);
  cairo_new_path(cr);
  // Has the same two end points as the first arc but passes through the lower right, so the halves
  // meet along the cut.
  cairo_arc(cr, cx, cy, radius, -kPi / 4, 3 * kPi / 4);
  cairo_close_path(cr);
  cairo_fill(cr);
}

void RadioButton(const Dc& dc, const RECT& rect, UINT state) {
  RECT box = GlyphSquare(rect);
  double side = box.right - box.left;
  // Below 4 the face radius, side / 2 - 2, would be negative.
  if (side < 4) return;
  Canvas c(dc);
  if (!c) return;
  double cx = box.left + side / 2, cy = box.top + side / 2, radius = side / 2;
  bool grey = state & (DFCS_INACTIVE | DFCS_PUSHED);
  if (state & DFCS_MONO) {
    Disc(c.cr, cx, cy, radius, GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
  } else {
    Disc(c.cr, cx, cy, radius, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    Disc(c.cr, cx, cy, radius - 1, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
  }
  COLORREF face = GetSysColor(grey ? COLOR_BTNFACE : COLOR_WINDOW);
  // Covers all but the outer two pixels of radius, which turns the larger discs into rims. It has
  // to follow them and come before the dot.
  Disc(c.cr, cx, cy, radius - 2, face, face);
  if (state & DFCS_CHECKED) {
    COLORREF dot = GetSysColor((state & DFCS_INACTIVE) ? COLOR_BTNSHADOW : COLOR_WINDOWTEXT);
    // A side of 13 gives round(2.17) = 2; the lower limit of 1 keeps the dot visible in small
    // buttons.
    double dotRadius = std::max(1.0, std::round(side / 6));
    Disc(c.cr, cx, cy, dotRadius, dot, dot);
  }
}

void PushButton(const Dc& dc, const RECT& rect, UINT state) {
  UINT flags = BF_RECT | BF_SOFT | BF_MIDDLE | (state & DFCS_FLAT ? BF_FLAT : 0) | (state & DFCS_MONO ? BF_MONO : 0);
  if (state & (DFCS_PUSHED | DFCS_CHECKED)) {
    // Pressed: a dark frame with the shadow inside it, the face left flat.
    DrawRing(dc, rect, Ring{GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DDKSHADOW)}, BF_RECT);
    // Starts one pixel in, so the dark ring just drawn survives. BF_FLAT makes this ring the
    // shadow colour on all four sides.
    Edge(dc, Shrink(rect, BF_RECT), BDR_SUNKENOUTER, BF_RECT | BF_MIDDLE | BF_FLAT);
  } else {
    Edge(dc, rect, EDGE_RAISED, flags);
  }
}

}  // namespace

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc || !rect || (flags & BF_DIAGONAL)) {
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  RECT inside = Edge(*dc, *rect, edge, flags);
  // Without BF_ADJUST the caller's rectangle is left as it was.
  if (flags & BF_ADJUST) *rect = inside;
  return TRUE;
}

BOOL DrawFrameControl(HDC hdc, LPRECT rect, UINT type, UINT state) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc || !rect || type != DFC_BUTTON) {
    if (dc) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The low five bits name the kind of button; the pushed, checked and similar flags lie above
  // them and are left to the helpers. DFCS_BUTTONCHECK is 0, so a state with none of these bits
  // draws a check box.
  switch (state & 0x1F) {
    case DFCS_BUTTONCHECK:
    case DFCS_BUTTONCHECK | DFCS_BUTTON3STATE:
      CheckBox(*dc, *rect, state);
      return TRUE;
    case DFCS_BUTTONRADIO:
      RadioButton(*dc, *rect, state);
      return TRUE;
    case DFCS_BUTTONPUSH:
      PushButton(*dc, *rect, state);
      return TRUE;
    // Other combinations of the kind bits are refused before anything is drawn.
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}
