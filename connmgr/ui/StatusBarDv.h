// The main window's status bar.
//
// CStatusBarDv: pane 0 (id 130) stretches and shows the state text, with the
// attention icon when the state needs the user's eye; behind it, each only
// when called for, the other-connections pane (57350), the signal pane (57351,
// only while registered), the SMS pane (200) and the network type as a text
// pane. Update redraws only when one of its inputs changed since the last
// redraw. Every pane keeps its tooltip text (SB_GETTIPTEXTW). In the
// signal-strength mode Extended5Bars it owns the detailed signal window
// (DlgSignalStrength.h), made hidden with the bar.
//
// User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/ui/DlgSignalStrength.h"
#include "platform/core/CString.h"
#include "platform/ui/framework/CStatusBar.h"

constexpr UINT ID_STATUS_DEVICE_STATE = 130;
constexpr UINT ID_STATUS_OTHER_CONNECTIONS = 57350;
constexpr UINT ID_STATUS_SIGNAL = 57351;
constexpr UINT ID_STATUS_SMS = 200;

// SMS icon states (CNotifyIconSms).
constexpr INT kSmsStateNew = 0;
constexpr INT kSmsStateStoreFull = 1;
constexpr INT kSmsStateHidden = 2;

// What the status bar shows, as the main window reads it from the cache.
struct StatusBarInputs {
  INT connectionState = 0;
  CNetwork network;
  INT deviceState = 0;
  INT radioState = 0;
  BOOL deviceLocked = FALSE;
  BOOL antennaSupported = FALSE;
  BOOL simMissing = FALSE;
  INT removability = 0;
  BOOL portDenied = FALSE;  // a card is there but this user may not open its port
  BOOL otherConnections = FALSE;
  INT signal = 0;
  INT smsState = kSmsStateHidden;

  bool operator==(const StatusBarInputs& other) const;
};

// The state text of pane 0, its tooltip and whether the attention icon shows.
struct StateText {
  CString text;
  CString tip;
  BOOL attention = FALSE;
};

class CStatusBarDv : public CStatusBar {
 public:
  struct Pane {
    UINT id = 0;
    HICON icon = nullptr;
    UINT tip = 0;
    CString text;
  };

  CStatusBarDv();
  ~CStatusBarDv() override;

  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id) override;
  // Redraws for new inputs; 1 without drawing when nothing changed, else the
  // result of setting pane 0's text.
  BOOL Update(const StatusBarInputs& inputs);
  CString GetStateText() const { return GetPaneText(0); }
  // The tooltip text of pane `index`.
  CString GetPaneTip(int index) const;
  int GetRedrawCount() const { return m_nRedraws; }
  CDlgSignalStrength* GetSignalWindow() const { return m_pSignal.get(); }

  // The rules of pane 0: the first that applies decides (connection, packet
  // registration, circuit registration, device state). Without a usable
  // device, a card whose port this user may not open says so, with what to
  // do in the tooltip.
  static StateText FormatStateText(INT connectionState, INT psState, INT csState, LPCWSTR networkName, INT deviceState,
                                   INT radioState, BOOL locked, BOOL antennaSupported, BOOL simMissing, INT removability,
                                   BOOL portDenied = FALSE);
  // The panes behind pane 0 for the inputs, in order.
  std::vector<Pane> BuildPanes(const StatusBarInputs& inputs) const;

 protected:
  afx_msg void OnDestroy();
  // A double click on the signal pane shows the signal window; on the SMS
  // pane it acts as one on the SMS tray icon.
  afx_msg void OnNMDblclk(NMHDR* header, LRESULT* result);

 private:
  void SetPanes(const std::vector<Pane>& panes);

  std::unique_ptr<StatusBarInputs> m_last;
  int m_nRedraws = 0;
  HICON m_hAttention = nullptr, m_hOtherConnections = nullptr, m_hNewSms = nullptr, m_hSmsFull = nullptr;
  HICON m_hBars[6] = {};
  std::unique_ptr<CDlgSignalStrength> m_pSignal;
  DECLARE_MESSAGE_MAP()
};

// The network's name as the status texts show it: the long name, else the
// short one.
CString NetworkDisplayName(const CNetwork& network);
