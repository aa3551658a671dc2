/*
 * Lays out a control bar inside the rectangle its parent has left, using one message handler. The
 * layout struct that arrives with WM_SIZEPARENT is shared by the bars in turn: each visible bar
 * cuts its strip off rect and adds to sizeTotal, so the next one starts from what remains.
 */
#include "platform/ui/framework/CControlBar.h"

#include <algorithm>

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
  ON_MESSAGE(WM_SIZEPARENT, &CControlBar::OnSizeParent)
END_MESSAGE_MAP()

LRESULT CControlBar::OnSizeParent(WPARAM, LPARAM lParam) {
  auto* layout = reinterpret_cast<AFX_SIZEPARENTPARAMS*>(lParam);
  // A hidden bar leaves the struct untouched and so takes no room.
  if (layout == nullptr || (GetStyle() & WS_VISIBLE) == 0) return 0;
  RECT& room = layout->rect;
  LONG width = std::max<LONG>(room.right - room.left, 0);
  LONG height = std::max<LONG>(room.bottom - room.top, 0);
  RECT place = room;
  if (IsHorizontal()) {
    SIZE size = CalcFixedLayout(layout->bStretch, TRUE);
    LONG cy = std::min<LONG>(size.cy, height);
    // Without stretch the bar keeps its natural width, cut to the room.
    if (!layout->bStretch) place.right = place.left + std::min<LONG>(size.cx, width);
    if (m_dwStyle & CBRS_ALIGN_BOTTOM) {
      place.top = room.bottom - cy;
      room.bottom -= cy;
    } else {
      place.bottom = room.top + cy;
      // With room 0..100 high and a bar 30 high, the bar gets 0..30 and the next one starts at 30.
      room.top += cy;
    }
    // Stacked horizontal bars add up in height, while the total width is that of the widest.
    layout->sizeTotal.cy += cy;
    layout->sizeTotal.cx = std::max<LONG>(layout->sizeTotal.cx, place.right - place.left);
  } else {
    SIZE size = CalcFixedLayout(layout->bStretch, FALSE);
    LONG cx = std::min<LONG>(size.cx, width);
    if (!layout->bStretch) place.bottom = place.top + std::min<LONG>(size.cy, height);
    if (m_dwStyle & CBRS_ALIGN_RIGHT) {
      place.left = room.right - cx;
      room.right -= cx;
    } else {
      place.right = room.left + cx;
      room.left += cx;
    }
    layout->sizeTotal.cx += cx;
    layout->sizeTotal.cy = std::max<LONG>(layout->sizeTotal.cy, place.bottom - place.top);
  }
  if (layout->bMove) MoveWindow(place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
  return 0;
}
