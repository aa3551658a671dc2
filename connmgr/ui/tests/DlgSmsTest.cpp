// The SMS Centre and the new-message window against the state cache: the
// character count, the character-set questions, what Send, Save and Delete
// post, sorting, unread messages, and the toolbars that carry the commands.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>

#include "connmgr/services/ResourceHelper.h"
#include "connmgr/services/Settings.h"
#include "connmgr/services/WorkerMessages.h"
#include "connmgr/ui/DlgNewSmsMessage.h"
#include "connmgr/ui/DlgSmsCentre.h"
#include "connmgr/ui/tests/DlgFixture.h"
#include "platform/system/Environment.h"
#include "platform/ui/controls/ListView.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/framework/CWinThread.h"

namespace {

// The view of the centre and the text box of the new-message window share the id 1044. They never
// clash, because a lookup always names the window as well.
enum : int { kList = 1043, kView = 1044, kRecipients = 1046, kText = 1044, kCounter = 1049, kUnicode = 1052 };

// 2009-03-01 12:00:00 UTC plus `minutes`, as a FILETIME.
FILETIME At(int minutes) {
  // A FILETIME counts steps of 100 nanoseconds from 1601, so the Unix seconds are multiplied by
  // ten million and shifted by the distance between 1601 and 1970. At(90), for instance, is 13:30
  // on that day. The first cast keeps the low 32 bits, and the shift supplies the high ones.
  unsigned long long seconds = 1235908800ULL + static_cast<unsigned long long>(minutes) * 60;
  unsigned long long ticks = seconds * 10000000ULL + 116444736000000000ULL;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Status is read together with type. A Deliver message is unread at 0 and read at 1; a Submit
// message is an unsent draft at 2 and sent at 3. As the texts are copied without their terminator,
// the zeroed record ends them, and they must be shorter than its arrays.
CxPhysicalSmsMessage Message(INT index, INT type, INT status, const char16_t* number, const char16_t* text, int minutes) {
  CxPhysicalSmsMessage m{};
  m.location = 1;
  m.index = index;
  m.type = type;
  m.status = status;
  m.centreTime = At(minutes);
  std::char_traits<char16_t>::copy(m.number, number, std::char_traits<char16_t>::length(number));
  std::char_traits<char16_t>::copy(m.text, text, std::char_traits<char16_t>::length(text));
  return m;
}

class SmsTest : public DlgTest {
 protected:
  void SetUp() override {
    DlgTest::SetUp();
    ::SetEnvironmentVariableW(u"TZ", u"UTC");
    // The date column is compared as text, 03/01/09 13:30, which depends on time zone and locale.
    // Fixing both gives the same text on any machine.
    std::setlocale(LC_TIME, "C");
    CSettings::GetInstance().Load(
        u"", CIniHelper(u"[Application]\nAllowSmsCharSetChange=true\nMultipleRecipientsSupported=true\n"));
    CSettings::GetInstance().SetSmsCharSet(SmsCharSetGsm);
    WriteCache([](CachedCorvexData& data) { data.simState = SimStateInitialized; });
  }
  void TearDown() override {
    // Tests open the centre when they need it, so there may be none to destroy.
    if (centre) {
      centre->DestroyWindow();
      centre.reset();
    }
    for (const auto& p : main->posted) {
      // Sent, saved and deleted messages travel as heap records that the main window merely
      // collects here, so the test frees them. Posted events are left alone, since they do not
      // carry such a record.
      if (p.message == WM_APP_SMS_REQUEST) delete reinterpret_cast<CxPhysicalSmsMessage*>(p.lParam);
    }
    DlgTest::TearDown();
  }
  // Tests put their messages into the cache before calling this, and the list then shows them as
  // soon as the window is open.
  void OpenCentre() {
    centre = std::make_unique<CDlgSmsCentre>(main);
    ASSERT_TRUE(centre->Create(CDlgSmsCentre::IDD, main));
    centre->ShowWindow(SW_SHOW);
  }
  // Opens the centre on first use, because the new-message window belongs to it. An index of -1
  // means a new message; any other is the stored draft to be replaced.
  CDlgNewSmsMessage* OpenNew(const char16_t* recipients, const char16_t* text, INT index = -1) {
    if (!centre) OpenCentre();
    centre->ShowNewMessageDialog(197, recipients, text, index);
    return centre->GetNewMessageDialog();
  }
  // Sends the centre what its list would report: a row and column for a double click, or row -1
  // and the column for a click on a header.
  void Notify(UINT code, int row, int column) {
    NMLISTVIEW view{};
    view.hdr.hwndFrom = ::GetDlgItem(centre->m_hWnd, kList);
    view.hdr.idFrom = kList;
    view.hdr.code = code;
    view.iItem = row;
    view.iSubItem = column;
    ::SendMessageW(centre->m_hWnd, WM_NOTIFY, kList, reinterpret_cast<LPARAM>(&view));
  }
  CString Cell(int row, int column) {
    CListCtrl* list = static_cast<CListCtrl*>(centre->GetDlgItem(kList));
    return list->GetItemText(row, column);
  }
  // Clicks the toolbar button of a command, as the user does.
  bool Press(HWND dialog, UINT command) {
    // True means that the button was found and clicked, not that its command ran: a disabled
    // button also gives true. Tests therefore check the effect separately.
    return driver.ClickToolBarButton(dialog, AFX_IDW_TOOLBAR, static_cast<int>(command));
  }
  bool ButtonEnabled(HWND dialog, UINT command) {
    int state = driver.ToolBarButtonState(dialog, AFX_IDW_TOOLBAR, static_cast<int>(command));
    // A missing button gives a negative state. It has to be ruled out first, because -1 has all
    // bits set and would read as enabled.
    return state >= 0 && (state & TBSTATE_ENABLED) != 0;
  }
  bool ButtonChecked(HWND dialog, UINT command) {
    int state = driver.ToolBarButtonState(dialog, AFX_IDW_TOOLBAR, static_cast<int>(command));
    return state >= 0 && (state & TBSTATE_CHECKED) != 0;
  }
  // Returns the message records in the order they were posted and skips events. The pointers are
  // borrowed from the posted list and valid until TearDown.
  std::vector<const CxPhysicalSmsMessage*> Requests() {
    std::vector<const CxPhysicalSmsMessage*> out;
    for (const auto& p : main->posted) {
      if (p.message == WM_APP_SMS_REQUEST) out.push_back(reinterpret_cast<const CxPhysicalSmsMessage*>(p.lParam));
    }
    return out;
  }
  void AddToCache(std::initializer_list<CxPhysicalSmsMessage> messages) {
    // All messages go in under one write to the cache. The lambda runs within the call, so it can
    // hold the list by reference.
    WriteCache([&](CachedCorvexData& data) {
      for (const auto& m : messages) data.sms.Add(m);
    });
  }

  std::unique_ptr<CDlgSmsCentre> centre;
};

// One text, with the character set to type it in and what the window must then show.
struct CountCase {
  const char* name;
  bool unicode;
  std::u16string text;
  const char16_t* counter;
  // In these cases the limit is the text's length plus what remains, plus one more while anything
  // remains, because Enter inserts two characters but counts as one. 159 letters give 159 + 1 + 1
  // = 161; 160 letters leave nothing and give 160.
  UINT limit;  // the edit's character limit afterwards
};

// GoogleTest finds this by the type's namespace and prints the name in a failure, where it would
// otherwise dump the bytes of the structure.
void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class SmsCountTest : public SmsTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(SmsCountTest, CountsWhatIsLeft) {
  const CountCase& c = GetParam();
  // The set is chosen before the window opens, replacing the GSM default from SetUp. The window
  // then opens empty, so the text reaches it as a change, as it would from a user.
  CSettings::GetInstance().SetSmsCharSet(c.unicode ? SmsCharSetUnicode : SmsCharSetGsm);
  CDlgNewSmsMessage* dialog = OpenNew(u"", u"");
  ASSERT_NE(dialog, nullptr);
  SetEditText(dialog->m_hWnd, kText, c.text.c_str());
  EXPECT_EQ(Text(dialog->m_hWnd, kCounter), CString(c.counter));
  EXPECT_EQ(static_cast<UINT>(::SendMessageW(::GetDlgItem(dialog->m_hWnd, kText), EM_GETLIMITTEXT, 0, 0)), c.limit);
}

// GSM text has 160 places and Unicode text 70. The euro sign takes two places in GSM, leaving 158,
// but one in Unicode, leaving 69. 157 letters and a line break count 158 and leave 2. A character
// outside the alphabet is removed before counting, so two letters remain and 158 places are left.
// The lambda at the end makes each case's name part of the test's name, which is why the names
// hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, SmsCountTest,
    ::testing::Values(
        CountCase{"gsm_160_letters_leave_none", false, std::u16string(160, u'a'), u"0 remaining character(s)", 160},
        CountCase{"gsm_159_letters_leave_room_for_an_enter", false, std::u16string(159, u'a'),
                  u"1 remaining character(s)", 161},
        CountCase{"euro_sign_counts_two", false, u"\u20ac", u"158 remaining character(s)", 160},
        CountCase{"crlf_counts_one", false, std::u16string(157, u'a') + u"\r\n", u"2 remaining character(s)", 162},
        CountCase{"gsm_drops_characters_outside_the_alphabet", false, u"a\u4e2db", u"158 remaining character(s)", 161},
        CountCase{"gsm_cuts_at_160", false, std::u16string(170, u'a'), u"0 remaining character(s)", 160},
        CountCase{"unicode_70_leave_none", true, std::u16string(70, u'\u4e2d'), u"0 remaining character(s)", 70},
        CountCase{"unicode_cuts_the_71st", true, std::u16string(71, u'x'), u"0 remaining character(s)", 70},
        CountCase{"unicode_euro_counts_one", true, u"\u20ac", u"69 remaining character(s)", 71}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

TEST_F(SmsTest, TypingStopsAtTheLimit) {
  CSettings::GetInstance().SetSmsCharSet(SmsCharSetUnicode);
  CDlgNewSmsMessage* dialog = OpenNew(u"123", std::u16string(69, u'x').c_str());
  // With 69 characters the limit is 71, to leave room for Enter. The y fills the 70th place and
  // brings the limit down to 70, so the z is refused.
  ASSERT_TRUE(driver.Type(dialog->m_hWnd, kText, u"yz"));
  EXPECT_EQ(Text(dialog->m_hWnd, kText).GetLength(), 70) << "a 71st character cannot be typed";
  Render(dialog->m_hWnd, "new-sms");
}

TEST_F(SmsTest, SwitchingTheCharacterSetAsksBeforeTextIsLost) {
  // 100 letters fit a GSM message but exceed the 70 of a Unicode one, so switching would lose 30
  // and the window has to ask.
  CDlgNewSmsMessage* dialog = OpenNew(u"123", std::u16string(100, u'a').c_str());
  HWND hwnd = dialog->m_hWnd;

  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.Click(hwnd, kUnicode));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].substr(0, 40), u"In the UNICODE mode, the length of the m");
  // A click ticks the box by itself, so Cancel has to take the tick away again as well as leave
  // the text whole.
  EXPECT_EQ(::IsDlgButtonChecked(hwnd, kUnicode), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(Text(hwnd, kText).GetLength(), 100);

  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(hwnd, kUnicode));
  EXPECT_EQ(::IsDlgButtonChecked(hwnd, kUnicode), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(Text(hwnd, kText), CString(std::u16string(70, u'a').c_str()));

  // Back to GSM with a character the GSM alphabet lacks: Cancel keeps Unicode.
  SetEditText(hwnd, kText, u"ab\u4e2d");
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(driver.Click(hwnd, kUnicode));
  // Boxes accumulate over the test: the refused switch, the accepted one, and now the third at
  // position 2. The comparison covers just the start of the wording.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].substr(0, 45), u"In the non-UNICODE mode some characters are n");
  EXPECT_EQ(::IsDlgButtonChecked(hwnd, kUnicode), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(Text(hwnd, kText), CString(u"ab\u4e2d"));

  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(driver.Click(hwnd, kUnicode));
  // Accepting removes the one character that GSM lacks and keeps the rest.
  EXPECT_EQ(Text(hwnd, kText), CString(u"ab"));
}

TEST_F(SmsTest, SendPostsOneRecordPerRecipientAndOnlyTheFirstReplacesTheDraft) {
  AddToCache({Message(7, CxSmsTypeSubmit, 2, u"555", u"draft", 0)});
  // The recipients are split at semicolons and trimmed, and empty pieces are dropped. The five
  // pieces are thus reduced to +111, 222 and 333.
  CDlgNewSmsMessage* dialog = OpenNew(u" +111; 222 ;;333;", u"line one\nline two", 7);
  ASSERT_TRUE(Press(dialog->m_hWnd, CDlgNewSmsMessage::kSend));
  EXPECT_FALSE(dialog->IsWindowVisible());
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(std::u16string(requests[0]->number), u"+111");
  EXPECT_EQ(std::u16string(requests[1]->number), u"222");
  EXPECT_EQ(std::u16string(requests[2]->number), u"333");
  // The first record takes over the index of the draft, 7. The others carry -1, since a second
  // record with 7 would replace the same stored message again.
  EXPECT_EQ(requests[0]->index, 7);
  EXPECT_EQ(requests[1]->index, -1);
  EXPECT_EQ(requests[2]->index, -1);
  for (const auto& p : main->posted) EXPECT_EQ(p.wParam, 0u) << "send";
  // The text box holds line breaks as CR LF, so they are turned back before the record is posted.
  EXPECT_EQ(std::u16string(requests[0]->text), u"line one\nline two") << "sent with line feeds";
  EXPECT_EQ(requests[0]->coding, 0);
}

TEST_F(SmsTest, AnUnchangedDraftCannotBeSaved) {
  // The window compares with the text it was opened with, so the draft need not be in the cache.
  // An unchanged draft has nothing to save but can still be sent.
  CDlgNewSmsMessage* dialog = OpenNew(u"555", u"first\nsecond", 4);
  EXPECT_FALSE(dialog->CanSave()) << "line breaks made CR LF still count as unchanged";
  EXPECT_TRUE(dialog->CanSend());
  // The press succeeds although Save is disabled; the empty list of requests shows that nothing
  // came of it.
  ASSERT_TRUE(Press(dialog->m_hWnd, CDlgNewSmsMessage::kSave));
  EXPECT_TRUE(Requests().empty());

  ASSERT_TRUE(driver.Type(dialog->m_hWnd, kText, u"!"));
  EXPECT_TRUE(dialog->CanSave());
  ASSERT_TRUE(Press(dialog->m_hWnd, CDlgNewSmsMessage::kSave));
  ASSERT_EQ(Requests().size(), 1u);
  // The wParam is 1 for saving, where sending uses 0 and deleting 2. The record keeps index 4, so
  // the draft is overwritten and not stored twice.
  EXPECT_EQ(main->posted.back().wParam, 1u);
  EXPECT_EQ(Requests()[0]->index, 4);

  // No message reaches the window after this write, so the next answer shows that CanSend reads
  // the cache when asked.
  WriteCache([](CachedCorvexData& data) {
    data.smartAntennaSupported = TRUE;
    data.antennaPulledOut = FALSE;
  });
  EXPECT_FALSE(dialog->CanSend()) << "antenna pushed in";
}

TEST_F(SmsTest, InboxSortsNewestFirstAndTheHeadersSortAgain) {
  // The times are 0, 90 and 30 minutes past noon, so newest first gives 100, 200, 300, an order
  // that differs from both the order of adding and the indexes.
  AddToCache({Message(1, CxSmsTypeDeliver, 1, u"300", u"old", 0), Message(2, CxSmsTypeDeliver, 1, u"100", u"new", 90),
              Message(3, CxSmsTypeDeliver, 1, u"200", u"middle", 30),
              Message(4, CxSmsTypeSubmit, 3, u"900", u"sent", 10)});
  OpenCentre();
  ASSERT_EQ(centre->RowMessage(3), nullptr) << "the sent message is not in the Inbox";
  EXPECT_EQ(Cell(0, 0), CString(u"100"));
  EXPECT_EQ(Cell(1, 0), CString(u"200"));
  EXPECT_EQ(Cell(2, 0), CString(u"300"));
  EXPECT_EQ(Cell(0, 1), CString(u"03/01/09 13:30"));
  EXPECT_EQ(Text(centre->m_hWnd, kView), CString(u"new")) << "the first row is selected and shown";
  Render(centre->m_hWnd, "sms-centre");

  // The list is already sorted by date, so a click on that header reverses it. A click on another
  // header starts in ascending order, and a second click there reverses that too.
  Notify(LVN_COLUMNCLICK, -1, 1);
  EXPECT_EQ(Cell(0, 0), CString(u"300")) << "Date again: oldest first";
  Notify(LVN_COLUMNCLICK, -1, 0);
  EXPECT_EQ(Cell(0, 0), CString(u"100"));
  EXPECT_EQ(Cell(1, 0), CString(u"200"));
  Notify(LVN_COLUMNCLICK, -1, 0);
  EXPECT_EQ(Cell(0, 0), CString(u"300"));
}

TEST_F(SmsTest, CommandsFollowTheFolderAndTheSelection) {
  // One received message and one draft, so Inbox and Unsent hold a single row each and row 0 means
  // a different message in each folder.
  AddToCache({Message(1, CxSmsTypeDeliver, 1, u"100", u"hello", 0), Message(5, CxSmsTypeSubmit, 2, u"555", u"draft", 0)});
  OpenCentre();
  HWND hwnd = centre->m_hWnd;
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgSmsCentre::kReply));
  Notify(NM_DBLCLK, 0, 0);
  EXPECT_EQ(centre->GetNewMessageDialog(), nullptr) << "double click opens drafts only";

