/*
 * Lists the SIM's phone book, lets entries be added, changed, deleted or picked as recipients, and
 * applies the modem's answers to the cached book. A change is posted to the main window as a heap
 * record; the list and the cache follow only when the written or deleted event comes back. A row
 * carries its entry's SIM index and m_entries holds the records, so the two stay linked however
 * the list is sorted. The modal entry window works on a record owned by EditAndPost and hears of
 * events through m_pEntryDialog.
 */
#include "connmgr/ui/DlgPhoneBook.h"

#include <algorithm>
#include <memory>

#include "connmgr/services/CachedCorvex.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DialogHelpers.h"
#include "platform/ui/controls/Edit.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/framework/CWinApp.h"
#include "platform/ui/framework/MessageBox.h"

namespace {

// This control belongs to the parent window, not to this one; OnOK looks it up there to add the
// picked numbers.
constexpr int kRecipients = 1046;
constexpr int kNameEdit = 1080;
constexpr int kNumberEdit = 1081;
constexpr UINT IDS_NAME = 257;
constexpr UINT IDS_NUMBER = 258;
constexpr UINT IDS_CONFIRM_DELETE = 260;
constexpr UINT IDS_NAME_REFUSED = 281;
constexpr int kNameCapacity = 128;
constexpr int kNumberCapacity = 64;

// The SIM's limit when it told one, never more than the record holds.
int NameLimit(const CSimPhoneBook& book) {
  // A SIM that reports 14 gives 14, while 0 (nothing reported) and 200 both give 128.
  int limit = book.GetMaxNameLength() > 0 ? book.GetMaxNameLength() : kNameCapacity;
  return std::min(limit, kNameCapacity);
}
int NumberLimit(const CSimPhoneBook& book) {
  int limit = book.GetMaxNumberLength() > 0 ? book.GetMaxNumberLength() : kNumberCapacity;
  return std::min(limit, kNumberCapacity);
}

template <std::size_t N>
void CopyCut(WCHAR (&field)[N], const CString& text, int limit) {
  // One place is kept for the closing zero: with a field of 128 and a limit of 128, at most 127
  // characters are copied. The field is cleared first, so nothing of an older, longer text remains
  // behind the new one.
  int length = std::min({text.GetLength(), limit, static_cast<int>(N) - 1});
  std::fill(std::begin(field), std::end(field), WCHAR{0});
  for (int i = 0; i < length; ++i) field[i] = text[i];
}

// Posts a record to the main window, which owns it from then on.
template <class T>
void PostRecord(UINT message, WPARAM wParam, std::unique_ptr<T> record) {
  CWnd* main = ApplicationMainWindow();
  // If there is no main window or the post fails, the unique_ptr keeps the record and frees it.
  if (main != nullptr && main->PostMessage(message, wParam, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

}  // namespace

// Takes ownership of the record of a written or deleted event, so it may be called only once per
// message. The caller gets a copy to work with after the record is freed; an index of -1 in it
// means that nothing was applied.
CxSimPhonebookEntry ApplyPhonebookEvent(WPARAM event, LPARAM record) {
  CxSimPhonebookEntry copy{};
  copy.index = -1;
  // For other events lParam is not treated as a pointer and nothing is freed.
  if (event != PHONEBOOK_EVENT_WRITTEN && event != PHONEBOOK_EVENT_DELETED) return copy;
  std::unique_ptr<CxSimPhonebookEntry> entry(reinterpret_cast<CxSimPhonebookEntry*>(record));
  if (!entry) return copy;
  copy = *entry;
  if (event == PHONEBOOK_EVENT_WRITTEN) {
    CachedCorvex::GetInstance().ApplyPhoneBookWrite(copy);
  } else {
    CachedCorvex::GetInstance().ApplyPhoneBookDelete(copy.index);
  }
  return copy;
}

BEGIN_MESSAGE_MAP(CDlgPhoneBook, CDlgBase)
  ON_BN_CLICKED(CDlgPhoneBook::kNew, &CDlgPhoneBook::OnBnClickedNew)
  ON_BN_CLICKED(CDlgPhoneBook::kEdit, &CDlgPhoneBook::OnBnClickedEdit)
  ON_BN_CLICKED(CDlgPhoneBook::kDelete, &CDlgPhoneBook::OnBnClickedDelete)
  ON_NOTIFY(LVN_ITEMCHANGED, CDlgPhoneBook::kList, &CDlgPhoneBook::OnLvnItemchangedEntries)
  ON_NOTIFY(NM_DBLCLK, CDlgPhoneBook::kList, &CDlgPhoneBook::OnNMDblclkEntries)
  ON_NOTIFY(LVN_COLUMNCLICK, CDlgPhoneBook::kList, &CDlgPhoneBook::OnHdnItemclick)
  ON_MESSAGE(WM_APP_PHONEBOOK_EVENT, &CDlgPhoneBook::OnWmAppPhonebookEventMessage)
END_MESSAGE_MAP()

BOOL CDlgPhoneBook::OnInitDialog() {
  CDlgBase::OnInitDialog();
  m_list.SubclassDlgItem(kList, this);
  RECT client{};
  m_list.GetClientRect(&client);
  // A list 400 pixels wide gets columns of 218 and 164, which leaves 18 pixels free.
  int half = (client.right - client.left) / 2;
  m_list.InsertColumn(0, LoadString(IDS_NAME), LVCFMT_LEFT, half + 18);
  m_list.InsertColumn(1, LoadString(IDS_NUMBER), LVCFMT_LEFT, half - 36);
  // Check marks and selection are separate: the checked rows are the recipients for OK, while Edit
  // and Delete act on the selected row.
  m_list.SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
  Refresh();
  return TRUE;
}

const CxSimPhonebookEntry* CDlgPhoneBook::RowEntry(int row) const {
  // A row of -1, which SelectedRow gives when nothing is selected, ends here as null. The pointer
  // returned otherwise points into m_entries and holds only until that vector changes.
  if (row < 0 || row >= m_list.GetItemCount()) return nullptr;
  INT index = static_cast<INT>(m_list.GetItemData(row));
  auto found = std::find_if(m_entries.begin(), m_entries.end(), [index](const auto& e) { return e.index == index; });
  return found != m_entries.end() ? &*found : nullptr;
}

int CDlgPhoneBook::RowOfIndex(INT index) const {
  for (int row = 0; row < m_list.GetItemCount(); ++row) {
    if (static_cast<INT>(m_list.GetItemData(row)) == index) return row;
  }
  return -1;
}

int CDlgPhoneBook::SelectedRow() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

void CDlgPhoneBook::SetRow(int row, const CxSimPhonebookEntry& entry) {
  m_list.SetItemText(row, 0, entry.name);
  m_list.SetItemText(row, 1, entry.number);
  m_list.SetItemData(row, static_cast<DWORD_PTR>(entry.index));
}

void CDlgPhoneBook::Refresh() {
  // The rows and m_entries are rebuilt together from the cache, so check marks and selection are
  // lost. When the book's state is 0, the list stays empty.
  m_list.DeleteAllItems();
  m_entries.clear();
  CSimPhoneBook book = CachedCorvex::GetInstance().Read().phoneBook;
  if (book.GetState() != 0) {
    for (std::size_t i = 0; i < book.GetCount(); ++i) {
      CxSimPhonebookEntry entry = *book.GetAt(i);
      m_entries.push_back(entry);
      SetRow(m_list.InsertItem(m_list.GetItemCount(), entry.name), entry);
    }
    if (m_list.GetItemCount() > 0) {
      m_list.SetFocus();
      m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    SortEntries();
  }
  UpdateButtons();
}

// The list is being reordered while this runs: entries are found by the SIM
// index each row carries, never through the list.
int CALLBACK CDlgPhoneBook::CompareEntries(LPARAM first, LPARAM second, LPARAM self) {
  auto* dialog = reinterpret_cast<CDlgPhoneBook*>(self);
  auto find = [dialog](LPARAM index) -> const CxSimPhonebookEntry* {
    for (const auto& e : dialog->m_entries) {
      if (e.index == static_cast<INT>(index)) return &e;
    }
    return nullptr;
  };
  const CxSimPhonebookEntry* a = find(first);
  const CxSimPhonebookEntry* b = find(second);
  // An index without a record compares as equal instead of being read through a null pointer.
  if (a == nullptr || b == nullptr) return 0;
  int result = 0;
  if (dialog->m_nSortColumn == 0 || dialog->m_nSortColumn == 1) {
    std::u16string_view x = dialog->m_nSortColumn == 0 ? a->name : a->number;
    std::u16string_view y = dialog->m_nSortColumn == 0 ? b->name : b->number;
    // The comparison goes by character code, not by language or numeric value: "Zoe" comes before
    // "anna", and the number "10" before "9". A column other than 0 and 1 leaves the result at 0.
    result = x < y ? -1 : (y < x ? 1 : 0);
  }
  return dialog->m_bAscending ? result : -result;
}

// The list control passes the item data of two rows to the callback, which is why CompareEntries
// receives SIM indexes and needs this object as its third argument.
void CDlgPhoneBook::SortEntries() { m_list.SortItems(&CDlgPhoneBook::CompareEntries, reinterpret_cast<DWORD_PTR>(this)); }

void CDlgPhoneBook::OnHdnItemclick(NMHDR* header, LRESULT* result) {
  int column = reinterpret_cast<NMLISTVIEW*>(header)->iSubItem;
  // A second click on the same column turns the order round; another column starts ascending.
  if (column == m_nSortColumn) {
    m_bAscending = !m_bAscending;
  } else {
    m_nSortColumn = column;
    m_bAscending = TRUE;
  }
  SortEntries();
  *result = 0;
}

void CDlgPhoneBook::UpdateButtons() {
  CSimPhoneBook book = CachedCorvex::GetInstance().Read().phoneBook;
  BOOL ready = book.GetState() != 0;
  BOOL selected = SelectedRow() >= 0;
  BOOL checked = FALSE;
  // One checked row is enough to enable OK, so the search stops at the first.
  for (int row = 0; row < m_list.GetItemCount() && !checked; ++row) checked = m_list.GetCheck(row);
  GetDlgItem(kNew)->EnableWindow(ready && !book.IsFull());
  GetDlgItem(kEdit)->EnableWindow(ready && selected);
  GetDlgItem(kDelete)->EnableWindow(ready && selected);
  GetDlgItem(IDOK)->EnableWindow(ready && checked);
}

void CDlgPhoneBook::OnLvnItemchangedEntries(NMHDR* header, LRESULT* result) {
  *result = 0;
  // The check mark and the selection are both parts of an item's state, so this one notification
  // keeps all four buttons current.
  if (reinterpret_cast<NMLISTVIEW*>(header)->uChanged != 0) UpdateButtons();
}

void CDlgPhoneBook::OnNMDblclkEntries(NMHDR*, LRESULT* result) {
  *result = 0;
  int row = SelectedRow();
  if (row < 0) return;
  m_list.SetCheck(row, TRUE);
  // OnOK tests whether its button is enabled, so the buttons must be updated after the check mark
  // is set. Rows checked earlier are added along with the one double-clicked.
  UpdateButtons();
  OnOK();
}

void CDlgPhoneBook::OnOK() {
  // The double click calls this directly, so the button's state is tested here too; it is disabled
  // while nothing is checked or the book is not ready.
  if (!GetDlgItem(IDOK)->IsWindowEnabled()) return;
  CWnd* recipients = m_pParent != nullptr ? m_pParent->GetDlgItem(kRecipients) : nullptr;
  if (recipients != nullptr) {
    CString text;
    recipients->GetWindowText(text);
    for (int row = 0; row < m_list.GetItemCount(); ++row) {
      const CxSimPhonebookEntry* entry = RowEntry(row);
      if (!m_list.GetCheck(row) || entry == nullptr) continue;
      // Numbers are added behind what is already there: "0123" and a picked "0456" give
      // "0123;0456", and a text that already ends in a semicolon gets no second one.
      if (!text.IsEmpty() && text[text.GetLength() - 1] != u';') text += u';';
      text += entry->number;
    }
    recipients->SetWindowText(text);
    ::SendMessageW(recipients->m_hWnd, EM_SETSEL, static_cast<WPARAM>(text.GetLength()), text.GetLength());
  }
  ShowWindow(SW_HIDE);
}

void CDlgPhoneBook::EditAndPost(CxSimPhonebookEntry* raw) {
  // Ownership passes to this method at once, so the record is freed when the window is cancelled
  // and handed to the main window only on OK.
  std::unique_ptr<CxSimPhonebookEntry> entry(raw);
  CDlgPhoneBookEntry dialog(this);
  dialog.SetEntry(entry.get());
  // Set only while the modal loop runs, when phone book events can still arrive at this window. It
  // must be cleared afterwards because the dialog is a local object.
  m_pEntryDialog = &dialog;
  INT_PTR answer = dialog.DoModal();
  m_pEntryDialog = nullptr;
  if (answer == IDOK) PostRecord(WM_APP_PHONEBOOK_REQUEST, 0, std::move(entry));
}

void CDlgPhoneBook::OnBnClickedNew() {
  CSimPhoneBook book = CachedCorvex::GetInstance().Read().phoneBook;
  // The book may have changed since the buttons were last set, so it is tested again before a free
  // index is taken from it.
  if (book.GetState() == 0 || book.IsFull()) return;
  auto* entry = new CxSimPhonebookEntry{};
  entry->index = book.GetFreeIndex();
  EditAndPost(entry);
}

void CDlgPhoneBook::OnBnClickedEdit() {
  const CxSimPhonebookEntry* selected = RowEntry(SelectedRow());
  if (selected == nullptr) return;
  CSimPhoneBook book = CachedCorvex::GetInstance().Read().phoneBook;
  auto* entry = new CxSimPhonebookEntry{};
  entry->index = selected->index;
  // The texts are copied before the modal window opens, since an event handled meanwhile may
  // change m_entries and leave the selected pointer invalid.
  CopyCut(entry->name, CString(selected->name), NameLimit(book));
  CopyCut(entry->number, CString(selected->number), NumberLimit(book));
  EditAndPost(entry);
}

void CDlgPhoneBook::OnBnClickedDelete() {
  const CxSimPhonebookEntry* selected = RowEntry(SelectedRow());
  if (selected == nullptr) return;
  // A copy: the receiver owns what it is sent.
  auto entry = std::make_unique<CxSimPhonebookEntry>(*selected);
  // Messages are still handled while the question is open, so the copy above also protects against
  // the entry going away. Cancel is the default button.
  int answer = ::MessageBoxW(m_hWnd, LoadString(IDS_CONFIRM_DELETE), AfxGetAppName(),
                             MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
  // The 1 asks for a deletion; EditAndPost sends 0 for an entry to be written.
  if (answer == IDOK) PostRecord(WM_APP_PHONEBOOK_REQUEST, 1, std::move(entry));
}

LRESULT CDlgPhoneBook::OnWmAppPhonebookEventMessage(WPARAM wParam, LPARAM lParam) {
  if (wParam == PHONEBOOK_EVENT_ALL_READ) {
    Refresh();
  } else if (wParam == PHONEBOOK_EVENT_WRITTEN || wParam == PHONEBOOK_EVENT_DELETED) {
    CxSimPhonebookEntry entry = ApplyPhonebookEvent(wParam, lParam);
    // When nothing was applied the index is -1; the written branch excludes that itself, and the
    // deleted branch needs a row that was found.
    int row = RowOfIndex(entry.index);
    if (wParam == PHONEBOOK_EVENT_WRITTEN && entry.index >= 0) {
      auto stored = std::find_if(m_entries.begin(), m_entries.end(), [&](const auto& e) { return e.index == entry.index; });
      if (stored != m_entries.end()) {
        *stored = entry;
      } else {
        m_entries.push_back(entry);
      }
      // An entry not yet listed gets a new row at the end; a known one keeps its row and only has
      // its texts replaced.
      if (row < 0) row = m_list.InsertItem(m_list.GetItemCount(), entry.name);
      SetRow(row, entry);
      SortEntries();
      // Sorting may have moved the row, so its number is looked up again before it is selected and
      // scrolled into view.
      row = RowOfIndex(entry.index);
      m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      m_list.EnsureVisible(row, FALSE);
    } else if (wParam == PHONEBOOK_EVENT_DELETED && row >= 0) {
      m_list.DeleteItem(row);
      std::erase_if(m_entries, [&](const auto& e) { return e.index == entry.index; });
      int count = m_list.GetItemCount();
      if (count > 0) {
        // The selection stays at the same position: after deleting row 2 of 5, the entry that
        // moved up to row 2 is selected; after deleting row 4, the last, it is row 3.
        int next = row < count ? row : count - 1;
        m_list.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      }
    }
    UpdateButtons();
  }
  // The record was already freed by ApplyPhonebookEvent, so the entry window gets 0 instead of the
  // pointer. It only needs to know that the book may have changed.
  if (m_pEntryDialog != nullptr) m_pEntryDialog->PostMessage(WM_APP_PHONEBOOK_EVENT, wParam, 0);
  return 0;
}

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlgPhoneBookEntry, CDlgBase)
  ON_EN_CHANGE(kNameEdit, &CDlgPhoneBookEntry::UpdateControls)
  ON_EN_CHANGE(kNumberEdit, &CDlgPhoneBookEntry::UpdateControls)
  ON_MESSAGE(WM_APP_PHONEBOOK_EVENT, &CDlgPhoneBookEntry::OnWmAppPhonebookEventMessage)
END_MESSAGE_MAP()

BOOL CDlgPhoneBookEntry::OnInitDialog() {
  CDlgBase::OnInitDialog();
  CSimPhoneBook book = CachedCorvex::GetInstance().Read().phoneBook;
  m_numberEdit.SubclassDlgItem(kNumberEdit, this);
  m_numberEdit.SetInputMode(CEdtBase::kPhoneNumber);
  ::SendMessageW(::GetDlgItem(m_hWnd, kNameEdit), EM_LIMITTEXT, static_cast<WPARAM>(NameLimit(book)), 0);
  m_numberEdit.SetLimitText(static_cast<UINT>(NumberLimit(book)));
  if (m_pEntry != nullptr) {
    SetDlgItemText(kNameEdit, m_pEntry->name);
    SetDlgItemText(kNumberEdit, m_pEntry->number);
  }
  // Sets the buttons and edits even when there is no entry to fill in.
  UpdateControls();
  return TRUE;
}

void CDlgPhoneBookEntry::UpdateControls() {
  // m_name and m_number are refreshed here, and OnOK relies on them. OK needs both to be filled,
  // and the edits are disabled as well while the book is not ready.
  GetDlgItemText(kNameEdit, m_name);
  GetDlgItemText(kNumberEdit, m_number);
  BOOL ready = CachedCorvex::GetInstance().Read().phoneBook.GetState() != 0;
  GetDlgItem(IDOK)->EnableWindow(ready && !m_name.IsEmpty() && !m_number.IsEmpty());
  GetDlgItem(kNameEdit)->EnableWindow(ready);
  GetDlgItem(kNumberEdit)->EnableWindow(ready);
}

LRESULT CDlgPhoneBookEntry::OnWmAppPhonebookEventMessage(WPARAM, LPARAM) {
  UpdateControls();
  return 0;
}

void CDlgPhoneBookEntry::OnOK() {
  // Reads the edits and the book's state afresh, so that the test below does not rest on an older
  // button state.
  UpdateControls();
  if (!GetDlgItem(IDOK)->IsWindowEnabled()) return;
  // The SIM's name travels between double quotes in the modem's command:
  // a double quote (or a line break) cannot be part of it.
  for (WCHAR refused : {u'"', u'\r', u'\n', u'\x1A'}) {
    if (m_name.Find(refused) < 0) continue;
    CString text = LoadString(IDS_NAME_REFUSED);
    CString shown;
    // The quote is shown as itself, but a control character would be invisible, so its code is
    // shown: a line feed becomes "U+000A".
    if (refused == u'"') {
      shown = u"\"";
    } else {
      shown.Format(u"U+%04X", static_cast<unsigned>(refused));
    }
    text.Replace(u"%s", shown);
    ::MessageBoxW(m_hWnd, text, AfxGetAppName(), MB_OK | MB_ICONWARNING);
    if (CWnd* name = GetDlgItem(kNameEdit)) name->SetFocus();
    // The window stays open with the focus on the name, after reporting only the first refused
    // character found.
    return;
  }
  // The caller's record is written only now, after all checks, so a cancelled window leaves it
  // untouched. The texts are cut once more to the limits the book has at this moment.
  if (m_pEntry != nullptr) {
    CSimPhoneBook book = CachedCorvex::GetInstance().Read().phoneBook;
    CopyCut(m_pEntry->name, m_name, NameLimit(book));
    CopyCut(m_pEntry->number, m_number, NumberLimit(book));
  }
  EndDialog(IDOK);
}
