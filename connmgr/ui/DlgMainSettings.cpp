// The main window's settings panel and what it shows: the technology and
// PIN request radios, the connection profile with Save and Automatic, the
// statistics line, the status refresh that feeds the status bar and the tray
// icon, and the operator branding.
#include "connmgr/services/AutoProfiles.h"
#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/ConnectionStatistics.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/services/LanguageHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgMain.h"
#include "connmgr/ui/MainWindowLook.h"
#include "platform/ui/framework/MessageBox.h"
#include "support/XLog.h"

namespace {

constexpr UINT IDS_GPRS_TECHNOLOGY = 103;
constexpr UINT IDS_UMTS_TECHNOLOGY = 104;
constexpr UINT IDS_TECHNOLOGY_QUESTION = 132;
// One limit serves both the user name and the password field.
constexpr int kUserNameChars = 40;
constexpr int kApnChars = 100;

CachedCorvex& Cache() { return CachedCorvex::GetInstance(); }
CSettings& Settings() { return CSettings::GetInstance(); }

// A device whose initialization failed is not absent by this test, so its profile and radios are
// still shown.
bool DeviceAbsent(INT state) { return state == DeviceStateSearching || state == DeviceStateNotFound; }

}  // namespace

// Captions are rewritten in place: each radio's own text is read, its placeholders are replaced
// and the result is put back. The dialog's controls and m_pLook must exist by now, because m_pLook
// is used here without a null test.
void CDlgMain::InitSettingsControls() {
  for (int id : {IDC_TECHNOLOGY_AUTOMATIC, IDC_TECHNOLOGY_UMTS, IDC_TECHNOLOGY_GPRS}) {
    CString text;
    GetDlgItemText(id, text);
    CString gprs = LoadString(IDS_GPRS_TECHNOLOGY);
    CString umts = LoadString(IDS_UMTS_TECHNOLOGY);
    // The captions may spell a placeholder in mixed or upper case, so both spellings are replaced.
    text.Replace(u"{Gprs}", gprs);
    text.Replace(u"{GPRS}", gprs);
    text.Replace(u"{Umts}", umts);
    text.Replace(u"{UMTS}", umts);
    SetDlgItemText(id, text);
  }
  if (CWnd* apn = GetDlgItem(IDC_APN)) {
    m_editApn.SubclassWindow(apn->m_hWnd);
    m_editApn.SetInputMode(CEdtBase::kAccessPointName);
    // EM_LIMITTEXT restricts what the user types or pastes, not text set by the program, so
    // ShowProfile can still display a longer value.
    m_editApn.SendMessage(EM_LIMITTEXT, kApnChars, 0);
  }
  for (int id : {IDC_USER_NAME, IDC_PASSWORD}) {
    if (CWnd* edit = GetDlgItem(id)) edit->SendMessage(EM_LIMITTEXT, kUserNameChars, 0);
  }
  if (CWnd* change = GetDlgItem(IDC_CHANGE_PIN)) change->ShowWindow(Settings().GetPinChangeSupported() ? SW_SHOW : SW_HIDE);
  // The arrangement by the settings; the window starts with the panel hidden.
  int delimiterHeight = 83;
  // Only the difference of the two edges is used, so screen coordinates need no conversion. The
  // preset 83 stays in force only when the control is missing.
  if (CWnd* delimiter = GetDlgItem(1003)) {
    RECT rect{};
    delimiter->GetWindowRect(&rect);
    delimiterHeight = rect.bottom - rect.top;
  }
  m_bSettingsShown = FALSE;
  m_pLook->GetAppearance().Initialize(Settings().GetBasicViewOnly(), Settings().IsTechnologyPreferencesVisible(),
                                      Settings().GetUserNamePasswordSupported(), delimiterHeight,
                                      Settings().GetConnectionUsageSupported());
  UpdateOperatorBranding();
}