  ASSERT_TRUE(Press(hwnd, CDlgSmsCentre::kUnsent));
  EXPECT_EQ(centre->GetFolder(), 3);
  // A draft has no sender to reply to, but its text can be forwarded.
  EXPECT_FALSE(ButtonEnabled(hwnd, CDlgSmsCentre::kReply));
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgSmsCentre::kForward));
  EXPECT_TRUE(ButtonChecked(hwnd, CDlgSmsCentre::kUnsent));
  EXPECT_FALSE(ButtonChecked(hwnd, CDlgSmsCentre::kInbox));
  Notify(NM_DBLCLK, 0, 0);
  ASSERT_NE(centre->GetNewMessageDialog(), nullptr);
  CDlgNewSmsMessage* draft = centre->GetNewMessageDialog();
  // The window opened from the row takes over the index of the draft, so that sending or saving
  // replaces message 5.
  EXPECT_EQ(draft->GetDraftIndex(), 5);
  EXPECT_EQ(Text(draft->m_hWnd, kRecipients), CString(u"555"));
  CString caption;
  draft->GetWindowText(caption);
  EXPECT_EQ(caption, CString(u"Draft SMS message"));

  WriteCache([](CachedCorvexData& data) { data.simState = SimStateUninitialized; });
  // Changing the cache does not tell the window. Opening a folder makes it look at the SIM state
  // again, and the folder buttons keep working without a SIM.
  ASSERT_TRUE(Press(hwnd, CDlgSmsCentre::kInbox));
  EXPECT_FALSE(ButtonEnabled(hwnd, CDlgSmsCentre::kNew));
  EXPECT_FALSE(ButtonEnabled(hwnd, CDlgSmsCentre::kDelete));
  EXPECT_TRUE(ButtonChecked(hwnd, CDlgSmsCentre::kInbox));
}

