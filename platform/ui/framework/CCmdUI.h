// CCmdUI: one user-interface item (a control, a menu item, a toolbar
// button) whose enabled, checked and text state the command update handlers
// (ON_UPDATE_COMMAND_UI) set.
//
// On Linux as in MFC: DoUpdate routes CN_UPDATE_COMMAND_UI for m_nID through
// a target's map; with disableIfNoHandler, an item whose update handler did
// not set its enabled state is enabled exactly when the target has a command
// handler for it. The base class acts on m_pOther, a window (EnableWindow,
// the button check messages, the window text); bars and menus use subclasses
// that act on their own items.
#pragma once

#include "platform/core/WinTypes.h"

class CCmdTarget;
class CMenu;
class CWnd;

class CCmdUI {
 public:
  CCmdUI() = default;
  virtual ~CCmdUI() = default;

  virtual void Enable(BOOL on = TRUE);
  // 0 unchecked, 1 checked, 2 indeterminate (BM_SETCHECK on a button).
  virtual void SetCheck(int check = 1);
  virtual void SetRadio(BOOL on = TRUE);
  virtual void SetText(LPCWSTR text);

  // The handler asks for the next target of the route to be tried too.
  void ContinueRouting() { m_bContinueRouting = TRUE; }

  // Runs the update handler of target for m_nID; TRUE when one ran.
  BOOL DoUpdate(CCmdTarget* target, BOOL disableIfNoHandler);

  UINT m_nID = 0;
  UINT m_nIndex = 0;
  UINT m_nIndexMax = 0;
  CMenu* m_pMenu = nullptr;
  CMenu* m_pSubMenu = nullptr;
  CMenu* m_pParentMenu = nullptr;
  CWnd* m_pOther = nullptr;
  BOOL m_bEnableChanged = FALSE;
  BOOL m_bContinueRouting = FALSE;
};
