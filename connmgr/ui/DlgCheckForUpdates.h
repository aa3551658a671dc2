// The updates window (template 181): checks for a newer software and firmware
// package, downloads it with a progress bar and starts its installation. The
// same window, kept hidden, runs the automatic (silent) check that the main
// window starts when one is due.
//
// It owns the updater thread (CUpdaterThread), which alone talks to the
// live-update library: requests go to the thread as WM_UPDATER_* thread
// messages, the library's notices come back as WM_RUVO_* window messages.
// States: 0 idle, 1 checking, 2 update available, 3 downloading.
//
// The main window gives two actions through SetMainWindowActions: restarting
// its update-check timer (after a failed silent check) and its connect button
// (which disconnects before an installation).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "connmgr/services/UpdaterThread.h"
#include "connmgr/ui/DlgBase.h"
#include "platform/ui/framework/CProgressCtrl.h"


class CDlgCheckForUpdates : public CDlgBase {
 public:
  static constexpr UINT IDD = 181;

  enum Control : int { kCheck = 1083, kDownload = 1084, kProgress = 1085, kDownloading = 1086, kInvitation = 1087,
                       kChecking = 1088, kUpdateText = 1089, kFrequency = 1091, kFrequencyLink = 1092 };
  enum State : INT { kStateIdle = 0, kStateChecking = 1, kStateUpdateAvailable = 2, kStateDownloading = 3 };

  explicit CDlgCheckForUpdates(CWnd* parent = nullptr);
  ~CDlgCheckForUpdates() override;

  BOOL OnInitDialog() override;
  void SetMainWindowActions(std::function<void()> restartUpdateCheckTimer, std::function<void()> connectButton);
  // An automatic check: starts at once when the library is ready, else when
  // it reports that it is.
  void CheckSilently();
  void UpdateFrequencyText();
  INT GetState() const { return m_nState; }
  BOOL IsSilent() const { return m_bSilent; }
  const std::vector<RuvoUpdateInfo>& GetUpdates() const { return m_updates; }
  DWORD GetUpdaterThreadId() const { return m_pThread ? m_pThread->GetThreadId() : 0; }

 protected:
  void OnOK() override {}
  void OnCancel() override;
  void SetState(INT state);
  void ResetState();
  void CheckForUpdates();
  void PostToThread(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
  void OnDownloadFinished();

  afx_msg void OnBnClickedCheckForUpdates();
  afx_msg void OnBnClickedDownloadAndInstall();
  afx_msg void OnBnClickedFrequency();
  afx_msg void OnNMClickFrequencyLink(NMHDR* header, LRESULT* result);
  afx_msg void OnDestroy();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg LRESULT OnInitialized(WPARAM, LPARAM);
  afx_msg LRESULT OnConnected(WPARAM, LPARAM);
  afx_msg LRESULT OnUpdatesCount(WPARAM, LPARAM);
  afx_msg LRESULT OnUpdateInfo(WPARAM, LPARAM);
  afx_msg LRESULT OnDownloadBegin(WPARAM, LPARAM);
  afx_msg LRESULT OnDownloading(WPARAM, LPARAM);
  afx_msg LRESULT OnDownloadEnd(WPARAM, LPARAM);
  afx_msg LRESULT OnUpdateAlreadyDl(WPARAM, LPARAM);
  afx_msg LRESULT OnUpdateBegin(WPARAM, LPARAM);
  afx_msg LRESULT OnUpdateEnd(WPARAM, LPARAM);
  afx_msg LRESULT OnError(WPARAM, LPARAM);
  afx_msg LRESULT OnReset(WPARAM, LPARAM);

  INT m_nState = kStateIdle;
  BOOL m_bInitialized = FALSE;
  BOOL m_bSilent = FALSE;
  std::unique_ptr<CUpdaterThread> m_pThread;
  CProgressCtrl m_progress;
  CString m_frequencyTemplate;
  CString m_updateTemplate;
  std::vector<RuvoUpdateInfo> m_updates;
  BOOL m_bManualCheck = FALSE;
  HWND m_hLink = nullptr;
  std::function<void()> m_restartUpdateCheckTimer;
  std::function<void()> m_connectButton;
  DECLARE_MESSAGE_MAP()
};

// The window that sets how many days lie between automatic checks (template
// 190): one for the whole run, made when shown and destroyed by OK or Cancel.
class CDlgLiveUpdateFrequency : public CDialog {
 public:
  static constexpr UINT IDD = 190;

  static CDlgLiveUpdateFrequency& GetInstance();
  // Makes the window unless it exists, shows it and brings it to the front;
  // false when it cannot be made.
  static BOOL Show(CDlgCheckForUpdates* parent);
  // Destroys the window when it exists; false only when that fails.
  static BOOL Close();
  static int DaysToIndex(DWORD days);

  BOOL OnInitDialog() override;

 protected:
  void OnOK() override;
  void OnCancel() override { Close(); }

  BOOL m_bCreated = FALSE;
  CDlgCheckForUpdates* m_pParent = nullptr;
};