TEST_F(SmsTest, DeletingTheLastUnreadMessageMarksItReadThenPostsACopy) {
  AddToCache({Message(9, CxSmsTypeDeliver, 0, u"100", u"unread", 0)});
  OpenCentre();
  driver.AnswerNextMessageBox(IDCANCEL);
  ASSERT_TRUE(Press(centre->m_hWnd, CDlgSmsCentre::kDelete));
  // Cancel leaves everything as it was: no request, and no event either, so the message has not
  // been marked read.
  EXPECT_TRUE(main->posted.empty());

  driver.AnswerNextMessageBox(IDOK);
  ASSERT_TRUE(Press(centre->m_hWnd, CDlgSmsCentre::kDelete));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1], u"The SMS message will be permanently deleted!");
  // The order matters: the main window first learns that no unread message is left, and the
  // request to delete follows.
  ASSERT_EQ(main->posted.size(), 2u);
  EXPECT_EQ(main->posted[0].message, WM_APP_SMS_EVENT);
  EXPECT_EQ(main->posted[0].wParam, SMS_EVENT_NO_UNREAD);
  EXPECT_EQ(main->posted[1].message, WM_APP_SMS_REQUEST);
  EXPECT_EQ(main->posted[1].wParam, 2u);
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(Requests()[0]->index, 9);
  auto stored = CachedCorvex::GetInstance().Read().sms.FindByIndex(9);
  // The message is still in the cache after the request is posted. Asking for the deletion changes
  // its status, not its presence.
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(Requests()[0], nullptr);
  EXPECT_EQ(stored->status, 1) << "marked read in the cache";
}

