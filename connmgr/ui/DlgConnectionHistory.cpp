/*
 * Shows one month of connection records as list rows and adds up their time and volume. m_nYear
 * and m_nMonth are the only record of what is shown: the navigation handlers change them and call
 * Refresh, which reads the month again and rebuilds title, rows and totals. OnInitDialog has to
 * save the totals format and set up the columns before the first Refresh.
 */
#include "connmgr/ui/DlgConnectionHistory.h"

#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/ConnectionStatistics.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/ui/LocalTimeText.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/framework/CDC.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"

namespace {
constexpr UINT IDS_CONFIRM_DELETE_HISTORY = 268;
constexpr UINT IDS_DELETE_HISTORY_FAILED = 269;
constexpr COLORREF kNoteColour = RGB(255, 0, 0);

// The title's string id and the pixels added to a fifth of the list's width. The extras sum to
// -16: a list 500 wide gets columns of 136, 84, 88, 88 and 88, together 484.
struct Column {
  UINT title;
  int extra;
};
constexpr Column kColumns[] = {{230, 36}, {231, -16}, {232, -12}, {233, -12}, {234, -12}};
}  // namespace

BEGIN_MESSAGE_MAP(CDlgConnectionHistory, CDlgBase)
  ON_BN_CLICKED(CDlgConnectionHistory::kPrevious, &CDlgConnectionHistory::OnBnClickedPreviousMonth)
  ON_BN_CLICKED(CDlgConnectionHistory::kNext, &CDlgConnectionHistory::OnBnClickedNextMonth)
  ON_BN_CLICKED(CDlgConnectionHistory::kDelete, &CDlgConnectionHistory::OnBnClickedDeleteHistory)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

BOOL CDlgConnectionHistory::OnInitDialog() {
  CDlgBase::OnInitDialog();
  // The label's own text is the format for the totals; it must be saved before Refresh overwrites
  // the label.
  GetDlgItemText(kTotals, m_totalsFormat);
  m_title.SubclassDlgItem(kTitle, this);
  m_list.SubclassDlgItem(kList, this);
  RECT client{};
  m_list.GetClientRect(&client);
  int fifth = (client.right - client.left) / 5;
  for (int i = 0; i < 5; ++i) {
    m_list.InsertColumn(i, LoadString(kColumns[i].title), LVCFMT_RIGHT, fifth + kColumns[i].extra);
  }
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  ShowCurrentMonth();
  return TRUE;
}

void CDlgConnectionHistory::ShowCurrentMonth() {
  connmgr::LocalTime now = connmgr::ToLocalTime(connmgr::WallClockNow());
  m_nYear = now.year;
  m_nMonth = now.month;
  Refresh();
}

void CDlgConnectionHistory::Refresh() {
  connmgr::Time64 firstDay = 0;
  CString title;
  // Noon on the first day keeps well clear of midnight, so a clock change there cannot move the
  // title into another month. If the date cannot be converted, the title stays empty.
  if (connmgr::FromLocalTime({m_nYear, m_nMonth, 1, 12, 0, 0}, firstDay)) title = FormatLocalTime(firstDay, "%B %Y");
  SetDlgItemText(kTitle, title);
  // The height is fitted to the text, so this has to follow the setting of the title.
  if (m_title.m_hWnd != nullptr) m_title.AutoResize();

  m_list.DeleteAllItems();
  unsigned long long totalSeconds = 0;
  std::uint64_t totalBytes = 0;
  CConnectionHistory history;
  // Year and month are packed into one number, the year in the high word: May 2024 is 0x07E80005.
  history.SerializeMonth(static_cast<DWORD>(m_nYear) << 16 | static_cast<DWORD>(m_nMonth), FALSE);
  int row = 0;
  for (const CConnectionStatistics& record : history.Records()) {
    // A negative duration counts as 0; converted to unsigned as it is, it would become a huge
    // number and spoil the total.
    unsigned long long seconds = record.GetDuration() > 0 ? static_cast<unsigned long long>(record.GetDuration()) : 0;
    std::uint64_t volume = record.GetBytesSent() + record.GetBytesReceived();
    // The user's short date and the time without seconds, as the SMS list shows them.
    m_list.InsertItem(row, FormatLocalTime(record.GetStartTime(), "%x %H:%M"));
    m_list.SetItemText(row, 1, FormatDuration(seconds));
    m_list.SetItemText(row, 2, CConnectionStatisticsHelper::FormatVolume(record.GetBytesSent()));
    m_list.SetItemText(row, 3, CConnectionStatisticsHelper::FormatVolume(record.GetBytesReceived()));
    m_list.SetItemText(row, 4, CConnectionStatisticsHelper::FormatVolume(volume));
    totalSeconds += seconds;
    totalBytes += volume;
    ++row;
  }
  // The column is fitted to the texts in the list, so this must wait until the rows are in.
  FitDateColumn();
  CString totals;
  totals.Format(m_totalsFormat, static_cast<LPCWSTR>(FormatDuration(totalSeconds)),
                static_cast<LPCWSTR>(CConnectionStatisticsHelper::FormatVolume(totalBytes)));
  SetDlgItemText(kTotals, totals);
}

