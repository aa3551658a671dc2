/*
 * Runs an update as a chain of messages: a button or CheckSilently posts a request to the updater
 * thread, and the notices that come back move the window on or post the next request. A check
 * passes through OnConnected and OnUpdatesCount to OnUpdateInfo, which stores the update and
 * offers the download; OnDownloadFinished then asks before the installation. m_nState decides
 * which controls show and whether a running download must be cancelled, while m_bSilent and
 * m_bManualCheck decide whether the user is told of the outcome. The check button stays disabled,
 * and a silent check waits, until OnInitialized has run. The frequency window at the end stores
 * the chosen interval and has the updates window rewrite its text.
 */
#include "connmgr/ui/DlgCheckForUpdates.h"

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DialogHelpers.h"
#include "platform/ui/controls/ProgressBar.h"
#include "platform/ui/controls/SysLink.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/windows/Dialogs.h"
#include "support/XLog.h"

namespace {

constexpr UINT IDS_NO_UPDATE = 272;
constexpr UINT IDS_CANCEL_UPDATE = 273;
constexpr UINT IDS_READY_TO_INSTALL = 274;
// After a disconnect the installation starts this much later.
constexpr UINT_PTR IDT_EXECUTE_UPDATE = 1;
constexpr UINT kDisconnectWaitMs = 2000;
// OnError joins the low 16 bits of the reported code to this base, so 0x80072EE7 reaches the main
// window as 0x80042EE7.
constexpr HRESULT kUpdateErrorBase = static_cast<HRESULT>(0x80040000u);
constexpr INT kConnected = 2;

// The controls that depend on the state. SetState hides them all before it shows those of the new
// state; the frequency text and link are not among them and so stay as they are. The closing 0 is
// no control id.
const UINT kSwitched[] = {CDlgCheckForUpdates::kCheck,       CDlgCheckForUpdates::kDownload,
                          CDlgCheckForUpdates::kProgress,    CDlgCheckForUpdates::kDownloading,
                          CDlgCheckForUpdates::kInvitation,  CDlgCheckForUpdates::kChecking,
                          CDlgCheckForUpdates::kUpdateText,  0};

}  // namespace

BEGIN_MESSAGE_MAP(CDlgCheckForUpdates, CDlgBase)
  ON_BN_CLICKED(CDlgCheckForUpdates::kCheck, &CDlgCheckForUpdates::OnBnClickedCheckForUpdates)
  ON_BN_CLICKED(CDlgCheckForUpdates::kDownload, &CDlgCheckForUpdates::OnBnClickedDownloadAndInstall)
  ON_STN_CLICKED(CDlgCheckForUpdates::kFrequency, &CDlgCheckForUpdates::OnBnClickedFrequency)
  ON_NOTIFY(NM_CLICK, CDlgCheckForUpdates::kFrequencyLink, &CDlgCheckForUpdates::OnNMClickFrequencyLink)
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_MESSAGE(WM_RUVO_INITIALIZED, &CDlgCheckForUpdates::OnInitialized)
  ON_MESSAGE(WM_RUVO_CONNECTED, &CDlgCheckForUpdates::OnConnected)
  ON_MESSAGE(WM_RUVO_UPDATES_COUNT, &CDlgCheckForUpdates::OnUpdatesCount)
  ON_MESSAGE(WM_RUVO_UPDATE_INFO, &CDlgCheckForUpdates::OnUpdateInfo)
  ON_MESSAGE(WM_RUVO_DOWNLOAD_BEGIN, &CDlgCheckForUpdates::OnDownloadBegin)
  ON_MESSAGE(WM_RUVO_DOWNLOADING, &CDlgCheckForUpdates::OnDownloading)
  ON_MESSAGE(WM_RUVO_DOWNLOAD_END, &CDlgCheckForUpdates::OnDownloadEnd)
  ON_MESSAGE(WM_RUVO_UPDATE_ALREADY_DL, &CDlgCheckForUpdates::OnUpdateAlreadyDl)
  ON_MESSAGE(WM_RUVO_UPDATE_BEGIN, &CDlgCheckForUpdates::OnUpdateBegin)
  ON_MESSAGE(WM_RUVO_UPDATE_END, &CDlgCheckForUpdates::OnUpdateEnd)
  ON_MESSAGE(WM_RUVO_ERROR, &CDlgCheckForUpdates::OnError)
  ON_MESSAGE(WM_RUVO_RESET, &CDlgCheckForUpdates::OnReset)
END_MESSAGE_MAP()

