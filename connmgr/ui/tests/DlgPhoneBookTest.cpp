// The phone-book window and its entry dialog against the state cache: the
// free index, the requests they post, the worker's events, and handing
// checked numbers to the new-message window.
#include <gtest/gtest.h>

#include <memory>

#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgNewSmsMessage.h"
#include "connmgr/ui/DlgPhoneBook.h"
#include "connmgr/ui/DlgSmsCentre.h"
#include "connmgr/ui/tests/DlgFixture.h"
#include "platform/ui/controls/ListView.h"
#include "platform/windows/Clipboard.h"

namespace {

// Control ids count only within their own window: the recipients box and the phone-book button
// belong to the new-message window, the name and number boxes to the entry dialog.
enum : int { kRecipients = 1046, kName = 1080, kNumber = 1081, kPhoneBookButton = 1073 };

// The copies leave out the terminator, so the strings end correctly only because the record starts
// zeroed. A name or number must be shorter than its array, as nothing here checks the length.
CxSimPhonebookEntry Entry(INT index, const char16_t* name, const char16_t* number) {
  CxSimPhonebookEntry e{};
  e.index = index;
  std::char_traits<char16_t>::copy(e.name, name, std::char_traits<char16_t>::length(name));
  std::char_traits<char16_t>::copy(e.number, number, std::char_traits<char16_t>::length(number));
  return e;
}

class PhoneBookTest : public DlgTest {
 protected:
  // Settings and cache are filled before the windows exist. The windows are then opened as a user
  // would reach them: the centre, its new-message window, and the book through that window's
  // button, so a failure on the way stops the test here.
  void SetUp() override {
    DlgTest::SetUp();
    CSettings::GetInstance().Load(u"", CIniHelper(u"[Application]\nPhoneBookSupported=true\n"
                                                  u"MultipleRecipientsSupported=true\n"));
    CSettings::GetInstance().SetSmsCharSet(SmsCharSetGsm);
    WriteCache([](CachedCorvexData& data) {
      data.simState = SimStateInitialized;
      data.phoneBook.SetState(1);
      // The first figure is the capacity and the second the entries in use: 10 and 3 leave room
      // for New, while 3 and 3 later count as full. The last, 14, is the longest name the entry
      // dialog accepts.
      data.phoneBook.SetInformation({10, 3, 20, 14});
      // Indexes 0, 1 and 3 leave a gap at 2 for the free-index test, and the names are out of
      // alphabetical order so that sorting visibly moves rows.
      for (const auto& e : {Entry(0, u"Carol", u"300"), Entry(1, u"Alice", u"100"), Entry(3, u"Bob", u"200")}) {
        data.phoneBook.AddOrReplace(e);
      }
    });
    centre = std::make_unique<CDlgSmsCentre>(main);
    ASSERT_TRUE(centre->Create(CDlgSmsCentre::IDD, main));
    // The recipient 555 is already in the window, which lets a later test tell appending from
    // replacing. The final -1 means the message replaces no stored draft.
    centre->ShowNewMessageDialog(197, u"555", u"hi", -1);
    message = centre->GetNewMessageDialog();
    ASSERT_NE(message, nullptr);
    ASSERT_TRUE(IsEnabled(message->m_hWnd, kPhoneBookButton));
    ASSERT_TRUE(driver.Click(message->m_hWnd, kPhoneBookButton));
    book = message->GetPhoneBookDialog();
    ASSERT_NE(book, nullptr);
  }
  void TearDown() override {
    centre->DestroyWindow();
    centre.reset();
    for (const auto& p : main->posted) {
      // A posted request carries a heap record that its receiver must free. Here the main window
      // merely keeps the messages, so the test frees the records, and only for this message, whose
      // lParam is known to be of this type.
      if (p.message == WM_APP_PHONEBOOK_REQUEST) delete reinterpret_cast<CxSimPhonebookEntry*>(p.lParam);
    }
    DlgTest::TearDown();
  }
  CListCtrl* List() { return static_cast<CListCtrl*>(book->GetDlgItem(CDlgPhoneBook::kList)); }
  // The record stays owned by the posted list and is valid until TearDown. Check the size of the
  // list first, since at() throws for a missing position.
  const CxSimPhonebookEntry* Posted(std::size_t i) {
    return reinterpret_cast<const CxSimPhonebookEntry*>(main->posted.at(i).lParam);
  }
  // Fills and confirms the entry dialog once it runs.
  void AnswerEntry(const char16_t* name, const char16_t* number, int button) {
    // The click that opens the entry dialog does not return until that dialog closes, so the
    // answer has to be queued beforehand. The lambda runs after this helper has returned, hence
    // the capture by value.
    driver.Then([=, this] {
      CDlgPhoneBookEntry* entry = book->GetEntryDialog();
      ASSERT_NE(entry, nullptr);
      // A null name or number leaves the box as the dialog filled it.
      if (name != nullptr) SetEditText(entry->m_hWnd, kName, name);
      if (number != nullptr) SetEditText(entry->m_hWnd, kNumber, number);
      driver.Click(entry->m_hWnd, button);
    });
  }
  // A click on a column header.
  void SortBy(int column) {
    // The notification goes straight to the window, in the form a list view gives a header click:
    // no item, so -1, and the column in iSubItem. It is sent, not posted, so the structure on the
    // stack outlives its use.
    NMLISTVIEW view{};
    view.hdr.hwndFrom = List()->m_hWnd;
    view.hdr.idFrom = CDlgPhoneBook::kList;
    view.hdr.code = LVN_COLUMNCLICK;
    view.iItem = -1;
    view.iSubItem = column;
    ::SendMessageW(book->m_hWnd, WM_NOTIFY, CDlgPhoneBook::kList, reinterpret_cast<LPARAM>(&view));
  }
  void Event(WPARAM event, const CxSimPhonebookEntry& entry) {
    // The worker's record travels through the SMS Centre and the new-message window.
    ::PostMessageW(centre->m_hWnd, WM_APP_PHONEBOOK_EVENT, event,
                   reinterpret_cast<LPARAM>(new CxSimPhonebookEntry(entry)));
    // The record was posted, so nothing has changed until the queue is run. The heap copy goes
    // with the message and is not freed here.
    driver.PumpUntilIdle();
  }