// A lone unread message has no other row to move on to: leaving the
// centre or its folder counts.
class LoneUnreadMessage : public SmsTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks the way of leaving: true closes the centre, false opens the Sent folder.
// Both must end with the same status and the same single event.
TEST_P(LoneUnreadMessage, IsReadOnceTheCentreIsClosedOrAnotherFolderOpened) {
  AddToCache({Message(4, CxSmsTypeDeliver, 0, u"100", u"only", 0)});
  OpenCentre();
  EXPECT_EQ(Text(centre->m_hWnd, kView), CString(u"only"));
  // Being selected and shown when the centre opens is not enough to count as read.
  EXPECT_EQ(CachedCorvex::GetInstance().Read().sms.FindByIndex(4)->status, 0) << "on show";
  if (GetParam()) {
    ::SendMessageW(centre->m_hWnd, WM_COMMAND, IDCANCEL, 0);
    driver.PumpUntilIdle();
    EXPECT_FALSE(centre->IsWindowVisible());
  } else {
    ASSERT_TRUE(Press(centre->m_hWnd, CDlgSmsCentre::kSent));
  }
  EXPECT_EQ(CachedCorvex::GetInstance().Read().sms.FindByIndex(4)->status, 1);
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_SMS_EVENT);
  EXPECT_EQ(main->posted[0].wParam, SMS_EVENT_NO_UNREAD);
}

