/*
 * Builds a report on the device and network from the cached state, shows it as grouped list rows,
 * and copies or saves it as text. OnBnClickedRun only posts a request to the main window; the
 * messages that come back clear the list or, with the reply marker, have FillList build the rows.
 * The list is then the single source for the text, so the clipboard and the file hold what the
 * user sees. UpdateButtons follows each of these steps, because Copy and Save need rows and Run
 * needs an idle, initialised device.
 */
#include "connmgr/ui/DlgDiagnostics.h"

#include <string>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/services/LanguageHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DialogHelpers.h"
#include "platform/core/CodePage.h"
#include "platform/files/Files.h"
#include "platform/ui/backend/Backend.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Clipboard.h"
#include "support/XLog.h"

namespace {

constexpr int kProductName = 1019;
constexpr int kProductVersion = 1020;
constexpr UINT IDS_ITEM = 154;
constexpr UINT IDS_VALUE = 155;
constexpr UINT IDS_NOT_AVAILABLE = 57349;
constexpr UINT IDS_SAVE_FILTER = 189;
constexpr UINT IDS_SAVE_EXTENSION = 190;
constexpr UINT IDB_REPORT_ROWS = 161;
constexpr int kRowImageSize = 16;
constexpr int kGroupImage = 0;
constexpr int kItemImage = 1;
constexpr int kItemColumnWidth = 150;
constexpr COLORREF kGroupColour = RGB(0, 0, 160);
constexpr LONG kGroupWeight = 600;
// Item data that marks a heading row. The other rows carry 0, and the drawing code tells the two
// apart by this value alone.
constexpr DWORD_PTR kGroupRow = static_cast<DWORD_PTR>(-1);
constexpr WORD kJapanese = 1041;
constexpr UINT kJapaneseCodePage = 932;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr INT kRegistered = 1;
constexpr INT kRegisteredRoaming = 5;

// A device path's port name: "\\.\ttyUSB2" is "ttyUSB2".
CString BarePortName(LPCWSTR name) {
  while (*name == u'\\' || *name == u'.') ++name;
  // The loop also stops at the terminating zero, so a name made only of backslashes and dots gives
  // an empty string. The name must not be null.
  return CString(name);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgDiagnostics, CDlgBase)
  ON_BN_CLICKED(CDlgDiagnostics::kRun, &CDlgDiagnostics::OnBnClickedRun)
  ON_BN_CLICKED(CDlgDiagnostics::kCopy, &CDlgDiagnostics::OnBnClickedCopy)
  ON_BN_CLICKED(CDlgDiagnostics::kSave, &CDlgDiagnostics::OnBnClickedSave)
  ON_MESSAGE(WM_APP_DIAGNOSTICS, &CDlgDiagnostics::OnWmAppDiagnosticsMessage)
  ON_NOTIFY(NM_CUSTOMDRAW, CDlgDiagnostics::kList, &CDlgDiagnostics::OnNMCustomdrawDiagnostics)
END_MESSAGE_MAP()

CDlgDiagnostics::~CDlgDiagnostics() {
  if (m_hBoldFont != nullptr) ::DeleteObject(m_hBoldFont);
}

BOOL CDlgDiagnostics::OnInitDialog() {
  CDlgBase::OnInitDialog();
  SetDlgItemText(kProductName, AfxGetAppName());
  SetDlgItemText(kProductVersion, GetApplicationVersion());
  m_list.SubclassDlgItem(kList, this);
  RECT client{};
  m_list.GetClientRect(&client);
  m_list.InsertColumn(0, LoadString(IDS_ITEM), LVCFMT_LEFT, kItemColumnWidth);
  // The value column takes the width that the item column leaves.
  m_list.InsertColumn(1, LoadString(IDS_VALUE), LVCFMT_LEFT, client.right - client.left - kItemColumnWidth);
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  CBitmap strip;
  // The steps depend on each other and stop at the first failure. The strip holds two 16-pixel
  // images, with white as the transparent colour. Adding copies the bitmap, so the local strip may
  // go out of scope. Without the images the list still works.
  if (strip.LoadBitmap(IDB_REPORT_ROWS) &&
      m_images.Create(kRowImageSize, kRowImageSize, ILC_COLOR8 | ILC_MASK, 2, 2) &&
      m_images.Add(&strip, RGB(255, 255, 255)) >= 0) {
    m_list.SetImageList(&m_images, LVSIL_SMALL);
  } else {
    XLogEx(XLOG_WARNING, u"Dv: CDlgDiagnostics::OnInitDialog, the row images: NOK.");
  }
  UpdateButtons();
  return TRUE;
}

// Run is enabled only while no diagnosis is busy and the device is initialised; Copy and Save only
// while there are rows.
void CDlgDiagnostics::UpdateButtons() {
  CachedCorvexData cache = CachedCorvex::GetInstance().Read();
  GetDlgItem(kRun)->EnableWindow(!cache.diagnostics.busy && cache.deviceState == DeviceStateInitialized);
  BOOL rows = m_list.GetItemCount() > 0;
  GetDlgItem(kCopy)->EnableWindow(rows);
  GetDlgItem(kSave)->EnableWindow(rows);
}

void CDlgDiagnostics::OnBnClickedRun() {
  // The wait cursor stays on after this handler returns; FillList turns it off when the reply
  // arrives.
  SetWaitCursor(TRUE);
  UpdateButtons();
  if (CWnd* main = ApplicationMainWindow()) main->PostMessage(WM_APP_DIAGNOSTICS, REQUEST_MARKER, 0);
}

LRESULT CDlgDiagnostics::OnWmAppDiagnosticsMessage(WPARAM wParam, LPARAM) {
  if (wParam == REPLY_MARKER) {
    FillList();
  } else {
    // Any marker other than the reply empties the list, so old rows are not taken for the new
    // result.
    m_list.DeleteAllItems();
  }
  UpdateButtons();
  return 0;
}

// Appends a row at the end, so the order of the calls is the order of the report. For a heading
// the value is ignored.
void CDlgDiagnostics::AddRow(UINT labelId, LPCWSTR value, bool group) {
  int row = m_list.InsertItem(m_list.GetItemCount(), LoadString(labelId), group ? kGroupImage : kItemImage);
  if (!group) m_list.SetItemText(row, 1, value);
  m_list.SetItemData(row, group ? kGroupRow : 0);
}

void CDlgDiagnostics::FillList() {
  // One copy of the cache serves nearly all the rows, so they fit together even if the cache
  // changes meanwhile; the PIN status is asked for separately.
  CachedCorvexData cache = CachedCorvex::GetInstance().Read();
  if (cache.deviceState == DeviceStateInitialized) {
    m_list.DeleteAllItems();
    const CDiagnostics& d = cache.diagnostics;
    const CNetwork& network = cache.network;
    // There may be no card information; the port row is then shown with an empty value.
    CString port = cache.cardInfo ? BarePortName(cache.cardInfo->ApplicationPortName) : CString();
    CString signal;
    // One registration is enough, circuit-switched or packet-switched, at home or roaming. Without
    // any, the signal values are replaced by the "not available" text.
    bool registered = network.GetCsState() == kRegistered || network.GetCsState() == kRegisteredRoaming ||
                      network.GetPsState() == kRegistered || network.GetPsState() == kRegisteredRoaming;
    if (registered) {
      signal.Format(u"%d,%d", cache.signal, cache.extendedSignal);
    } else {
      signal = LoadString(IDS_NOT_AVAILABLE);
    }
    // The first argument is the string id of the label; true makes the row a heading for the rows
    // after it.
    AddRow(156, u"", true);
    AddRow(157, d.deviceName, false);
    AddRow(262, d.driverVersion.IsEmpty() ? LoadString(IDS_NOT_AVAILABLE) : d.driverVersion, false);
    AddRow(158, port, false);
    AddRow(159, d.serialNumber, false);
    AddRow(160, d.firmware, false);
    AddRow(161, d.hardware, false);
    AddRow(162, d.imei, false);
    AddRow(163, d.iccid, false);
    AddRow(164, d.ownNumbers, false);
    AddRow(165, u"", true);
    AddRow(166, CachedCorvex::GetInstance().GetPinStatusText(), false);
    AddRow(167, network.GetNetworkInformation().longName, false);
    AddRow(168, CCxHelper::SelectionModeToString(network.GetSelectionMode()), false);
    AddRow(169, signal, false);
    AddRow(170, u"", true);
    AddRow(171, CCxHelper::NetworkStateToString(network.GetCsState()), false);
    AddRow(172, CCxHelper::NetworkStateToString(network.GetPsState()), false);
    AddRow(173, CCxHelper::AttachStateToString(network.GetPsAttached()), false);
    AddRow(174, cache.profile.GetApn(), false);
  }
  // Outside the condition, so the wait cursor also ends when the device is no longer initialised.
  // In that case the rows are left as they are.
  SetWaitCursor(FALSE);
}

CString CDlgDiagnostics::GetReportText() const {
  CString text;
  text.Format(u"Product Name: %s\r\nProduct Version: %s\r\n", AfxGetAppName(),
              static_cast<LPCWSTR>(GetApplicationVersion()));
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    text += m_list.GetItemText(row, 0);
    CString value = m_list.GetItemText(row, 1);
    // Headings have no value and are written without a colon, and so is an item whose value is
    // empty.
    if (!value.IsEmpty()) {
      text += u": ";
      text += value;
    }
    text += u"\r\n";
  }
  return text;
}