  // The centre is the one window owned here. The two pointers below are obtained through it and
  // must not be used once it is destroyed.
  std::unique_ptr<CDlgSmsCentre> centre;
  CDlgNewSmsMessage* message = nullptr;
  CDlgPhoneBook* book = nullptr;
};

TEST_F(PhoneBookTest, ANewEntryTakesTheLowestFreeIndex) {
  ASSERT_EQ(List()->GetItemCount(), 3);
  EXPECT_EQ(List()->GetItemText(0, 0), CString(u"Carol")) << "list order until a header is clicked";
  Render(book->m_hWnd, "phone-book");
  AnswerEntry(u"Dave", u"+400", IDOK);
  ASSERT_TRUE(driver.Click(book->m_hWnd, CDlgPhoneBook::kNew));
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_PHONEBOOK_REQUEST);
  EXPECT_EQ(main->posted[0].wParam, 0u);
  // With 0, 1 and 3 taken the lowest free index is 2. Neither the number of entries, 3, nor one
  // past the highest index, 4, would pass.
  EXPECT_EQ(Posted(0)->index, 2);
  EXPECT_EQ(std::u16string(Posted(0)->name), u"Dave");
  EXPECT_EQ(std::u16string(Posted(0)->number), u"+400");

  // Both fields are valid, so the button alone decides that nothing is posted.
  AnswerEntry(u"Eve", u"500", IDCANCEL);
  ASSERT_TRUE(driver.Click(book->m_hWnd, CDlgPhoneBook::kNew));
  EXPECT_EQ(main->posted.size(), 1u) << "Cancel posts nothing";
}

TEST_F(PhoneBookTest, TheEntryDialogCutsToTheSimsLimitsAndNeedsNameAndNumber) {
  // Row 1 is Alice, because the rows still follow the order in which the cache was filled.
  ASSERT_TRUE(driver.SelectListViewRow(book->m_hWnd, CDlgPhoneBook::kList, 1));
  driver.Then([this] {
    CDlgPhoneBookEntry* entry = book->GetEntryDialog();
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Text(entry->m_hWnd, kName), CString(u"Alice"));
    SetEditText(entry->m_hWnd, kName, u"");
    EXPECT_FALSE(IsEnabled(entry->m_hWnd, IDOK));
    // The text is typed, not set, because an edit control's own length limit does not apply to
    // text set by a program. Of the 21 characters the first 14 remain, which ends the name inside
    // its fourth word.
    ASSERT_TRUE(driver.Type(entry->m_hWnd, kName, u"A very long name here"));
    EXPECT_EQ(Text(entry->m_hWnd, kName), CString(u"A very long na")) << "the SIM takes 14 characters";
    EXPECT_TRUE(IsEnabled(entry->m_hWnd, IDOK));
    driver.Click(entry->m_hWnd, IDOK);
  });
  ASSERT_TRUE(driver.Click(book->m_hWnd, CDlgPhoneBook::kEdit));
  ASSERT_EQ(main->posted.size(), 1u);
  // An edited entry keeps its own index, 1, and does not move to the free index 2. The number,
  // left alone in the dialog, is posted as it was.
  EXPECT_EQ(Posted(0)->index, 1);
  EXPECT_EQ(std::u16string(Posted(0)->name), u"A very long na");
  EXPECT_EQ(std::u16string(Posted(0)->number), u"100");
}