INSTANTIATE_TEST_SUITE_P(Leaving, LoneUnreadMessage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // Names the two runs after the way of leaving, in place of a bare
                           // index.
                           return std::string(info.param ? "Closed" : "AnotherFolder");
                         });

TEST_F(SmsTest, AnUnreadMessageIsReadOnceTheUserMovesOn) {
  // The first message is 90 minutes newer, so it takes row 0 and is selected on opening.
  AddToCache({Message(1, CxSmsTypeDeliver, 0, u"100", u"first", 90), Message(2, CxSmsTypeDeliver, 0, u"200", u"second", 0)});
  OpenCentre();
  EXPECT_EQ(CachedCorvex::GetInstance().Read().sms.FindByIndex(1)->status, 0) << "shown, not yet left";
  ASSERT_TRUE(driver.SelectListViewRow(centre->m_hWnd, kList, 1));
  EXPECT_EQ(Text(centre->m_hWnd, kView), CString(u"second"));
  // Moving to row 1 marks the message that was left, not the one now shown. The second is still
  // unread, so no event is due yet.
  EXPECT_EQ(CachedCorvex::GetInstance().Read().sms.FindByIndex(1)->status, 1);
  EXPECT_TRUE(main->posted.empty()) << "one unread row is left";
  ASSERT_TRUE(driver.SelectListViewRow(centre->m_hWnd, kList, 0));
  // Going back leaves the second message, the last unread one, and that is what posts the event.
  ASSERT_EQ(main->posted.size(), 1u);
  EXPECT_EQ(main->posted[0].message, WM_APP_SMS_EVENT);
  EXPECT_EQ(main->posted[0].wParam, SMS_EVENT_NO_UNREAD);
}

