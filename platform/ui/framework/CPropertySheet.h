// CPropertySheet: a window of pages, here in wizard mode (SetWizardMode):
// Back, Next, Finish and Cancel under the active page.
//
// On Linux as in MFC and the common controls:
// - DoModal builds the sheet (caption, the pages' largest size, the buttons
//   Back 0x3023, Next 0x3024, Finish 0x3025 and Cancel IDCANCEL), shows the
//   start page and runs the framework's modal loop; it returns ID_WIZFINISH
//   after Finish, IDCANCEL after Cancel, or the value given to EndDialog.
//   EndDialog called while the sheet is being built (from a page's
//   OnInitDialog or OnSetActive) ends it as soon as it is built: the loop
//   never runs and DoModal returns that value.
// - Pages are created (their OnInitDialog runs) the first time they become
//   active; OnSetActive follows.
// - PSM_SETWIZBUTTONS (SetWizardButtons): Back is enabled with PSWIZB_BACK;
//   with PSWIZB_FINISH or PSWIZB_DISABLEDFINISH the Finish button shows in
//   Next's place (enabled only with PSWIZB_FINISH) and Next hides, otherwise
//   Next shows, enabled with PSWIZB_NEXT, and Finish hides. The shown one of
//   Next and Finish is the default button. The sheet starts with Back and
//   Next.
// - A command with the id of Back, Next, Finish or Cancel presses that button
//   (also when posted by a page or a program, and PSM_PRESSBUTTON); Escape
//   and the close box are Cancel. Next asks the active page's OnWizardNext,
//   then leaves it (OnKillActive) for the page chosen; a page whose
//   OnSetActive refuses is passed over in the same direction. Cancel asks
//   OnQueryCancel; when it agrees every created page gets OnReset.
// Where it differs: only wizard mode is built (a sheet that is not a wizard
// shows the same buttons); there is no Help button and no Apply button.
#pragma once

#include <vector>

#include "platform/core/CString.h"
#include "platform/ui/framework/CPropertyPage.h"
#include "platform/ui/framework/CWnd.h"

#define PSH_WIZARD 0x00000020u
#define PSH_HASHELP 0x00000200u

#define PSWIZB_BACK 0x00000001u
#define PSWIZB_NEXT 0x00000002u
#define PSWIZB_FINISH 0x00000004u
#define PSWIZB_DISABLEDFINISH 0x00000008u

#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

#define PSM_SETCURSEL (WM_USER + 101)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)

#define ID_WIZBACK 0x3023
#define ID_WIZNEXT 0x3024
#define ID_WIZFINISH 0x3025

// The part of the sheet header that programs set.
struct PROPSHEETHEADERW {
  DWORD dwFlags = 0;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(UINT idCaption, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(LPCWSTR caption = nullptr, CWnd* parent = nullptr, UINT selectPage = 0);

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(const CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return active_; }
  // Leaves the active page (OnKillActive) and shows the other one
  // (OnSetActive); FALSE when either refused or the index is not a page.
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page);
  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  void SetWizardButtons(DWORD flags);
  void PressButton(int button);
  void SetTitle(LPCWSTR title);

  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  // Ends the sheet's modal loop with `result` (DoModal's value).
  void EndDialog(int result);
  // The window class the sheet is created with (registered by the caller
  // from the dialog class "#32770"), so that another process can find it
  // by its class whatever its title; empty: the dialog class.
  void SetWindowClass(LPCWSTR className) { windowClass_ = className; }
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, void* pHandlerInfo) override;

  PROPSHEETHEADERW m_psh;
  CWnd* m_pParentWnd = nullptr;

 protected:
  afx_msg LRESULT HandleInitDialog(WPARAM, LPARAM);
  afx_msg LRESULT OnSetWizButtons(WPARAM, LPARAM flags);
  afx_msg LRESULT OnPressButton(WPARAM button, LPARAM);
  afx_msg LRESULT OnSetCurSel(WPARAM index, LPARAM);
  afx_msg LRESULT OnSetCurSelId(WPARAM, LPARAM id);
  afx_msg LRESULT OnGetCurrentPageHwnd(WPARAM, LPARAM);
  afx_msg void OnBack();
  afx_msg void OnNext();
  afx_msg void OnFinish();
  afx_msg void OnCancelButton();

 private:
  int IndexOfTemplate(UINT id) const;
  // Moves from the active page in `step` direction (or to `target`),
  // passing over pages that refuse.
  BOOL MoveTo(int target, int step);
  BOOL ActivateCreated(int index);
  bool CreatePage(CPropertyPage* page);

  std::vector<CPropertyPage*> pages_;
  CString caption_;
  CString windowClass_;
  bool endedEarly_ = false;  // EndDialog before the modal loop ran
  int active_ = -1;
  UINT startPage_ = 0;
  DWORD wizardButtons_ = PSWIZB_BACK | PSWIZB_NEXT;
  DECLARE_MESSAGE_MAP()
};
