/*
 * Paints the main window's buttons and handles the messages that owner drawing takes away from
 * Windows. All kinds share the hand cursor, and the two that draw themselves share the face
 * filling, which lets the dialog's pattern run on underneath. Each DrawItem saves the device
 * context, draws face, text and ornaments, and restores it. In an artistic button SetCheck picks
 * the font and asks for a repaint, and that repaint reads the checked state for the pictogram and
 * adapts the button's size to the text.
 */
#include "connmgr/ui/OwnerDrawnButtons.h"

#include "connmgr/services/GenericException.h"
#include "connmgr/services/Settings.h"
#include "connmgr/ui/Branding.h"
#include "connmgr/ui/XFont.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/framework/CDC.h"
#include "support/XLog.h"

namespace {

constexpr int kFocusInset = 3;
// Added to the text width so that text and arrow are centred as one block.
constexpr int kArrowSpace = 10;
constexpr int kTextGap = 6;
// Covers the gap between pictogram and text and leaves 2 pixels over at the right.
constexpr int kExtraWidth = 8;
constexpr LONG kBoldWeight = 600;

// Selects an object into a DC for one scope.
class Selected {
 public:
  Selected(HDC dc, HGDIOBJ object) : dc_(dc), old_(object != nullptr ? ::SelectObject(dc, object) : nullptr) {}
  ~Selected() {
    if (old_ != nullptr) ::SelectObject(dc_, old_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace

// ---- CButtonRegular --------------------------------------------------------------------------------

CButtonRegular::CButtonRegular(BOOL branded) : m_bBranded(branded) {
  // A system cursor is shared, so it is never destroyed here.
  m_hHandCursor = ::LoadCursorW(nullptr, IDC_HAND);
  if (m_hHandCursor == nullptr) XLogEx(XLOG_WARNING, u"Dv: CButtonRegular::ctor, LoadCursor: 0x%x.", ::GetLastError());
}

LRESULT CButtonRegular::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETCURSOR && m_hHandCursor != nullptr) {
    ::SetCursor(m_hHandCursor);
    // Returning TRUE ends the message; the default handling would put the class cursor back.
    return TRUE;
  }
  return CButton::WindowProc(message, wParam, lParam);
}

void CButtonRegular::FillFace(HDC dc, const RECT& rect) {
  if (!m_bBranded) {
    ::FillRect(dc, &rect, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    return;
  }
  // The background pattern continues behind the button as behind the dialog.
  RECT window{};
  // The button's place in its parent decides the brush origin. At 50, 200 the origin becomes -50,
  // -200, so the pattern meets the dialog's without a seam. The former origin is put back
  // afterwards, because the device context belongs to the caller.
  GetWindowRect(&window);
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&window);
  POINT old{};
  ::SetBrushOrgEx(dc, -window.left, -window.top, &old);
  ::FillRect(dc, &rect, connmgr::ui::GetBackgroundBrush());
  ::SetBrushOrgEx(dc, old.x, old.y, nullptr);
}

// ---- CButtonPopupMenu ------------------------------------------------------------------------------

LRESULT CButtonPopupMenu::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
      // Windows reports hover and leave only on request, so the first move asks for both, with a
      // hover time of 1 millisecond. The flag holds the call's result, so a failed request is
      // repeated at the next move.
      if (!m_bTracking) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, 1};
        m_bTracking = ::TrackMouseEvent(&track);
      }
      break;
    case WM_MOUSEHOVER:
      m_bHot = TRUE;
      Invalidate(TRUE);
      return 0;
    case WM_MOUSELEAVE:
      m_bHot = FALSE;
      // A leave message ends the tracking, so the next move must ask again.
      m_bTracking = FALSE;
      Invalidate(FALSE);
      return 0;
    case WM_GETDLGCODE:
      // Adds the default push button code to the base's answer, so the dialog manager treats this
      // owner-drawn control as a push button.
      return CButtonRegular::WindowProc(message, wParam, lParam) | DLGC_DEFPUSHBUTTON;
    // Only the type bits are swapped: a request for BS_DEFPUSHBUTTON (1) goes on as BS_OWNERDRAW
    // (11), with the other bits unchanged.
    case BM_SETSTYLE:
      // Becoming (or no longer being) the default button keeps the button
      // owner-drawn.
      return CButtonRegular::WindowProc(message, (wParam & ~static_cast<WPARAM>(BS_TYPEMASK)) | BS_OWNERDRAW, lParam);
    default: break;
  }
  return CButtonRegular::WindowProc(message, wParam, lParam);
}

