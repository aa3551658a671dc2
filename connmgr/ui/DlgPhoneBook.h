// The phone-book window (template 179) and its entry dialog (template 180).
//
// The window lists the SIM phone book with check boxes; OK appends the
// checked numbers to the recipients of its parent, the new-message window.
// New and Edit run the modal entry dialog on a heap entry and post it with
// WM_APP_PHONEBOOK_REQUEST 0 (write) to the application's main window; Delete
// posts a heap copy with 1 (delete). The receiver owns what is posted.
//
// WM_APP_PHONEBOOK_EVENT 0 (written) and 1 (deleted) carry the worker's heap
// entry; the window that ends the message's way (this window, or the
// new-message window or SMS Centre when this one does not exist) applies it
// to the state cache and frees it (ApplyPhonebookEvent). Event 2 (all read)
// carries none.
#pragma once

#include <vector>

#include "connmgr/ui/DlgBase.h"
#include "modem/CxTypes.h"
#include "platform/ui/framework/CListCtrl.h"

constexpr WPARAM PHONEBOOK_EVENT_WRITTEN = 0;
constexpr WPARAM PHONEBOOK_EVENT_DELETED = 1;
constexpr WPARAM PHONEBOOK_EVENT_ALL_READ = 2;

// Applies a written or deleted entry to the state cache and frees it; other
// events carry no record and do nothing here. Returns a copy of the entry
// (index -1 when there was none).
CxSimPhonebookEntry ApplyPhonebookEvent(WPARAM event, LPARAM record);

class CDlgPhoneBookEntry;

class CDlgPhoneBook : public CDlgBase {
 public:
  static constexpr UINT IDD = 179;

  enum Control : int { kNew = 1075, kEdit = 1076, kDelete = 1077, kList = 1074 };

  explicit CDlgPhoneBook(CWnd* parent) : CDlgBase(CDlgPhoneBook::IDD, parent), m_pParent(parent) {}

  BOOL OnInitDialog() override;
  // Rebuilds the list from the cache (check marks are cleared).
  void Refresh();
  // The entry dialog while it runs, else null.
  CDlgPhoneBookEntry* GetEntryDialog() const { return m_pEntryDialog; }

 protected:
  void OnOK() override;
  void UpdateButtons();
  void SortEntries();
  static int CALLBACK CompareEntries(LPARAM first, LPARAM second, LPARAM self);
  int SelectedRow() const;
  int RowOfIndex(INT index) const;
  const CxSimPhonebookEntry* RowEntry(int row) const;
  void SetRow(int row, const CxSimPhonebookEntry& entry);
  // Runs the entry dialog on `entry` and posts it on OK.
  void EditAndPost(CxSimPhonebookEntry* entry);

  afx_msg void OnBnClickedNew();
  afx_msg void OnBnClickedEdit();
  afx_msg void OnBnClickedDelete();
  afx_msg void OnLvnItemchangedEntries(NMHDR* header, LRESULT* result);
  afx_msg void OnNMDblclkEntries(NMHDR* header, LRESULT* result);
  afx_msg void OnHdnItemclick(NMHDR* header, LRESULT* result);
  afx_msg LRESULT OnWmAppPhonebookEventMessage(WPARAM wParam, LPARAM lParam);

  CWnd* m_pParent = nullptr;
  CListCtrl m_list;
  INT m_nSortColumn = -1;
  BOOL m_bAscending = TRUE;
  CDlgPhoneBookEntry* m_pEntryDialog = nullptr;
  // The rows' entries; a row's data is its entry's SIM index.
  std::vector<CxSimPhonebookEntry> m_entries;
  DECLARE_MESSAGE_MAP()
};

class CDlgPhoneBookEntry : public CDlgBase {
 public:
  static constexpr UINT IDD = 180;

  explicit CDlgPhoneBookEntry(CWnd* parent) : CDlgBase(CDlgPhoneBookEntry::IDD, parent) {}

  void SetEntry(CxSimPhonebookEntry* entry) { m_pEntry = entry; }
  BOOL OnInitDialog() override;

 protected:
  void OnOK() override;
  afx_msg void UpdateControls();
  afx_msg LRESULT OnWmAppPhonebookEventMessage(WPARAM wParam, LPARAM lParam);

  CxSimPhonebookEntry* m_pEntry = nullptr;
  CString m_name;
  CString m_number;
  CEdtBase m_numberEdit;
  DECLARE_MESSAGE_MAP()
};