// The "More" button (or, without it, the SMS Centre button) takes the Close
// button's place when the settings ask for it.
void CDlgMain::PlaceCloseOrMore() {
  // One of these is enough; a second available language alone brings up the "More" button.
  BOOL moreNeeded = Settings().GetNetworkSelectionSupported() || Settings().GetConnectionHistorySupported() ||
                    Settings().GetAllowAutoConnectChange() || Settings().GetCheckForUpdatesSupported() ||
                    CLanguageHelper::GetAvailableLanguages().size() > 1;
  // With neither button needed, Close keeps its place. "More" wins when both are wanted.
  if (!moreNeeded && !Settings().GetSmsSupported()) return;
  CWnd* close = GetDlgItem(IDCANCEL);
  CWnd* replacement = GetDlgItem(moreNeeded ? IDC_MORE : IDC_SMS_CENTRE);
  if (close == nullptr || replacement == nullptr) return;
  RECT rect{};
  close->GetWindowRect(&rect);
  // GetWindowRect gives screen coordinates while MoveWindow places a child in its parent's client
  // coordinates; without the conversion the button would land off by the window's position.
  ScreenToClient(&rect);
  close->ShowWindow(SW_HIDE);
  replacement->MoveWindow(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  replacement->ShowWindow(SW_SHOW);
}

BOOL CDlgMain::IsSettingsShown() const { return m_bSettingsShown; }

// The basic view overrides the caller and keeps the panel hidden. The flag and the appearance
// change together here, and the status refresh and ShowProfile later read the flag.
void CDlgMain::ShowSettings(BOOL shown) {
  if (Settings().GetBasicViewOnly()) shown = FALSE;
  m_bSettingsShown = shown;
  m_pLook->GetAppearance().ShowSettings(shown);
}

void CDlgMain::OnBnClickedToggleSettings() {
  if (!Settings().GetBasicViewOnly()) ShowSettings(m_bSettingsShown ? FALSE : TRUE);
}

// Offered while automatic profiles are switched off and the lookup knows the SIM's IMSI. Choosing
// Automatic switches the setting on, so the next ShowProfile that gets past its edit check hides
// the button; saving by hand switches it off and lets the button return.
BOOL CDlgMain::AutomaticProfileOffered() const {
  if (!Settings().HasAutoProfiles() || Settings().GetAutoProfiles()) return FALSE;
  return CAutoProfiles::GetInstance().Lookup(Cache().GetDiagnostics().imsi).has_value();
}

// ---- Status refresh ---------------------------------------------------------------------------

LRESULT CDlgMain::OnWmAppRefreshStatusMessage(WPARAM, LPARAM) {
  OnWmAppRefreshStatus();
  return 0;
}

void CDlgMain::OnWmAppRefreshStatus() {
  UpdateConnectButton();
  // The status bar must be updated first, since the tray tip below starts with the state text read
  // back from it.
  m_statusBar.Update(ReadStatusInputs(OtherConnectionsBlock()));
  CachedCorvexData d = Cache().Read();

  CString tip = m_statusBar.GetStateText();
  CString type = CCxHelper::NetworkTypeToString(d.network);
  if (!type.IsEmpty()) tip += u"\n" + type;
  // The signal line is added when either the PS or the CS state is 1 or 5; one of the two is
  // enough.
  if (d.network.GetPsState() == 1 || d.network.GetPsState() == 5 || d.network.GetCsState() == 1 ||
      d.network.GetCsState() == 5) {
    CString signal = CCxHelper::SignalToText(d.signal);
    if (!signal.IsEmpty()) tip += u"\n" + signal;
  }

  // A device state in neither this branch nor the next leaves the profile, the radios and the tray
  // icon as they were.
  if (d.deviceState == DeviceStateFound || d.deviceState == DeviceStateInitialized ||
      d.deviceState == kDeviceStateInitFailed) {
    ShowProfile(&d.profile);
    m_trayIcon.Show();
    m_trayIcon.SetText(tip);
    // The last known offer is kept in the settings, so the panel is rearranged only when it
    // changes. It has to be stored before EnableTechnologyControls below, which reads it back.
    // After a failed initialization the stored value is left alone.
    if (d.deviceState == DeviceStateInitialized &&
        d.technologySelectionOffered != Settings().GetLastTechnologySelectionModeSupported()) {
      Settings().SetLastTechnologySelectionModeSupported(d.technologySelectionOffered);
      m_pLook->GetAppearance().SetTechnologySelectionVisible(Settings().IsTechnologyPreferencesVisible(),
                                                             m_bSettingsShown);
    }
    EnableTechnologyControls(TRUE);
  } else if (DeviceAbsent(d.deviceState)) {
    // Both handlers end up calling EnableControls(TRUE), so EnableControls(FALSE) has to follow
    // them or the panel could stay enabled without a device. The zero mode does not tick GPRS,
    // because CheckTechnologyRadios clears all three radios while the device is absent.
    OnWmAppTechnologyMode(0, 0);
    OnWmAppSetPinMode(0, 0);
    ShowProfile(nullptr);
    EnableControls(FALSE);
    m_trayIcon.Destroy();
  }
}

// ---- Enabling and checking -----------------------------------------------------------------------

void CDlgMain::EnableTechnologyControls(BOOL on) {
  CachedCorvexData d = Cache().Read();
  // TRUE from the caller is only a permission: the radios also need a stored and a current offer
  // of the selection, no connection and radio state 1. FALSE disables them whatever the cache
  // says.
  BOOL enable = on && Settings().GetLastTechnologySelectionModeSupported() && d.IsTechnologySelectionSupported() &&
                d.connectionState == ConnectionStateDisconnected && d.radioState == 1;
  for (int id : {IDC_TECHNOLOGY_AUTOMATIC, IDC_TECHNOLOGY_UMTS, IDC_TECHNOLOGY_GPRS}) {
    if (CWnd* radio = GetDlgItem(id)) radio->EnableWindow(enable);
  }
}

void CDlgMain::EnablePinControls(BOOL on) {
  CachedCorvexData d = Cache().Read();
  BOOL ready = d.pinPukState == 1;
  for (int id : {IDC_PIN_ENABLED, IDC_PIN_DISABLED}) {
    if (CWnd* radio = GetDlgItem(id)) radio->EnableWindow(on && ready);
  }
  // Changing the PIN additionally requires that the PIN request is switched on.
  if (CWnd* change = GetDlgItem(IDC_CHANGE_PIN)) change->EnableWindow(on && ready && d.pinRequestEnabled);
}

void CDlgMain::EnableProfileControls(BOOL on) {
  CachedCorvexData d = Cache().Read();
  BOOL usable = d.connectionState == ConnectionStateDisconnected && d.pinPukState == 1;
  for (int id : {IDC_USER_NAME, IDC_PASSWORD, IDC_APN, IDC_AUTOMATIC_PROFILE}) {
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(on && usable);
  }
  CWnd* save = GetDlgItem(IDC_SAVE);
  // Save is only ever switched off here, never on, since being enabled means that the fields hold
  // unsaved edits. Once it is off, the next ShowProfile replaces those edits.
  if (save != nullptr && save->IsWindowEnabled() && !usable) save->EnableWindow(FALSE);
}

void CDlgMain::EnableControls(BOOL on) {
  // The focus must be read before the controls are disabled, as the one holding it may be among
  // them.
  if (!on) m_hFocusBeforeDisable = ::GetFocus();
  EnableTechnologyControls(on);
  EnablePinControls(on);
  EnableProfileControls(on);
  // Focus is given back only if no window of this thread has it now, so a place the user has moved
  // to meanwhile is respected. IsWindow covers a control destroyed in between.
  if (on && ::GetFocus() == nullptr && m_hFocusBeforeDisable != nullptr && ::IsWindow(m_hFocusBeforeDisable)) {
    ::SetFocus(m_hFocusBeforeDisable);
  }
  if (on) m_hFocusBeforeDisable = nullptr;
}

void CDlgMain::CheckTechnologyRadios(INT mode) {
  BOOL present = !DeviceAbsent(Cache().GetDeviceStateValue());
  // 2 and 3 prefer one technology and fall back on the other; 5 lets the
  // modem choose: all of them are the user's "Automatic".
  BOOL automatic = mode == 3 || mode == 2 || mode == 5;
  // A mode outside 0, 1, 2, 3 and 5, such as 4, leaves all three radios unchecked, as does an
  // absent device.
  CheckDlgButton(IDC_TECHNOLOGY_AUTOMATIC, present && automatic ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TECHNOLOGY_UMTS, present && mode == 1 ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_TECHNOLOGY_GPRS, present && mode == 0 ? BST_CHECKED : BST_UNCHECKED);
}

void CDlgMain::CheckPinRadios(BOOL on) {
  CachedCorvexData d = Cache().Read();
  BOOL present = !DeviceAbsent(d.deviceState);
  CheckDlgButton(IDC_PIN_ENABLED, present && on ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(IDC_PIN_DISABLED, present && !on ? BST_CHECKED : BST_UNCHECKED);
  if (CWnd* change = GetDlgItem(IDC_CHANGE_PIN)) change->EnableWindow(on && d.pinRequestEnabled);
}

LRESULT CDlgMain::OnWmAppTechnologyMode(WPARAM, LPARAM mode) {
  // EnableControls(TRUE) then lifts the lock that OnTechnologyCommand put on the panel when it
  // sent its request.
  CheckTechnologyRadios(static_cast<INT>(mode));
  EnableControls(TRUE);
  return 0;
}

LRESULT CDlgMain::OnWmAppSetPinMode(WPARAM reread, LPARAM on) {
  // A nonzero reread only re-evaluates which PIN controls are enabled and ignores the second
  // parameter; zero also sets the radios from it.
  if (reread != 0) {
    EnablePinControls(TRUE);
  } else {
    EnableControls(TRUE);
    CheckPinRadios(on != 0);
  }
  return 0;
}

void CDlgMain::OnTechnologyCommand(UINT id) {
  // Automatic is requested as mode 3, although modes 2 and 5 are displayed as Automatic too. Any
  // other command id gives -1 and is dropped.
  INT mode = id == IDC_TECHNOLOGY_AUTOMATIC ? 3 : id == IDC_TECHNOLOGY_UMTS ? 1 : id == IDC_TECHNOLOGY_GPRS ? 0 : -1;
  if (mode < 0) {
    XLogEx(XLOG_WARNING, u"Dv: CDlgMain::OnChangeTechnologySelectionModeCommand: %d, ignored.", id);
    return;
  }
  // This test relies on radios that do not check themselves: an automatic radio button would
  // already be checked when its click arrives, and the handler would return here each time.
  if (IsDlgButtonChecked(static_cast<int>(id)) == BST_CHECKED) return;
  // Nothing has been changed yet, so a refusal needs no rollback.
  if (AskOkCancel(IDS_TECHNOLOGY_QUESTION) != IDOK) return;
  EnableControls(FALSE);
  CheckTechnologyRadios(mode);
  PostToWorker(WM_APP_TECHNOLOGY_MODE, 0, mode);
}

void CDlgMain::OnBnClickedPinEnabled() {
  if (IsDlgButtonChecked(IDC_PIN_ENABLED) == BST_CHECKED) return;
  // The radio shows the requested state before the PIN dialog has run; OnWmAppSetPinMode with a
  // zero first parameter later sets it to the reported one.
  CheckPinRadios(TRUE);
  ShowPinDialog(PIN_DIALOG_ENABLE);
}

void CDlgMain::OnBnClickedPinDisabled() {
  if (IsDlgButtonChecked(IDC_PIN_DISABLED) == BST_CHECKED) return;
  CheckPinRadios(FALSE);
  ShowPinDialog(PIN_DIALOG_DISABLE);
}

// ---- Profile ---------------------------------------------------------------------------------

void CDlgMain::ShowProfile(const CProfile* profile) {
  CWnd* save = GetDlgItem(IDC_SAVE);
  // The user's unsaved edits win over what the device reports.
  if (save != nullptr && save->IsWindowEnabled()) return;
  // Setting an edit's text raises the same change notification as typing. The flag makes
  // OnEnChangeProfile ignore it; otherwise filling the fields would enable Save and block later
  // updates.
  m_bProfileShown = FALSE;
  SetDlgItemText(IDC_USER_NAME, profile != nullptr ? profile->GetUserName() : CString());
  SetDlgItemText(IDC_PASSWORD, profile != nullptr ? profile->GetUserPassword() : CString());
  SetDlgItemText(IDC_APN, profile != nullptr ? profile->GetApn() : CString());
  m_bProfileShown = TRUE;
  if (Settings().HasAutoProfiles()) {
    if (CWnd* automatic = GetDlgItem(IDC_AUTOMATIC_PROFILE)) {
      automatic->ShowWindow(m_bSettingsShown && AutomaticProfileOffered() ? SW_SHOW : SW_HIDE);
    }
  }
}

LRESULT CDlgMain::OnWmAppProfile(WPARAM, LPARAM lParam) {
  // The message carries ownership of the profile, so it is freed even when ShowProfile returns
  // early to protect edits. A zero parameter is valid and blanks the fields.
  std::unique_ptr<CProfile> profile(reinterpret_cast<CProfile*>(lParam));
  ShowProfile(profile.get());
  return 0;
}

void CDlgMain::OnEnChangeProfile() {
  if (!m_bProfileShown) return;
  // Besides allowing a save, this marks the fields as edited, which ShowProfile checks before
  // overwriting them.
  if (CWnd* save = GetDlgItem(IDC_SAVE)) save->EnableWindow(TRUE);
}

void CDlgMain::OnBnClickedSaveProfile() {
  CString userName, password, apn;
  GetDlgItemText(IDC_USER_NAME, userName);
  GetDlgItemText(IDC_PASSWORD, password);
  GetDlgItemText(IDC_APN, apn);
  // Disabling Save ends the edited state, so profiles reported from now on are displayed again.
  if (CWnd* save = GetDlgItem(IDC_SAVE)) save->EnableWindow(FALSE);
  if (Settings().HasAutoProfiles()) Settings().SetAutoProfiles(FALSE);
  auto profile = std::make_unique<CProfile>(Settings().GetUserNamePasswordSupported() ? 1 : 0, userName, password, apn);
  // Ownership passes to the receiver of the message, hence release().
  PostToWorker(WM_APP_PROFILE, 0, reinterpret_cast<LPARAM>(profile.release()));
  m_nAutoConnectSkip = 0;
}

void CDlgMain::OnBnClickedAutomaticProfile() {
  Settings().SetAutoProfiles(TRUE);
  std::optional<CProfile> found = CAutoProfiles::GetInstance().Lookup(Cache().GetDiagnostics().imsi);
  // The lookup result is a local that dies on return, so the message gets a heap clone for the
  // receiver to own. With no match, zero is posted instead of a profile.
  PostToWorker(WM_APP_PROFILE, 0, found ? reinterpret_cast<LPARAM>(found->Clone().release()) : 0);
  m_nAutoConnectSkip = 0;
}

// ---- Statistics and branding --------------------------------------------------------------------

namespace {

// The statistics line is refreshed every second while most of its texts stay
// as they are: a control is given its text (and so repainted) only when the
// text changed.
void SetChangedText(CWnd& dialog, int id, const CString& text) {
  CString shown;
  dialog.GetDlgItemText(id, shown);
  if (shown != text) dialog.SetDlgItemText(id, text);
}

}  // namespace

void CDlgMain::UpdateStatistics() {
  if (!Settings().GetConnectionUsageSupported()) return;
  CConnectionStatistics statistics = Cache().GetStatistics();
  long long seconds = static_cast<long long>(statistics.GetDuration());
  CString duration;
  // Hours are not wrapped into days: 93784 seconds gives 93784 / 3600 = 26, 1563 % 60 = 3 and
  // 93784 % 60 = 4, shown as 26:03:04.
  duration.Format(u"%02d:%02d:%02d", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
  SetChangedText(*this, IDC_STAT_DURATION, duration);
  SetChangedText(*this, IDC_STAT_VOLUME,
                 CConnectionStatisticsHelper::FormatVolume(statistics.GetBytesSent() + statistics.GetBytesReceived()));
  SetChangedText(*this, IDC_STAT_SPEED_UP, CConnectionStatisticsHelper::FormatSpeed(statistics.GetUploadSpeed()));
  SetChangedText(*this, IDC_STAT_SPEED_DOWN, CConnectionStatisticsHelper::FormatSpeed(statistics.GetDownloadSpeed()));
}

void CDlgMain::UpdateOperatorBranding() {
  // Unlike InitSettingsControls, this and OnCtlColor tolerate a missing m_pLook.
  if (m_pLook != nullptr) m_pLook->UpdateOperatorBranding();
  Invalidate(TRUE);
}

HBRUSH CDlgMain::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  // The base class runs first, and its brush is handed to the look as the fallback.
  HBRUSH framework = CDlgBase::OnCtlColor(dc, control, ctlColor);
  return m_pLook != nullptr ? m_pLook->OnCtlColor(dc, control, ctlColor, framework) : framework;
}
