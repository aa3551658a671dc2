/*
 * Shows one folder of SIM messages as a sortable list with the selected text below, and starts
 * writing, replying, forwarding and deleting. FillMessageList copies the folder's records from the
 * cache into m_rows, and each list row refers to its record by position. Selection changes drive
 * the text box, the toolbar state and the marking of messages as read. Deletion is only requested
 * from the main window; the list changes when an SMS event comes back and triggers a refill. The
 * new-message window belongs to this dialog, which also relays events to it.
 */
#include "connmgr/ui/DlgSmsCentre.h"

#include <algorithm>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/CxHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgNewSmsMessage.h"
#include "connmgr/ui/DlgPhoneBook.h"
#include "connmgr/ui/DialogHelpers.h"
#include "connmgr/ui/LocalTimeText.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"
#include "platform/ui/gdi/Gdi.h"

namespace {

constexpr int kList = 1043;
constexpr int kText = 1044;
constexpr UINT IDS_SENDER = 194;
constexpr UINT IDS_RECIPIENT = 195;
constexpr UINT IDS_DATE = 196;
constexpr UINT IDS_NEW_SMS = 197;
constexpr UINT IDS_REPLY_SMS = 198;
constexpr UINT IDS_FORWARD_SMS = 199;
constexpr UINT IDS_DRAFT_SMS = 210;
constexpr UINT IDS_CONFIRM_DELETE = 211;
constexpr int kSenderColumnWidth = 125;
constexpr COLORREF kUnreadColour = RGB(255, 0, 0);
constexpr LONG kUnreadWeight = 600;
constexpr INT kStatusUnread = 0;
constexpr INT kStatusRead = 1;

// Without a main window the message is dropped, so this suits only messages that carry no heap
// data.
void PostToMain(UINT message, WPARAM wParam, LPARAM lParam) {
  if (CWnd* main = ApplicationMainWindow()) main->PostMessage(message, wParam, lParam);
}

}  // namespace

BEGIN_MESSAGE_MAP(CDlgSmsCentre, CDlgBase)
  ON_COMMAND(CDlgSmsCentre::kNew, &CDlgSmsCentre::OnNewCommand)
  ON_COMMAND(CDlgSmsCentre::kReply, &CDlgSmsCentre::OnReplyCommand)
  ON_COMMAND(CDlgSmsCentre::kForward, &CDlgSmsCentre::OnForwardCommand)
  ON_COMMAND(CDlgSmsCentre::kDelete, &CDlgSmsCentre::OnDeleteCommand)
  ON_COMMAND(CDlgSmsCentre::kInbox, &CDlgSmsCentre::OnInboxCommand)
  ON_COMMAND(CDlgSmsCentre::kSent, &CDlgSmsCentre::OnSentCommand)
  ON_COMMAND(CDlgSmsCentre::kUnsent, &CDlgSmsCentre::OnUnsentCommand)
  ON_UPDATE_COMMAND_UI(CDlgSmsCentre::kNew, &CDlgSmsCentre::OnUpdateNewCommand)
  ON_UPDATE_COMMAND_UI(CDlgSmsCentre::kReply, &CDlgSmsCentre::OnUpdateReplyCommand)
  ON_UPDATE_COMMAND_UI(CDlgSmsCentre::kForward, &CDlgSmsCentre::OnUpdateForwardCommand)
  ON_UPDATE_COMMAND_UI(CDlgSmsCentre::kDelete, &CDlgSmsCentre::OnUpdateDeleteCommand)
  ON_UPDATE_COMMAND_UI(CDlgSmsCentre::kInbox, &CDlgSmsCentre::OnUpdateInboxCommand)
  ON_UPDATE_COMMAND_UI(CDlgSmsCentre::kSent, &CDlgSmsCentre::OnUpdateSentCommand)
  ON_UPDATE_COMMAND_UI(CDlgSmsCentre::kUnsent, &CDlgSmsCentre::OnUpdateUnsentCommand)
  ON_NOTIFY(LVN_ITEMCHANGED, kList, &CDlgSmsCentre::OnLvnItemchangedMessages)
  ON_NOTIFY(NM_CUSTOMDRAW, kList, &CDlgSmsCentre::OnNMCustomdrawMessages)
  ON_NOTIFY(NM_DBLCLK, kList, &CDlgSmsCentre::OnNMDblclkMessages)
  ON_NOTIFY(LVN_COLUMNCLICK, kList, &CDlgSmsCentre::OnHdnItemclick)
  ON_MESSAGE(WM_APP_SMS_EVENT, &CDlgSmsCentre::OnWmAppSmsEventMessage)
  ON_MESSAGE(WM_APP_PHONEBOOK_EVENT, &CDlgSmsCentre::OnWmAppPhonebookEventMessage)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgSmsCentre::CDlgSmsCentre(CWnd* parent) : CDlgBase(CDlgSmsCentre::IDD, parent) {}

