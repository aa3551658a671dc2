// The diagnostics window (template 155): a two-column report of the device,
// SIM and network state from the state cache, refreshed on request, copied
// to the clipboard or saved as a text file. Group rows carry small image 0,
// item rows image 1.
//
// Run posts WM_APP_DIAGNOSTICS (REQUEST_MARKER) to the application's main
// window, which passes it to the worker; the worker's answer (REPLY_MARKER)
// fills the list, any other wParam empties it. The saved report is UTF-16
// little-endian without a byte-order mark, or code page 932 when the
// interface language is Japanese.
#pragma once

#include "connmgr/ui/DlgBase.h"
#include "platform/ui/framework/CGdiObject.h"
#include "platform/ui/framework/CListCtrl.h"


class CDlgDiagnostics : public CDlgBase {
 public:
  static constexpr UINT IDD = 155;

  enum Control : int { kList = 1033, kRun = 1030, kCopy = 1031, kSave = 1032 };

  explicit CDlgDiagnostics(CWnd* parent = nullptr) : CDlgBase(CDlgDiagnostics::IDD, parent) {}
  ~CDlgDiagnostics() override;

  BOOL OnInitDialog() override;
  void UpdateButtons();
  // "Product Name: ...\r\nProduct Version: ...\r\n", then one line per row:
  // the label, ": " and the value when there is one.
  CString GetReportText() const;
  // The report's bytes as they are saved.
  static std::string EncodeReport(const CString& text, WORD languageId);
  // The saved file's path: the default extension ("*.txt" gives ".txt")
  // added when the name chosen has none.
  static std::u16string WithDefaultExtension(const std::u16string& path, const std::u16string& extension);

 protected:
  void FillList();
  void AddRow(UINT labelId, LPCWSTR value, bool group);
  afx_msg void OnBnClickedRun();
  afx_msg void OnBnClickedCopy();
  afx_msg void OnBnClickedSave();
  afx_msg LRESULT OnWmAppDiagnosticsMessage(WPARAM wParam, LPARAM lParam);
  afx_msg void OnNMCustomdrawDiagnostics(NMHDR* header, LRESULT* result);

  CListCtrl m_list;
  // Bitmap 161's two 16 x 16 images: 0 marks a group row, 1 an item row.
  CImageList m_images;
  HFONT m_hBoldFont = nullptr;
  DECLARE_MESSAGE_MAP()
};