// Where a child window sits in its dialog's client area.
RECT Placed(HWND dialog, HWND child) {
  // A RECT is laid out as two points, so each corner can be converted in place from screen to
  // client coordinates.
  RECT rect{};
  ::GetWindowRect(child, &rect);
  ::ScreenToClient(dialog, reinterpret_cast<POINT*>(&rect.left));
  ::ScreenToClient(dialog, reinterpret_cast<POINT*>(&rect.right));
  return rect;
}

// The texts come in button order, so comparing the whole vector checks the number and order of the
// buttons too.
std::vector<CString> ButtonTexts(const CToolBar& bar) {
  std::vector<CString> texts;
  for (int i = 0; i < bar.GetCount(); ++i) texts.push_back(bar.GetButtonText(i));
  return texts;
}

TEST_F(SmsTest, TheCommandsRunAlongTheTopAndTheFoldersDownTheLeftOfTheList) {
  AddToCache({Message(1, CxSmsTypeDeliver, 0, u"100", u"hello", 0), Message(2, CxSmsTypeDeliver, 1, u"200", u"older", 30)});
  OpenCentre();
  HWND hwnd = centre->m_hWnd;
  CToolBarDv& commands = centre->GetCommandBar();
  CToolBarDv& folders = centre->GetFolderBar();
  EXPECT_EQ(ButtonTexts(commands), (std::vector<CString>{u"New", u"Reply", u"Forward", u"Delete"}));
  EXPECT_EQ(ButtonTexts(folders), (std::vector<CString>{u"Inbox", u"Sent", u"Unsent"}));
  // Each bar has one picture per button in both its normal and its disabled list; a shorter list
  // would leave a button without one.
  EXPECT_EQ(::ImageList_GetImageCount(commands.GetImageList()), 4);
  EXPECT_EQ(::ImageList_GetImageCount(commands.GetDisabledImageList()), 4);
  EXPECT_EQ(::ImageList_GetImageCount(folders.GetImageList()), 3);
  EXPECT_EQ(::ImageList_GetImageCount(folders.GetDisabledImageList()), 3);

  RECT top = Placed(hwnd, commands.m_hWnd);
  RECT left = Placed(hwnd, folders.m_hWnd);
  RECT list = Placed(hwnd, ::GetDlgItem(hwnd, kList));
  RECT view = Placed(hwnd, ::GetDlgItem(hwnd, kView));
  RECT client{};
  ::GetClientRect(hwnd, &client);
  EXPECT_EQ(top.left, list.left) << "the commands start above the list";
  EXPECT_LE(top.bottom, list.top);
  EXPECT_EQ(left.left, 0);
  EXPECT_EQ(left.top, top.bottom) << "the folders go down the left, below the commands' row";
  EXPECT_LE(left.right, list.left);
  EXPECT_LE(list.right, client.right) << "the window grew by what the bars take";
  EXPECT_LE(view.bottom, client.bottom);
  RECT inbox{}, sent{};
  folders.GetItemRect(0, &inbox);
  folders.GetItemRect(1, &sent);
  EXPECT_EQ(sent.left, inbox.left) << "one folder under the other";
  // The top of the second button meets the bottom of the first, which holds for a column and not
  // for a row.
  EXPECT_EQ(sent.top, inbox.bottom);

  // The mouse rests on Reply: its tooltip is the second line of its string.
  RECT reply{};
  commands.GetItemRect(1, &reply);
  auto tip = reinterpret_cast<HWND>(commands.SendMessage(TB_GETTOOLTIPS));
  ASSERT_NE(tip, nullptr);
  // The mouse is placed in the middle of the button, so the test does not depend on the button's
  // size.
  commands.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM((reply.left + reply.right) / 2, (reply.top + reply.bottom) / 2));
  // A tooltip appears after the mouse has rested for a while. Moving the clock on gets past that
  // delay.
  driver.AdvanceClock(600);
  WCHAR shown[80] = {};
  ::GetWindowTextW(tip, shown, 80);
  EXPECT_EQ(std::u16string(shown), u"Reply to an SMS message");
  EXPECT_TRUE(::IsWindowVisible(tip));
  Render(hwnd, "sms-centre-toolbars");
}

