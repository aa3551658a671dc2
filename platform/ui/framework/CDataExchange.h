// Dialog data exchange: DoDataExchange's helpers (DDX_*) that move values
// between controls and members, and the checks (DDV_*) on what was read.
//
// On Linux as in MFC: with m_bSaveAndValidate the controls are read into the
// members, else the members written into the controls. A check that fails
// while reading shows the reason in a message box, puts the focus on the
// control and ends the exchange (Fail: CDialog::UpdateData returns FALSE).
// Texts of the framework's messages are English.
#pragma once

#include "platform/core/CString.h"
#include "platform/ui/framework/CException.h"

class CWnd;

// Thrown by CDataExchange::Fail; UpdateData catches it.
class CUserException : public CException {
 public:
  using CException::CException;
};

class CDataExchange {
 public:
  CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

  // The control the next DDV check concerns; returns its window.
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Focuses the prepared control and ends the exchange.
  [[noreturn]] void Fail();

  BOOL m_bSaveAndValidate;
  CWnd* m_pDlgWnd;
  HWND m_idLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;
};

// Binds control `id` of the dialog to `control` (subclassing it) on the first
// exchange; a missing control throws CResourceException-like failure
// (CUserException after a message on stderr).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
// Decimal text; reading text that is not a number fails with a message box.
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);
// Check box state (BST_UNCHECKED, BST_CHECKED, BST_INDETERMINATE).
void DDX_Check(CDataExchange* dx, int id, int& value);
// Index of the checked radio button of the group that starts at `id`
// (WS_GROUP), -1 when none is checked.
void DDX_Radio(CDataExchange* dx, int id, int& value);
// Writing: limits the edit to `count` characters (EM_LIMITTEXT); reading: a
// longer text fails.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum);