CDlgCheckForUpdates::CDlgCheckForUpdates(CWnd* parent) : CDlgBase(CDlgCheckForUpdates::IDD, parent) {}

CDlgCheckForUpdates::~CDlgCheckForUpdates() = default;

// Either action may be left empty: both are tested before they are called. Without a connect
// action an installation starts at once, even while connected.
void CDlgCheckForUpdates::SetMainWindowActions(std::function<void()> restartUpdateCheckTimer,
                                               std::function<void()> connectButton) {
  m_restartUpdateCheckTimer = std::move(restartUpdateCheckTimer);
  m_connectButton = std::move(connectButton);
}

BOOL CDlgCheckForUpdates::OnInitDialog() {
  CDlgBase::OnInitDialog();
  // Both templates must be read before the first text is set, since the controls' own texts are
  // overwritten later and the "%s" places would be gone.
  GetDlgItemText(kFrequency, m_frequencyTemplate);
  GetDlgItemText(kUpdateText, m_updateTemplate);
  m_progress.SubclassDlgItem(kProgress, this);
  m_progress.SetRange32(0, 100);
  // The link takes the place of the plain frequency text.
  if (CWnd* frequency = GetDlgItem(kFrequency)) {
    // GetWindowRect gives screen coordinates, but a child window is placed in its parent's client
    // coordinates, hence the conversion.
    RECT rect{};
    frequency->GetWindowRect(&rect);
    ScreenToClient(&rect);
    m_hLink = ::CreateWindowExW(0, WC_LINK, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, rect.left, rect.top,
                                rect.right - rect.left, rect.bottom - rect.top, m_hWnd,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFrequencyLink)), nullptr, nullptr);
    // The plain text is hidden only once the link exists. If the link cannot be made, the text
    // stays visible and UpdateFrequencyText writes to it instead.
    if (m_hLink != nullptr) {
      ::SendMessageW(m_hLink, WM_SETFONT, reinterpret_cast<WPARAM>(GetFont()), FALSE);
      frequency->ShowWindow(SW_HIDE);
    }
  }
  UpdateFrequencyText();
  // The thread gets this window's handle for its notices, so it can be made only now that the
  // window exists. A failed start is only logged: the window still opens, with the check button
  // disabled because OnInitialized has not run.
  m_pThread = std::make_unique<CUpdaterThread>(m_hWnd);
  if (!m_pThread->Start()) XLogEx(XLOG_ERROR, u"CDlgCheckForUpdates::OnInitDialog: the updater thread did not start");
  ResetState();
  return TRUE;
}

void CDlgCheckForUpdates::OnDestroy() {
  KillTimer(IDT_EXECUTE_UPDATE);
  if (m_pThread) {
    // The cancel request has to be posted while the thread object still exists; after the reset
    // PostToThread would drop it. The thread is stopped before the base class finishes the
    // destruction of the window it reports to.
    if (m_nState == kStateDownloading) PostToThread(WM_UPDATER_CANCEL_DOWNLOADS);
    m_pThread->Stop();
    m_pThread.reset();
  }
  m_updates.clear();
  CDlgBase::OnDestroy();
}

// Without a thread, or while its id is 0, the request is dropped silently, so callers need no
// check of their own.
void CDlgCheckForUpdates::PostToThread(UINT message, WPARAM wParam, LPARAM lParam) {
  if (m_pThread && m_pThread->GetThreadId() != 0) ::PostThreadMessageW(m_pThread->GetThreadId(), message, wParam, lParam);
}

// The one place that changes m_nState, which keeps the visible controls in step with it. It may be
// called again with the same state, as happens when OnDownloadBegin follows the download button.
void CDlgCheckForUpdates::SetState(INT state) {
  m_nState = state;
  ShowDlgItems(kSwitched, FALSE);
  auto show = [this](int id, BOOL enable) {
    if (CWnd* item = GetDlgItem(id)) {
      item->ShowWindow(SW_SHOW);
      item->EnableWindow(enable);
    }
  };
  switch (state) {
    case kStateIdle:
      show(kInvitation, TRUE);
      // The check button can be used only when the library has reported that it is ready.
      show(kCheck, m_bInitialized);
      break;
    case kStateChecking:
      show(kChecking, TRUE);
      show(kCheck, FALSE);
      break;
    case kStateUpdateAvailable:
      show(kUpdateText, TRUE);
      show(kDownload, TRUE);
      break;
    // Downloading, and any value not named above. The download button stays in view but disabled,
    // so a second download cannot be started from it.
    default:
      show(kDownloading, TRUE);
      show(kDownload, FALSE);
      show(kProgress, TRUE);
      break;
  }
}

