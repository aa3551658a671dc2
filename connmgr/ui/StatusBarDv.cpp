/*
 * Turns one snapshot of connection, device, signal and SMS state into the panes of the status bar.
 * Update compares the snapshot with the last one drawn; on a change BuildPanes chooses the extra
 * panes, SetPanes rebuilds the whole bar, and FormatStateText then supplies pane 0. That order
 * matters, since the rebuild empties pane 0. The optional signal window is created with the bar
 * and gets its level from Update, but appears only on a double click.
 */
#include "connmgr/ui/StatusBarDv.h"

#include <algorithm>

#include "connmgr/services/CxHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/ui/DlgBase.h"
#include "connmgr/ui/DlgMain.h"
#include "platform/ui/controls/Controls.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"
#include "support/XLog.h"

namespace {

constexpr UINT IDI_ATTENTION = 141;
constexpr UINT IDI_OTHER_CONNECTIONS = 154;
constexpr UINT IDI_BARS_FIRST = 163;  // 163 to 168: 0 to 5 bars
constexpr UINT IDI_NEW_SMS = 170;
constexpr UINT IDI_SMS_FULL = 172;
constexpr UINT IDS_SIGNAL_FIRST = 105;  // "No signal" ... "Excellent signal"
constexpr UINT IDS_NEW_SMS = 200;
constexpr UINT IDS_SMS_FULL = 201;
constexpr UINT IDS_DEVICE_LOCKED = 203;
constexpr UINT IDS_SIM_MISSING_SAFELY_REMOVE = 127;
constexpr UINT IDS_SIM_MISSING_UNPLUG = 146;
constexpr UINT IDS_SIM_MISSING = 147;
constexpr UINT IDS_PORT_DENIED = 282;
constexpr UINT IDS_PORT_DENIED_HELP = 283;
constexpr int kIconPaneWidth = 16;
constexpr int kTextPaneMinWidth = 20;
// What a pane needs besides its icon or text: the gap before it and the
// control's margins on both sides of the content.
constexpr int kPaneInsets = 8;

// FormatStateText treats 5 as the roaming case; here both values count as registered, so the
// signal pane shows in either.
bool IsRegistered(INT state) { return state == 1 || state == 5; }

// Icons come from the program itself, never from a language module.
HICON LoadProgramIcon(UINT id) {
  // Loaded without LR_SHARED, so each handle belongs to the caller and the destructor has to
  // destroy it.
  return static_cast<HICON>(::LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
}

CString Text(UINT id) { return CCxHelper::LoadSafeString(id); }

}  // namespace

CString NetworkDisplayName(const CNetwork& network) {
  const CxNetworkInformation& info = network.GetNetworkInformation();
  CString name(info.longName);
  // The short name stands in only when the long one is empty; with both empty the result is empty.
  if (name.IsEmpty()) name = info.shortName;
  return name;
}

bool StatusBarInputs::operator==(const StatusBarInputs& o) const {
  // Each field of StatusBarInputs has to be compared here: a change in a field left out would not
  // cause a redraw.
  return connectionState == o.connectionState && network == o.network && deviceState == o.deviceState &&
         radioState == o.radioState && deviceLocked == o.deviceLocked && antennaSupported == o.antennaSupported &&
         simMissing == o.simMissing && removability == o.removability && portDenied == o.portDenied &&
         otherConnections == o.otherConnections &&
         signal == o.signal && smsState == o.smsState;
}

BEGIN_MESSAGE_MAP(CStatusBarDv, CStatusBar)
  ON_WM_DESTROY()
  ON_NOTIFY_REFLECT(NM_DBLCLK, &CStatusBarDv::OnNMDblclk)
END_MESSAGE_MAP()

CStatusBarDv::CStatusBarDv() {
  m_hAttention = LoadProgramIcon(IDI_ATTENTION);
  m_hOtherConnections = LoadProgramIcon(IDI_OTHER_CONNECTIONS);
  for (UINT i = 0; i < 6; ++i) m_hBars[i] = LoadProgramIcon(IDI_BARS_FIRST + i);
  m_hNewSms = LoadProgramIcon(IDI_NEW_SMS);
  m_hSmsFull = LoadProgramIcon(IDI_SMS_FULL);
  // The mode is read once, at construction; in other modes m_pSignal stays null, and its users
  // check for that.
  if (CSettings::GetInstance().GetSignalStrengthMode() == Extended5Bars) {
    m_pSignal = std::make_unique<CDlgSignalStrength>();
  }
}

CStatusBarDv::~CStatusBarDv() {
  for (HICON icon : {m_hAttention, m_hOtherConnections, m_hNewSms, m_hSmsFull}) {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
  for (HICON icon : m_hBars) {
    if (icon != nullptr) ::DestroyIcon(icon);
  }
}

BOOL CStatusBarDv::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, UINT id) {
  if (!CStatusBar::CreateEx(parent, ctrlStyle, style, id)) return FALSE;
  // A failure here is only logged: the bar works without the signal window, and the double click
  // tests for its handle.
  if (m_pSignal != nullptr && m_pSignal->m_hWnd == nullptr && !m_pSignal->Create(IDD_SIGNAL_STRENGTH, parent)) {
    XLogEx(XLOG_ERROR, u"Dv: CStatusBarDv::CreateEx, signal window: 0x%x.", ::GetLastError());
  }
  // Starts with the state pane alone; the first Update adds the others.
  SetPanes({});
  SetPaneText(0, u"");
  return TRUE;
}

void CStatusBarDv::OnDestroy() {
  // The window is destroyed before its object, and the pointer is cleared so that later calls find
  // no signal window.
  if (m_pSignal != nullptr && m_pSignal->m_hWnd != nullptr) m_pSignal->DestroyWindow();
  m_pSignal.reset();
  CStatusBar::OnDestroy();
}

StateText CStatusBarDv::FormatStateText(INT connectionState, INT psState, INT csState, LPCWSTR networkName,
                                        INT deviceState, INT radioState, BOOL locked, BOOL antennaSupported,
                                        BOOL simMissing, INT removability, BOOL portDenied) {
  StateText out;
  BOOL roamingAware = CSettings::GetInstance().GetRoamingAware();
  // While a connection is under way or up, it alone gives the text, and a 5 in either registration
  // raises attention when the settings are roaming aware.
  if (connectionState != ConnectionStateDisconnected) {
    out.text = CCxHelper::ConnectionStateToString(connectionState, networkName);
    out.attention = roamingAware && (psState == 5 || csState == 5);
    return out;
  }
  // Packet state comes before circuit state, and 0 and 4 decide nothing. With 4 and 5 the circuit
  // state gives the text and may raise attention; with 1 and 5 the packet state decides and the 5
  // is not looked at.
  for (INT state : {psState, csState}) {
    if (state != 0 && state != 4) {
      out.text = CCxHelper::NetworkStateToStatusText(state, networkName);
      out.attention = roamingAware && state == 5;
      return out;
    }
  }
  // Limited to the two states without a usable device, so that a denied port does not hide the
  // state of a device that was found.
  if (portDenied && (deviceState == DeviceStateSearching || deviceState == DeviceStateNotFound)) {
    out.attention = TRUE;
    out.text = Text(IDS_PORT_DENIED);
    out.tip = Text(IDS_PORT_DENIED_HELP);
    return out;
  }
  // Worked out before the lock check, as it feeds both the attention flag and the tooltip at the
  // end.
  BOOL noSim = radioState == 1 && simMissing;
  out.attention = deviceState == DeviceStateNotFound || deviceState == kDeviceStateInitFailed || noSim;
  // A locked device hides the missing SIM: the method returns before any SIM tooltip is set.
  if (locked) {
    out.attention = TRUE;
    out.text = Text(IDS_DEVICE_LOCKED);
    return out;
  }
  out.text = CCxHelper::DeviceStatusToString(deviceState, radioState, antennaSupported, simMissing);
  if (noSim) {
    // The tooltip says how to take the device out before inserting a SIM, depending on
    // removability; values other than 2 and 3 get the plain text.
    out.tip = Text(removability == 2   ? IDS_SIM_MISSING_SAFELY_REMOVE
                   : removability == 3 ? IDS_SIM_MISSING_UNPLUG
                                       : IDS_SIM_MISSING);
  }
  return out;
}

std::vector<CStatusBarDv::Pane> CStatusBarDv::BuildPanes(const StatusBarInputs& in) const {
  std::vector<Pane> panes;
  if (in.otherConnections) panes.push_back({ID_STATUS_OTHER_CONNECTIONS, m_hOtherConnections, 0, CString()});
  if (IsRegistered(in.network.GetPsState()) || IsRegistered(in.network.GetCsState())) {
    INT bars = CCxHelper::SignalToBars(in.signal);
    INT level = CCxHelper::SignalToLevel(in.signal);
    // Guards the index into the six bar icons and keeps the tooltip id within its run of six:
    // level 0 gives 105, level 5 gives 110. A value outside the range drops the pane.
    if (bars >= 0 && bars <= 5 && level >= 0 && level <= 5) {
      panes.push_back({ID_STATUS_SIGNAL, m_hBars[bars], IDS_SIGNAL_FIRST + static_cast<UINT>(level), CString()});
    }
  }
  if (in.smsState == kSmsStateNew) panes.push_back({ID_STATUS_SMS, m_hNewSms, IDS_NEW_SMS, CString()});
  if (in.smsState == kSmsStateStoreFull) panes.push_back({ID_STATUS_SMS, m_hSmsFull, IDS_SMS_FULL, CString()});
  CString type = CCxHelper::NetworkTypeToString(in.network);
  // With neither id nor icon this pane is sized by its text in SetPanes, and a double click on it
  // does nothing.
  if (!type.IsEmpty()) panes.push_back({0, nullptr, 0, type});
  return panes;
}

void CStatusBarDv::SetPanes(const std::vector<Pane>& panes) {
  // One entry more than the panes, for pane 0. The ids start as zero and get their real values
  // through SetPaneInfo.
  std::vector<UINT> ids(panes.size() + 1, 0);
  SetIndicators(ids.data(), static_cast<int>(ids.size()));
  SetPaneInfo(0, ID_STATUS_DEVICE_STATE, SBPS_STRETCH, 0);
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const Pane& pane = panes[i];
    // Pane 0 is the state pane, so entry 0 of the vector becomes pane 1.
    int index = static_cast<int>(i + 1);
    // The tooltip is the pane's own string, else the string with the pane's id, else its text. The
    // other-connections pane takes the second way, the network type the third.
    CString tip = pane.tip != 0 ? Text(pane.tip) : pane.id != 0 ? Text(pane.id) : pane.text;
    int width = kIconPaneWidth;
    if (pane.icon == nullptr) {
      CClientDC dc(this);
      HFONT font = GetFont();
      // Measured in the bar's font, because a fresh DC has another one selected; the old font goes
      // back before the DC is released.
      HGDIOBJ old = font != nullptr ? dc.SelectObject(static_cast<HGDIOBJ>(font)) : nullptr;
      SIZE extent = dc.GetSafeHdc() != nullptr ? dc.GetTextExtent(pane.text) : SIZE{0, 0};
      if (old != nullptr) dc.SelectObject(old);
      width = extent.cx > 0 ? extent.cx : kTextPaneMinWidth;
    }
    // An icon pane becomes 16 + 8 = 24 wide, a text of 30 gives 38, and a text that could not be
    // measured gives 20 + 8 = 28.
    SetPaneInfo(index, pane.id, SBPS_NOBORDERS, width + kPaneInsets);
    SetPaneText(index, pane.text);
    SendMessage(SB_SETTIPTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(tip)));
    // A null icon is sent as well, which leaves a text pane without one.
    SendMessage(SB_SETICON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(pane.icon));
  }
}