// This thread as the program's user-interface thread, whose loop offers each
// message to the windows' PreTranslateMessage, while the object lives.
class UserInterfaceThread : public CWinThread {
 public:
  UserInterfaceThread() {
    // The object is a local variable in the test, so it must not delete itself. It attaches to the
    // thread that is already running and starts no new one.
    m_bAutoDelete = FALSE;
    AttachToCurrentThread();
  }
};

TEST_F(SmsTest, TheCentresButtonsFollowTheSelectionAndTheSimOnceTheQueueIsIdle) {
  // Declared before any window opens, so that the loop is in place for the messages pumped later
  // on.
  UserInterfaceThread loop;
  AddToCache({Message(1, CxSmsTypeDeliver, 1, u"100", u"hello", 0)});
  OpenCentre();
  HWND hwnd = centre->m_hWnd;
  HWND list = ::GetDlgItem(hwnd, kList);
  for (UINT command : {CDlgSmsCentre::kNew, CDlgSmsCentre::kReply, CDlgSmsCentre::kForward, CDlgSmsCentre::kDelete}) {
    EXPECT_TRUE(ButtonEnabled(hwnd, command)) << command;
  }
  EXPECT_TRUE(ButtonChecked(hwnd, CDlgSmsCentre::kInbox));

  // No row selected: nothing to reply to, forward or delete.
  LVITEMW none{};
  // The state is left at zero while the mask names both flags, which clears the selection and the
  // focus of row 0 together.
  none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&none));
  driver.PumpUntilIdle();
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgSmsCentre::kNew));
  for (UINT command : {CDlgSmsCentre::kReply, CDlgSmsCentre::kForward, CDlgSmsCentre::kDelete}) {
    EXPECT_FALSE(ButtonEnabled(hwnd, command)) << command;
  }
  ASSERT_TRUE(driver.SelectListViewRow(hwnd, kList, 0));
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgSmsCentre::kDelete));

  // The SIM goes away; nobody tells the window, but the next thing the user
  // does there updates its buttons once the queue is empty.
  WriteCache([](CachedCorvexData& data) { data.simState = SimStateUninitialized; });
  driver.PumpUntilIdle();
  // The buttons still show the old state, although the cache has already changed and the queue has
  // been run.
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgSmsCentre::kNew)) << "nothing happened in the window yet";
  ::PostMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(10, 30));
  driver.PumpUntilIdle();
  // A mouse move over the list, a child of the window, is enough for the centre to look at the SIM
  // again. Without a SIM even New is disabled, though it needs no selected row.
  for (UINT command : {CDlgSmsCentre::kNew, CDlgSmsCentre::kReply, CDlgSmsCentre::kForward, CDlgSmsCentre::kDelete}) {
    EXPECT_FALSE(ButtonEnabled(hwnd, command)) << command;
  }
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgSmsCentre::kSent)) << "the folders stay open";
  ASSERT_TRUE(Press(hwnd, CDlgSmsCentre::kSent));
  EXPECT_EQ(centre->GetFolder(), 2);
  EXPECT_TRUE(ButtonChecked(hwnd, CDlgSmsCentre::kSent));
  // The click itself succeeds; the missing window proves that the command did not run.
  ASSERT_TRUE(Press(hwnd, CDlgSmsCentre::kNew));
  EXPECT_EQ(centre->GetNewMessageDialog(), nullptr) << "a disabled button does nothing";
}

