/*
 * Shows whether the operator is chosen automatically or by hand, and relays messages between the
 * application's main window and the manual window. The controls are set from the cached modem data
 * and the settings, on opening, on WM_ACTIVATE and on a selection message, so no mode is stored
 * here. A click on a choice posts a request and hides the window; the check marks follow the cache
 * when SetControls next runs. The manual window is made on first use and destroyed with this one.
 */
#include "connmgr/ui/DlgNetworkSelection.h"

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgManualNetworkSelection.h"
#include "connmgr/ui/DialogHelpers.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/windows/Dialogs.h"

namespace {
constexpr UINT IDS_UNKNOWN_NETWORK = 244;
constexpr INT kSelectionAutomatic = 0;
constexpr INT kSelectionManual = 1;

void PostToMain(UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWnd* main = ApplicationMainWindow()) main->PostMessage(message, wParam, lParam);
}
}  // namespace

BEGIN_MESSAGE_MAP(CDlgNetworkSelection, CDlgBase)
  ON_MESSAGE(WM_APP_NETWORK_SELECTION, &CDlgNetworkSelection::OnWmAppNetworkSelectionMessage)
  ON_MESSAGE(WM_APP_NETWORK_SCAN, &CDlgNetworkSelection::OnWmAppNetworkScanMessage)
  ON_MESSAGE(WM_ACTIVATE, &CDlgNetworkSelection::OnActivate)
  ON_BN_CLICKED(CDlgNetworkSelection::kAutomatic, &CDlgNetworkSelection::OnBnClickedAutomatic)
  ON_BN_CLICKED(CDlgNetworkSelection::kManual, &CDlgNetworkSelection::OnBnClickedManual)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgNetworkSelection::CDlgNetworkSelection(CWnd* parent) : CDlgBase(CDlgNetworkSelection::IDD, parent) {}

CDlgNetworkSelection::~CDlgNetworkSelection() = default;

BOOL CDlgNetworkSelection::OnInitDialog() {
  CDlgBase::OnInitDialog();
  m_radioAutomatic.SubclassDlgItem(kAutomatic, this);
  m_radioManual.SubclassDlgItem(kManual, this);
  // The control's own text is the format for the network name. It must be read before the first
  // SetControls, which overwrites it with the finished text.
  GetDlgItemText(kLastSelected, m_lastSelectedFormat);
  OnWmAppNetworkSelectionMessage(0, 0);
  return TRUE;
}

void CDlgNetworkSelection::OnDestroy() {
  // The window is destroyed while its C++ object still exists to take the closing messages; only
  // then is the object freed.
  if (m_pManual && ::IsWindow(m_pManual->m_hWnd)) m_pManual->DestroyWindow();
  m_pManual.reset();
  CDlgBase::OnDestroy();
}

void CDlgNetworkSelection::SetControls() {
  CachedCorvexData cache = CachedCorvex::GetInstance().Read();
  BOOL possible = cache.IsNetworkSelectionPossible();
  CString name = CSettings::GetInstance().GetLastSelectedNetworkName();
  if (name.IsEmpty()) name = LoadString(IDS_UNKNOWN_NETWORK);
  CString text;
  text.Format(m_lastSelectedFormat, static_cast<LPCWSTR>(name));
  SetDlgItemText(kLastSelected, text);
  INT mode = cache.network.GetSelectionMode();
  GetDlgItem(kAutomatic)->EnableWindow(possible);
  GetDlgItem(kManual)->EnableWindow(possible);
  // While selection is not possible, both buttons are unchecked and the last network is hidden,
  // whatever mode the cache holds.
  BOOL manual = possible && mode == kSelectionManual;
  CheckDlgButton(kAutomatic, possible && mode == kSelectionAutomatic ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(kManual, manual ? BST_CHECKED : BST_UNCHECKED);
  GetDlgItem(kLastSelected)->ShowWindow(manual ? SW_SHOW : SW_HIDE);
}

LRESULT CDlgNetworkSelection::OnWmAppNetworkSelectionMessage(WPARAM wParam, LPARAM lParam) {
  SetControls();
  if (m_pManual && ::IsWindow(m_pManual->m_hWnd)) m_pManual->PostMessage(WM_APP_NETWORK_SELECTION, wParam, lParam);
  return 0;
}

LRESULT CDlgNetworkSelection::OnWmAppNetworkScanMessage(WPARAM wParam, LPARAM lParam) {
  if (m_pManual && ::IsWindow(m_pManual->m_hWnd)) m_pManual->PostMessage(WM_APP_NETWORK_SCAN, wParam, lParam);
  return 0;
}

LRESULT CDlgNetworkSelection::OnActivate(WPARAM, LPARAM) {
  SetControls();
  return Default();
}

void CDlgNetworkSelection::OnBnClickedAutomatic() {
  if (IsDlgButtonChecked(kAutomatic) == BST_CHECKED) return;
  PostToMain(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, 0);
  ShowWindow(SW_HIDE);
}

void CDlgNetworkSelection::OnBnClickedManual() {
  if (!m_pManual) {
    auto manual = std::make_unique<CDlgManualNetworkSelection>(this);
    // The new object becomes m_pManual only once its window exists, so a failed creation leaves
    // the pointer null and the next click tries again.
    if (!manual->Create(CDlgManualNetworkSelection::IDD, this)) return;
    m_pManual = std::move(manual);
  }
  PostToMain(WM_APP_NETWORK_SCAN, REQUEST_MARKER, 0);
  m_pManual->ShowWindow(SW_SHOW);
  m_pManual->SetForegroundWindow();
  ShowWindow(SW_HIDE);
}
