// The framework's control objects over the standard controls
// (platform/ui/controls): CButton, CStatic, CEdit, CProgressCtrl, CListCtrl.
// Each is a CWnd whose members send the control's messages; a program binds
// one to a dialog's control with DDX_Control or SubclassDlgItem.
//
// On Linux as in MFC: an owner-drawn button's WM_DRAWITEM, which goes to its
// parent, is reflected back to its object's DrawItem (override it); a parent
// that answers WM_DRAWITEM itself (ON_WM_DRAWITEM) draws instead.
#pragma once

#include "platform/ui/controls/Button.h"
#include "platform/ui/framework/CWnd.h"

class CButton : public CWnd {
 public:
  BOOL Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  int GetCheck() const;
  void SetCheck(int check);
  UINT GetState() const;
  void SetState(BOOL highlight);
  UINT GetButtonStyle() const;
  void SetButtonStyle(UINT style, BOOL redraw = TRUE);
  // Draws an owner-drawn button; called with the reflected WM_DRAWITEM.
  virtual void DrawItem(DRAWITEMSTRUCT* item);
  BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
