// The arrangement of the main window's controls at run time (template 102):
// the settings panel behind the "Show settings" toggle, the technology area
// only when the card offers technology selection (else the PIN area takes
// its place and the profile moves up beside it), the user name and password
// rows only with user names (else the APN row takes their place), the
// statistics line only with connection usage, controls widened to their
// translated texts, the logo placed by its size and the status bar at the
// bottom.
//
// Held by the main window's look (MainWindowLook.h); user-interface thread
// only. Rectangles of controls are in the main window's client coordinates;
// window width and height are its outer size.
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/windows/Windows.h"

class CDlgMain;
class CWnd;

class CAppearanceManager {
 public:
  explicit CAppearanceManager(CDlgMain* dialog);

  // Once, from the dialog initialisation: stores the flags and the template
  // positions, then arranges everything and starts with the panel hidden.
  void Initialize(BOOL basicViewOnly, BOOL technologyVisible, BOOL userNamePassword, int delimiterHeight,
                  BOOL statistics);
  // Unless the panel can never be shown: the opposite of the current state.
  // Returns whether the panel is shown.
  BOOL ToggleSettings();
  void ShowSettings(BOOL shown);
  BOOL IsSettingsShown() const { return m_bSettingsShown; }
  // The card's technology-selection offer changed; with `relayout` the window
  // is resized first.
  void SetTechnologySelectionVisible(BOOL visible, BOOL relayout);
  BOOL IsTechnologyVisible() const { return m_bTechnologyVisible; }
  // The logo at its template place, or (by its size) at x 3 and centred
  // above the upper delimiter.
  void PlaceLogo();
  void Layout();
  // The rectangle of the vertical delimiter between the technology (or PIN)
  // and the next area.
  RECT GetVerticalDelimiterRect() const;

 private:
  void AdjustTechnologySelectionMode();
  void AdjustProfile();
  void AdjustApn();
  void ResizeWindow();
  void PlaceStatusBar();
  BOOL AutomaticProfileOffered() const;
  // Width and height of `text` in `window`'s font; (0, 0) without a window.
  SIZE GetTextExtent(CWnd* window, const WCHAR* text) const;
  RECT ItemRect(int id) const;
  void MoveItem(int id, const RECT& rect);

  CDlgMain* m_pDlg;
  BOOL m_bBasicViewOnly = FALSE;
  BOOL m_bTechnologyVisible = FALSE;
  BOOL m_bUserNamePassword = FALSE;
  BOOL m_bStatistics = FALSE;
  BOOL m_bSettingsShown = TRUE;
  RECT m_rcFull{};
  RECT m_rcCompact{};
  POINT m_ptTechnology{};  // x: left, y: top
  POINT m_ptPin{};
  POINT m_ptProfile{};
  int m_nDelimiterHeight = 0;
  POINT m_ptLogo{12, 7};
};