void CDlgCheckForUpdates::ResetState() {
  SetState(kStateIdle);
  m_progress.SetPos(0);
}

void CDlgCheckForUpdates::CheckForUpdates() {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::CheckForUpdates: Connecting...");
  SetState(kStateChecking);
  PostToThread(WM_UPDATER_CHECK_FOR_UPDATES);
}

// The flag marks the check as the user's own, so that its outcome is told even if the window is in
// silent mode. OnUpdatesCount or OnError takes it back.
void CDlgCheckForUpdates::OnBnClickedCheckForUpdates() {
  m_bManualCheck = TRUE;
  CheckForUpdates();
}

// A repeated call does nothing while the silent mode is on; OnCancel ends that mode. If the
// library is not ready yet, only the flag is set and OnInitialized starts the check.
void CDlgCheckForUpdates::CheckSilently() {
  if (m_bSilent) return;
  m_bSilent = TRUE;
  if (m_bInitialized) CheckForUpdates();
}

void CDlgCheckForUpdates::OnBnClickedDownloadAndInstall() {
  if (m_updates.empty()) return;
  // The state changes before the thread answers, which disables the button at once.
  SetState(kStateDownloading);
  PostToThread(WM_UPDATER_DOWNLOAD_UPDATE, 0);
}

void CDlgCheckForUpdates::OnBnClickedFrequency() { CDlgLiveUpdateFrequency::Show(this); }

void CDlgCheckForUpdates::OnNMClickFrequencyLink(NMHDR*, LRESULT* result) {
  *result = 0;
  CDlgLiveUpdateFrequency::Show(this);
}

// Fills the interval into the saved template, not into the shown text, so it can be repeated after
// each change of the setting. With 10 days, "%s" becomes "10". The link control understands the
// <a> markup; the plain text does not, so there the tags are removed.
void CDlgCheckForUpdates::UpdateFrequencyText() {
  CString days;
  days.Format(u"%u", CSettings::GetInstance().GetDaysBetweenUpdates());
  CString text = m_frequencyTemplate;
  text.Replace(u"%s", days);
  if (m_hLink != nullptr) {
    ::SetWindowTextW(m_hLink, text);
  } else {
    text.Replace(u"<a>", u"");
    text.Replace(u"</a>", u"");
    SetDlgItemText(kFrequency, text);
  }
}

void CDlgCheckForUpdates::OnCancel() {
  if (::MessageBoxW(m_hWnd, LoadString(IDS_CANCEL_UPDATE), AfxGetAppName(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    return;
  }
  // Cancelling only hides the window. The updater thread and the window live on for later checks,
  // and with the silent flag cleared CheckSilently works again.
  m_bSilent = FALSE;
  if (m_nState == kStateDownloading) PostToThread(WM_UPDATER_CANCEL_DOWNLOADS);
  ResetState();
  ShowWindow(SW_HIDE);
}

LRESULT CDlgCheckForUpdates::OnInitialized(WPARAM, LPARAM) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnInitialized: Initialized");
  // Must be set before SetState, which reads it to enable the check button.
  m_bInitialized = TRUE;
  SetState(kStateIdle);
  if (m_bSilent) CheckForUpdates();
  return 0;
}

LRESULT CDlgCheckForUpdates::OnConnected(WPARAM wParam, LPARAM lParam) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnConnected: Connected");
  PostToThread(WM_UPDATER_GET_UPDATES_COUNT, wParam, lParam);
  return 0;
}

LRESULT CDlgCheckForUpdates::OnUpdatesCount(WPARAM, LPARAM lParam) {
  int count = static_cast<int>(lParam);
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnUpdatesCount: Retrieving information for %d updates...", count);
  // The flag is copied and cleared first, so it counts for this one answer only and is already
  // down while the message box below handles further messages.
  BOOL manual = m_bManualCheck;
  m_bManualCheck = FALSE;
  if (count > 0) {
    PostToThread(WM_UPDATER_GET_UPDATE_INFO, 0, count);
    return 0;
  }
  // TRUE follows a check that got its answer, also when there is no update; OnError passes FALSE
  // after a failed silent check.
  CSettings::GetInstance().SetNextUpdateTime(TRUE);
  if (!m_bSilent || manual) ::MessageBoxW(m_hWnd, LoadString(IDS_NO_UPDATE), AfxGetAppName(), MB_OK | MB_ICONINFORMATION);
  ResetState();
  return 0;
}

