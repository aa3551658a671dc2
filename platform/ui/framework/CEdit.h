// CEdit: the framework's object for an edit control (see CButton.h).
#pragma once

#include "platform/ui/controls/Edit.h"
#include "platform/ui/framework/CWnd.h"

// Adds no data members to CWnd: the state lives in the control, so a window must be attached, by
// Create or by subclassing, before the other methods are of use.
class CEdit : public CWnd {
 public:
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
  void SetLimitText(UINT maxChars);
  // Same effect as SetLimitText, with a signed argument.
  void LimitText(int maxChars = 0) { SetLimitText(static_cast<UINT>(maxChars)); }
  UINT GetLimitText() const;
  void GetSel(int& start, int& end) const;
  void SetSel(int start, int end, BOOL noScroll = FALSE);
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE);
  BOOL CanUndo() const;
  BOOL Undo();
  BOOL SetReadOnly(BOOL readOnly = TRUE);
  void Paste();
  void Copy();
  void Cut();
  void Clear();
};