void PutOnClipboard(const std::u16string& text) {
  ASSERT_TRUE(::OpenClipboard(nullptr));
  ::EmptyClipboard();
  // Clipboard memory must be movable, and CF_UNICODETEXT must end with a zero, hence the extra
  // character. The block is not freed here, because it belongs to the system once SetClipboardData
  // has taken it.
  HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  auto* chars = static_cast<char16_t*>(::GlobalLock(block));
  std::char_traits<char16_t>::copy(chars, text.c_str(), text.size() + 1);
  ::GlobalUnlock(block);
  ::SetClipboardData(CF_UNICODETEXT, block);
  ::CloseClipboard();
}

// A number pasted as people write it keeps its digits; text that is no
// number is refused, and the user is told which characters.
TEST_F(PhoneBookTest, APastedNumberLosesItsSeparatorsAndLettersAreRefusedWithAMessage) {
  // An empty box text means that no message is expected. In "call 030" the message names c, a and
  // l once each and leaves out the space, which is a mere separator. A plus sign passes in front,
  // as in +49, but not in 12+3. A refused paste inserts nothing, not even the valid digits.
  struct Row {
    const char* label;
    std::u16string pasted;
    std::u16string number;
    std::u16string box;
  } rows[] = {
      {"spaces", u"+49 30 1234", u"+49301234", u""},
      {"brackets, hyphens, slashes and dots", u"(030) 12-34/56.7", u"0301234567", u""},
      {"letters", u"call 030", u"", u"A phone number cannot hold these characters: cal"},
      {"a plus sign inside", u"12+3", u"", u"A phone number cannot hold these characters: +"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // The list of boxes grows from row to row, so each row compares with the count at its own
    // start.
    std::size_t boxes = Boxes().size();
    // Capturing by reference works here because the click below runs the lambda to its end before
    // the row goes out of scope.
    driver.Then([&, this] {
      CDlgPhoneBookEntry* entry = book->GetEntryDialog();
      ASSERT_NE(entry, nullptr);
      PutOnClipboard(r.pasted);
      ::SendMessageW(::GetDlgItem(entry->m_hWnd, kNumber), WM_PASTE, 0, 0);
      EXPECT_EQ(Text(entry->m_hWnd, kNumber), CString(r.number.c_str()));
      driver.Click(entry->m_hWnd, IDCANCEL);
    });
    // The answer is queued before the click, since the message box holds up the paste until it is
    // answered.
    if (!r.box.empty()) driver.AnswerNextMessageBox(IDOK);
    ASSERT_TRUE(driver.Click(book->m_hWnd, CDlgPhoneBook::kNew));
    if (r.box.empty()) {
      EXPECT_EQ(Boxes().size(), boxes);
    } else {
      ASSERT_EQ(Boxes().size(), boxes + 1);
      EXPECT_EQ(Boxes().back(), r.box);
    }
  }
}

TEST_F(PhoneBookTest, ANameWithADoubleQuoteIsRefusedInTheDialog) {
  driver.AnswerNextMessageBox(IDOK);
  driver.Then([this] {
    CDlgPhoneBookEntry* entry = book->GetEntryDialog();
    ASSERT_NE(entry, nullptr);
    SetEditText(entry->m_hWnd, kName, u"Bob \"B\"");
    SetEditText(entry->m_hWnd, kNumber, u"200");
    // The first OK raises the message and posts nothing. The second, after the quotes are gone,
    // posts and closes the dialog, which leaves one box and one request in all.
    driver.Click(entry->m_hWnd, IDOK);
    EXPECT_TRUE(::IsWindowVisible(entry->m_hWnd)) << "the dialog stays for the name to be mended";
    SetEditText(entry->m_hWnd, kName, u"Bob B");
    driver.Click(entry->m_hWnd, IDOK);
  });
  ASSERT_TRUE(driver.Click(book->m_hWnd, CDlgPhoneBook::kNew));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"A name cannot hold the character \".");
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(std::u16string(Posted(0)->name), u"Bob B");
}