CDlgSmsCentre::~CDlgSmsCentre() {
  if (m_hBoldFont != nullptr) ::DeleteObject(m_hBoldFont);
}

BOOL CDlgSmsCentre::OnInitDialog() {
  CDlgBase::OnInitDialog();
  m_list.SubclassDlgItem(kList, this);
  m_text.SubclassDlgItem(kText, this);
  m_list.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  const DWORD barStyle = WS_CHILD | WS_VISIBLE | CBRS_TOOLTIPS | CBRS_FLYBY;
  static const UINT kCommands[] = {kNew, kReply, kForward, kDelete, 0};
  static const UINT kFolders[] = {kInbox, kSent, kUnsent, 0};
  if (m_commandBar.Create(this, barStyle | CBRS_TOP, kCommandBar, kCommandBarDisabled, kCommands)) {
    m_controlBars.push_back(&m_commandBar);
  }
  if (m_folderBar.Create(this, barStyle | CBRS_LEFT, kFolderBar, kFolderBarDisabled, kFolders)) {
    m_controlBars.push_back(&m_folderBar);
  }
  // The bars need their docked positions before the command bar is measured and moved below.
  RepositionControlBars();
  // The commands start above the list, right of the folders.
  if (m_commandBar.GetSafeHwnd() != nullptr) {
    // GetWindowRect yields screen coordinates while MoveWindow on a child expects the parent's
    // client coordinates, hence the conversions.
    RECT list{};
    RECT bar{};
    m_list.GetWindowRect(&list);
    ScreenToClient(&list);
    m_commandBar.GetWindowRect(&bar);
    ScreenToClient(&bar);
    m_commandBar.MoveWindow(list.left, bar.top, bar.right - list.left, bar.bottom - bar.top);
  }
  // This comes last because it needs the list and text controls attached and ends by updating both
  // toolbars.
  OpenFolder(CSmsMessages::FolderInbox);
  return TRUE;
}

void CDlgSmsCentre::OnDestroy() {
  // The window is destroyed before its C++ object is released, and both go before the base class
  // handles the destruction of this dialog.
  if (m_pNewMessage && ::IsWindow(m_pNewMessage->m_hWnd)) m_pNewMessage->DestroyWindow();
  m_pNewMessage.reset();
  CDlgBase::OnDestroy();
}

void CDlgSmsCentre::OnCancel() {
  // This must precede hiding, because MarkShownRead ignores an invisible window.
  MarkShownRead();
  ShowWindow(SW_HIDE);
}

// FillMessageList selects a row by itself, even while the window is hidden; the visibility test
// keeps such a message unread until the user could have seen it.
void CDlgSmsCentre::MarkShownRead() {
  int row = SelectedRow();
  if (row >= 0 && IsWindowVisible()) MarkRead(row);
}

void CDlgSmsCentre::OpenFolder(INT folder) {
  // Another folder replaces the rows without a selection change.
  MarkShownRead();
  m_nFolder = folder;
  FillMessageList();
}