TEST_F(SmsTest, SendAndSaveAreEnabledOnceThereIsARecipientAndAText) {
  // Both fields start empty and are filled one at a time, so each check shows which of the two is
  // still lacking.
  CDlgNewSmsMessage* dialog = OpenNew(u"", u"");
  HWND hwnd = dialog->m_hWnd;
  EXPECT_EQ(ButtonTexts(dialog->GetToolBar()), (std::vector<CString>{u"Send", u"Save"}));
  // The bar has to end above the first field, or it would cover the recipients.
  EXPECT_LE(Placed(hwnd, dialog->GetToolBar().m_hWnd).bottom, Placed(hwnd, ::GetDlgItem(hwnd, kRecipients)).top);
  EXPECT_FALSE(ButtonEnabled(hwnd, CDlgNewSmsMessage::kSend));
  EXPECT_FALSE(ButtonEnabled(hwnd, CDlgNewSmsMessage::kSave));
  // The texts are typed, so the buttons have to follow the user's input without being told to
  // update.
  ASSERT_TRUE(driver.Type(hwnd, kRecipients, u"123"));
  EXPECT_FALSE(ButtonEnabled(hwnd, CDlgNewSmsMessage::kSend)) << "no text yet";
  ASSERT_TRUE(driver.Type(hwnd, kText, u"hi"));
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgNewSmsMessage::kSend));
  EXPECT_TRUE(ButtonEnabled(hwnd, CDlgNewSmsMessage::kSave));
  Render(hwnd, "new-sms-toolbar");
  ASSERT_TRUE(Press(hwnd, CDlgNewSmsMessage::kSave));
  // This message was never a draft, yet Save accepts it once it has a recipient and a text, and
  // posts a single record.
  ASSERT_EQ(Requests().size(), 1u);
  EXPECT_EQ(main->posted.back().wParam, 1u) << "saved";
}

}  // namespace