LRESULT CDlgCheckForUpdates::OnUpdateInfo(WPARAM, LPARAM lParam) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnUpdateInfo");
  // The message carries ownership of the record: it is freed on every way out of this method, so
  // the sender must not use it after posting.
  std::unique_ptr<RuvoUpdateInfo> info(reinterpret_cast<RuvoUpdateInfo*>(lParam));
  if (!info) return 0;
  CString text = m_updateTemplate;
  // The template's two "%s" take the software and the firmware version.
  int first = text.Find(u"%s");
  if (first >= 0) text = text.Left(first) + CString(info->software.c_str()) + text.Mid(first + 2);
  // The search starts behind the inserted software version, so a "%s" inside that version is not
  // taken for the second place. With "%s / %s", "3.1" and "2.0", the first step gives "3.1 / %s",
  // the search starts at 3 and finds 6, and the result is "3.1 / 2.0".
  int second = text.Find(u"%s", first >= 0 ? first + static_cast<int>(info->software.size()) : 0);
  if (second >= 0) text = text.Left(second) + CString(info->firmware.c_str()) + text.Mid(second + 2);
  SetDlgItemText(kUpdateText, text);
  // The record is moved from here, so its versions must be used before this line.
  m_updates.push_back(std::move(*info));
  SetState(kStateUpdateAvailable);
  CSettings::GetInstance().SetNextUpdateTime(TRUE);
  // A silent check runs in the hidden window, which comes to the front only now that there is
  // something to offer.
  if (m_bSilent && !IsWindowVisible()) {
    ShowWindow(SW_SHOW);
    SetForegroundWindow();
  }
  return 0;
}

LRESULT CDlgCheckForUpdates::OnDownloadBegin(WPARAM, LPARAM) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnDownloadBegin: Download started");
  SetState(kStateDownloading);
  return 0;
}

LRESULT CDlgCheckForUpdates::OnDownloading(WPARAM, LPARAM lParam) {
  std::unique_ptr<RuvoDownloadProgress> progress(reinterpret_cast<RuvoDownloadProgress*>(lParam));
  if (!progress) {
    XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnDownloading: Downloading...NULL data!!");
    return 0;
  }
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnDownloading: Downloading...[resume:%u, bytes:%u, percent:%u]",
         progress->present, progress->downloaded, progress->percent);
  // The bar counts the part already on disk as well. With present 400, total 600 and downloaded
  // 150, the range is 0 to 1000 and the position 550. While nothing has been downloaded, the bar
  // is left as it was.
  if (progress->downloaded > 0) {
    m_progress.SetRange32(0, static_cast<int>(progress->present + progress->total));
    m_progress.SetPos(static_cast<int>(progress->present + progress->downloaded));
  }
  return 0;
}

LRESULT CDlgCheckForUpdates::OnDownloadEnd(WPARAM, LPARAM) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnDownloadEnd: Download finished");
  OnDownloadFinished();
  return 0;
}

LRESULT CDlgCheckForUpdates::OnUpdateAlreadyDl(WPARAM, LPARAM) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnUpdateAlreadyDl");
  OnDownloadFinished();
  return 0;
}

// The common end of a finished download and of one that was already there. The range goes back to
// 0 to 100 because OnDownloading had set it to byte counts.
void CDlgCheckForUpdates::OnDownloadFinished() {
  m_progress.SetRange32(0, 100);
  m_progress.SetPos(100);
  if (m_updates.empty()) return;
  CString question;
  question.Format(LoadString(IDS_READY_TO_INSTALL), AfxGetAppName());
  if (::MessageBoxW(m_hWnd, question, AfxGetAppName(), MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    ResetState();
    return;
  }
  // An open connection is closed first, and the installation is then left to OnTimer. Otherwise it
  // is requested at once.
  if (CachedCorvex::GetInstance().GetConnectionState() == kConnected && m_connectButton) {
    m_connectButton();
    // The disconnect runs on the worker; the installation starts a little
    // later without holding up this thread.
    SetTimer(IDT_EXECUTE_UPDATE, kDisconnectWaitMs, nullptr);
    return;
  }
  PostToThread(WM_UPDATER_EXECUTE_UPDATE, 0);
}

void CDlgCheckForUpdates::OnTimer(UINT_PTR id) {
  if (id != IDT_EXECUTE_UPDATE) return;
  // A window timer repeats until it is killed; without this the installation would be requested
  // every two seconds.
  KillTimer(IDT_EXECUTE_UPDATE);
  PostToThread(WM_UPDATER_EXECUTE_UPDATE, 0);
}

LRESULT CDlgCheckForUpdates::OnUpdateBegin(WPARAM, LPARAM) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnUpdateBegin");
  // The installer replaces the program: it ends now.
  if (CWnd* main = ApplicationMainWindow()) main->DestroyWindow();
  return 0;
}