// Rebuilds columns and rows from scratch, since the inbox has two columns and the other folders
// one. Pointers obtained from RowMessage are invalid afterwards.
void CDlgSmsCentre::FillMessageList() {
  m_text.SetWindowText(u"");
  m_list.DeleteAllItems();
  m_rows.clear();
  // The remaining columns move down after each deletion, so column 0 is removed until the call
  // fails.
  while (m_list.DeleteColumn(0)) {
  }
  RECT client{};
  m_list.GetClientRect(&client);
  int width = client.right - client.left;
  if (m_nFolder == CSmsMessages::FolderInbox) {
    m_list.InsertColumn(0, LoadString(IDS_SENDER), LVCFMT_LEFT, kSenderColumnWidth);
    m_list.InsertColumn(1, LoadString(IDS_DATE), LVCFMT_LEFT, width - kSenderColumnWidth);
  } else {
    m_list.InsertColumn(0, LoadString(IDS_RECIPIENT), LVCFMT_LEFT, width);
  }
  m_rows = CachedCorvex::GetInstance().Read().sms.GetMessages(m_nFolder);
  for (std::size_t i = 0; i < m_rows.size(); ++i) {
    const CxPhysicalSmsMessage& message = m_rows[i];
    int row = m_list.InsertItem(static_cast<int>(i), message.number);
    // The row's data is the record's position in m_rows, not its SIM index. Sorting moves list
    // rows and leaves m_rows alone, so m_rows must not be reordered or shortened while rows refer
    // to it.
    m_list.SetItemData(row, i);
    if (m_nFolder == CSmsMessages::FolderInbox) {
      // The user's short date and the time without seconds, 24-hour.
      m_list.SetItemText(row, 1, FormatLocalTime(FileTimeToTime64(message.centreTime), "%x %H:%M"));
    }
  }
  SortMessages();
  // Selecting after the sort picks the top row as displayed, and the resulting item-changed
  // notification fills the text box.
  if (m_list.GetItemCount() > 0) m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  // An empty folder brings no selection notification, so the buttons are updated explicitly.
  UpdateToolbars();
}

// Translates a displayed row into its record through the row's data. The result points into m_rows
// and lasts only until the next refill; a row of -1, meaning no selection, gives null.
const CxPhysicalSmsMessage* CDlgSmsCentre::RowMessage(int row) const {
  if (row < 0 || row >= m_list.GetItemCount()) return nullptr;
  std::size_t at = m_list.GetItemData(row);
  return at < m_rows.size() ? &m_rows[at] : nullptr;
}

// The list control passes the data of two rows, here positions in m_rows, and the dialog as the
// third argument. Folders 1 to 3 use m_sort[0] to m_sort[2], so each keeps its own order. Numbers
// compare as text, which puts "10" before "9". Column -1, the initial state of Sent and Unsent,
// makes all rows equal.
int CALLBACK CDlgSmsCentre::CompareMessages(LPARAM first, LPARAM second, LPARAM self) {
  auto* dialog = reinterpret_cast<CDlgSmsCentre*>(self);
  const SortState& sort = dialog->m_sort[dialog->m_nFolder - 1];
  const CxPhysicalSmsMessage& a = dialog->m_rows[static_cast<std::size_t>(first)];
  const CxPhysicalSmsMessage& b = dialog->m_rows[static_cast<std::size_t>(second)];
  int result = 0;
  if (sort.column == 0) {
    std::u16string_view x(a.number), y(b.number);
    result = x < y ? -1 : (y < x ? 1 : 0);
  } else if (sort.column == 1) {
    // Earlier sorts after later, so that ascending shows the newest first.
    connmgr::Time64 x = FileTimeToTime64(a.centreTime), y = FileTimeToTime64(b.centreTime);
    result = x < y ? 1 : (x > y ? -1 : 0);
  }
  return sort.ascending ? result : -result;
}

void CDlgSmsCentre::SortMessages() { m_list.SortItems(&CDlgSmsCentre::CompareMessages, reinterpret_cast<DWORD_PTR>(this)); }

// A second click on the same column reverses it; a different column starts ascending. The inbox
// starts on the date column with the newest first, so the first click there shows the oldest
// first.
void CDlgSmsCentre::OnHdnItemclick(NMHDR* header, LRESULT* result) {
  auto* view = reinterpret_cast<NMLISTVIEW*>(header);
  SortState& sort = m_sort[m_nFolder - 1];
  if (sort.column == view->iSubItem) {
    sort.ascending = !sort.ascending;
  } else {
    sort.column = view->iSubItem;
    sort.ascending = TRUE;
  }
  SortMessages();
  *result = 0;
}

int CDlgSmsCentre::SelectedRow() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

BOOL CDlgSmsCentre::IsSimInitialized() const {
  return CachedCorvex::GetInstance().Read().simState == SimStateInitialized;
}

// Covers the rows of the open folder only.
BOOL CDlgSmsCentre::HasUnreadRow() const {
  return std::any_of(m_rows.begin(), m_rows.end(), [](const auto& m) { return m.status == kStatusUnread; });
}

void CDlgSmsCentre::UpdateToolbars() { UpdateControlBars(); }

void CDlgSmsCentre::OnUpdateNewCommand(CCmdUI* ui) { ui->Enable(IsSimInitialized()); }

