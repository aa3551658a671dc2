// The warning window (template 182): a short notice in the bottom-right
// corner of the desktop that closes itself after 5 seconds. At most one
// exists; ShowWarning makes it or, while it is open, replaces its text
// without restarting its timer.
#pragma once

#include "connmgr/ui/DlgBase.h"

constexpr UINT_PTR IDT_WARNING_CLOSE = 543;

class CDlgWarning : public CDlgBase {
 public:
  static constexpr UINT IDD = 182;

  // Owned by the application's main window; false when it cannot be made.
  static BOOL ShowWarning(LPCWSTR text);
  // Destroys the window when there is one (the main window calls it when it
  // goes).
  static void Close();
  static CDlgWarning* Current() { return s_pWarning; }

  BOOL OnInitDialog() override;

 protected:
  CDlgWarning() : CDlgBase(CDlgWarning::IDD) {}
  void OnCancel() override;
  static void CALLBACK OnCloseTimer(HWND hwnd, UINT message, UINT_PTR id, DWORD time);

 private:
  static CDlgWarning* s_pWarning;
};
