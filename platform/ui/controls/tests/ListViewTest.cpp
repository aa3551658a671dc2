/*
 * Drives a report-style list view through window messages and checks its replies, its
 * notifications to the parent and, in the last two tests, the pixels it paints. ListViewTest
 * builds a list of three rows with check boxes; its parent callback records state changes and
 * clicks and can veto a change, while the parent keeps a text log of the codes. ScrollingListTest
 * extends that list to 30 rows for the scrolling tests. Setup itself causes notifications, so both
 * fixtures empty the log and the recorded changes before a test body runs. Tests that replace the
 * parent's callback lose that recording and do their own.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/ui/controls/ListView.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/windows/Painter.h"

namespace {

using controltest::Parent;

// Gives the parent's log readable names, which the expected lists below spell out, as in "notify
// 1074 click". Notification codes are negative numbers held in a UINT, so the cast makes an
// unlisted one such as NM_OUTOFMEMORY read -1 and not 4294967295.
std::string Code(UINT code) {
  switch (code) {
    case LVN_ITEMCHANGING: return "";  // left out of the log to keep rows short
    case LVN_ITEMCHANGED: return "changed";
    case LVN_INSERTITEM: return "insert";
    case LVN_DELETEITEM: return "delete";
    case LVN_DELETEALLITEMS: return "deleteall";
    case LVN_COLUMNCLICK: return "columnclick";
    case LVN_ITEMACTIVATE: return "activate";
    case LVN_KEYDOWN: return "keydown";
    case HDN_ITEMCLICKW: return "headerclick";
    case NM_CLICK: return "click";
    case NM_DBLCLK: return "dblclick";
    case NM_RCLICK: return "rclick";
    case NM_RETURN: return "return";
    case NM_SETFOCUS: return "setfocus";
    case NM_KILLFOCUS: return "killfocus";
    case NM_CUSTOMDRAW: return "customdraw";
    default: return std::to_string(static_cast<int>(code));
  }
}

class ListViewTest : public ::testing::Test {
 protected:
  // The callbacks are set before the list is created, so they are in place for whatever it sends
  // while it is built and filled. The rows go in unsorted (Carol, Alice, Bob) with data 30, 10,
  // 20, so a sort by data gives an order that differs from insertion.
  void SetUp() override {
    parent.codeName = Code;
    parent.onNotify = [this](NMHDR* h) -> LRESULT {
      if (h->code == LVN_ITEMCHANGED) {
        // The NMHDR is the first member of the larger structure, and the code tells which
        // structure it is, so the cast must stay under the matching test.
        auto* nm = reinterpret_cast<NMLISTVIEW*>(h);
        changes.push_back({nm->iItem, nm->uOldState, nm->uNewState});
      }
      if (h->code == LVN_COLUMNCLICK) column = reinterpret_cast<NMLISTVIEW*>(h)->iSubItem;
      if (h->code == NM_CLICK || h->code == NM_DBLCLK) clicked = reinterpret_cast<NMITEMACTIVATE*>(h)->iItem;
      // TRUE vetoes the change before it is made; for other codes the answer stays 0.
      if (h->code == LVN_ITEMCHANGING && refuse) return TRUE;
      return 0;
    };
    list = parent.Create(WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS, 1074, u"", 0, 0, 300, 200);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    AddColumn(0, u"Name", 120);
    AddColumn(1, u"Number", 100);
    AddRow(u"Carol", u"+4930", 30);
    AddRow(u"Alice", u"+4910", 10);
    AddRow(u"Bob", u"+4920", 20);
    parent.Take();
    changes.clear();
  }

  // The index returned must equal the one asked for, so columns have to be added from 0 upwards. A
  // failed ASSERT leaves this helper but does not stop the calling test.
  void AddColumn(int at, const char16_t* text, int width) {
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<LPWSTR>(text);
    col.cx = width;
    ASSERT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&col)), at);
  }
  // Appends by using the current count as the new index. The insertion sets the first column's
  // text and the data; the same structure then serves for column 1, where the message takes the
  // row from wParam and the column from iSubItem.
  void AddRow(const char16_t* name, const char16_t* number, LPARAM data) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<LPWSTR>(name);
    item.lParam = data;
    auto at = static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    item.iSubItem = 1;
    item.pszText = const_cast<LPWSTR>(number);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&item));
  }
  std::u16string Text(int row, int sub) {
    WCHAR buffer[64];
    LVITEMW item{};
    item.iSubItem = sub;
    item.pszText = buffer;
    // Limits what the control may write, terminator included, so it must match the size of the
    // buffer.
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
  }
  // The middle of a row's name cell, past the check box.
  static LPARAM Row(int i) { return MAKELPARAM(40, kListViewHeaderHeight + i * kListViewRowHeight + 5); }

  // Mirrors one LVN_ITEMCHANGED. The defaulted comparison lets a test match a whole sequence,
  // order included, with a single EXPECT_EQ.
  struct Change {
    int item;
    UINT oldState;
    UINT newState;
    bool operator==(const Change&) const = default;
  };

  Parent parent;
  HWND list = nullptr;
  std::vector<Change> changes;
  // -2 means nothing reported yet. It must differ from -1, which is what a click on empty space
  // reports.
  int column = -2;
  int clicked = -2;
  bool refuse = false;
};

// With LVS_EX_CHECKBOXES the state image is the check box: index 1 is clear and index 2 is ticked.
// The index sits in bits 12 to 15, giving 0x1000 and 0x2000, so the expected row states below
// carry one of these besides selection and focus.
constexpr UINT kOff = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kOn = INDEXTOSTATEIMAGEMASK(2);
constexpr UINT kSelFocus = LVIS_SELECTED | LVIS_FOCUSED;

TEST_F(ListViewTest, ClicksMoveSelectionWithOldAndNewStates) {
  controltest::Click(list, 40, 25);  // row 0
  EXPECT_EQ(changes, (std::vector<Change>{{0, kOff, kOff | kSelFocus}}));
  changes.clear();
  // Only the press is sent, so this also shows that the selection and the click notification do
  // not wait for the button's release.
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, Row(2));
  // The old row loses its selection, then its focus; then the new row gets both.
  EXPECT_EQ(changes, (std::vector<Change>{{0, kOff | kSelFocus, kOff | LVIS_FOCUSED},
                                          {0, kOff | LVIS_FOCUSED, kOff},
                                          {2, kOff, kOff | kSelFocus}}));
  EXPECT_EQ(clicked, 2);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);

  // A click on empty space deselects and reports item -1.
  changes.clear();
  // Three rows end at 20 + 3 * 17 = 71, so y 190 is below them. Row 2 loses its selection but
  // keeps the focus.
  controltest::Click(list, 40, 190);
  EXPECT_EQ(clicked, -1);
  EXPECT_EQ(changes, (std::vector<Change>{{2, kOff | kSelFocus, kOff | LVIS_FOCUSED}}));
  EXPECT_EQ(parent.Take().back(), "notify 1074 click");
}

TEST_F(ListViewTest, CheckBoxesToggleByClickAndSpace) {
  controltest::Click(list, 5, kListViewHeaderHeight + kListViewRowHeight + 5);  // row 1's box
  EXPECT_EQ(changes, (std::vector<Change>{{1, kOff, kOn}}));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), static_cast<LRESULT>(kOn));
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);  // the box does not select
  changes.clear();
  controltest::Click(list, 40, kListViewHeaderHeight + 5);  // select row 0
  changes.clear();
  // Space acts on the focused row, here row 0, and leaves its selection and focus bits as they
  // were.
  SendMessageW(list, WM_KEYDOWN, VK_SPACE, 0);
  EXPECT_EQ(changes, (std::vector<Change>{{0, kOff | kSelFocus, kOn | kSelFocus}}));
  // The log covers both clicks and the key. Focus is reported once, since the list already has it
  // at the second click, and the key is reported before the change it causes.
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"notify 1074 setfocus", "notify 1074 changed",
                                                     "notify 1074 click", "notify 1074 changed",
                                                     "notify 1074 click", "notify 1074 keydown",
                                                     "notify 1074 changed"}));
}

// The veto is given at LVN_ITEMCHANGING, so the row keeps its state and no LVN_ITEMCHANGED
// follows.
TEST_F(ListViewTest, RefusedChangesStay) {
  refuse = true;
  controltest::Click(list, 40, kListViewHeaderHeight + 5);
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 0);
}

TEST_F(ListViewTest, KeysMoveTheSelection) {
  SetFocus(list);
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageW(list, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 2);
  SendMessageW(list, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  parent.Take();
  // Enter on the focused row sends three notifications in this order: the raw key, then NM_RETURN,
  // then the activation.
  SendMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"notify 1074 keydown", "notify 1074 return", "notify 1074 activate"}));
}

TEST_F(ListViewTest, HeaderClicksAndSortingByItemData) {
  // The Name column is 120 wide and Number runs from 120 to 220, so x 150 falls in column 1. The
  // header's own notification appears in the log with id 0, ahead of the list's column click.
  controltest::Click(list, 150, 5);  // the Number column's header
  EXPECT_EQ(column, 1);
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"notify 1074 setfocus", "notify 0 headerclick",
                                                     "notify 1074 columnclick"}));
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 2);

  // Select "Bob" (row 2), then sort by data descending: selection moves with the row.
  LVITEMW state{};
  // stateMask names the bits to be written and state gives their values; the check box bits are
  // outside the mask and stay untouched.
  state.state = state.stateMask = kSelFocus;
  SendMessageW(list, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&state));
  // The comparison receives the rows' item data, not their indices. Data 30, 10, 20 becomes 30,
  // 20, 10, which is Carol, Bob, Alice. The unary plus below turns the lambda into a plain
  // function pointer, which can be cast to LPARAM; that works because it captures nothing.
  auto descending = [](LPARAM a, LPARAM b, LPARAM) -> int { return a < b ? 1 : a > b ? -1 : 0; };
  EXPECT_TRUE(SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(+descending)));
  EXPECT_EQ(Text(0, 0), u"Carol");
  EXPECT_EQ(Text(1, 0), u"Bob");
  EXPECT_EQ(Text(1, 1), u"+4920");
  EXPECT_EQ(Text(2, 0), u"Alice");
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  LVFINDINFOW find{};
  find.flags = LVFI_PARAM;
  find.lParam = 10;
  EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 2);
  // A partial string search matches the start of the text and ignores case, so "bo" finds Bob at
  // his new row 1. The start index -1 searches from the first row.
  find.flags = LVFI_STRING | LVFI_PARTIAL;
  find.psz = u"bo";
  EXPECT_EQ(SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)), 1);
}

TEST_F(ListViewTest, SingleSelectionAndItemData) {
  // The style is added to a list that already exists, so the control has to heed a later change of
  // style. Selecting row 1 must then deselect row 0 without being asked.
  SetWindowLongPtrW(list, GWL_STYLE, GetWindowLongPtrW(list, GWL_STYLE) | LVS_SINGLESEL);
  LVITEMW state{};
  state.state = state.stateMask = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
  EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  LVITEMW item{};
  item.mask = LVIF_PARAM | LVIF_STATE;
  item.iItem = 1;
  // Asks for the full set of state bits. Only LVIS_SELECTED was set on row 1, so the reply has no
  // focus bit beside the clear check box.
  item.stateMask = 0xFFFFFFFF;
  ASSERT_TRUE(SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(item.lParam, 10);
  EXPECT_EQ(item.state, kOff | LVIS_SELECTED);
}

TEST_F(ListViewTest, DeletionsTellTheParent) {
  EXPECT_TRUE(SendMessageW(list, LVM_DELETEITEM, 1, 0));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_FALSE(SendMessageW(list, LVM_DELETEITEM, 5, 0));
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  // The failed deletion of row 5 logs nothing. Deleting the rest is announced once, and because
  // the callback answers 0 there, a separate notice follows for both remaining rows.
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"notify 1074 delete", "notify 1074 deleteall", "notify 1074 delete",
                                                     "notify 1074 delete"}));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
}

// Lets the list go through its whole paint path without drawing. OpenDC returns a made-up handle
// that is not null, and the other calls do nothing or return null, so what a test can observe is
// the custom draw traffic.
class FakeListPainter : public platform::windows::Painter {
 public:
  HDC OpenDC(HWND, const RECT&, bool) override { return reinterpret_cast<HDC>(static_cast<INT_PTR>(0x99)); }
  void CloseDC(HWND, HDC) override {}
  void FillRect(HDC, const RECT&, HBRUSH) override {}
  HBRUSH SysColorBrush(int) override { return nullptr; }
  HBRUSH DefaultControlColor(HDC, int) override { return nullptr; }
  HFONT DialogFont(std::u16string_view, int, int, bool) override { return nullptr; }
};

TEST_F(ListViewTest, CustomDrawStagesPerRowAndColumn) {
  FakeListPainter painter;
  // The painter is a local object, so the previous one must be put back before the test returns.
  auto* before = platform::windows::SetPainter(&painter);
  std::vector<std::tuple<DWORD, DWORD_PTR, int, LPARAM>> stages;
  parent.onNotify = [&](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    stages.emplace_back(cd->nmcd.dwDrawStage, cd->nmcd.dwItemSpec, cd->iSubItem, cd->nmcd.lItemlParam);
    // The answers steer what comes next: this one asks for a stage per row, and row 1 alone asks
    // further for a stage per column. Hence row 1 has two subitem entries in the expected list,
    // rows 0 and 2 none.
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 1) return CDRF_NOTIFYSUBITEMDRAW;
    return CDRF_DODEFAULT;
  };
  InvalidateRect(list, nullptr, TRUE);
  // Paints at once, so the stages are complete before they are compared.
  UpdateWindow(list);
  using S = std::tuple<DWORD, DWORD_PTR, int, LPARAM>;
  EXPECT_EQ(stages, (std::vector<S>{S{CDDS_PREPAINT, 0, 0, 0}, S{CDDS_ITEMPREPAINT, 0, 0, 30},
                                    S{CDDS_ITEMPREPAINT, 1, 0, 10}, S{CDDS_ITEMPREPAINT | CDDS_SUBITEM, 1, 0, 10},
                                    S{CDDS_ITEMPREPAINT | CDDS_SUBITEM, 1, 1, 10}, S{CDDS_ITEMPREPAINT, 2, 0, 20}}));
  platform::windows::SetPainter(before);
}

// A list of 30 rows, 10 to a page (300 x 200: the header's 20 pixels and
// 10 rows of 17), scrolled by its bar, the wheel, keys and messages.
class ScrollingListTest : public ListViewTest {
 protected:
  // The base setup must run first, as it creates the list and rows 0 to 2. The 27 rows added here
  // log more insertions, so the log is emptied again.
  void SetUp() override {
    ListViewTest::SetUp();
    for (int i = 3; i < 30; ++i) AddRow(u"Row", u"+49", i);
    parent.Take();
    changes.clear();
  }
  LRESULT Top() { return SendMessageW(list, LVM_GETTOPINDEX, 0, 0); }
  // The wheel distance is a signed 16-bit value in the high word, so delta must fit a short; the
  // largest used here is 10 * 120 = 1200.
  void Wheel(int delta) {
    SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), MAKELPARAM(50, 50));
  }
  // The position counts only for the two thumb requests; the others move relative to the current
  // top row or to an end.
  void Scroll(WORD request, WORD pos = 0) { SendMessageW(list, WM_VSCROLL, MAKEWPARAM(request, pos), 0); }
  // The bar: x 283-299, from the header (y 20) down; arrows 17 high, the
  // thumb 146 * 10 / 30 = 48 high on the 146 pixels between them.
  static constexpr int kBarX = 291;
};

TEST_F(ScrollingListTest, TheWheelScrollsThreeRowsANotchAndStopsAtTheEnds) {
  EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), 10);
  EXPECT_EQ(Top(), 0);
  Wheel(-WHEEL_DELTA);
  EXPECT_EQ(Top(), 3);
  // Half a notch is 1.5 rows: the top goes from 3 to 4 and half a row is carried over. The next
  // half notch makes 1.5 + 0.5 = 2 rows, so the top reaches 6.
  Wheel(-WHEEL_DELTA / 2);  // half a notch of a fine wheel: kept for the next
  EXPECT_EQ(Top(), 4);
  Wheel(-WHEEL_DELTA / 2);
  EXPECT_EQ(Top(), 6);
  // Ten notches ask for 30 rows, but the top stops at 30 - 10 = 20, where the last page is full.
  Wheel(-10 * WHEEL_DELTA);
  EXPECT_EQ(Top(), 20);  // the last page
  Wheel(10 * WHEEL_DELTA);
  EXPECT_EQ(Top(), 0);
  // A wheel turned over the header reaches the list through its parent.
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  SendMessageW(header, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  EXPECT_EQ(Top(), 3);
  EXPECT_TRUE(changes.empty());  // scrolling selects nothing
}

TEST_F(ScrollingListTest, ScrollRequestsMoveTheTopRowWithinTheRange) {
  struct Case {
    const char* label;
    WORD request;
    WORD pos;
    LRESULT top;
  };
  // The cases run in order on one list, so each expected top depends on the case before it: 1 plus
  // a page of 10 is 11, the thumb then sets 7 outright, and a line up gives 6. Reordering or
  // inserting a case changes the later values.
  const Case cases[] = {
      {"line down", SB_LINEDOWN, 0, 1},    {"page down", SB_PAGEDOWN, 0, 11}, {"thumb track", SB_THUMBTRACK, 7, 7},
      {"line up", SB_LINEUP, 0, 6},        {"bottom", SB_BOTTOM, 0, 20},      {"past the end", SB_LINEDOWN, 0, 20},
      {"thumb past the end", SB_THUMBPOSITION, 90, 20}, {"page up", SB_PAGEUP, 0, 10}, {"top", SB_TOP, 0, 0},
      {"before the start", SB_LINEUP, 0, 0}, {"end of scroll", SB_ENDSCROLL, 0, 0},
  };
  for (const Case& c : cases) {
    Scroll(c.request, c.pos);
    EXPECT_EQ(Top(), c.top) << c.label;
  }
}

TEST_F(ScrollingListTest, TheBarsArrowsTrackAndThumbScrollWithoutSelecting) {
  // The down arrow fills the bar's last 17 pixels, y 183 to 199, so 195 and the 190 below both hit
  // it.
  controltest::Click(list, kBarX, 195);  // the down arrow
  EXPECT_EQ(Top(), 1);
  controltest::Click(list, kBarX, 190);
  EXPECT_EQ(Top(), 2);
  controltest::Click(list, kBarX, 25);  // the up arrow
  EXPECT_EQ(Top(), 1);
  controltest::Click(list, kBarX, 170);  // the track below the thumb
  EXPECT_EQ(Top(), 11);
  controltest::Click(list, kBarX, 45);  // and above it
  EXPECT_EQ(Top(), 1);
  // The thumb (now at 37 + 146 - 48 = 98 * 1 / 20 = 42..90) dragged to the bottom.
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(kBarX, 60));
  // Holding the mouse capture keeps move and release messages coming to the list when the pointer
  // leaves it during the drag.
  EXPECT_EQ(GetCapture(), list);
  // The thumb has 98 pixels of travel for 20 rows. Moving down 50 pixels is 50 * 20 / 98, about 10
  // rows, so the top goes from 1 to 11.
  SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kBarX, 110));
  EXPECT_EQ(Top(), 11);
  SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(kBarX, 400));  // beyond the list
  SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(kBarX, 400));
  EXPECT_EQ(Top(), 20);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(changes.empty());
  EXPECT_TRUE(parent.Take().empty());  // no focus, no click notification
  // A click on a row scrolled into view picks that row.
  SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, Row(0));
  EXPECT_EQ(clicked, 20);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 20);
}

TEST_F(ScrollingListTest, PageKeysMoveTheFocusAPageAndKeepItInSight) {
  SetFocus(list);
  SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
  // Page Down moves the focus a full page, from row 0 to row 10. The list scrolls just enough to
  // show it, so rows 1 to 10 are in view and the top is 1.
  SendMessageW(list, WM_KEYDOWN, VK_NEXT, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 10);
  EXPECT_EQ(Top(), 1);
  SendMessageW(list, WM_KEYDOWN, VK_END, 0);
  EXPECT_EQ(Top(), 20);
  // From the last row, 29, a page back is row 19, one above the top row 20, so the list scrolls up
  // by one.
  SendMessageW(list, WM_KEYDOWN, VK_PRIOR, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), 19);
  EXPECT_EQ(Top(), 19);
  EXPECT_TRUE(SendMessageW(list, LVM_ENSUREVISIBLE, 2, FALSE));
  EXPECT_EQ(Top(), 2);
  // Rows deleted from under the last page pull the top back.
  for (int i = 0; i < 25; ++i) SendMessageW(list, LVM_DELETEITEM, 0, 0);
  EXPECT_EQ(Top(), 0);
}

TEST_F(ScrollingListTest, AWideListScrollsSidewaysAndHitsFollowTheOffset) {
  AddColumn(2, u"Wide", 200);  // 420 pixels of columns in 283
  // Without the second bar 10 rows fit. With it, 200 - 20 - 17 = 163 pixels remain, room for 9
  // whole rows of 17.
  EXPECT_EQ(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0), 9);  // the horizontal bar takes a row's room
  SendMessageW(list, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
  // Two steps of 16 pixels shift the columns by 32, so x 110 in the window is x 142 of the
  // columns. Without the offset it would hit Name, which ends at 120.
  SendMessageW(list, WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
  LVHITTESTINFO info{};
  info.pt = POINT{110, kListViewHeaderHeight + 3};  // x 142 of the columns: "Number"
  SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.iItem, 0);
  EXPECT_EQ(info.iSubItem, 1);
  SendMessageW(list, WM_HSCROLL, MAKEWPARAM(SB_RIGHT, 0), 0);
  RECT rc{};
  // The left field carries the request in, naming which rectangle is wanted, and is overwritten
  // with the row's left edge.
  rc.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&rc));
  EXPECT_EQ(rc.left, -(420 - 283));
}

// Checks painted pixels. The rows all hold the same text, so their counts of dark pixels can be
// compared directly: a bold row must have over a fifth more than row 0, and the row after it
// exactly as many as row 0.
TEST(ListViewPicture, TheScrollBarAndBoldRowsAreDrawn) {
  controltest::Parent parent;
  HWND list = parent.Create(WC_LISTVIEWW, LVS_REPORT, 1061, u"", 0, 0, 200, 100);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.cx = 150;
  col.pszText = const_cast<LPWSTR>(u"From");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  for (int i = 0; i < 12; ++i) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = const_cast<LPWSTR>(u"WWWWWWWW");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  // Row 1 unread: the parent selects a bold font and answers CDRF_NEWFONT.
  LOGFONTW look{};
  look.lfHeight = -11;
  look.lfWeight = FW_BOLD;
  std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), look.lfFaceName);
  HFONT bold = CreateFontIndirectW(&look);
  ASSERT_NE(bold, nullptr);
  HGDIOBJ fontAfterRow1 = nullptr;
  parent.onNotify = [&](NMHDR* h) -> LRESULT {
    if (h->code != NM_CUSTOMDRAW) return 0;
    auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
    if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
    // Looks at the font on the device context when row 2 is announced, which shows whether the
    // bold one was already taken off after row 1.
    if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 2)
      fontAfterRow1 = GetCurrentObject(cd->nmcd.hdc, OBJ_FONT);
    if (cd->nmcd.dwDrawStage != CDDS_ITEMPREPAINT || cd->nmcd.dwItemSpec != 1) return CDRF_DODEFAULT;
    SelectObject(cd->nmcd.hdc, bold);
    return CDRF_NEWFONT;
  };
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  HDC dc = GetDC(list);
  ASSERT_NE(dc, nullptr);
  // Counts pixels whose red part is under 128 across one row. Stopping at x 150, the column's
  // width, keeps the scroll bar out of the count.
  auto dark = [&](int row) {
    int count = 0;
    int top = kListViewHeaderHeight + row * kListViewRowHeight;
    for (int y = top; y < top + kListViewRowHeight; ++y)
      for (int x = 0; x < 150; ++x) count += GetRValue(GetPixel(dc, x, y)) < 128 ? 1 : 0;
    return count;
  };
  int normal = dark(0), emphasised = dark(1), after = dark(2);
  EXPECT_GT(normal, 0);
  EXPECT_GT(emphasised, normal + normal / 5) << "the unread row is bold";
  EXPECT_EQ(after, normal) << "the next row has the list's font again";
  EXPECT_NE(fontAfterRow1, static_cast<HGDIOBJ>(bold));
  // The bar at the right: an arrow button at each end, the thumb at the top
  // of the track, the track below it.
  EXPECT_EQ(GetPixel(dc, 191, 70), RGB(232, 232, 232));
  // The bar starts at y 20 below the header, and its track runs from 37 to 82 between the arrows.
  // With 4 of 12 rows shown the thumb takes 46 * 4 / 12 = 15 pixels, so y 45 is on it and y 70 is
  // on bare track.
  EXPECT_EQ(GetPixel(dc, 191, 45), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetPixel(dc, 191, 28), GetSysColor(COLOR_BTNTEXT)) << "the up arrow";
  ReleaseDC(list, dc);
  DestroyWindow(list);
  DeleteObject(bold);
}

// A report whose rows carry small images (the diagnostics report's group
// and item marks) under a right-aligned column title (the history's figures).
TEST(ListViewPicture, SmallImagesBeforeTheFirstTextAndTitlesAlignedAsTheirColumns) {
  controltest::Parent parent;
  HWND list = parent.Create(WC_LISTVIEWW, LVS_REPORT, 1033, u"", 0, 0, 200, 80);
  LVCOLUMNW col{};
  // LVCF_FMT must be in the mask, or the right alignment in fmt is not read.
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  col.fmt = LVCFMT_RIGHT;
  col.cx = 190;
  col.pszText = const_cast<LPWSTR>(u"Sent");
  SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));

  // Two 16 x 16 images side by side: red, then blue with a white (clear) corner.
  std::vector<std::uint32_t> pixels(32 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x)
      pixels[static_cast<std::size_t>(y * 32 + x)] = x < 16 ? 0xFF0000u : (x >= 28 && y < 4) ? 0xFFFFFFu : 0x0000FFu;
  HBITMAP strip = CreateBitmap(32, 16, 1, 32, pixels.data());
  ASSERT_NE(strip, nullptr);
  HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR8 | ILC_MASK, 2, 2);
  // The strip is cut into images 16 wide, and white pixels become clear. The reply is the index of
  // the first image added, so the two are 0 and 1, matching the iImage values set below.
  ASSERT_EQ(ImageList_AddMasked(images, strip, RGB(255, 255, 255)), 0);
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  for (int i : {0, 1}) {
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.iImage = i;
    item.pszText = const_cast<LPWSTR>(u"1.0 kB");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  }
  InvalidateRect(list, nullptr, TRUE);
  UpdateWindow(list);
  HDC dc = GetDC(list);
  ASSERT_NE(dc, nullptr);
  const int row0 = kListViewHeaderHeight, row1 = kListViewHeaderHeight + kListViewRowHeight;
  EXPECT_EQ(GetPixel(dc, 10, row0 + 8), RGB(255, 0, 0)) << "row 0 shows image 0";
  EXPECT_EQ(GetPixel(dc, 10, row1 + 8), RGB(0, 0, 255)) << "row 1 shows image 1";
  EXPECT_NE(GetPixel(dc, 16, row1 + 1), RGB(0, 0, 255)) << "the image's clear corner shows the row";
  // Counts the dark pixels of the title between two x positions. Two pixel rows are skipped at the
  // header's top and bottom, and the caller stops at 188 of the column's 190, so that edges are
  // not taken for text.
  auto darkIn = [&](int from, int to) {
    int count = 0;
    for (int y = 2; y < kListViewHeaderHeight - 2; ++y)
      for (int x = from; x < to; ++x) count += GetRValue(GetPixel(dc, x, y)) < 128 ? 1 : 0;
    return count;
  };
  EXPECT_EQ(darkIn(0, 120), 0) << "the title does not stand at the left";
  EXPECT_GT(darkIn(120, 188), 0) << "but at the right, over its figures";
  ReleaseDC(list, dc);
  DestroyWindow(list);
  ImageList_Destroy(images);
  DeleteObject(strip);
}

}  // namespace