// An outbox entry is an unsent draft with no sender to answer, so Reply is off there while Forward
// and Delete remain available.
void CDlgSmsCentre::OnUpdateReplyCommand(CCmdUI* ui) {
  ui->Enable(IsSimInitialized() && SelectedRow() >= 0 && m_nFolder != CSmsMessages::FolderOutbox);
}

void CDlgSmsCentre::OnUpdateForwardCommand(CCmdUI* ui) { ui->Enable(IsSimInitialized() && SelectedRow() >= 0); }

void CDlgSmsCentre::OnUpdateDeleteCommand(CCmdUI* ui) { ui->Enable(IsSimInitialized() && SelectedRow() >= 0); }

// The three folder handlers compare against the same m_nFolder, so opening one folder releases the
// button of the previous one.
void CDlgSmsCentre::OnUpdateInboxCommand(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(m_nFolder == CSmsMessages::FolderInbox);
}

void CDlgSmsCentre::OnUpdateSentCommand(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(m_nFolder == CSmsMessages::FolderSent);
}

void CDlgSmsCentre::OnUpdateUnsentCommand(CCmdUI* ui) {
  ui->Enable(TRUE);
  ui->SetCheck(m_nFolder == CSmsMessages::FolderOutbox);
}

// Acts only on an unread message, so repeated calls change nothing and post nothing. With two
// unread rows, marking the first posts no event and marking the second posts SMS_EVENT_NO_UNREAD.
void CDlgSmsCentre::MarkRead(int row) {
  const CxPhysicalSmsMessage* shown = RowMessage(row);
  if (shown == nullptr || shown->status != kStatusUnread) return;
  auto& message = m_rows[m_list.GetItemData(row)];
  message.status = kStatusRead;
  // The local copy and the cache are both changed; with the copy alone, the next refill would
  // bring the message back as unread.
  CachedCorvex::GetInstance().SetSmsStatus(message.index, kStatusRead);
  // The control does not know about the status, so it must be redrawn for the custom drawing to
  // drop the unread look.
  m_list.RedrawWindow();
  if (!HasUnreadRow()) PostToMain(WM_APP_SMS_EVENT, SMS_EVENT_NO_UNREAD, 0);
}

void CDlgSmsCentre::OnLvnItemchangedMessages(NMHDR* header, LRESULT* result) {
  auto* view = reinterpret_cast<NMLISTVIEW*>(header);
  *result = 0;
  if (view->uChanged == 0) return;
  const UINT selectedFocused = LVIS_SELECTED | LVIS_FOCUSED;
  const CxPhysicalSmsMessage* message = RowMessage(view->iItem);
  // Moving between rows produces separate notifications for the row left and the row entered. The
  // first clears the text, the second sets it; a change that does not newly give a row both
  // selection and focus also ends in the clearing branch.
  if ((view->uNewState & selectedFocused) == selectedFocused && message != nullptr) {
    m_text.SetWindowText(CCxHelper::NormalizeLineBreaks(message->text));
  } else {
    m_text.SetWindowText(u"");
  }
  // A message counts as read once the user moves on from it.
  if ((view->uOldState & LVIS_SELECTED) != 0 && (view->uNewState & LVIS_SELECTED) == 0) MarkRead(view->iItem);
  UpdateToolbars();
}

void CDlgSmsCentre::OnNMCustomdrawMessages(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  // The item parameter is the row's data, hence a position in m_rows; the bounds check below
  // covers values that match no record.
  std::size_t at = static_cast<std::size_t>(draw->nmcd.lItemlParam);
  bool unread = at < m_rows.size() && m_rows[at].status == kStatusUnread;
  *result = DrawEmphasisedRow(draw, unread, m_list.m_hWnd, m_hBoldFont, kUnreadColour, kUnreadWeight,
                              u"CDlgSmsCentre::OnNMCustomdrawMessages");
}

void CDlgSmsCentre::OnNMDblclkMessages(NMHDR*, LRESULT* result) {
  *result = 0;
  if (m_nFolder != CSmsMessages::FolderOutbox) return;
  const CxPhysicalSmsMessage* message = RowMessage(SelectedRow());
  if (message == nullptr) return;
  // The copy keeps number and text valid if an SMS event refills m_rows while the user is being
  // asked about the character set.
  CxPhysicalSmsMessage draft = *message;
  ShowNewMessageDialog(IDS_DRAFT_SMS, draft.number, draft.text, draft.index);
}