void CButtonPopupMenu::DrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  if (dc == nullptr) {
    XLogEx(XLOG_ERROR, u"Dv: CButtonPopupMenu::DrawItem, Attach: NOK.");
    return;
  }
  // One restore undoes the font, colour and mode changes, so every exit after this point must make
  // it.
  int saved = ::SaveDC(dc);
  BOOL enabled = (item->itemState & ODS_DISABLED) == 0;
  BOOL focused = (item->itemState & ODS_FOCUS) != 0;
  BOOL pressed = (item->itemState & ODS_SELECTED) != 0;
  RECT rect = item->rcItem;
  CString text;
  GetWindowText(text);

  FillFace(dc, rect);
  UINT state = DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE);
  ::DrawFrameControl(dc, &rect, DFC_BUTTON, state);
  if (focused) {
    RECT inner = rect;
    ::InflateRect(&inner, -kFocusInset, -kFocusInset);
    ::DrawFocusRect(dc, &inner);
    ::FrameRect(dc, &rect, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  }

  // Selected before measuring, since the text size depends on it.
  if (HFONT font = GetFont()) ::SelectObject(dc, font);
  RECT measured = rect;
  // DT_CALCRECT measures without drawing. If it fails, the face and frame stay and only the text
  // and arrow are left out.
  int height = ::DrawTextW(dc, text.GetString(), -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  if (height <= 0) {
    XLogEx(XLOG_ERROR, u"Dv: CButtonPopupMenu::DrawItemStandard, DrawText: NOK.");
    ::RestoreDC(dc, saved);
    return;
  }
  int textWidth = measured.right - measured.left + kArrowSpace;
  int textHeight = measured.bottom - measured.top;
  // In a button 100 wide, a text of 40 makes a block of 50, which starts at 25 + 2 = 27 and ends
  // at 77.
  int x = rect.left + (rect.right - rect.left - textWidth + 1) / 2 + 2;
  int y = rect.top + (rect.bottom - rect.top - textHeight + 1) / 2;
  RECT place{x, y, x + textWidth, y + textHeight};
  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, enabled ? ::GetSysColor(COLOR_BTNTEXT) : ::GetSysColor(COLOR_GRAYTEXT));
  ::DrawTextW(dc, text.GetString(), -1, &place, DT_SINGLELINE | DT_VCENTER);

  // A down-pointing triangle of three rows after the text.
  COLORREF arrow = enabled ? 0x000000 : ::GetSysColor(COLOR_GRAYTEXT);
  int ax = place.right - 7;
  int ay = y + textHeight / 2 - 2;
  for (int row = 1; row <= 3; ++row) {
    // The rows are 5, 3 and 1 pixels wide. With the block ending at 77, ax is 70 and they cover 71
    // to 75, 72 to 74, and 73.
    for (int px = ax + row; px <= ax + 6 - row; ++px) ::SetPixel(dc, px, ay + row, arrow);
  }
  ::RestoreDC(dc, saved);
}

// ---- CButtonArtistic ------------------------------------------------------------------------------

CButtonArtistic::CButtonArtistic(BOOL toggleKind, BOOL triangleKind, BOOL branded)
    : CButtonRegular(branded), m_bToggleKind(toggleKind) {
  // The pictogram is shared between buttons of the same kind, so the pointer is not owned here.
  m_pPictogram = toggleKind     ? CPictogram::GetChevron(branded)
                 : triangleKind ? CPictogram::GetTriangle(branded)
                                : CPictogram::GetBullet(branded);
}

// Derives a normal and a bold font from the control's own, differing only in weight. A toggle
// skips this, so checking it changes its pictogram but not its font.
void CButtonArtistic::PreSubclassWindow() {
  CButtonRegular::PreSubclassWindow();
  if (m_bToggleKind) return;
  try {
    HFONT font = GetFont();
    if (font == nullptr)
      AfxThrowGenericException(static_cast<DWORD>(E_FAIL), nullptr, u"CButtonArtistic::PreSubclassWindow", 52);
    LOGFONTW logFont{};
    XFont::GetLogFont(font, &logFont);
    XFont::CreateFontIndirectW(m_fontNormal, &logFont);
    logFont.lfWeight = kBoldWeight;
    XFont::CreateFontIndirectW(m_fontBold, &logFont);
    // Set last, so SetCheck uses the fonts only when both exist.
    m_bFontsReady = TRUE;
  } catch (const CGenericException&) {
    XLogEx(XLOG_WARNING, u"Dv: CButtonArtistic::PreSubclassWindow: NOK.");
    // The button keeps the control's font.
    m_fontNormal.DeleteObject();
    // Both are dropped together, even if only the second failed.
    m_fontBold.DeleteObject();
  }
}

