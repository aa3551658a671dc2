/*
 * Dresses the main dialog in the operator's branding. Attach puts button, caption and logo objects
 * over controls the dialog already has and keeps the buttons and captions in maps by control id,
 * which the getters and the destructor work from. UpdateOperatorBranding pushes the current
 * colours through the background brush, logo, pictograms and statistics pictures, and OnCtlColor
 * hands the same brush and colours to Windows as controls paint. The destructor detaches the
 * controls before it releases the shared images and brushes.
 */
#include "connmgr/ui/MainWindowLook.h"

#include "connmgr/services/Settings.h"
#include "connmgr/ui/Branding.h"
#include "connmgr/ui/CustomImages.h"
#include "connmgr/ui/DlgMain.h"
#include "platform/ui/framework/CWinApp.h"
#include "support/XLog.h"

namespace {

// Artistic buttons: id, toggle kind, triangle kind.
struct ArtisticControl {
  int id;
  // With both flags false the button gets the bullet pictogram; toggle wins over triangle when
  // both are set.
  BOOL toggle;
  BOOL triangle;
};
constexpr ArtisticControl kArtisticControls[] = {
    {IDC_TECHNOLOGY_AUTOMATIC, FALSE, FALSE}, {IDC_TECHNOLOGY_UMTS, FALSE, FALSE}, {IDC_TECHNOLOGY_GPRS, FALSE, FALSE},
    {IDC_PIN_ENABLED, FALSE, FALSE},          {IDC_PIN_DISABLED, FALSE, FALSE},    {IDC_CHANGE_PIN, FALSE, TRUE},
    {IDC_TOGGLE_SETTINGS, TRUE, FALSE},
};
// The other push buttons: Connect, SMS Centre, Close, Save, Automatic.
constexpr int kRegularControls[] = {IDC_CONNECT, IDC_SMS_CENTRE, IDCANCEL, IDC_SAVE, IDC_AUTOMATIC_PROFILE};
// The captions of the technology and PIN areas and of the profile rows,
// shown bold and fitted to their texts.
constexpr int kBoldCaptions[] = {IDC_TECHNOLOGY_CAPTION, IDC_PIN_CAPTION, 1022, 1024, 1014};
// The profile edits, which get a solid brush of the back colour.
constexpr int kProfileEdits[] = {IDC_USER_NAME, IDC_PASSWORD, IDC_APN};

// The statistics pictures: control, bitmap resource, image name.
struct StatisticsPicture {
  int control;
  UINT bitmap;
  // Tried first when the background is not the default one; the bitmap resource is the fallback.
  const WCHAR* image;
};
constexpr StatisticsPicture kStatisticsPictures[] = {
    {1032, 182, u"ConnectionStatistics.Duration"},
    {1033, 185, u"ConnectionStatistics.Volume"},
    {1034, 187, u"ConnectionStatistics.SpeedUp"},
    {1035, 186, u"ConnectionStatistics.SpeedDown"},
};

}  // namespace

CMainWindowLook::CMainWindowLook(CDlgMain* dialog) : m_pDlg(dialog), m_appearance(dialog) {}

// Each control gets its former window procedure back before its object goes, so that later
// messages do not reach a destroyed object. A null handle means there is nothing to detach.
CMainWindowLook::~CMainWindowLook() {
  for (auto& [id, button] : m_artistic) {
    if (button->m_hWnd != nullptr) button->UnsubclassWindow();
  }
  for (auto& [id, button] : m_regular) {
    if (button->m_hWnd != nullptr) button->UnsubclassWindow();
  }
  for (auto& [id, caption] : m_captions) {
    if (caption->m_hWnd != nullptr) caption->UnsubclassWindow();
  }
  if (m_pMore != nullptr && m_pMore->m_hWnd != nullptr) m_pMore->UnsubclassWindow();
  if (m_pLogo != nullptr && m_pLogo->m_hWnd != nullptr) m_pLogo->UnsubclassWindow();
  // The artistic buttons hold plain pointers to shared pictograms, so they go before
  // ReleaseShared.
  m_artistic.clear();
  if (m_hEditBackgroundBrush != nullptr) ::DeleteObject(m_hEditBackgroundBrush);
  CPictogram::ReleaseShared();
  connmgr::ui::ReleaseBackgroundBrush();
  connmgr::ui::RemoveHelpDocument();
}

void CMainWindowLook::Attach() {
  for (const ArtisticControl& c : kArtisticControls) {
    // A control that the dialog lacks is skipped, and its getter later returns null.
    if (m_pDlg->GetDlgItem(c.id) == nullptr) continue;
    auto button = std::make_unique<CButtonArtistic>(c.toggle, c.triangle, TRUE);
    // Only a successfully subclassed button enters the map; otherwise the unique_ptr frees it here
    // and the control stays as it was.
    if (button->SubclassDlgItem(static_cast<UINT>(c.id), m_pDlg)) m_artistic.emplace(c.id, std::move(button));
  }
  for (int id : kRegularControls) {
    if (m_pDlg->GetDlgItem(id) == nullptr) continue;
    auto button = std::make_unique<CButtonRegular>(TRUE);
    if (button->SubclassDlgItem(static_cast<UINT>(id), m_pDlg)) m_regular.emplace(id, std::move(button));
  }
  for (int id : kBoldCaptions) {
    if (m_pDlg->GetDlgItem(id) == nullptr) continue;
    auto caption = std::make_unique<CStaticBold>();
    if (caption->SubclassDlgItem(static_cast<UINT>(id), m_pDlg)) m_captions.emplace(id, std::move(caption));
  }
  if (m_pDlg->GetDlgItem(IDC_MORE) != nullptr) {
    m_pMore = std::make_unique<CButtonPopupMenu>(TRUE);
    if (!m_pMore->SubclassDlgItem(IDC_MORE, m_pDlg)) m_pMore.reset();
  }
  if (m_pDlg->GetDlgItem(IDC_LOGO) != nullptr) {
    CDlgMain* dialog = m_pDlg;
    // The logo asks for the interface count through this callback. The worker link is fetched anew
    // on each call, so it may be absent at first or change later; without one the count is 0.
    m_pLogo = std::make_unique<CStaticLogo>([dialog] {
      CWorkerLink* link = dialog->GetWorkerLink();
      return link != nullptr ? link->GetInterfaceCount() : 0;
    });
    if (!m_pLogo->SubclassDlgItem(IDC_LOGO, m_pDlg)) m_pLogo.reset();
  }
}

