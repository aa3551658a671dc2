/*
 * Lists the mobile networks found by a scan and lets the user register on one by hand. Scan and
 * selection requests are posted to the main window with REQUEST_MARKER, and messages with the same
 * ids arriving here refresh the list or just the buttons. The rows come from the cached scan list,
 * merged by numeric code; m_rows keeps the record behind each row, and the item data links a list
 * item to it. The list and m_rows must therefore be rebuilt together. SetButtons derives from the
 * cache and the selected row what the user may do.
 */
#include "connmgr/ui/DlgManualNetworkSelection.h"

#include <memory>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DialogHelpers.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/framework/CWinApp.h"

namespace {
constexpr UINT IDS_NAME = 237;
constexpr UINT IDS_TYPE = 238;
constexpr UINT IDS_STATUS = 239;
constexpr INT kStatusCurrent = 2;
constexpr INT kSelectionManual = 1;

// Rank of a +COPS status: current, available, forbidden, unknown.
int Rank(INT status) {
  switch (status) {
    case 2: return 3;
    case 1: return 2;
    case 3: return 1;
    default: return 0;
  }
}
}  // namespace

BEGIN_MESSAGE_MAP(CDlgManualNetworkSelection, CDlgBase)
  ON_MESSAGE(WM_APP_NETWORK_SCAN, &CDlgManualNetworkSelection::OnWmAppNetworkScanMessage)
  ON_MESSAGE(WM_APP_NETWORK_SELECTION, &CDlgManualNetworkSelection::OnWmAppNetworkSelectionMessage)
  ON_MESSAGE(WM_ACTIVATE, &CDlgManualNetworkSelection::OnActivate)
  ON_NOTIFY(LVN_ITEMCHANGED, CDlgManualNetworkSelection::kList, &CDlgManualNetworkSelection::OnLvnItemchangedNetworks)
  ON_BN_CLICKED(CDlgManualNetworkSelection::kScan, &CDlgManualNetworkSelection::OnBnClickedScan)
  ON_BN_CLICKED(CDlgManualNetworkSelection::kSelect, &CDlgManualNetworkSelection::OnBnClickedSelect)
END_MESSAGE_MAP()

BOOL CDlgManualNetworkSelection::OnInitDialog() {
  CDlgBase::OnInitDialog();
  m_list.SubclassDlgItem(kList, this);
  RECT client{};
  m_list.GetClientRect(&client);
  int third = (client.right - client.left) / 3;
  // The extra 48 pixels are taken from the other two columns: a width of 300 gives 148, 76 and 76,
  // again 300.
  m_list.InsertColumn(0, LoadString(IDS_NAME), LVCFMT_LEFT, third + 48);
  m_list.InsertColumn(1, LoadString(IDS_TYPE), LVCFMT_LEFT, third - 24);
  m_list.InsertColumn(2, LoadString(IDS_STATUS), LVCFMT_LEFT, third - 24);
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  FillNetworkList();
  return TRUE;
}

// Fills the slots of a fixed template, so the order of the arguments does not matter. For 2 and 1,
// the first two slots are filled and ",{NONE}" is cut; for 1 twice, "{UMTS}," is cut as well and
// one name remains.
CString CDlgManualNetworkSelection::MergeTechnologies(INT first, INT second) {
  CString type(u"{UMTS},{GPRS},{NONE}");
  for (INT technology : {first, second}) {
    LPCWSTR placeholder = technology == 2 ? u"{UMTS}" : technology == 1 ? u"{GPRS}" : u"{NONE}";
    type.Replace(placeholder, CCxHelper::PackedSwitchedTechnologyToString(technology));
  }
  type.Replace(u"{UMTS},", u"");
  type.Replace(u"{GPRS},", u"");
  type.Replace(u",{NONE}", u"");
  return type;
}

// On equal rank the first status stays. For 1 and 3 the ranks are 2 and 1, so 1 is kept.
INT CDlgManualNetworkSelection::BetterStatus(INT first, INT second) { return Rank(second) > Rank(first) ? second : first; }