int CDlgConnectionHistory::GetColumnWidth(int column) const {
  return static_cast<int>(::SendMessageW(m_list.m_hWnd, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

// The date column is at least as wide as it was laid out, and wide enough
// for its texts.
void CDlgConnectionHistory::FitDateColumn() {
  // The width from the layout is kept at the first call only. Later the column may have been
  // widened for another month, and its current width would be the wrong minimum.
  if (m_nDateColumnWidth == 0) m_nDateColumnWidth = static_cast<int>(::SendMessageW(m_list.m_hWnd, LVM_GETCOLUMNWIDTH, 0, 0));
  ::SendMessageW(m_list.m_hWnd, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(static_cast<WORD>(LVSCW_AUTOSIZE_USEHEADER), 0));
  int fitted = static_cast<int>(::SendMessageW(m_list.m_hWnd, LVM_GETCOLUMNWIDTH, 0, 0));
  // With a laid-out width of 136, a fitted width of 120 is set back to 136, while 150 is kept.
  if (fitted < m_nDateColumnWidth) {
    ::SendMessageW(m_list.m_hWnd, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(static_cast<WORD>(m_nDateColumnWidth), 0));
  }
}

void CDlgConnectionHistory::OnBnClickedPreviousMonth() {
  // From January 2024 the month drops to 0 and becomes December 2023.
  if (--m_nMonth < 1) {
    m_nMonth = 12;
    --m_nYear;
  }
  Refresh();
}

void CDlgConnectionHistory::OnBnClickedNextMonth() {
  // From December 2023 the month rises to 13 and becomes January 2024.
  if (++m_nMonth > 12) {
    m_nMonth = 1;
    ++m_nYear;
  }
  Refresh();
}

void CDlgConnectionHistory::OnBnClickedDeleteHistory() {
  // "No" is the default button, so pressing Enter by habit deletes nothing.
  if (::MessageBoxW(m_hWnd, LoadString(IDS_CONFIRM_DELETE_HISTORY), AfxGetAppName(),
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
    return;
  }
  BOOL deleted = CConnectionHistory::DeleteEntireHistory();
  // The list is read again whether or not the deletion succeeded, so it shows what is left before
  // an error is reported.
  Refresh();
  if (!deleted) ::MessageBoxW(m_hWnd, LoadString(IDS_DELETE_HISTORY_FAILED), AfxGetAppName(), MB_OK | MB_ICONERROR);
}

HBRUSH CDlgConnectionHistory::OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor) {
  // The base class goes first, as it chooses the brush and may set colours of its own; the red of
  // the note must come after it to last.
  HBRUSH brush = CDlgBase::OnCtlColor(dc, control, ctlColor);
  if (control != nullptr && control->GetDlgCtrlID() == kNote) dc->SetTextColor(kNoteColour);
  return brush;
}
