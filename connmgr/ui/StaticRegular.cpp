/*
 * Fits a static control to its text. Subclassing records the width first, then sets the bold font
 * if asked for, and measures last, so that the size is taken in the final font. AutoResize can be
 * called again after a text change and still wraps at the recorded width.
 */
#include "connmgr/ui/StaticRegular.h"

#include "connmgr/services/GenericException.h"
#include "connmgr/ui/XFont.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/gdi/Gdi.h"
#include "support/XLog.h"

namespace {

constexpr LONG kBoldWeight = 600;

}  // namespace

void CStaticRegular::PreSubclassWindow() {
  CStatic::PreSubclassWindow();
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  // Has to be read before the first resize: if a short text shrinks a control from 200 to 80, a
  // later long text still wraps at 200.
  m_nInitialWidth = client.right;
  if (m_bBold) {
    HFONT font = GetFont();
    if (font == nullptr) {
      XLogEx(XLOG_WARNING, u"Dv: CStaticRegular::PreSubclassWindow, GetFont: 0x%x.", ::GetLastError());
      return;
    }
    LOGFONTW logFont{};
    try {
      XFont::GetLogFont(font, &logFont);
    } catch (const CGenericException&) {
      XLogEx(XLOG_WARNING, u"Dv: CStaticRegular::PreSubclassWindow, GetLogFont: NOK.");
      return;
    }
    // The other fields come from the control's own font, so face and height stay the same.
    logFont.lfWeight = kBoldWeight;
    try {
      XFont::CreateFontIndirectW(m_fontBold, &logFont);
    } catch (const CGenericException&) {
      XLogEx(XLOG_WARNING, u"Dv: CStaticRegular::PreSubclassWindow, CreateFontIndirect: 0x%x.", ::GetLastError());
      return;
    }
    // The control does not own the font, which is why it lives in a member. No redraw is asked for
    // here, as AutoResize repaints.
    SetFont(m_fontBold, FALSE);
  }
  AutoResize();
}

void CStaticRegular::AutoResize() {
  HFONT font = GetFont();
  // The DC is fetched only when there is a font, so the failure branch has no DC to release.
  HDC dc = font != nullptr ? ::GetDC(m_hWnd) : nullptr;
  if (font == nullptr || dc == nullptr) {
    if (font == nullptr)
      XLogEx(XLOG_WARNING, u"Dv: CStaticRegular::PreSubclassWindow AutoResize, GetFont: 0x%x.", ::GetLastError());
    else
      XLogEx(XLOG_WARNING, u"Dv: CStaticRegular::PreSubclassWindow AutoResize, GetDC: 0x%x.", ::GetLastError());
    Invalidate();
    return;
  }
  CString text;
  GetWindowText(text);
  HGDIOBJ old = ::SelectObject(dc, font);
  // DT_CALCRECT draws nothing: it takes the width as the wrapping limit and writes the needed size
  // back into the rectangle. The font must be selected first, or the DC's default font would be
  // measured.
  RECT measured{0, 0, m_nInitialWidth, 0};
  ::DrawTextW(dc, text.GetString(), text.GetLength(), &measured, DT_CALCRECT | DT_WORDBREAK);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  // A centred or right-aligned text keeps its width, so that it stays where
  // the template puts it; only its height follows the text.
  DWORD type = GetStyle() & SS_TYPEMASK;
  RECT client{};
  ::GetClientRect(m_hWnd, &client);
  int width = type == SS_CENTER || type == SS_RIGHT ? client.right : measured.right - measured.left;
  SetWindowPos(nullptr, 0, 0, width, measured.bottom - measured.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}