void CDlgDiagnostics::OnBnClickedCopy() {
  if (!::OpenClipboard(m_hWnd)) return;
  ::EmptyClipboard();
  CString text = GetReportText();
  // The clipboard text needs its terminating zero: 10 characters take 22 bytes.
  std::size_t bytes = (static_cast<std::size_t>(text.GetLength()) + 1) * sizeof(WCHAR);
  // SetClipboardData requires movable memory.
  if (HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    auto* chars = static_cast<WCHAR*>(::GlobalLock(block));
    for (int i = 0; i < text.GetLength(); ++i) chars[i] = text[i];
    chars[text.GetLength()] = 0;
    ::GlobalUnlock(block);
    // After a success the block belongs to the system and must not be freed here; only after a
    // failure is it still ours.
    if (::SetClipboardData(CF_UNICODETEXT, block) == nullptr) ::GlobalFree(block);
  }
  ::CloseClipboard();
}

// Japanese text is written in code page 932, other languages in UTF-16 with a byte-order mark. If
// the Japanese conversion gives no bytes, the text falls through to UTF-16 as well.
std::string CDlgDiagnostics::EncodeReport(const CString& text, WORD languageId) {
  if (text.IsEmpty()) return std::string();
  if (languageId == kJapanese) {
    // The first call only measures. The length is passed without the terminating zero, so none
    // ends up in the file.
    int size = ::WideCharToMultiByte(kJapaneseCodePage, 0, text, text.GetLength(), nullptr, 0, nullptr, nullptr);
    if (size > 0) {
      std::string bytes(static_cast<std::size_t>(size), '\0');
      ::WideCharToMultiByte(kJapaneseCodePage, 0, text, text.GetLength(), bytes.data(), size, nullptr, nullptr);
      return bytes;
    }
  }
  // The byte-order mark tells other programs the text is UTF-16.
  std::string bytes("\xFF\xFE", 2);
  // The low byte goes first, to match the mark: "A" is written as 41 00.
  for (int i = 0; i < text.GetLength(); ++i) {
    bytes.push_back(static_cast<char>(text[i] & 0xFF));
    bytes.push_back(static_cast<char>(text[i] >> 8));
  }
  return bytes;
}

