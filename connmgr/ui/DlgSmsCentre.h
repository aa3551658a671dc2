// The SMS Centre (template 173): the SIM's messages in three folders (Inbox,
// Sent, Unsent), the text of the selected one, and the commands New, Reply,
// Forward and Delete, which open the new-message window or post a request to
// the main window. The commands are a toolbar along the top (toolbar 175,
// greyed pictures 179), the folders one down the left edge (176, 180); their
// update handlers enable and check the buttons.
//
// The rows hold copies of the state cache's records, rebuilt on every SMS
// event the main window relays; marking a message read writes its status back
// to the cache by SIM index. Requests go to the application's main window:
// WM_APP_SMS_REQUEST 2 (delete) with a heap copy of the record (the receiver
// frees it and deletes by its SIM index), and WM_APP_SMS_EVENT 6 when no
// unread row is left. A phone-book event is passed on to the new-message
// window, or applied to the cache here when that window does not exist.
#pragma once

#include <memory>
#include <vector>

#include "connmgr/ui/DlgBase.h"
#include "connmgr/ui/ToolBarDv.h"
#include "modem/CxSmsTypes.h"
#include "platform/ui/framework/CListCtrl.h"

class CDlgNewSmsMessage;

// WM_APP_SMS_EVENT wParam: no unread message is left.
constexpr WPARAM SMS_EVENT_NO_UNREAD = 6;

class CDlgSmsCentre : public CDlgBase {
 public:
  static constexpr UINT IDD = 173;

  enum Command : UINT { kNew = 304, kReply = 320, kForward = 336, kDelete = 352, kInbox = 368, kSent = 384, kUnsent = 400 };

  explicit CDlgSmsCentre(CWnd* parent = nullptr);
  ~CDlgSmsCentre() override;

  BOOL OnInitDialog() override;
  // Opens a folder (1 Inbox, 2 Sent, 3 Unsent) and fills the list.
  void OpenFolder(INT folder);
  INT GetFolder() const { return m_nFolder; }
  // Opens the new-message window (made on first use) with a title, recipients,
  // text and the draft's SIM index (-1 for a new message), unless the user
  // refuses the character-set change the text needs.
  void ShowNewMessageDialog(UINT titleId, LPCWSTR recipients, LPCWSTR text, INT index);
  CDlgNewSmsMessage* GetNewMessageDialog() const { return m_pNewMessage.get(); }
  // The record of a row, null when there is no such row.
  const CxPhysicalSmsMessage* RowMessage(int row) const;
  CToolBarDv& GetCommandBar() { return m_commandBar; }
  CToolBarDv& GetFolderBar() { return m_folderBar; }

  static constexpr UINT kCommandBar = 175;
  static constexpr UINT kCommandBarDisabled = 179;
  static constexpr UINT kFolderBar = 176;
  static constexpr UINT kFolderBarDisabled = 180;

 protected:
  struct SortState {
    INT column;
    BOOL ascending;
  };

  void OnOK() override {}
  // Closing counts as moving on from the message shown.
  void OnCancel() override;
  // Marks the message on show read, as leaving its row does.
  void MarkShownRead();
  void FillMessageList();
  void SortMessages();
  static int CALLBACK CompareMessages(LPARAM first, LPARAM second, LPARAM self);
  void UpdateToolbars();
  int SelectedRow() const;
  BOOL IsSimInitialized() const;
  BOOL HasUnreadRow() const;
  // Marks the row's message read in the cache; posts event 6 when it was the
  // last unread one.
  void MarkRead(int row);

  afx_msg void OnNewCommand();
  afx_msg void OnReplyCommand();
  afx_msg void OnForwardCommand();
  afx_msg void OnDeleteCommand();
  afx_msg void OnInboxCommand();
  afx_msg void OnSentCommand();
  afx_msg void OnUnsentCommand();
  afx_msg void OnUpdateNewCommand(CCmdUI* ui);
  afx_msg void OnUpdateReplyCommand(CCmdUI* ui);
  afx_msg void OnUpdateForwardCommand(CCmdUI* ui);
  afx_msg void OnUpdateDeleteCommand(CCmdUI* ui);
  afx_msg void OnUpdateInboxCommand(CCmdUI* ui);
  afx_msg void OnUpdateSentCommand(CCmdUI* ui);
  afx_msg void OnUpdateUnsentCommand(CCmdUI* ui);
  afx_msg void OnLvnItemchangedMessages(NMHDR* header, LRESULT* result);
  afx_msg void OnNMCustomdrawMessages(NMHDR* header, LRESULT* result);
  afx_msg void OnNMDblclkMessages(NMHDR* header, LRESULT* result);
  afx_msg void OnHdnItemclick(NMHDR* header, LRESULT* result);
  afx_msg LRESULT OnWmAppSmsEventMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnWmAppPhonebookEventMessage(WPARAM wParam, LPARAM lParam);
  afx_msg void OnDestroy();

  SortState m_sort[3] = {{1, TRUE}, {-1, TRUE}, {-1, TRUE}};
  std::unique_ptr<CDlgNewSmsMessage> m_pNewMessage;
  CToolBarDv m_commandBar;
  CToolBarDv m_folderBar;
  CListCtrl m_list;
  CEdtBase m_text;
  INT m_nFolder = 1;
  std::vector<CxPhysicalSmsMessage> m_rows;
  HFONT m_hBoldFont = nullptr;
  DECLARE_MESSAGE_MAP()
};