void CDlgManualNetworkSelection::FillNetworkList() {
  m_list.DeleteAllItems();
  m_rows.clear();
  CachedCorvexData cache = CachedCorvex::GetInstance().Read();
  // Without scan results the list shows just the network from the cached state.
  if (cache.scanList.empty()) {
    AddNetworkRow(cache.network.GetNetworkInformation());
  } else {
    for (const CxNetworkInformation& record : cache.scanList) AddNetworkRow(record);
  }
  if (m_list.GetItemCount() > 0) {
    m_list.SetFocus();
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  // Called explicitly because an empty list selects nothing and so sends no change notification.
  SetButtons();
}

void CDlgManualNetworkSelection::AddNetworkRow(const CxNetworkInformation& record) {
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    Row& row = m_rows[i];
    // The numeric code identifies a network, so one reported for two technologies shares a row.
    // The row keeps its first record, which is the one a selection sends.
    if (row.record.numeric != record.numeric) continue;
    row.status = BetterStatus(row.status, record.status);
    // The index in m_rows doubles as the list position, which holds only while items stay in
    // insertion order.
    int item = static_cast<int>(i);
    m_list.SetItemText(item, 1, MergeTechnologies(row.record.accessTechnology, record.accessTechnology));
    m_list.SetItemText(item, 2, CCxHelper::NetworkStatusToString(row.status));
    return;
  }
  int item = m_list.InsertItem(m_list.GetItemCount(), record.longName);
  m_list.SetItemText(item, 1, CCxHelper::PackedSwitchedTechnologyToString(record.accessTechnology));
  m_list.SetItemText(item, 2, CCxHelper::NetworkStatusToString(record.status));
  // Set before push_back, when the size is still the index the new row will get.
  m_list.SetItemData(item, m_rows.size());
  m_rows.push_back({record, record.status});
}

int CDlgManualNetworkSelection::SelectedRow() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

void CDlgManualNetworkSelection::SetButtons() {
  CachedCorvexData cache = CachedCorvex::GetInstance().Read();
  BOOL possible = cache.IsNetworkSelectionPossible();
  int row = SelectedRow();
  // The test for row >= 0 must come first, as no selection yields -1. The current network cannot
  // be chosen again in manual mode, but it can in any other mode.
  BOOL currentInManualMode = row >= 0 && cache.network.GetSelectionMode() == kSelectionManual &&
                             m_rows[m_list.GetItemData(row)].status == kStatusCurrent;
  m_list.EnableWindow(possible);
  GetDlgItem(kScan)->EnableWindow(possible);
  GetDlgItem(kSelect)->EnableWindow(possible && row >= 0 && !currentInManualMode);
  SetWaitCursor(cache.scanBusy);
}

LRESULT CDlgManualNetworkSelection::OnWmAppNetworkScanMessage(WPARAM, LPARAM) {
  FillNetworkList();
  return 0;
}

LRESULT CDlgManualNetworkSelection::OnWmAppNetworkSelectionMessage(WPARAM, LPARAM) {
  SetButtons();
  return 0;
}

LRESULT CDlgManualNetworkSelection::OnActivate(WPARAM, LPARAM) {
  SetButtons();
  // WM_ACTIVATE is mapped as a plain message, so the standard handling has to be invoked here.
  return Default();
}

void CDlgManualNetworkSelection::OnLvnItemchangedNetworks(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (reinterpret_cast<NMLISTVIEW*>(header)->uChanged != 0) SetButtons();
}

void CDlgManualNetworkSelection::OnBnClickedScan() {
  // Everything is locked at once, before the cache can report the scan; SetButtons decides again
  // when a message arrives.
  m_list.EnableWindow(FALSE);
  GetDlgItem(kScan)->EnableWindow(FALSE);
  GetDlgItem(kSelect)->EnableWindow(FALSE);
  if (CWnd* main = ApplicationMainWindow()) {
    main->PostMessage(WM_APP_NETWORK_SCAN, REQUEST_MARKER, 0);
  }
}

void CDlgManualNetworkSelection::OnBnClickedSelect() {
  int row = SelectedRow();
  m_list.EnableWindow(FALSE);
  GetDlgItem(kScan)->EnableWindow(FALSE);
  GetDlgItem(kSelect)->EnableWindow(FALSE);
  // The dialog is hidden rather than closed, even when no row is selected.
  ShowWindow(SW_HIDE);
  if (row < 0) return;
  // A copy: the scan list may be replaced before the worker reads it.
  auto record = std::make_unique<CxNetworkInformation>(m_rows[m_list.GetItemData(row)].record);
  CWnd* main = ApplicationMainWindow();
  // The receiver owns the record only if the post succeeds; otherwise the unique_ptr still holds
  // it and frees it.
  if (main != nullptr && main->PostMessage(WM_APP_NETWORK_SELECTION, REQUEST_MARKER, reinterpret_cast<LPARAM>(record.get()))) {
    record.release();
  }
}
