// The main window's own buttons: the hand-cursor push button
// (CButtonRegular), the "More" button with its arrow (CButtonPopupMenu) and
// the owner-drawn radio, toggle and link buttons that show a pictogram in
// front of their text (CButtonArtistic).
//
// A branded button sits on the main window's branded background: its face is
// filled with the background brush (Branding.h) instead of white, and its
// pictograms may come from the image library. The owner-drawn kinds need the
// BS_OWNERDRAW style in the template; they are subclassed onto the controls
// of the dialog (SubclassDlgItem). An artistic button keeps its own checked
// state: BM_SETCHECK and BM_GETCHECK (CheckDlgButton, IsDlgButtonChecked)
// reach it as they reach a radio button. User-interface thread only.
#pragma once

#include "connmgr/ui/Pictogram.h"
#include "platform/ui/framework/CButton.h"
#include "platform/ui/framework/CGdiObject.h"
#include "platform/windows/Cursors.h"

class CButtonRegular : public CButton {
 public:
  // Loads the system hand cursor; a failure is logged and the button keeps
  // the class cursor.
  explicit CButtonRegular(BOOL branded);

  BOOL IsBranded() const { return m_bBranded; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Fills the face: the main window's background brush (its pattern
  // continuing behind the control) when branded, else white.
  void FillFace(HDC dc, const RECT& rect);

  HCURSOR m_hHandCursor = nullptr;
  BOOL m_bBranded = FALSE;
};

// The "More" button: a push button with a small down arrow after its text,
// that stays owner-drawn when the dialog manager makes it the default button
// or takes that away. Its menu is the main window's (CDlgMain::BuildMoreMenu).
class CButtonPopupMenu : public CButtonRegular {
 public:
  explicit CButtonPopupMenu(BOOL branded) : CButtonRegular(branded) {}

  void DrawItem(DRAWITEMSTRUCT* item) override;
  BOOL IsHot() const { return m_bHot; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  BOOL m_bHot = FALSE;
  BOOL m_bTracking = FALSE;
};

class CButtonArtistic : public CButtonRegular {
 public:
  // The pictogram: the chevron for the settings toggle, else the triangle
  // for link-style buttons, else the bullet; in its image-library instance
  // when branded.
  CButtonArtistic(BOOL toggleKind, BOOL triangleKind, BOOL branded);

  // A change selects the bold font (checked) or the normal one and repaints.
  void SetCheck(BOOL checked);
  BOOL GetCheck() const { return m_bChecked; }
  // Reloads the pictogram for the current branding and repaints.
  void UpdateBitmaps();
  CPictogram* GetPictogram() const { return m_pPictogram; }

  // Draws the pictogram at the left, vertically centred, white transparent,
  // and the text 6 pixels after it; then fits the button to both.
  void DrawItem(DRAWITEMSTRUCT* item) override;

 protected:
  void PreSubclassWindow() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  BOOL m_bToggleKind = FALSE;
  CPictogram* m_pPictogram = nullptr;
  BOOL m_bChecked = FALSE;
  BOOL m_bFontsReady = FALSE;
  CFont m_fontNormal;
  CFont m_fontBold;
};
