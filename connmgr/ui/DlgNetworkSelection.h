// The network-selection window (template 177): automatic or manual operator
// selection. Automatic posts WM_APP_NETWORK_SELECTION (REQUEST_MARKER, no
// record) to the application's main window; Manual opens the manual window
// (made on first use), which always starts with a scan. The worker's answers
// come back through the main window and are passed on to the manual window.
// Every choice is disabled while selection is not possible (a scan runs, the
// device is not initialised, a connection is active, or the radio is off).
// The two choices are plain (unbranded) bullet buttons that show their check
// with the bullet pictogram and a bold text.
#pragma once

#include <memory>

#include "connmgr/ui/DlgBase.h"
#include "connmgr/ui/OwnerDrawnButtons.h"


class CDlgManualNetworkSelection;

class CDlgNetworkSelection : public CDlgBase {
 public:
  static constexpr UINT IDD = 177;

  enum Control : int { kAutomatic = 1069, kManual = 1070, kLastSelected = 1071 };

  explicit CDlgNetworkSelection(CWnd* parent = nullptr);
  ~CDlgNetworkSelection() override;

  BOOL OnInitDialog() override;
  CDlgManualNetworkSelection* GetManualDialog() const { return m_pManual.get(); }

 protected:
  void OnOK() override {}
  void SetControls();
  afx_msg LRESULT OnWmAppNetworkSelectionMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnWmAppNetworkScanMessage(WPARAM wParam, LPARAM lParam);
  afx_msg LRESULT OnActivate(WPARAM wParam, LPARAM lParam);
  afx_msg void OnBnClickedAutomatic();
  afx_msg void OnBnClickedManual();
  afx_msg void OnDestroy();

  CString m_lastSelectedFormat;
  std::unique_ptr<CDlgManualNetworkSelection> m_pManual;
  CButtonArtistic m_radioAutomatic{FALSE, FALSE, FALSE};
  CButtonArtistic m_radioManual{FALSE, FALSE, FALSE};
  DECLARE_MESSAGE_MAP()
};
