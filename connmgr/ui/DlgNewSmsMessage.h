// The new-message window (template 174): recipients, text, the count of
// characters left under the SMS coding rules, and the commands Send and Save
// on a toolbar along the top (toolbar 177, greyed pictures 181), enabled by
// their update handlers (CanSend, CanSave).
//
// Send and Save post WM_APP_SMS_REQUEST (0 store and send, 1 store unsent) to
// the application's main window with one new record per recipient, which the
// receiver owns. Only the first record carries the SIM index of the draft
// being finished, so that the draft is replaced once and not by every
// recipient's copy.
#pragma once

#include <memory>

#include "connmgr/ui/DlgBase.h"
#include "connmgr/ui/ToolBarDv.h"
#include "platform/ui/framework/CCmdUI.h"

class CDlgPhoneBook;

class CDlgNewSmsMessage : public CDlgBase {
 public:
  static constexpr UINT IDD = 174;

  enum Command : UINT { kSend = 416, kSave = 432 };

  explicit CDlgNewSmsMessage(CWnd* parent = nullptr);
  ~CDlgNewSmsMessage() override;

  BOOL OnInitDialog() override;
  // Starts the window over with a caption, recipients, text (its line breaks
  // made CR LF) and the draft's SIM index (-1 for a new message).
  void Initialize(LPCWSTR title, LPCWSTR recipients, LPCWSTR text, INT index);
  // Whether the text may go to the character set: asks before characters
  // would be dropped (string 213) and before the text would be cut (string
  // 212); TRUE only when every question asked was answered OK.
  BOOL ConfirmCharSetChange(LPCWSTR text, BOOL unicode);

  BOOL CanSend() const;
  BOOL CanSave() const;
  INT GetDraftIndex() const { return m_nIndex; }
  CDlgPhoneBook* GetPhoneBookDialog() const { return m_pPhoneBook.get(); }
  CToolBarDv& GetToolBar() { return m_toolBar; }

  static constexpr UINT kToolBar = 177;
  static constexpr UINT kToolBarDisabled = 181;

 protected:
  void OnOK() override {}
  void OnCancel() override { ShowWindow(SW_HIDE); }
  void ReadEdits();
  void UpdateToolbar();
  void SendOrSave(BOOL send);
  BOOL IsUnicode() const;

  afx_msg void OnSendCommand() { SendOrSave(TRUE); }
  afx_msg void OnSaveCommand() { SendOrSave(FALSE); }
  afx_msg void OnUpdateSendCommand(CCmdUI* ui) { ui->Enable(CanSend()); }
  afx_msg void OnUpdateSaveCommand(CCmdUI* ui) { ui->Enable(CanSave()); }
  afx_msg void OnEnChangeRecipients();
  afx_msg void OnEnChangeText();
  afx_msg void OnBnClickedUnicode();
  afx_msg void OnBnClickedPhoneBook();
  afx_msg LRESULT OnWmAppSmsEventMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnWmAppPhonebookEventMessage(WPARAM wParam, LPARAM lParam);
  afx_msg void OnDestroy();

  CString m_recipientLabel;
  CString m_initialRecipients;
  CString m_initialText;
  INT m_nIndex = -1;
  CToolBarDv m_toolBar;
  CEdtBase m_recipientsEdit;
  CEdtBase m_textEdit;
  CString m_recipients;
  CString m_text;
  CString m_counterFormat;
  std::unique_ptr<CDlgPhoneBook> m_pPhoneBook;
  BOOL m_bInitialized = FALSE;
  DECLARE_MESSAGE_MAP()
};
