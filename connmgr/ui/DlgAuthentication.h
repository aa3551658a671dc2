// The SIM code dialogs: the base of the PIN, PUK and change-PIN dialogs.
//
// Modeless windows on the user-interface thread. The main window makes each
// on first need, calls Reset before it shows one again, and hears the
// user's answer as WM_APP_PIN_DIALOG or WM_APP_PUK_DIALOG posted to the
// dialog's parent; the codes stay in the dialog object, where the main window
// reads them when it handles the answer. Every code edit takes digits only,
// masked, at most 8 of them.
#pragma once

#include <functional>

#include "connmgr/ui/DlgBase.h"

struct CachedCorvexData;

// The code dialogs' answers to their parent.
constexpr UINT WM_APP_PIN_DIALOG = WM_APP + 8;
constexpr UINT WM_APP_PUK_DIALOG = WM_APP + 9;
constexpr WPARAM PIN_CANCELLED = 0;
constexpr WPARAM PIN_ENTERED = 1;
constexpr LPARAM PIN_CHANGED = 2;
constexpr WPARAM PUK_CANCELLED = 0;
constexpr WPARAM PUK_ENTERED = 1;

// How the PIN dialog is used: enter the PIN the SIM asks for, or switch the
// SIM's PIN request on or off.
constexpr INT PIN_MODE_ENTER = 0;
constexpr INT PIN_MODE_ENABLE = 1;
constexpr INT PIN_MODE_DISABLE = 2;

class CDlgAuthentication : public CDlgBase {
 public:
  CDlgAuthentication(UINT idTemplate, CWnd* parent);
  ~CDlgAuthentication() override;

  BOOL OnInitDialog() override;
  // Fills and shows the trials-left line from the state cache; the dialogs
  // also empty their codes and focus the first edit.
  virtual void Reset();

  // The live code dialog with that template whose parent is `parent`; null
  // when there is none.
  UINT GetTemplateId() const { return m_nTemplate; }

  // Called at OK, before the answer is posted, with the codes the user
  // entered (PIN dialog: the PIN and its mode; PUK dialog: the PUK, the new
  // PIN and the PIN dialog's mode; change-PIN dialog: the current and the
  // new PIN), so the receiver holds them whatever happens to the dialog
  // before it handles the answer.
  using CodeHandOver = std::function<void(UINT idTemplate, LPCWSTR first, LPCWSTR second, INT pinMode)>;
  void SetCodeHandOver(CodeHandOver handOver) { m_handOver = std::move(handOver); }

  static CDlgAuthentication* Find(CWnd* parent, UINT idTemplate);

 protected:
  // The counter the trials-left line shows: the PIN's, the PUK's in the PUK
  // dialog.
  virtual INT TrialsLeft(const CachedCorvexData& cache) const;
  // 0-terminated list of the code edits.
  virtual const int* CodeEdits() const = 0;
  // Enter reaches OnOK even while OK is disabled; the dialogs then ignore it.
  BOOL IsOkEnabled() const;
  void PostAnswer(UINT message, WPARAM wParam, LPARAM lParam);
  // Empties the edits and the given members, focuses the first edit.
  void ClearCodes();
  CString ReadEdit(int id) const;
  // Overwrites a code held in a member, then empties it.
  static void WipeCode(CString& code);
  // Asks `id` (filled with the application's name) with OK and Cancel.
  BOOL ConfirmLeaving(UINT id);

  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);

  void HandOver(LPCWSTR first, LPCWSTR second, INT pinMode) {
    if (m_handOver) m_handOver(m_nTemplate, first, second, pinMode);
  }

  CString m_trialsLeftFormat;
  CodeHandOver m_handOver;
  CWnd* m_pOwner = nullptr;
  UINT m_nTemplate = 0;
  DECLARE_MESSAGE_MAP()
};