CString CStatusBarDv::GetPaneTip(int index) const {
  WCHAR buffer[1024] = {};
  // The low word is the pane, the high word the buffer size in characters. The cast is needed
  // because SendMessage is not const; the message only reads.
  const_cast<CStatusBarDv*>(this)->SendMessage(SB_GETTIPTEXTW, MAKEWPARAM(index, 1024), reinterpret_cast<LPARAM>(buffer));
  return CString(buffer);
}

BOOL CStatusBarDv::Update(const StatusBarInputs& in) {
  // Before the first call m_last is null, so the first snapshot is drawn whatever it holds.
  if (m_last != nullptr && *m_last == in) return 1;
  m_last = std::make_unique<StatusBarInputs>(in);
  ++m_nRedraws;

  if (m_pSignal != nullptr) m_pSignal->SetLevel(in.signal);
  // Setting the panes anew empties them: an empty state text keeps this one.
  CString previous = GetPaneText(0);
  SetPanes(BuildPanes(in));

  StateText state = FormatStateText(in.connectionState, in.network.GetPsState(), in.network.GetCsState(),
                                    NetworkDisplayName(in.network), in.deviceState, in.radioState, in.deviceLocked,
                                    in.antennaSupported, in.simMissing, in.removability, in.portDenied);
  // SetPanes sets tooltips and icons only from pane 1 on, so those of pane 0 are set here. They
  // follow the new state even when the previous text is kept.
  SendMessage(SB_SETTIPTEXTW, 0, reinterpret_cast<LPARAM>(static_cast<LPCWSTR>(state.tip)));
  SendMessage(SB_SETICON, 0, reinterpret_cast<LPARAM>(state.attention ? m_hAttention : nullptr));
  if (state.text.IsEmpty()) return SetPaneText(0, previous);
  return SetPaneText(0, state.text);
}

void CStatusBarDv::OnNMDblclk(NMHDR* header, LRESULT* result) {
  *result = 0;
  auto* mouse = reinterpret_cast<NMMOUSE*>(header);
  // The notification carries the pane's position, which shifts with the panes shown, so the id is
  // looked up.
  UINT id = GetItemID(static_cast<int>(mouse->dwItemSpec));
  if (id == ID_STATUS_SMS) {
    // Posted, not sent, so this notification returns before the main window acts on it.
    if (CWnd* main = AfxGetMainWnd()) main->PostMessage(WM_APP_SMS_TRAY_ICON, 0, WM_LBUTTONDBLCLK);
  } else if (id == ID_STATUS_SIGNAL && m_pSignal != nullptr && m_pSignal->m_hWnd != nullptr) {
    m_pSignal->ShowWindow(SW_SHOW);
    m_pSignal->SetForegroundWindow();
  }
}
