/*
 * Shows the operator's picture and turns it into a link while a network interface is up.
 * UpdateOperatorBranding picks the picture and owns its handle until the next update or the
 * destructor. GetLink works out the link afresh on each call, and both the cursor handling and the
 * click use it, so hand cursor, tooltip and click follow the current interface count. OnClicked
 * passes a link on to the desktop only after IsUrl accepts its form.
 */
#include "connmgr/ui/StaticLogo.h"

#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/Settings.h"
#include "connmgr/ui/Branding.h"
#include "connmgr/ui/DlgBase.h"
#include "platform/files/Files.h"
#include "platform/system/Shell.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Cursors.h"
#include "support/XLog.h"

namespace {

constexpr int kLogoControl = 1018;

CString OrEmpty(const CString& text) { return text == CString(u"-") ? CString() : text; }

// A URL: a scheme ("https:", "mailto:") first. Anything else would be a file
// name that the opener might start as a program, or an option of the opener.
bool IsUrl(const CString& link) {
  int colon = link.Find(u':');
  if (colon < 2) return false;  // one letter before ':' is a drive
  for (int i = 0; i < colon; ++i) {
    WCHAR c = link[i];
    bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    // Digits, '+', '-' and '.' count only after the first character: "h2:" passes, "2h:" does not.
    if (!letter && !(i > 0 && other)) return false;
  }
  return true;
}

}  // namespace

CStaticLogo::~CStaticLogo() {
  if (m_hBitmap != nullptr) ::DeleteObject(m_hBitmap);
}

CString CStaticLogo::LogoFilePath() {
  CString folder = connmgr::GetProgramFolder();
  // The name is appended directly, so the folder has to end in a separator. An unknown folder
  // gives an empty path, which makes the caller skip the file instead of trying a relative name.
  return folder.IsEmpty() ? CString() : folder + u"Logo.bmp";
}

void CStaticLogo::UpdateOperatorBranding() {
  CString file = LogoFilePath();
  HBITMAP bitmap = nullptr;
  if (!file.IsEmpty()) {
    bitmap = static_cast<HBITMAP>(
        ::LoadImageW(nullptr, file.GetString(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  }
  // Each source is tried only when the one before gave no bitmap; a profile name without a
  // matching resource also ends at the default logo.
  if (bitmap == nullptr) {
    std::optional<CProfile> profile = connmgr::ui::LastSimProfile();
    CString name = profile ? profile->GetLogoImage() : CString();
    XLogEx(XLOG_DETAIL, u"Dv: CStaticLogo::UpdateOperatorBranding [%s]", name.GetString());
    if (!name.IsEmpty()) bitmap = ::LoadBitmapW(AfxGetInstanceHandle(), name.GetString());
    if (bitmap == nullptr) bitmap = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDB_DEFAULT_LOGO));
  }
  // The control gets the new picture before the old one is deleted, so that it is not left showing
  // a deleted bitmap.
  if (m_hWnd != nullptr) SetBitmap(bitmap);
  // The control never deletes its images: the one shown before is ours.
  if (m_hBitmap != nullptr) ::DeleteObject(m_hBitmap);
  m_hBitmap = bitmap;
}

CString CStaticLogo::GetLink(CString* tooltip) const {
  CString link, tip;
  // An unset function counts as no interface, and link and tooltip then both stay empty.
  if (m_interfacesUp && m_interfacesUp() > 0) {
    std::optional<CProfile> profile = connmgr::ui::LastSimProfile();
    link = profile ? OrEmpty(profile->GetLogoLink()) : CString();
    tip = profile ? OrEmpty(profile->GetLogoTooltip()) : CString();
    // Link and tooltip fall back separately: a profile with a link but "-" as tooltip keeps its
    // link and takes the tooltip of the settings.
    if (link.IsEmpty()) link = OrEmpty(CSettings::GetInstance().GetLogoLink());
    if (tip.IsEmpty()) tip = OrEmpty(CSettings::GetInstance().GetLogoTooltip());
  }
  if (tooltip != nullptr) *tooltip = tip;
  return link;
}

LRESULT CStaticLogo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETCURSOR) {
    CString tooltip;
    CString link = GetLink(&tooltip);
    // Set again on each cursor message, because the tooltip changes with the interfaces and the
    // profile; an empty text is passed on too.
    if (auto* dialog = dynamic_cast<CDlgBase*>(GetParent())) dialog->AddToolTip(kLogoControl, tooltip);
    if (!link.IsEmpty()) {
      ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
      // TRUE ends the cursor handling; passing the message on could put the class cursor back over
      // the hand.
      return TRUE;
    }
  }
  return CStatic::WindowProc(message, wParam, lParam);
}

BOOL CStaticLogo::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The click notification goes to the parent as WM_COMMAND and is handed back here, so the dialog
  // needs no handler of its own.
  if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
    OnClicked();
    if (result != nullptr) *result = 0;
    return TRUE;
  }
  return CStatic::OnChildNotify(message, wParam, lParam, result);
}

void CStaticLogo::OnClicked() {
  CString link = GetLink();
  if (link.IsEmpty()) return;
  // The link goes to the opener as one argument, and only a URL does.
  if (!IsUrl(link)) {
    XLogEx(XLOG_WARNING, u"Dv: CStaticLogo::OnStnClicked, link refused [%s].", link.GetString());
    return;
  }
  // ShellExecuteW reports success by a value above 32; lower values are error codes.
  auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(m_hWnd, u"open", link.GetString(), nullptr, nullptr, SW_SHOW));
  if (result <= 32) XLogEx(XLOG_WARNING, u"Dv: CStaticLogo::OnStnClicked, ShellExecute: %d.", static_cast<int>(result));
}