LRESULT CDlgCheckForUpdates::OnUpdateEnd(WPARAM, LPARAM) {
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnUpdateEnd: UpdateEnd");
  return 0;
}

LRESULT CDlgCheckForUpdates::OnError(WPARAM wParam, LPARAM lParam) {
  LPWSTR text = reinterpret_cast<LPWSTR>(lParam);
  XLogEx(XLOG_DETAIL, u"CDlgCheckForUpdates::OnError: %x, %s", static_cast<UINT>(wParam), text != nullptr ? text : u"");
  // The text is logged above, so it may be freed only here.
  FreePostedText(text, false);
  BOOL manual = m_bManualCheck;
  m_bManualCheck = FALSE;
  // m_nState must be tested before ResetState below sets it to idle, or the download would not be
  // cancelled.
  if (m_nState == kStateDownloading) PostToThread(WM_UPDATER_CANCEL_DOWNLOADS);
  if (m_bSilent) {
    CSettings::GetInstance().SetNextUpdateTime(FALSE);
    if (m_restartUpdateCheckTimer) m_restartUpdateCheckTimer();
  }
  // A check the user asked for always answers, also in the silent mode.
  if (!m_bSilent || manual) {
    if (CWnd* main = ApplicationMainWindow()) {
      main->PostMessage(WM_APP_ERROR, static_cast<DWORD>(kUpdateErrorBase | (static_cast<HRESULT>(wParam) & 0xFFFF)), 0);
    }
  }
  ResetState();
  return 0;
}

LRESULT CDlgCheckForUpdates::OnReset(WPARAM, LPARAM) {
  PostToThread(WM_UPDATER_RESET);
  return 0;
}

// ---------------------------------------------------------------------------

CDlgLiveUpdateFrequency& CDlgLiveUpdateFrequency::GetInstance() {
  static CDlgLiveUpdateFrequency instance;
  return instance;
}

// A window that already exists is only shown again, and the parent given then is ignored. After a
// failed Create the flag stays FALSE, so the next call tries again.
BOOL CDlgLiveUpdateFrequency::Show(CDlgCheckForUpdates* parent) {
  CDlgLiveUpdateFrequency& window = GetInstance();
  if (!window.m_bCreated) {
    window.m_pParent = parent;
    if (!window.Create(CDlgLiveUpdateFrequency::IDD, parent)) return FALSE;
    window.m_bCreated = TRUE;
  }
  window.ShowWindow(SW_SHOW);
  window.SetForegroundWindow();
  return TRUE;
}

BOOL CDlgLiveUpdateFrequency::Close() {
  CDlgLiveUpdateFrequency& window = GetInstance();
  if (!window.m_bCreated) return TRUE;
  if (!window.DestroyWindow()) return FALSE;
  // The flag is cleared only after the window is really gone; if DestroyWindow fails, the window
  // still counts as existing.
  window.m_bCreated = FALSE;
  window.m_pParent = nullptr;
  return TRUE;
}

// Gives the id of the radio button for an interval, such as 1095 for 10 days, or 0 for an interval
// without a button. OnInitDialog then checks none.
int CDlgLiveUpdateFrequency::DaysToIndex(DWORD days) {
  switch (days) {
    case 30: return 1094;
    case 10: return 1095;
    case 3: return 1096;
    default: return 0;
  }
}

BOOL CDlgLiveUpdateFrequency::OnInitDialog() {
  CDialog::OnInitDialog();
  if (int id = DaysToIndex(CSettings::GetInstance().GetDaysBetweenUpdates()); id != 0) CheckDlgButton(id, BST_CHECKED);
  return TRUE;
}

void CDlgLiveUpdateFrequency::OnOK() {
  DWORD days = IsDlgButtonChecked(1094) == BST_CHECKED   ? 30
               : IsDlgButtonChecked(1095) == BST_CHECKED ? 10
               : IsDlgButtonChecked(1096) == BST_CHECKED ? 3
                                                          : 0;
  // With no button checked, days is 0 and the stored interval is kept.
  if (days != 0) CSettings::GetInstance().SetDaysBetweenUpdates(days);
  // The updates window may have been destroyed in the meantime, so its handle is tested before its
  // text is renewed.
  if (m_pParent != nullptr && ::IsWindow(m_pParent->m_hWnd)) m_pParent->UpdateFrequencyText();
  // The window is modeless, so it is destroyed here; the base class's OnOK would only end a modal
  // dialog.
  Close();
}