TEST_F(PhoneBookTest, DeletePostsACopyAndTheEventsKeepListAndCacheInStep) {
  ASSERT_TRUE(driver.SelectListViewRow(book->m_hWnd, CDlgPhoneBook::kList, 1));
  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(book->m_hWnd, CDlgPhoneBook::kDelete));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], u"The phone book entry will be permanently deleted!");
  ASSERT_EQ(main->posted.size(), 1u);
  // The wParam tells the requests apart: 1 deletes, 0 writes.
  EXPECT_EQ(main->posted[0].wParam, 1u);
  EXPECT_EQ(Posted(0)->index, 1);

  // The worker reports the deletion: the row and the cache's entry go, the
  // row at the same position is selected.
  Event(PHONEBOOK_EVENT_DELETED, Entry(1, u"Alice", u"100"));
  ASSERT_EQ(List()->GetItemCount(), 2);
  EXPECT_FALSE(CachedCorvex::GetInstance().Read().phoneBook.FindByIndex(1).has_value());
  // The rows were Carol, Alice, Bob. With Alice gone from row 1, Bob moves up into it and is
  // selected.
  EXPECT_EQ(List()->GetNextItem(-1, LVNI_SELECTED), 1);

  // A written entry with an index the list lacks is added and the list sorted.
  SortBy(0);
  // Sorted by name the rows are Bob and Carol, so Aaron goes to row 0 and takes the selection.
  // Without the sort Carol would still stand first.
  Event(PHONEBOOK_EVENT_WRITTEN, Entry(5, u"Aaron", u"050"));
  ASSERT_EQ(List()->GetItemCount(), 3);
  EXPECT_EQ(List()->GetItemText(0, 0), CString(u"Aaron"));
  EXPECT_EQ(List()->GetNextItem(-1, LVNI_SELECTED), 0);
  EXPECT_EQ(CString(CachedCorvex::GetInstance().Read().phoneBook.FindByIndex(5)->name), CString(u"Aaron"));

  // A written entry with a known index replaces that row.
  Event(PHONEBOOK_EVENT_WRITTEN, Entry(3, u"Bobby", u"201"));
  ASSERT_EQ(List()->GetItemCount(), 3);
  // Bob was in row 1 between Aaron and Carol, and Bobby sorts into the same place.
  EXPECT_EQ(List()->GetItemText(1, 0), CString(u"Bobby"));
  EXPECT_EQ(CString(CachedCorvex::GetInstance().Read().phoneBook.FindByIndex(3)->number), CString(u"201"));
}

TEST_F(PhoneBookTest, CheckedNumbersAreAppendedToTheRecipients) {
  EXPECT_FALSE(IsEnabled(book->m_hWnd, IDOK)) << "nothing checked";
  ASSERT_TRUE(driver.CheckRow(book->m_hWnd, CDlgPhoneBook::kList, 0, true));
  // Rows 0 and 2 are Carol and Bob. Their numbers follow the 555 already there in row order,
  // joined by semicolons.
  ASSERT_TRUE(driver.CheckRow(book->m_hWnd, CDlgPhoneBook::kList, 2, true));
  EXPECT_TRUE(IsEnabled(book->m_hWnd, IDOK));
  ASSERT_TRUE(driver.Click(book->m_hWnd, IDOK));
  // The book is hidden, not destroyed, so the same pointer serves when the button shows it again.
  EXPECT_FALSE(book->IsWindowVisible());
  EXPECT_EQ(Text(message->m_hWnd, kRecipients), CString(u"555;300;200"));

  // Shown again: refilled, checks cleared.
  ASSERT_TRUE(driver.Click(message->m_hWnd, kPhoneBookButton));
  EXPECT_FALSE(List()->GetCheck(0));
  EXPECT_FALSE(IsEnabled(book->m_hWnd, IDOK));
}

TEST_F(PhoneBookTest, ANotReadyOrFullPhoneBookDisablesTheButtons) {
  // Writing the cache does not update the window by itself, so Refresh must follow. A full book, 3
  // of 3, rules out New but still lets an entry be edited.
  WriteCache([](CachedCorvexData& data) { data.phoneBook.SetInformation({3, 3, 20, 14}); });
  book->Refresh();
  EXPECT_FALSE(IsEnabled(book->m_hWnd, CDlgPhoneBook::kNew));
  EXPECT_TRUE(IsEnabled(book->m_hWnd, CDlgPhoneBook::kEdit));
  WriteCache([](CachedCorvexData& data) { data.phoneBook.Clear(); });
  book->Refresh();
  EXPECT_EQ(List()->GetItemCount(), 0);
  // The casts give the list a single element type; the dialog's enumerators and the plain integer
  // IDOK would otherwise not deduce to one.
  for (int id : {static_cast<int>(CDlgPhoneBook::kNew), static_cast<int>(CDlgPhoneBook::kEdit), static_cast<int>(CDlgPhoneBook::kDelete), IDOK}) {
    EXPECT_FALSE(IsEnabled(book->m_hWnd, id)) << id;
  }
}

}  // namespace
