/*
 * Drives a list box inside a test parent by window messages and checks both the replies and the
 * parent's log of notifications. LB_ messages stand for the program and are expected to notify
 * nothing, while mouse and key messages stand for the user. Take returns the log and empties it,
 * so a bare call discards what setup logged.
 */
#include <gtest/gtest.h>

#include "platform/ui/controls/ListBox.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"

namespace {

// LB_GETTEXT carries no buffer size, so rows read here must stay under 64 characters. The zero
// fill gives an empty string when nothing is copied.
std::u16string TextAt(HWND list, int i) {
  WCHAR buffer[64] = {};
  SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
  return buffer;
}

LPARAM Str(const char16_t* s) { return reinterpret_cast<LPARAM>(s); }

TEST(ListBox, SortedStringsDataAndSearches) {
  controltest::Parent parent;
  HWND list = parent.Create(WC_LISTBOXW, LBS_SORT | LBS_NOTIFY, 3002, u"", 0, 0, 100, 64);
  EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, Str(u"Italiano")), 0);
  EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, Str(u"deutsch")), 0);  // sorted ignoring case
  EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, Str(u"English")), 1);
  EXPECT_EQ(SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(-1), Str(u"Zulu")), 3);  // inserts as asked
  // The rows are now deutsch, English, Italiano, Zulu, and the indices below rest on that order.
  EXPECT_EQ(TextAt(list, 1), u"English");
  EXPECT_EQ(SendMessageW(list, LB_GETTEXTLEN, 1, 0), 7);
  SendMessageW(list, LB_SETITEMDATA, 1, 1033);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1, 0), 1033);
  EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 9, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, static_cast<WPARAM>(-1), Str(u"EN")), 1);
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), Str(u"EN")), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_FINDSTRING, 2, Str(u"d")), 0);  // wraps round
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
  EXPECT_EQ(SendMessageW(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), Str(u"ital")), 2);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  // The reply is the number of rows left. Italiano moves from row 2 to row 1, and the selection
  // follows it.
  EXPECT_EQ(SendMessageW(list, LB_DELETESTRING, 0, 0), 3);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(parent.Take().empty());  // messages notify nothing
}

TEST(ListBox, UserSelectionNotifies) {
  controltest::Parent parent;
  HWND list = parent.Create(WC_LISTBOXW, LBS_NOTIFY, 3002, u"", 0, 0, 100, 64);
  for (auto* s : {u"a", u"b", u"c"}) SendMessageW(list, LB_ADDSTRING, 0, Str(s));
  parent.Take();
  controltest::Click(list, 5, kListBoxItemHeight + 3);  // row 1
  controltest::Click(list, 5, kListBoxItemHeight + 3);  // same row: no change
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);  // already the last
  SendMessageW(list, WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 3));
  // LBN_SETFOCUS (4) comes from the first click, LBN_SELCHANGE (1) once for row 1 and once for row
  // 2, LBN_DBLCLK (2) last. The double click lands on row 0, yet the selection stays at 2.
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"command 3002 4", "command 3002 1", "command 3002 1",
                                                     "command 3002 2"}));
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST(ListBox, ALongListScrollsByItsBarTheWheelAndPageKeys) {
  controltest::Parent parent;
  // 64 pixels: four rows to a page; the bar along x 83-99.
  HWND list = parent.Create(WC_LISTBOXW, LBS_NOTIFY | WS_VSCROLL, 3002, u"", 0, 0, 100, 64);
  for (int i = 0; i < 12; ++i) SendMessageW(list, LB_ADDSTRING, 0, Str(u"row"));
  parent.Take();
  auto top = [&] { return SendMessageW(list, LB_GETTOPINDEX, 0, 0); };
  SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  EXPECT_EQ(top(), 3);
  controltest::Click(list, 91, 60);  // the down arrow
  EXPECT_EQ(top(), 4);
  SendMessageW(list, WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
  EXPECT_EQ(top(), 8);
  EXPECT_TRUE(parent.Take().empty()) << "the bar selects nothing";
  // A click on the first row shown picks row 8; Page Down goes a page on.
  controltest::Click(list, 5, 3);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 8);
  // A page key moves a page less one, 3 rows: from 8 to 5, which lies above the top row, so the
  // list scrolls. Going back to 8 needs no scroll, as rows 5 to 8 are in view.
  SendMessageW(list, WM_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 5);
  EXPECT_EQ(top(), 5);
  SendMessageW(list, WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 8);
  EXPECT_EQ(top(), 5);
}

}  // namespace
