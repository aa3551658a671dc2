// The main window: a modeless dialog (template 102) that lives from start-up
// to exit, shows the modem's state and its tray icon, and carries out the
// program's exit.
#pragma once

#include "connmgr/ui/DlgBase.h"
#include "platform/ui/framework/NotifyIcon.h"

constexpr UINT IDD_MAIN = 102;
constexpr UINT IDM_SILENT_EXIT = 1299;
constexpr UINT WM_APP_SHOW_MAIN_WINDOW = WM_APP + 3;
constexpr UINT WM_APP_TRAY_NOTIFY = WM_APP + 20;
constexpr int IDC_STATUS_TEXT = 1040;

class CDlgMain : public CDlgBase {
 public:
  CDlgMain();
  ~CDlgMain() override;

  BOOL Create();
  BOOL OnInitDialog() override;
  void ShowAndActivate();
  BOOL IsTrayIconShown() const { return m_bTrayIconShown; }

 protected:
  void OnCancel() override;
  void OnOK() override;
  void PostNcDestroy() override;
  afx_msg LRESULT OnShowMainWindow(WPARAM, LPARAM);
  afx_msg LRESULT OnTrayNotify(WPARAM, LPARAM);
  afx_msg void OnSilentExit();
  afx_msg BOOL OnQueryEndSession();
  afx_msg void OnDestroy();

 private:
  BOOL m_bTrayIconShown = FALSE;
  HICON m_hIcon = nullptr;
  DECLARE_MESSAGE_MAP()
};