// The window is kept in m_pNewMessage only once Create has succeeded, so a failed attempt is
// retried on the next call. Later calls reuse the same window and replace its contents.
void CDlgSmsCentre::ShowNewMessageDialog(UINT titleId, LPCWSTR recipients, LPCWSTR text, INT index) {
  if (!m_pNewMessage) {
    auto dialog = std::make_unique<CDlgNewSmsMessage>(this);
    if (!dialog->Create(CDlgNewSmsMessage::IDD, this)) return;
    m_pNewMessage = std::move(dialog);
  }
  BOOL unicode = CSettings::GetInstance().GetSmsCharSet() == SmsCharSetUnicode;
  // A refusal returns before Initialize, so a message already being written there is left as it
  // was.
  if (!m_pNewMessage->ConfirmCharSetChange(text, unicode)) return;
  m_pNewMessage->Initialize(LoadString(titleId), recipients, text, index);
  m_pNewMessage->ShowWindow(SW_SHOW);
  m_pNewMessage->SetForegroundWindow();
}

void CDlgSmsCentre::OnNewCommand() {
  if (IsSimInitialized()) ShowNewMessageDialog(IDS_NEW_SMS, u"", u"", -1);
}

// SIM state, selection and folder are tested again because they may have changed since the button
// was last updated. The index -1 makes the reply a new message rather than an edited draft.
void CDlgSmsCentre::OnReplyCommand() {
  const CxPhysicalSmsMessage* message = RowMessage(SelectedRow());
  if (!IsSimInitialized() || message == nullptr || m_nFolder == CSmsMessages::FolderOutbox) return;
  CString number(message->number);
  ShowNewMessageDialog(IDS_REPLY_SMS, number, u"", -1);
}

void CDlgSmsCentre::OnForwardCommand() {
  const CxPhysicalSmsMessage* message = RowMessage(SelectedRow());
  if (!IsSimInitialized() || message == nullptr) return;
  // Only the text is carried over, as a copy independent of m_rows; the recipients start empty.
  CString text(message->text);
  ShowNewMessageDialog(IDS_FORWARD_SMS, u"", text, -1);
}

void CDlgSmsCentre::OnDeleteCommand() {
  int row = SelectedRow();
  if (!IsSimInitialized() || RowMessage(row) == nullptr) return;
  if (::MessageBoxW(m_hWnd, LoadString(IDS_CONFIRM_DELETE), AfxGetAppName(),
                    MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) {
    return;
  }
  // Deleting counts as reading: if this was the last unread row, the no-unread event is posted
  // ahead of the delete request.
  MarkRead(row);
  // The worker deletes by the SIM index of this copy and frees it.
  auto request = std::make_unique<CxPhysicalSmsMessage>(*RowMessage(row));
  CWnd* main = ApplicationMainWindow();
  // Ownership passes to the receiver only if the post succeeds; otherwise the unique_ptr frees the
  // copy. The row stays listed until an SMS event refills the list.
  if (main != nullptr && main->PostMessage(WM_APP_SMS_REQUEST, 2, reinterpret_cast<LPARAM>(request.get()))) {
    request.release();
  }
}

void CDlgSmsCentre::OnInboxCommand() { OpenFolder(CSmsMessages::FolderInbox); }
void CDlgSmsCentre::OnSentCommand() { OpenFolder(CSmsMessages::FolderSent); }
void CDlgSmsCentre::OnUnsentCommand() { OpenFolder(CSmsMessages::FolderOutbox); }

// Any SMS event causes a full refill, whatever its wParam, and the selection returns to the top
// row. The new-message window receives the event code alone, with no record.
LRESULT CDlgSmsCentre::OnWmAppSmsEventMessage(WPARAM wParam, LPARAM) {
  FillMessageList();
  if (m_pNewMessage && ::IsWindow(m_pNewMessage->m_hWnd)) m_pNewMessage->PostMessage(WM_APP_SMS_EVENT, wParam, 0);
  return 0;
}

// The heap entry in lParam takes exactly one path: it is passed on with the message or applied and
// freed here. Doing both would leave the new-message window with a freed entry.
LRESULT CDlgSmsCentre::OnWmAppPhonebookEventMessage(WPARAM wParam, LPARAM lParam) {
  if (m_pNewMessage && ::IsWindow(m_pNewMessage->m_hWnd)) {
    m_pNewMessage->PostMessage(WM_APP_PHONEBOOK_EVENT, wParam, lParam);
  } else {
    ApplyPhonebookEvent(wParam, lParam);
  }
  return 0;
}