// Adds the extension only to a file name without a dot; dots in folder names do not count.
// "C:\logs.old\report" with "*.txt" becomes "C:\logs.old\report.txt", since what stands before the
// extension's first dot is dropped. A path that ends in a separator, or an extension without a
// dot, leaves the path unchanged.
std::u16string CDlgDiagnostics::WithDefaultExtension(const std::u16string& path, const std::u16string& extension) {
  std::size_t name = path.find_last_of(u"/\\");
  name = name == std::u16string::npos ? 0 : name + 1;
  if (path.find(u'.', name) != std::u16string::npos || path.size() == name) return path;
  std::size_t dot = extension.find(u'.');
  return dot == std::u16string::npos ? path : path + extension.substr(dot);
}

void CDlgDiagnostics::OnBnClickedSave() {
  platform::ui::FileDialogRequest request;
  request.owner = m_hWnd;
  request.save = true;
  request.filter = static_cast<LPCWSTR>(LoadString(IDS_SAVE_FILTER));
  request.defaultExtension = static_cast<LPCWSTR>(LoadString(IDS_SAVE_EXTENSION));
  request.flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  std::u16string path;
  // Without a chosen path nothing is written.
  if (!platform::ui::CurrentBackend().FileDialog(request, path)) return;
  path = WithDefaultExtension(path, request.defaultExtension);
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    XLogEx(XLOG_DETAIL, u"Dv: CDlgDiagnostics::OnBnClickedSave unable to open file [%s]", path.c_str());
    return;
  }
  // The selected language of the program decides the encoding, not that of the system.
  std::string bytes = EncodeReport(GetReportText(), CLanguageHelper::GetSelectedLanguage().languageId);
  DWORD written = 0;
  if (!bytes.empty()) ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

void CDlgDiagnostics::OnNMCustomdrawDiagnostics(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  // The item data set by AddRow tells whether this is a heading, which is then drawn in the group
  // colour and the heavier font.
  bool group = static_cast<DWORD_PTR>(draw->nmcd.lItemlParam) == kGroupRow;
  *result = DrawEmphasisedRow(draw, group, m_list.m_hWnd, m_hBoldFont, kGroupColour, kGroupWeight,
                              u"CDlgDiagnostics::OnNMCustomdrawDiagnostics");
}