LRESULT CButtonArtistic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Answered here because an owner-drawn button keeps no check state of its own. Any value other
    // than BST_CHECKED unchecks.
    case BM_SETCHECK:
      SetCheck(wParam == BST_CHECKED ? TRUE : FALSE);
      return 0;
    case BM_GETCHECK: return m_bChecked ? BST_CHECKED : BST_UNCHECKED;
    default: return CButtonRegular::WindowProc(message, wParam, lParam);
  }
}

void CButtonArtistic::SetCheck(BOOL checked) {
  // Setting the same state again costs no repaint.
  if (checked == m_bChecked) return;
  m_bChecked = checked;
  // No redraw is asked for here, because the Invalidate below covers it.
  if (m_bFontsReady) SetFont(checked ? static_cast<HFONT>(m_fontBold) : static_cast<HFONT>(m_fontNormal), FALSE);
  Invalidate(TRUE);
}

void CButtonArtistic::UpdateBitmaps() {
  m_pPictogram->UpdateBitmaps();
  Invalidate(TRUE);
}

void CButtonArtistic::DrawItem(DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  if (dc == nullptr) {
    XLogEx(XLOG_ERROR, u"Dv: CButtonArtistic::DrawItem, Attach: NOK.");
    return;
  }
  int saved = ::SaveDC(dc);
  BOOL enabled = (item->itemState & ODS_DISABLED) == 0;
  BOOL focused = (item->itemState & ODS_FOCUS) != 0;
  RECT rect = item->rcItem;
  FillFace(dc, rect);

  CBitmap* bitmap = m_pPictogram->GetBitmap(m_bChecked, enabled);
  SIZE size = m_pPictogram->GetSize();
  // Without a memory context only the pictogram is missing; the text is still drawn.
  if (HDC memory = ::CreateCompatibleDC(dc)) {
    HGDIOBJ old = ::SelectObject(memory, bitmap->GetSafeHandle());
    int y = rect.top + (rect.bottom - rect.top - size.cy) / 2;
    ::TransparentBlt(dc, rect.left, y, size.cx, size.cy, memory, 0, 0, size.cx, size.cy, 0xFFFFFF);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
  }

  COLORREF textColor =
      m_bBranded ? connmgr::ui::BrandingColors().GetForeColor() : CSettings::GetInstance().GetForeColor();
  ::SetTextColor(dc, textColor);
  ::SetBkMode(dc, TRANSPARENT);
  if (HFONT font = GetFont()) ::SelectObject(dc, font);
  CString text;
  GetWindowText(text);
  RECT textRect = rect;
  // A pictogram 12 wide puts the text at 18 pixels from the left edge.
  textRect.left += size.cx + kTextGap;
  ::DrawTextW(dc, text.GetString(), -1, &textRect, DT_SINGLELINE | DT_VCENTER);
  // Measured from the same left edge, so right minus left is the pure text width.
  RECT measured = textRect;
  ::DrawTextW(dc, text.GetString(), -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);

  // The button fits its pictogram and text.
  int width = size.cx + (measured.right - measured.left) + kExtraWidth;
  int height = measured.bottom - measured.top;
  // A 12 pixel pictogram and a text of 60 need 12 + 60 + 8 = 80. Resizing while painting settles
  // because it happens only on a difference: the next paint measures the same size and leaves it.
  // A switch to bold widens the text and so leads to a new fit.
  if (height > 0 && (width != rect.right - rect.left || height != rect.bottom - rect.top)) {
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // A toggle shows no focus frame. For the others the measured rectangle sits at the top and is
  // moved down by half the spare height, 2 pixels for a text of 16 in a button of 20, to match the
  // centred text.
  if (!m_bToggleKind && focused) {
    RECT focus = textRect;
    ::DrawTextW(dc, text.GetString(), -1, &focus, DT_CALCRECT | DT_SINGLELINE | DT_VCENTER);
    ::OffsetRect(&focus, 0, (rect.bottom - rect.top - (focus.bottom - focus.top)) / 2);
    ::InflateRect(&focus, 2, 0);
    ::DrawFocusRect(dc, &focus);
  }
  ::RestoreDC(dc, saved);
}
