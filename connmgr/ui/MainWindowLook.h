// How the main window looks: its owner-drawn buttons, the operator logo,
// the operator branding (background brush, control colours, pictograms,
// statistics pictures, help document).
//
// The main window makes one in its dialog initialisation (Attach subclasses
// the controls of template 102) and calls UpdateOperatorBranding whenever
// the branding may have changed (start, a SIM of another operator). It
// answers the window's WM_CTLCOLOR. User-interface thread only.
#pragma once

#include <map>
#include <memory>

#include "connmgr/services/CustomColors.h"
#include "connmgr/ui/AppearanceManager.h"
#include "connmgr/ui/OwnerDrawnButtons.h"
#include "connmgr/ui/StaticLogo.h"
#include "connmgr/ui/StaticRegular.h"
#include "platform/core/CString.h"
#include "platform/ui/framework/CDC.h"

class CDlgMain;

class CMainWindowLook {
 public:
  explicit CMainWindowLook(CDlgMain* dialog);
  ~CMainWindowLook();
  CMainWindowLook(const CMainWindowLook&) = delete;
  CMainWindowLook& operator=(const CMainWindowLook&) = delete;

  // Subclasses the technology and PIN radios, the Change link and the
  // settings toggle (artistic buttons), the "More" button and the other push
  // buttons, the bold captions of the technology, PIN and profile areas, and
  // the logo.
  void Attach();

  // Background brush, logo, pictograms, statistics pictures, repaint, and
  // the help document (its path goes to CSettings::SetHelpFile).
  void UpdateOperatorBranding();

  // WM_CTLCOLOR of the main window; `framework` is the brush the base class
  // chose.
  HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor, HBRUSH framework);

  CButtonArtistic* GetArtisticButton(int id) const;
  CStaticRegular* GetCaption(int id) const;
  CButtonPopupMenu* GetMoreButton() const { return m_pMore.get(); }
  CStaticLogo* GetLogo() const { return m_pLogo.get(); }
  CAppearanceManager& GetAppearance() { return m_appearance; }

 private:
  void UpdateStatisticsImages(const CCustomColors& colors);

  CDlgMain* m_pDlg;
  CAppearanceManager m_appearance;
  std::map<int, std::unique_ptr<CButtonArtistic>> m_artistic;
  std::map<int, std::unique_ptr<CButtonRegular>> m_regular;
  std::map<int, std::unique_ptr<CStaticRegular>> m_captions;
  std::unique_ptr<CButtonPopupMenu> m_pMore;
  std::unique_ptr<CStaticLogo> m_pLogo;
  HBRUSH m_hEditBackgroundBrush = nullptr;
  COLORREF m_crEditBackground = 0;
  BOOL m_bBrushOriginFailureLogged = FALSE;
};
