/*
 * Fills the name, version and legal notice into the dialog template's controls, then sizes the box
 * to its caption. The texts go in first, because the caption is measured as it stands in the
 * window. Controls are changed only where the template holds a "%s" or the caption needs more
 * room.
 */
#include "connmgr/ui/DlgAbout.h"

#include "connmgr/services/Settings.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"

namespace {
constexpr int kProductName = 1019;
constexpr int kVersion = 1020;
constexpr int kLegalNotice = 1021;
constexpr int kCaptionSpace = 225;
// The non-client metrics record as read here: without its last field.
constexpr UINT kNonClientMetricsSize = 500;
}  // namespace

BOOL CDlgAbout::OnInitDialog() {
  CDlgBase::OnInitDialog();
  LPCWSTR name = AfxGetAppName() != nullptr ? AfxGetAppName() : u"";
  CString caption;
  GetWindowText(caption);
  if (caption.Find(u"%s") >= 0) {
    caption.Replace(u"%s", name);
    SetWindowText(caption);
  }
  SetDlgItemText(kProductName, name);
  SetDlgItemText(kVersion, GetApplicationVersion());
  CString notice;
  GetDlgItemText(kLegalNotice, notice);
  if (notice.Find(u"%s") >= 0) {
    notice.Replace(u"%s", CSettings::GetInstance().GetCompanyName());
    SetDlgItemText(kLegalNotice, notice);
  }
  // Runs after the name is in the caption and before centring, since widening keeps the left edge
  // in place and would leave the box off centre.
  FitToCaption();
  CenterWindow(GetParent());
  return TRUE;
}

void CDlgAbout::FitToCaption() {
  CString caption;
  GetWindowText(caption);
  // The caption is drawn in the frame's own font, not the dialog's.
  NONCLIENTMETRICSW metrics{};
  // The call checks the size given in the record; if it fails, the box keeps the template's width.
  metrics.cbSize = kNonClientMetricsSize;
  if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kNonClientMetricsSize, &metrics, 0)) return;
  HFONT font = ::CreateFontIndirectW(&metrics.lfCaptionFont);
  if (font == nullptr) return;
  HDC dc = ::GetDC(m_hWnd);
  if (dc == nullptr) {
    ::DeleteObject(font);
    return;
  }
  HGDIOBJ old = ::SelectObject(dc, font);
  SIZE size{};
  BOOL measured = ::GetTextExtentPoint32W(dc, caption, caption.GetLength(), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  ::DeleteObject(font);
  // A caption 260 pixels wide gives 260 - 225 = 35 more pixels; one of 200 gives -25, and the box
  // never shrinks.
  int excess = measured ? size.cx - kCaptionSpace : 0;
  if (excess <= 0) return;
  RECT window{};
  GetWindowRect(&window);
  SetWindowPos(nullptr, 0, 0, window.right - window.left + excess, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (int id : {kProductName, IDOK}) {
    CWnd* item = GetDlgItem(id);
    if (item == nullptr) continue;
    RECT rect{};
    item->GetWindowRect(&rect);
    // MoveWindow places a child in its parent's client coordinates, while GetWindowRect gives
    // screen ones.
    ScreenToClient(&rect);
    if (id == kProductName) {
      item->MoveWindow(rect.left, rect.top, rect.right - rect.left + excess, rect.bottom - rect.top);
    } else {
      item->MoveWindow(rect.left + excess, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }
  }
}
