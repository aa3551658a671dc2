// CDialog: a dialog from a template, modeless (Create) or modal (DoModal),
// with its controls' data exchange (DoDataExchange, UpdateData).
//
// On Linux as in MFC:
// - The template is found in the current resource module
//   (AfxGetResourceHandle) and built by the dialog manager
//   (platform/windows/Dialogs.h). The object is attached to the dialog
//   window before its first message, so its message map sees WM_INITDIALOG
//   (OnInitDialog, which runs UpdateData(FALSE) first) and every control
//   notification.
// - DoModal disables the parent (the given one, else the main window),
//   runs the framework's modal loop (messages go through the thread's
//   PreTranslateMessage, so a dialog's PreTranslateMessage sees them;
//   WM_KICKIDLE when idle), then hides and destroys the dialog, enables the
//   parent again and returns EndDialog's value (-1 when the dialog could not
//   be made or nothing would ever end the loop headless).
// - OnOK reads the controls (UpdateData(TRUE)) and ends with IDOK unless the
//   validation failed; OnCancel ends with IDCANCEL. Ending a modeless dialog
//   only hides it.
// - PreTranslateMessage gives keyboard and mouse messages to
//   IsDialogMessageW (Tab, Enter, Escape).
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/framework/CWnd.h"
#include "platform/windows/Dialogs.h"

class CDataExchange;

#ifndef WM_KICKIDLE
#define WM_KICKIDLE 0x036A
#endif

class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT idTemplate, CWnd* parent = nullptr);
  explicit CDialog(LPCWSTR templateName, CWnd* parent = nullptr);

  // Modeless; FALSE when the template is missing or a control cannot be made.
  virtual BOOL Create(UINT idTemplate, CWnd* parent = nullptr);
  virtual BOOL Create(LPCWSTR templateName, CWnd* parent = nullptr);
  BOOL CreateIndirect(const DialogTemplate* dialogTemplate, CWnd* parent = nullptr);
  // Modal from the constructor's template, or from InitModalIndirect's.
  virtual INT_PTR DoModal();
  BOOL InitModalIndirect(const DialogTemplate* dialogTemplate, CWnd* parent = nullptr);
  void EndDialog(int result);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  // TRUE after the exchange; FALSE when a DDV check failed (the control with
  // the bad value has the focus and the user saw why).
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  BOOL PreTranslateMessage(MSG* msg) override;
  // Commands the dialog does not handle go to the thread's object (the
  // application on the user-interface thread).
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id);
  DWORD GetDefID() const;

  UINT m_nIDHelp = 0;
  LPCWSTR m_lpszTemplateName = nullptr;
  CWnd* m_pParentWnd = nullptr;

 protected:
  virtual void DoDataExchange(CDataExchange* dx);

  afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);

 private:
  HWND ParentForCreate(CWnd* parent) const;
  BOOL CreateFrom(LPCWSTR templateName, const DialogTemplate* dialogTemplate, CWnd* parent);

  const DialogTemplate* modalTemplate_ = nullptr;
  bool ending_ = false;
  DECLARE_MESSAGE_MAP()
};

// The dialog procedure of framework dialogs: attaches the object that is
// being created to its window before the first message, and routes
// WM_INITDIALOG through the object's map.
INT_PTR CALLBACK AfxDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
