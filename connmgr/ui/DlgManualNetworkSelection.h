// The manual network-selection window (template 178): the operators of the
// last scan, one row per operator with its technologies merged and its best
// status, a new scan, and the selection of one operator, which posts
// WM_APP_NETWORK_SELECTION (REQUEST_MARKER, a heap copy of the operator's
// record that the receiver frees) to the application's main window.
#pragma once

#include <vector>

#include "connmgr/ui/DlgBase.h"
#include "modem/CxTypes.h"
#include "platform/ui/framework/CListCtrl.h"


class CDlgManualNetworkSelection : public CDlgBase {
 public:
  static constexpr UINT IDD = 178;

  enum Control : int { kList = 1066, kScan = 1067, kSelect = 1068 };

  explicit CDlgManualNetworkSelection(CWnd* parent = nullptr) : CDlgBase(CDlgManualNetworkSelection::IDD, parent) {}

  BOOL OnInitDialog() override;
  void FillNetworkList();

  // The text of the Type column for two records of one operator: "UMTS,GPRS",
  // "GPRS,None", "UMTS".
  static CString MergeTechnologies(INT first, INT second);
  // The better of two statuses: current over available over forbidden over
  // unknown.
  static INT BetterStatus(INT first, INT second);

 protected:
  struct Row {
    CxNetworkInformation record;  // the first record seen for the operator
    INT status;                   // the best status of its records
  };

  void OnOK() override {}
  void AddNetworkRow(const CxNetworkInformation& record);
  void SetButtons();
  int SelectedRow() const;
  afx_msg LRESULT OnWmAppNetworkScanMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnWmAppNetworkSelectionMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  afx_msg void OnLvnItemchangedNetworks(NMHDR* header, LRESULT* result);
  afx_msg void OnBnClickedScan();
  afx_msg void OnBnClickedSelect();

  CListCtrl m_list;
  std::vector<Row> m_rows;
  DECLARE_MESSAGE_MAP()
};
