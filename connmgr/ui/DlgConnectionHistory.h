// The connection-history window (template 176): the data connections of one
// calendar month from its history file, with the month's totals, month
// navigation without limit in either direction, and deletion of the whole
// history. Times are the locale's, in local time; durations count hours past
// 24 ("25:00:00").
#pragma once

#include "connmgr/ui/DlgBase.h"
#include "connmgr/ui/StaticRegular.h"
#include "platform/ui/framework/CListCtrl.h"


class CDlgConnectionHistory : public CDlgBase {
 public:
  static constexpr UINT IDD = 176;

  enum Control : int { kTitle = 1059, kTotals = 1060, kList = 1061, kPrevious = 1062, kNext = 1063, kNote = 1064,
                       kDelete = 1065 };

  explicit CDlgConnectionHistory(CWnd* parent = nullptr) : CDlgBase(CDlgConnectionHistory::IDD, parent) {}

  BOOL OnInitDialog() override;
  // Reloads the shown month.
  void Refresh();
  // Goes to the current month and loads it: what the window shows each time
  // it is opened, so that connections that ended while it was closed are
  // there.
  void ShowCurrentMonth();
  // Column widths of the list (tests).
  int GetColumnWidth(int column) const;
  int GetYear() const { return m_nYear; }
  int GetMonth() const { return m_nMonth; }

 protected:
  void FitDateColumn();
  afx_msg void OnBnClickedPreviousMonth();
  afx_msg void OnBnClickedNextMonth();
  afx_msg void OnBnClickedDeleteHistory();
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor);

  int m_nYear = 1970;
  int m_nMonth = 1;
  int m_nDateColumnWidth = 0;
  CString m_totalsFormat;
  CStaticBold m_title;  // the month, bold, its height fitted to the text
  CListCtrl m_list;
  DECLARE_MESSAGE_MAP()
};