CStaticRegular* CMainWindowLook::GetCaption(int id) const {
  auto found = m_captions.find(id);
  return found != m_captions.end() ? found->second.get() : nullptr;
}

CButtonArtistic* CMainWindowLook::GetArtisticButton(int id) const {
  auto found = m_artistic.find(id);
  return found != m_artistic.end() ? found->second.get() : nullptr;
}

void CMainWindowLook::UpdateOperatorBranding() {
  CCustomColors colors = connmgr::ui::BrandingColors();
  // Updated before the repaint requested below, because button faces and control backgrounds are
  // filled with this brush.
  connmgr::ui::UpdateBackgroundBrush(colors);
  if (m_pLogo != nullptr) m_pLogo->UpdateOperatorBranding();
  m_appearance.PlaceLogo();
  // The pictograms are shared: updating one button's updates all of its kind.
  for (auto& [id, button] : m_artistic) button->UpdateBitmaps();
  UpdateStatisticsImages(colors);
  m_pDlg->Invalidate(TRUE);

  std::optional<CProfile> profile = connmgr::ui::LastSimProfile();
  // Without a SIM profile an empty name is passed, and the settings still receive whatever path
  // comes back, so a previous operator's path is not simply left standing.
  CString help = connmgr::ui::ExtractHelpDocument(profile ? profile->GetHelpFile() : CString());
  CSettings::GetInstance().SetHelpFile(help.GetString());
}

void CMainWindowLook::UpdateStatisticsImages(const CCustomColors& colors) {
  for (const StatisticsPicture& picture : kStatisticsPictures) {
    HWND control = ::GetDlgItem(m_pDlg->m_hWnd, picture.control);
    if (control == nullptr) continue;
    HBITMAP image = nullptr;
    // The image library is asked only for a non-default background. If it reports an error or
    // yields no image, the built-in bitmap is loaded instead.
    if (!colors.IsDefaultBackground() &&
        CustomGetImage(picture.image, colors.GetBackColor(), colors.GetImagesColor(), &image) != 0) {
      image = nullptr;
    }
    if (image == nullptr) image = ::LoadBitmapW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(picture.bitmap));
    auto old = reinterpret_cast<HBITMAP>(
        ::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image)));
    // STM_SETIMAGE returns the bitmap it replaced, which the control does not free. Deleting it
    // here keeps repeated branding updates from piling up bitmaps.
    if (old != nullptr && old != image) ::DeleteObject(old);
  }
}

// Chooses text colours and a background brush by control type. The dialog itself needs only the
// pattern brush, profile edits get a solid one, and unhandled types keep the framework's choice.
HBRUSH CMainWindowLook::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor, HBRUSH framework) {
  if (ctlColor == CTLCOLOR_DLG) return connmgr::ui::GetBackgroundBrush();
  if (ctlColor != CTLCOLOR_EDIT && ctlColor != CTLCOLOR_BTN && ctlColor != CTLCOLOR_STATIC) return framework;
  CCustomColors colors = connmgr::ui::BrandingColors();
  if (ctlColor == CTLCOLOR_BTN) {
    dc->SetBkColor(0xFFFFFF);
  } else {
    dc->SetTextColor(colors.GetForeColor());
    dc->SetBkColor(colors.GetBackColor());
  }
  int id = control != nullptr ? ::GetDlgCtrlID(control->m_hWnd) : 0;
  for (int edit : kProfileEdits) {
    if (id != edit) continue;
    // The solid brush is cached with its colour and rebuilt only when the back colour changes. It
    // stays owned by this object, so callers must not delete it.
    if (m_hEditBackgroundBrush == nullptr || m_crEditBackground != colors.GetBackColor()) {
      if (m_hEditBackgroundBrush != nullptr) ::DeleteObject(m_hEditBackgroundBrush);
      m_crEditBackground = colors.GetBackColor();
      m_hEditBackgroundBrush = ::CreateSolidBrush(m_crEditBackground);
    }
    // Returns before the origin is moved, since a solid colour has no pattern to line up.
    return m_hEditBackgroundBrush;
  }
  // The background pattern continues behind the control.
  if (control != nullptr) {
    RECT rect{};
    control->GetWindowRect(&rect);
    m_pDlg->ScreenToClient(&rect);
    // A control at client position 40, 25 gets the origin -40, -25, so its own top left corner
    // shows the pattern as it is at 40, 25 in the dialog. A failure is logged once only, because
    // this runs again at each repaint.
    if (!::SetBrushOrgEx(dc->GetSafeHdc(), -rect.left, -rect.top, nullptr) && !m_bBrushOriginFailureLogged) {
      XLogEx(XLOG_WARNING, u"Dv: Error setting the brush origin, 0x%x.", ::GetLastError());
      m_bBrushOriginFailureLogged = TRUE;
    }
  }
  // Without this the text would be drawn on a solid box of the back colour that covers the
  // pattern.
  dc->SetBkMode(TRANSPARENT);
  return connmgr::ui::GetBackgroundBrush();
}
