// The base of the connection manager's dialogs, and its small control
// classes.
//
// CDlgBase: white background for the dialog and its static texts, tooltip
// texts by control id (set at run time, else the second line of the string
// with the control's id), a wait cursor while busy, and helpers that show,
// hide and move groups of controls given as 0-terminated id tables.
// Toolbars a dialog puts on itself (m_controlBars, not owned) get room above
// and beside the template's controls (RepositionControlBars), and their
// buttons' states from the dialog's update handlers (ON_UPDATE_COMMAND_UI)
// once the queue runs empty after a message that asks for it: any but
// paints, system timers and mouse moves that did not move.
// CEdtBase: an edit that takes only the characters of its input mode, typed
// or pasted.
#pragma once

#include <map>
#include <vector>

#include "platform/core/CString.h"
#include "platform/ui/framework/CControlBar.h"
#include "platform/ui/framework/CDialog.h"
#include "platform/ui/framework/CEdit.h"
#include "platform/ui/framework/CGdiObject.h"

class CDlgBase : public CDialog {
 public:
  CDlgBase() = default;
  explicit CDlgBase(UINT idTemplate, CWnd* parent = nullptr) : CDialog(idTemplate, parent) {}

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  void SetWaitCursor(BOOL busy);
  void ShowDlgItems(const UINT* ids, BOOL show);
  // Moves the group so that its first existing control's top-left corner
  // lands on (left, top) of the client area; the others keep their offsets.
  void MoveDlgItems(const UINT* ids, int top, int left);
  void AddToolTip(UINT id, LPCWSTR text);
  // The tooltip of a control: the text set with AddToolTip, else the part
  // after the line feed of string `id`; FALSE when there is neither.
  BOOL GetToolTipText(UINT id, CString& text) const;
  using CWnd::SetDlgItemText;
  void SetDlgItemText(int id, UINT stringId);
  // String `id` ("-" when missing); strings 133 and 145 get the application
  // name for their "%s".
  static CString LoadString(UINT id);
  // Asks for the dialog to be the foreground window; with force it is also
  // raised above the others and brought back inside the screen
  // (DM_REPOSITION). The result of the foreground request.
  BOOL BringToForeground(BOOL force);
  // Makes room for m_controlBars: the template's controls move right and
  // down by what the bars take along the left and top, the dialog grows by
  // as much, and the bars are laid out there.
  void RepositionControlBars();
  // Runs the update handlers for the buttons of m_controlBars now.
  void UpdateControlBars();

  BOOL IsBusy() const { return m_bBusy; }

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
  // The tooltip of the control under the mouse (GetToolTipText).
  afx_msg BOOL OnTtnNeedText(UINT id, NMHDR* header, LRESULT* result);

  std::vector<CControlBar*> m_controlBars;
  std::map<UINT, CString> m_toolTips;
  CBrush m_brushWhite;
  BOOL m_bBusy = FALSE;
  // A message came that may have changed the commands' states; the bars
  // are updated when the queue runs empty.
  BOOL m_bIdleUpdatePending = FALSE;

  DECLARE_MESSAGE_MAP()
};

class CEdtBase : public CEdit {
 public:
  enum InputMode : INT { kAnyText = 0, kSmsText = 1, kPhoneNumber = 2, kRecipientList = 3, kAccessPointName = 4 };

  void SetInputMode(INT mode) { m_nInputMode = mode; }
  // The SMS coding of mode 1: 0 GSM 7-bit default alphabet, 2 UCS2.
  void SetUnicode(INT coding) { m_nSmsCoding = coding; }
  // `text` is the edit's text now (mode 1 counts what it holds).
  BOOL IsCharAllowed(WCHAR ch, WCHAR previous, LPCWSTR text = u"") const;
  BOOL CanPaste();
  // What a paste into a number edit (modes 2 and 3) puts in: the pasted
  // text without the spaces, hyphens, brackets, slashes and dots a number
  // is written with. Characters the edit takes nowhere go to `refused`
  // (each once); the edit then takes nothing.
  CString FilterPastedNumber(LPCWSTR clip, CString& refused);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  afx_msg void OnChar(UINT ch, UINT repeat, UINT flags);

 private:
  WCHAR CharBeforeSelectionEnd();

  INT m_nInputMode = kAnyText;
  INT m_nSmsCoding = 0;
  DECLARE_MESSAGE_MAP()
};
