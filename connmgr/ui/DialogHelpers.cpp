/*
 * Draws the emphasised rows of a list view and looks up the main window. The font is made on the
 * first emphasised row and kept in the caller's variable; each failed step falls back to default
 * drawing.
 */
#include "connmgr/ui/DialogHelpers.h"

#include "connmgr/ui/DlgBase.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"
#include "support/XLog.h"

LRESULT DrawEmphasisedRow(NMLVCUSTOMDRAW* draw, bool emphasise, HWND list, HFONT& font, COLORREF colour, LONG weight,
                          LPCWSTR where) {
  if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
  if (draw->nmcd.dwDrawStage != CDDS_ITEMPREPAINT || !emphasise) return CDRF_DODEFAULT;
  if (font == nullptr) {
    LOGFONTW logFont{};
    auto listFont = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
    if (::GetObjectW(listFont, sizeof(logFont), &logFont) == 0) {
      XLogEx(XLOG_DETAIL, u"Dv: %s GetObject returned 0", where);
      return CDRF_DODEFAULT;
    }
    // Only the weight departs from the list's own font. Once `font` is set, a different `weight`
    // in a later call has no effect.
    logFont.lfWeight = weight;
    font = ::CreateFontIndirectW(&logFont);
    if (font == nullptr) return CDRF_DODEFAULT;
  }
  if (::SelectObject(draw->nmcd.hdc, font) == nullptr) {
    XLogEx(XLOG_DETAIL, u"Dv: %s SelectObject returned 0", where);
    return CDRF_DODEFAULT;
  }
  draw->clrText = colour;
  return CDRF_NEWFONT;
}

CWnd* ApplicationMainWindow() { return AfxGetApp() != nullptr ? AfxGetApp()->m_pMainWnd : nullptr; }
