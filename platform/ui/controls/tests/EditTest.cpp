/*
 * Checks the edit control by typing, clicking and sending EM_ messages, then reading its text,
 * selection, scroll position, notifications and pixels. A table of keystrokes drives the basic
 * typing rules through one parameterised test. Further tests cover setting text, undo, the
 * clipboard, subclassing and focus. A fixture with a small focused multi-line edit serves the
 * wrapping, scrolling, mouse and drawing tests. Many tests empty the parent's log with Take before
 * the step they examine, so only that step's notifications are compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/controls/Edit.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Clipboard.h"

namespace {

using controltest::Parent;

// Control id 3 with code 1024, EN_UPDATE.
const std::string kUpdate = "command 3 1024";
// Code 768 is EN_CHANGE, expected right after EN_UPDATE for each change of the text.
const std::string kChange = "command 3 768";
// Code 1281 is EN_MAXTEXT, sent when the limit keeps input out.
const std::string kMax = "command 3 1281";

// Puts text on the clipboard as CF_UNICODETEXT, which needs a movable block and a terminating
// null, hence size + 1 characters of two bytes. After SetClipboardData the block belongs to the
// system, so it is not freed here.
void SetClipboardText(const std::u16string& text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
  std::memcpy(GlobalLock(h), text.c_str(), (text.size() + 1) * 2);
  GlobalUnlock(h);
  SetClipboardData(CF_UNICODETEXT, h);
  CloseClipboard();
}

// Gives an empty string when the clipboard cannot be opened or holds no Unicode text. The text is
// copied before unlocking and closing, after which the pointer may no longer be used.
std::u16string ClipboardText() {
  std::u16string out;
  if (!OpenClipboard(nullptr)) return out;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    out = static_cast<const char16_t*>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

// Returns at most 255 characters, as the buffer also holds the terminating null.
std::u16string TextOf(HWND edit) {
  WCHAR buffer[256];
  GetWindowTextW(edit, buffer, 256);
  return buffer;
}

// One typing case. The fields apply in order: create with `style` and `start`, select, send
// `chars`, send `key`, then compare the text and the notifications.
struct Keys {
  const char* name;
  DWORD style;
  const char16_t* start;
  int selStart, selEnd;   // EM_SETSEL before the input
  const char16_t* chars;  // WM_CHAR one by one
  WPARAM key;             // then one WM_KEYDOWN (0: none)
  const char16_t* text;   // afterwards
  int changes;            // EN_UPDATE + EN_CHANGE pairs
  bool maxText;
};

void PrintTo(const Keys& k, std::ostream* os) { *os << k.name; }

class EditTyping : public ::testing::TestWithParam<Keys> {};

// The limit of 8 applies to every case, though only the "limit" row reaches it.
TEST_P(EditTyping, ChangesTextAndNotifies) {
  const Keys& k = GetParam();
  Parent parent;
  HWND edit = parent.Create(WC_EDITW, k.style, 3, k.start);
  SendMessageW(edit, EM_LIMITTEXT, 8, 0);
  // Drops anything reported while the edit was being set up, so the log holds only what the typing
  // causes.
  parent.Take();
  SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(k.selStart), k.selEnd);
  controltest::Type(edit, k.chars);
  if (k.key) SendMessageW(edit, WM_KEYDOWN, k.key, 0);
  EXPECT_EQ(TextOf(edit), std::u16string(k.text));
  // Builds the expected log: an update and change pair for each edit, then EN_MAXTEXT last if the
  // limit was hit.
  std::vector<std::string> expected;
  for (int i = 0; i < k.changes; ++i) {
    expected.push_back(kUpdate);
    expected.push_back(kChange);
  }
  if (k.maxText) expected.push_back(kMax);
  EXPECT_EQ(parent.Take(), expected);
}

// The change count follows the edits, not the keys. With "1234567" and a limit of 8, the 8 fits
// and counts once, while the 9 is refused and brings EN_MAXTEXT. Enter in a multi-line edit
// inserts two characters as one change, and one backspace removes both. Character 1 is Ctrl+A,
// which only selects, so replacing "old" with "n" is a single change.
INSTANTIATE_TEST_SUITE_P(
    Table, EditTyping,
    ::testing::Values(Keys{"typing appends", 0, u"ab", 2, 2, u"cd", 0, u"abcd", 2, false},
                      Keys{"typing replaces the selection", 0, u"abcdef", 1, 4, u"X", 0, u"aXef", 1, false},
                      Keys{"backspace deletes before the caret", 0, u"abc", 3, 3, u"\b", 0, u"ab", 1, false},
                      Keys{"backspace at the start does nothing", 0, u"abc", 0, 0, u"\b", 0, u"abc", 0, false},
                      Keys{"delete removes after the caret", 0, u"abc", 0, 0, u"", VK_DELETE, u"bc", 1, false},
                      Keys{"limit cuts and reports", 0, u"1234567", 7, 7, u"89", 0, u"12345678", 1, true},
                      Keys{"number edit refuses letters", ES_NUMBER, u"1", 1, 1, u"a2", 0, u"12", 1, false},
                      Keys{"read-only takes nothing", ES_READONLY, u"ro", 2, 2, u"x\b", VK_DELETE, u"ro", 0, false},
                      Keys{"upper case", ES_UPPERCASE, u"", 0, 0, u"aB", 0, u"AB", 2, false},
                      Keys{"enter ends a line in a multi-line edit", ES_MULTILINE, u"a", 1, 1, u"\rb", 0, u"a\r\nb",
                           2, false},
                      Keys{"backspace takes a whole line break", ES_MULTILINE, u"a\r\n", 3, 3, u"\b", 0, u"a", 1, false},
                      Keys{"enter in a single-line edit", 0, u"a", 1, 1, u"\r", 0, u"a", 0, false},
                      Keys{"ctrl+A then type", 0, u"old", 0, 0, u"\x01n", 0, u"n", 1, false}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "ctrl+A then type" becomes
      // "ctrl_A_then_type".
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// Both edits get new text, but only the single-line one, id 3, may report it. Setting text also
// starts afresh: it forgets the typed "x" for undo and clears the modified flag.
TEST(Edit, SetTextNotifiesSingleLineOnlyAndClearsUndo) {
  Parent parent;
  HWND single = parent.Create(WC_EDITW, 0, 3, u"");
  HWND multi = parent.Create(WC_EDITW, ES_MULTILINE, 4, u"");
  parent.Take();
  controltest::Type(single, u"x");
  EXPECT_TRUE(SendMessageW(single, EM_CANUNDO, 0, 0));
  EXPECT_TRUE(SendMessageW(single, EM_GETMODIFY, 0, 0));
  parent.Take();
  SetWindowTextW(single, u"set");
  SetWindowTextW(multi, u"set");
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{kUpdate, kChange}));
  EXPECT_FALSE(SendMessageW(single, EM_CANUNDO, 0, 0));
  EXPECT_FALSE(SendMessageW(single, EM_GETMODIFY, 0, 0));
  // WM_SETTEXT is not held to the limit.
  SendMessageW(single, EM_LIMITTEXT, 2, 0);
  SetWindowTextW(single, u"longer");
  EXPECT_EQ(TextOf(single), u"longer");
}

// There is one level of undo, and undoing is itself undoable: "a" was replaced by "b", the first
// undo brings "a" back and the second brings "b" back.
TEST(Edit, UndoSwapsBackAndForth) {
  Parent parent;
  HWND edit = parent.Create(WC_EDITW, 0, 3, u"");
  controltest::Type(edit, u"a");
  // From 0 to -1 selects the whole text, so the next character replaces it.
  SendMessageW(edit, EM_SETSEL, 0, -1);
  controltest::Type(edit, u"b");
  EXPECT_EQ(TextOf(edit), u"b");
  controltest::Type(edit, u"\x1A");  // Ctrl+Z
  EXPECT_EQ(TextOf(edit), u"a");
  // Start values that cannot be the answer, so the checks show that EM_GETSEL really wrote both.
  // The restored "a" comes back selected, from 0 to 1.
  DWORD start = 9, end = 9;
  SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 1u);
  SendMessageW(edit, EM_UNDO, 0, 0);
  EXPECT_EQ(TextOf(edit), u"b");
  SendMessageW(edit, EM_EMPTYUNDOBUFFER, 0, 0);
  EXPECT_FALSE(SendMessageW(edit, WM_UNDO, 0, 0));
}

// Copy takes characters 0 to 5, "hello", and cut takes 5 to 11, " world" with its leading space.
// Pasting into a single-line edit stops at the first line break, so only "!" arrives.
TEST(Edit, ClipboardCopyCutPasteAndPassword) {
  Parent parent;
  HWND edit = parent.Create(WC_EDITW, 0, 3, u"hello world");
  SendMessageW(edit, EM_SETSEL, 0, 5);
  controltest::Type(edit, u"\x03");  // Ctrl+C
  EXPECT_EQ(ClipboardText(), u"hello");
  SendMessageW(edit, EM_SETSEL, 5, 11);
  controltest::Type(edit, u"\x18");  // Ctrl+X
  EXPECT_EQ(TextOf(edit), u"hello");
  EXPECT_EQ(ClipboardText(), u" world");
  SetClipboardText(u"!\r\nsecond line");
  controltest::Type(edit, u"\x16");  // Ctrl+V: one line only
  EXPECT_EQ(TextOf(edit), u"hello!");

  HWND password = parent.Create(WC_EDITW, ES_PASSWORD, 4, u"secret");
  EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), u'*');
  SendMessageW(password, EM_SETSEL, 0, -1);
  // Both messages must do nothing in a password edit: the clipboard keeps the text put there
  // earlier, and the cut removes no characters.
  SendMessageW(password, WM_COPY, 0, 0);
  SendMessageW(password, WM_CUT, 0, 0);
  EXPECT_EQ(ClipboardText(), u"!\r\nsecond line");  // nothing left the password edit
  EXPECT_EQ(TextOf(password), u"secret");

  // A number edit refuses a paste holding any non-digit as a whole; it does not keep the "12".
  HWND number = parent.Create(WC_EDITW, ES_NUMBER, 5, u"");
  SetClipboardText(u"12a");
  SendMessageW(number, WM_PASTE, 0, 0);
  EXPECT_EQ(TextOf(number), u"");
}

// A subclass sees WM_CHAR and WM_PASTE before the edit and may swallow them.
WNDPROC g_editProc = nullptr;
// What Filter was handed, in order. It is global because a window procedure has no room for
// captured state.
std::vector<UINT> g_subclassSaw;
// Records the two messages before deciding on them, so swallowed ones appear in the list as well.
// Everything not swallowed goes on to the edit's own procedure.
LRESULT CALLBACK Filter(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CHAR || m == WM_PASTE) g_subclassSaw.push_back(m);
  if (m == WM_PASTE) return 0;                  // refuses every paste
  if (m == WM_CHAR && w == u'+') return 0;      // and plus signs
  return CallWindowProcW(g_editProc, h, m, w, l);
}

TEST(Edit, SubclassSeesCharsAndPasteFirst) {
  Parent parent;
  HWND edit = parent.Create(WC_EDITW, 0, 3, u"");
  // The procedure returned here must be stored before the next message arrives, as Filter passes
  // messages on to it.
  g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Filter)));
  g_subclassSaw.clear();
  SetClipboardText(u"pasted");
  // Four characters are sent: 1, a plus that Filter swallows, 2, and Ctrl+V. The refused paste
  // leaves "12".
  controltest::Type(edit, u"1+2\x16");
  EXPECT_EQ(TextOf(edit), u"12");
  // Ctrl+V reaches the edit as WM_CHAR 22, which sends WM_PASTE through the subclass.
  EXPECT_EQ(g_subclassSaw, (std::vector<UINT>{WM_CHAR, WM_CHAR, WM_CHAR, WM_CHAR, WM_PASTE}));
}

TEST(Edit, FocusNotificationsAndDialogCode) {
  Parent parent;
  HWND edit = parent.Create(WC_EDITW, 0, 3, u"");
  HWND multi = parent.Create(WC_EDITW, ES_MULTILINE, 4, u"");
  parent.Take();
  SetFocus(edit);
  SetFocus(multi);
  // Codes 256 and 512 are EN_SETFOCUS and EN_KILLFOCUS: the first edit gains the focus and loses
  // it before the second reports gaining it.
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"command 3 256", "command 3 512", "command 4 256"}));
  EXPECT_EQ(SendMessageW(edit, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  // With a Tab message in lParam, the multi-line edit must not claim all keys, so that Tab can
  // still move through a dialog. Asked without a message, it does claim them.
  MSG tab{multi, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_FALSE(SendMessageW(multi, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTALLKEYS);
  EXPECT_TRUE(SendMessageW(multi, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS);
}

// A multi-line edit: 120 x 60 pixels with a scroll bar, so a few lines show.
class MultiLineEdit : public ::testing::Test {
 protected:
  // There is no ES_AUTOHSCROLL, so long lines wrap. The focus is set for the caret and selection
  // to be drawn, and Take drops the notifications this causes.
  void SetUp() override {
    edit = parent.Create(WC_EDITW, ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL, 3, u"", 0, 0, 120, 60);
    SetFocus(edit);
    parent.Take();
  }
  LRESULT First() { return SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0); }
  LRESULT Lines() { return SendMessageW(edit, EM_GETLINECOUNT, 0, 0); }
  // EM_POSFROMCHAR packs x and y into two 16-bit halves. Going through short keeps the sign, so a
  // character scrolled out above the view has a negative y.
  POINT Pos(int at) {
    auto r = static_cast<DWORD>(SendMessageW(edit, EM_POSFROMCHAR, static_cast<WPARAM>(at), 0));
    return POINT{static_cast<short>(LOWORD(r)), static_cast<short>(HIWORD(r))};
  }
  std::pair<DWORD, DWORD> Sel() {
    DWORD a = 0, b = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  Parent parent;
  HWND edit = nullptr;
};

// Line messages count lines as shown, not as separated by line breaks. The first line has 30
// characters and its break 2 more, so "zeta" starts at index 32 however the text before it wraps.
TEST_F(MultiLineEdit, LongLinesWrapAtSpacesAndLineMessagesCountShownLines) {
  SetWindowTextW(edit, u"alpha beta gamma delta epsilon\r\nzeta");
  ASSERT_GT(Lines(), 2) << "the first line is too long for 100 pixels";
  auto second = SendMessageW(edit, EM_LINEINDEX, 1, 0);
  EXPECT_GT(second, 0);
  // The space stays at the end of the upper line, and the next line begins with a word.
  EXPECT_EQ(TextOf(edit)[static_cast<std::size_t>(second) - 1], u' ') << "wrapped after a space";
  EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, static_cast<WPARAM>(second), 0), 1);
  EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(Lines() - 1), 0), 32) << "zeta after the break";
  EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 32, 0), 4);
  // A line beyond the last has no index.
  EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 99, 0), -1);
  EXPECT_EQ(Pos(static_cast<int>(second)).x, Pos(0).x) << "a wrapped line starts at the left";
  EXPECT_GT(Pos(static_cast<int>(second)).y, Pos(0).y);
  // ES_AUTOHSCROLL keeps each line whole.
  HWND unwrapped = parent.Create(WC_EDITW, ES_MULTILINE | ES_AUTOHSCROLL, 4, u"alpha beta gamma delta epsilon\r\nzeta",
                                 0, 70, 120, 60);
  EXPECT_EQ(SendMessageW(unwrapped, EM_GETLINECOUNT, 0, 0), 2);
}

// Each line but the last is a digit and a two-character break, so the last one, "8", starts at 21.
// Eight lines do not fit, which makes typing scroll the view down to the caret.
TEST_F(MultiLineEdit, TypingKeepsTheCaretInViewAndScrollingTellsTheParent) {
  controltest::Type(edit, u"1\r2\r3\r4\r5\r6\r7\r8");
  ASSERT_EQ(Lines(), 8);
  // Line k starts at 3k; the lines that fit in the 58 pixels inside the margins.
  int shown = 58 / (Pos(3).y - Pos(0).y);
  // The line height depends on the font. These bounds make sure that more than one line fits and
  // that there is still something to scroll.
  ASSERT_GE(shown, 2);
  ASSERT_LT(shown, 8);
  EXPECT_EQ(First(), 8 - shown) << "the last line, with the caret, is the bottom one shown";
  EXPECT_GE(Pos(21).y, 0);
  // Up to the first line scrolls back.
  for (int i = 0; i < 7; ++i) controltest::Key(edit, VK_UP);
  EXPECT_EQ(Sel(), (std::pair<DWORD, DWORD>{1, 1})) << "the caret keeps its place in the line";
  EXPECT_EQ(First(), 0);
  parent.Take();
  // The wheel, the bar's messages and EM_LINESCROLL scroll and say so.
  SendMessageW(edit, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
  // One notch asks for three lines, but the view cannot go past 8 - shown: if six lines fit, it
  // stops at 2.
  EXPECT_EQ(First(), std::min(3, 8 - shown));
  SendMessageW(edit, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
  EXPECT_EQ(First(), 0);
  EXPECT_TRUE(SendMessageW(edit, EM_LINESCROLL, 0, 1));
  EXPECT_EQ(First(), 1);
  // The low word of the answer is the number of lines moved, negative for up.
  EXPECT_EQ(LOWORD(SendMessageW(edit, EM_SCROLL, SB_LINEUP, 0)), static_cast<WORD>(-1));
  const std::string vscroll = "command 3 " + std::to_string(EN_VSCROLL);
  // One EN_VSCROLL for each of the wheel, SB_TOP, EM_LINESCROLL and EM_SCROLL.
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{vscroll, vscroll, vscroll, vscroll}));
  // EM_SETSEL alone leaves the view; EM_SCROLLCARET brings the caret in.
  SendMessageW(edit, EM_SETSEL, 21, 21);
  EXPECT_EQ(First(), 0);
  SendMessageW(edit, EM_SCROLLCARET, 0, 0);
  EXPECT_EQ(First(), 8 - shown);
  // Control+Home goes to the start, and the view with it.
  platform::windows::SetKeyState(VK_CONTROL, true);
  // Key sends only the Home key itself, so Control has to be set in the key state around it and
  // cleared afterwards, or later keys would count as Control combinations.
  controltest::Key(edit, VK_HOME);
  platform::windows::SetKeyState(VK_CONTROL, false);
  EXPECT_EQ(Sel(), (std::pair<DWORD, DWORD>{0, 0}));
  EXPECT_EQ(First(), 0);
}

// In this text "two" covers 4 to 7, the break 7 to 9 and "three" 9 to 14. Points are taken from
// Pos and moved a pixel or two inward, so the test does not depend on the font's widths.
TEST_F(MultiLineEdit, TheMousePlacesTheCaretSelectsByDragAndWordsByDoubleClick) {
  SetWindowTextW(edit, u"one two\r\nthree");
  POINT three = Pos(9);
  controltest::Click(edit, three.x + 1, three.y + 2);
  EXPECT_EQ(Sel(), (std::pair<DWORD, DWORD>{9, 9}));
  POINT two = Pos(4);
  SendMessageW(edit, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(two.x + 1, two.y + 2));
  // The edit holds the mouse during the drag, so it keeps getting moves when the pointer leaves
  // it.
  EXPECT_EQ(GetCapture(), edit);
  POINT end = Pos(14);
  // Five pixels past the end of the last line still means its end, index 14.
  SendMessageW(edit, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(end.x + 5, end.y + 2));
  SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(end.x + 5, end.y + 2));
  EXPECT_EQ(Sel(), (std::pair<DWORD, DWORD>{4, 14}));
  EXPECT_EQ(GetCapture(), nullptr);
  SendMessageW(edit, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(two.x + 3, two.y + 2));
  SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(two.x + 3, two.y + 2));
  // A double click selects the word under the pointer without the space or break beside it.
  EXPECT_EQ(Sel(), (std::pair<DWORD, DWORD>{4, 7}));
  // The low word is the character's index and the high word its line, counted from 0.
  auto r = static_cast<DWORD>(SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(three.x + 1, three.y + 2)));
  EXPECT_EQ(LOWORD(r), 9);
  EXPECT_EQ(HIWORD(r), 1);
}

// Reads pixels one row below the top of a line. Index 5 is inside the selected "two" and index 11
// inside "three". For the scroll bar, 17 pixels thick in a client area of 120 by 60, x = 111 falls
// within its strip and y = 25 between the arrows, which end at 17 and begin again at 43.
TEST_F(MultiLineEdit, TheCaretAndSelectionAreDrawnWhileFocused) {
  SetWindowTextW(edit, u"one two\r\nthree");
  SendMessageW(edit, EM_SETSEL, 4, 7);  // "two" selected
  InvalidateRect(edit, nullptr, TRUE);
  UpdateWindow(edit);
  HDC dc = GetDC(edit);
  ASSERT_NE(dc, nullptr);
  POINT two = Pos(5);
  POINT three = Pos(11);
  EXPECT_EQ(GetPixel(dc, two.x, two.y + 1), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(GetPixel(dc, three.x, three.y + 1), GetSysColor(COLOR_WINDOW)) << "the second line is not selected";
  // The caret at the selection's end: a bar of the text's colour.
  POINT caret = Pos(7);
  EXPECT_EQ(GetPixel(dc, caret.x, caret.y + 3), GetSysColor(COLOR_WINDOWTEXT));
  // The scroll bar at the right, its arrows grey while everything fits.
  EXPECT_EQ(GetPixel(dc, 111, 25), RGB(232, 232, 232));
  ReleaseDC(edit, dc);
  // Moving the focus away must remove the highlight although the selection itself stays.
  SetFocus(parent.hwnd());
  UpdateWindow(edit);
  dc = GetDC(edit);
  EXPECT_EQ(GetPixel(dc, two.x, two.y + 1), GetSysColor(COLOR_WINDOW)) << "no highlight without the focus";
  ReleaseDC(edit, dc);
}

// The background is read at x = 60, to the right of the short text, and the text colour is judged
// from the first 40 columns.
TEST(EditPicture, ReadOnlyAndDisabledEditsDrawOnTheStaticBackgroundDisabledInGrey) {
  Parent parent;
  struct Case {
    const char* label;
    DWORD style;
    bool enabled;
    COLORREF back;
    bool grey;  // the text: grey, else black (its darkest pixel)
  };
  const Case cases[] = {
      {"enabled", 0, true, GetSysColor(COLOR_WINDOW), false},
      {"read-only", ES_READONLY, true, GetSysColor(COLOR_BTNFACE), false},
      {"disabled", 0, false, GetSysColor(COLOR_BTNFACE), true},
      {"disabled multi-line", ES_MULTILINE, false, GetSysColor(COLOR_BTNFACE), true},
  };
  // Places each edit 25 pixels below the last, so the 20-pixel-high windows do not overlap.
  int y = 0;
  for (const Case& c : cases) {
    HWND edit = parent.Create(WC_EDITW, c.style, 3, u"WWW", 0, y, 100, 20);
    y += 25;
    EnableWindow(edit, c.enabled ? TRUE : FALSE);
    InvalidateRect(edit, nullptr, TRUE);
    UpdateWindow(edit);
    HDC dc = GetDC(edit);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 60, 2), c.back) << c.label;
    // Starts from the lightest value and keeps the smallest red part found; red is enough to tell
    // grey text from black.
    int darkest = 255;
    for (int py = 0; py < 20; ++py)
      for (int px = 0; px < 40; ++px) darkest = std::min<int>(darkest, GetRValue(GetPixel(dc, px, py)));
    // Glyph edges are blended: the darkest pixel of "WWW" is near the text colour.
    int grey = GetRValue(GetSysColor(COLOR_GRAYTEXT));
    // Grey text must come within 10 of the system's grey on both sides, so text drawn in black
    // fails as well as text that is too faint.
    if (c.grey) {
      EXPECT_GE(darkest, grey - 10) << c.label;
      EXPECT_LE(darkest, grey + 10) << c.label;
    } else {
      EXPECT_LT(darkest, 40) << c.label;
    }
    ReleaseDC(edit, dc);
  }
}

}  // namespace
