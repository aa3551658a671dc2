// The edit control: see Edit.h.
#include "platform/ui/controls/Edit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/controls/internal/ScrollBar.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Clipboard.h"
#include "platform/windows/Cursors.h"

namespace platform::ui::controls::detail {
namespace {

// The limits count UTF-16 units and bind Replace alone: WM_SETTEXT may store a longer text, and
// lowering the limit does not shorten what is there.
constexpr std::size_t kDefaultLimit = 32767;
constexpr std::size_t kLargestLimit = 0x7FFFFFFE;
// The text's distance from the client area's edges.
constexpr int kMargin = 1;

// A DC to measure text with (no window needed).
class MeasureDc {
 public:
  // A null window DC asks for a memory DC that matches the screen. It can fail, so Layout tests
  // for null before it wraps.
  MeasureDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~MeasureDc() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  // A copy would delete the same DC twice.
  MeasureDc(const MeasureDc&) = delete;
  MeasureDc& operator=(const MeasureDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// One line as shown: text_[start, end), the line break (or the space a
// wrapped line ends in, which stays on the line) not counted in end.
struct ShownLine {
  // Indices into text_. "ab\r\ncd" gives [0, 2) and [4, 6); "ab\r\n" gives [0, 2) and the empty
  // line [4, 4).
  std::size_t start;
  std::size_t end;
};

// The text is one flat string, and its lines are worked out by Layout whenever they are needed, so
// an edit has no stored line breaks to update. Typing, deleting, pasting and EM_REPLACESEL meet in
// Replace, which applies the limit, saves the undo state and notifies the parent. WM_SETTEXT and
// Undo change the text on their own.
class Edit : public ControlWindow {
 public:
  Edit(HWND hwnd, const CREATESTRUCTW& cs) : ControlWindow(hwnd) {
    if (cs.style & ES_PASSWORD) password_ = u'*';
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // A window name can be a resource number instead of a pointer; values up to 0xFFFF are
        // such numbers and must not be read as text.
        if (cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) > 0xFFFF) text_ = cs->lpszName;
        return TRUE;
      }
      case WM_SETTEXT: {
        text_ = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        anchor_ = caret_ = 0;
        // The saved undo state belongs to the text just replaced, so it is dropped with it.
        canUndo_ = false;
        modified_ = false;
        Redraw();
        if (!Multiline()) Changed();
        return TRUE;
      }
      case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (wParam == 0 || buffer == nullptr) return 0;
        // wParam counts the terminator too: for "hello" and a room of 4, three characters and a
        // zero are written and 3 is returned.
        std::size_t n = std::min<std::size_t>(text_.size(), wParam - 1);
        std::copy_n(text_.data(), n, buffer);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
      }
      case WM_GETTEXTLENGTH: return static_cast<LRESULT>(text_.size());
      case WM_GETDLGCODE: {
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if (Multiline()) {
          const MSG* m = reinterpret_cast<const MSG*>(lParam);
          // Escape and Tab stay with the dialog manager, so that they can still close the dialog
          // or move the focus. A query without a message (lParam 0) is answered as wanting all
          // keys.
          bool escapeOrTab = m && m->message == WM_KEYDOWN && (m->wParam == VK_ESCAPE || m->wParam == VK_TAB);
          if (!escapeOrTab) code |= DLGC_WANTALLKEYS;
        }
        return code;
      }
      case WM_CHAR: return OnChar(static_cast<WCHAR>(wParam));
      case WM_KEYDOWN: return OnKey(wParam);
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: return OnPress(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, msg == WM_LBUTTONDBLCLK);
      case WM_MOUSEMOVE: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The scroll bar gets the pointer first, so dragging its thumb does not select text.
        if (bar_.Move(hwnd(), p, BarRect())) return 0;
        if (selecting_ && (wParam & MK_LBUTTON)) {
          // The anchor stays put, so moving the caret alone stretches or shrinks the selection.
          caret_ = IndexAt(p);
          ScrollToCaret();
          Redraw();
        }
        return 0;
      }
      case WM_LBUTTONUP:
        if (bar_.Release(hwnd(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, BarRect())) return 0;
        if (selecting_) {
          selecting_ = false;
          if (GetCapture() == hwnd()) ReleaseCapture();
        }
        return 0;
      case WM_CAPTURECHANGED:
        selecting_ = false;
        return 0;
      case WM_VSCROLL:
      case EM_SCROLL: {
        if (!Multiline()) return 0;
        // The text or the window may have changed since the range was last set, so it is brought
        // up to date before the position is read.
        Fit();
        int old = bar_.pos();
        ScrollTo(bar_.Target(wParam));
        return msg == EM_SCROLL ? MAKELONG(bar_.pos() - old, TRUE) : 0;
      }
      case EM_LINESCROLL:
        if (!Multiline()) return FALSE;
        Fit();
        ScrollTo(bar_.pos() + static_cast<int>(lParam));
        return TRUE;
      case WM_MOUSEWHEEL:
        if (!Multiline()) return DefWindowProcW(hwnd(), msg, wParam, lParam);
        Fit();
        ScrollTo(bar_.pos() + WheelLines(wheel_, wParam));
        return 0;
      case EM_POSFROMCHAR: {
        POINT p = PosOf(Clamp(static_cast<LONG>(wParam)));
        return MAKELONG(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
      }
      case EM_CHARFROMPOS: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        std::size_t at = IndexAt(p);
        return MAKELONG(static_cast<WORD>(at), static_cast<WORD>(LineAt(Layout(), at)));
      }
      case EM_GETFIRSTVISIBLELINE:
        if (!Multiline()) return 0;
        Fit();
        return bar_.pos();
      case EM_LINELENGTH: {
        auto lines = Layout();
        // wParam is a character index, not a line number. It is unsigned, so the cast is what
        // makes -1 show as negative and mean the caret's line.
        std::size_t at = static_cast<LONG_PTR>(wParam) < 0 ? caret_ : Clamp(static_cast<LONG>(wParam));
        const ShownLine& line = lines[LineAt(lines, at)];
        return static_cast<LRESULT>(line.end - line.start);
      }
      case WM_COPY: Copy(); return 0;
      case WM_CUT:
        // Copy refuses masked text, so cutting it would delete the selection without leaving it on
        // the clipboard.
        if (ReadOnly() || password_) return 0;
        Copy();
        Replace(u"", true);
        return 0;
      case WM_CLEAR:
        if (!ReadOnly()) Replace(u"", true);
        return 0;
      case WM_PASTE: Paste(); return 0;
      case WM_UNDO:
      case EM_UNDO: return Undo() ? TRUE : FALSE;
      case EM_CANUNDO: return canUndo_ ? TRUE : FALSE;
      case EM_EMPTYUNDOBUFFER: canUndo_ = false; return 0;
      case EM_GETSEL: {
        auto [lo, hi] = Selection();
        if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(lo);
        if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(hi);
        // Each half of the result has 16 bits, so larger offsets are held at 65535; the two
        // pointers receive the full values.
        return MAKELONG(std::min<std::size_t>(lo, 0xFFFF), std::min<std::size_t>(hi, 0xFFFF));
      }
      case EM_SETSEL: {
        // Going through int keeps the sign of a 32-bit -1 that arrives zero-extended in a 64-bit
        // parameter.
        auto start = static_cast<LONG>(static_cast<int>(wParam));
        auto end = static_cast<LONG>(static_cast<int>(lParam));
        if (start < 0) {  // -1 removes the selection
          anchor_ = caret_;
        } else {
          anchor_ = Clamp(start);
          // A negative end means the end of the text, so (0, -1) selects all. The order is kept:
          // (5, 2) puts the anchor at 5 and the caret at 2, and EM_GETSEL reports 2 and 5.
          caret_ = end < 0 ? text_.size() : Clamp(end);
        }
        Redraw();
        return 0;
      }
      case EM_REPLACESEL: {
        if (lParam == 0) return 0;
        // Replace does not look at ES_READONLY, so this message changes a read-only edit too; the
        // paths a user can take test the style before they get there.
        Replace(reinterpret_cast<LPCWSTR>(lParam), wParam != 0);
        return 0;
      }
      case EM_LIMITTEXT: limit_ = wParam == 0 ? kLargestLimit : static_cast<std::size_t>(wParam); return 0;
      case EM_GETLIMITTEXT: return static_cast<LRESULT>(limit_);
      case EM_GETMODIFY: return modified_ ? TRUE : FALSE;
      case EM_SETMODIFY: modified_ = wParam != 0; return 0;
      case EM_SETREADONLY: {
        DWORD style = Style();
        SetWindowLongPtrW(hwnd(), GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY)));
        Redraw();
        return TRUE;
      }
      case EM_SETPASSWORDCHAR: password_ = static_cast<WCHAR>(wParam); Redraw(); return 0;
      case EM_GETPASSWORDCHAR: return password_;
      case EM_GETLINECOUNT: return static_cast<LRESULT>(Layout().size());
      case EM_LINEFROMCHAR: {
        // Here -1 means the line where the selection starts, while EM_LINEINDEX takes it as the
        // caret's line.
        std::size_t at = static_cast<LONG_PTR>(wParam) < 0 ? Selection().first : Clamp(static_cast<LONG>(wParam));
        return static_cast<LRESULT>(LineAt(Layout(), at));
      }
      case EM_LINEINDEX: {
        auto lines = Layout();
        std::size_t line = static_cast<LONG_PTR>(wParam) < 0 ? LineAt(lines, caret_) : static_cast<std::size_t>(wParam);
        return line < lines.size() ? static_cast<LRESULT>(lines[line].start) : -1;
      }
      case EM_SCROLLCARET:
        ScrollToCaret();
        return TRUE;
      case WM_SETFOCUS:
        Redraw();
        Command(EN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        Redraw();
        Command(EN_KILLFOCUS);
        return 0;
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  // These helpers read the window's style on each call, so EM_SETREADONLY works at once with no
  // copy to keep in step.
  bool Multiline() const { return (Style() & ES_MULTILINE) != 0; }
  bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }
  // The text's length is itself a valid result: the caret can stand after the last character.
  std::size_t Clamp(LONG v) const { return std::min<std::size_t>(static_cast<std::size_t>(std::max<LONG>(v, 0)), text_.size()); }
  // The caret lies before the anchor after selecting backwards, so the ends are sorted here; equal
  // ends mean no selection.
  std::pair<std::size_t, std::size_t> Selection() const { return {std::min(anchor_, caret_), std::max(anchor_, caret_)}; }
  bool Wraps() const { return Multiline() && !(Style() & (ES_AUTOHSCROLL | WS_HSCROLL)); }
  // The multi-line edit's scroll bar: always there with WS_VSCROLL (greyed
  // while all lines fit), as on Windows.
  bool HasBar() const { return Multiline() && (Style() & WS_VSCROLL); }
  RECT BarRect() const { return HasBar() ? bar_.Place(Client(), false) : RECT{}; }
  // Where the text goes: the client area less the margins and the bar.
  RECT TextArea() const {
    RECT rc = Client();
    // The bar's width is taken off without letting right fall below left. The margins can still
    // make the width negative, which Layout checks before wrapping.
    if (HasBar()) rc.right = std::max<LONG>(rc.left, rc.right - kScrollBarSize);
    InflateRect(&rc, -kMargin, -kMargin);
    return rc;
  }
  int LineHeight() const {
    MeasureDc dc;
    // At least 1, because IndexAt and Fit divide by it.
    return std::max(1, static_cast<int>(TextSize(dc.get(), font(), u"X").cy));
  }
  int Width(HDC dc, std::size_t from, std::size_t to) const {
    // Measures what is displayed, so a masked edit is measured in password characters. Shown has
    // the length of text_, so the same indices fit both.
    return TextSize(dc, font(), std::u16string_view(Shown()).substr(from, to - from)).cx;
  }

  // The lines as shown: one per line of the text, and in a multi-line edit
  // that wraps, long lines broken after the last space that fits (or, for a
  // word longer than the line, after the last character that fits).
  std::vector<ShownLine> Layout() const {
    std::vector<ShownLine> lines;
    if (!Multiline()) return {ShownLine{0, text_.size()}};
    MeasureDc measure;
    HDC dc = measure.get();
    RECT area = TextArea();
    int width = static_cast<int>(area.right - area.left);
    std::size_t at = 0;
    for (;;) {
      std::size_t brk = text_.find(u'\n', at);
      std::size_t end = brk == std::u16string::npos ? text_.size() : brk;
      std::size_t shownEnd = end > at && text_[end - 1] == u'\r' ? end - 1 : end;
      std::size_t from = at;
      // Each pass moves from on by at least one character, so the loop ends. Without a DC or a
      // positive width nothing can be fitted, and the line stays whole.
      while (Wraps() && dc != nullptr && width > 0 && Width(dc, from, shownEnd) > width) {
        std::size_t lo = from + 1, hi = shownEnd;  // the longest part that fits ends in [lo, hi)
        while (lo < hi) {
          // The midpoint is rounded up so that the range shrinks each time: with lo = 4 and hi = 5
          // it tries 5, while rounding down would try 4 for ever. The starting value from + 1 is
          // accepted unmeasured, so even a character wider than the line gets placed.
          std::size_t mid = (lo + hi + 1) / 2;
          if (Width(dc, from, mid) <= width) lo = mid;
          else hi = mid - 1;
        }
        std::size_t cut = lo;
        // The search starts at the character just past the part that fits, so a space there also
        // counts. For "ab cd" with room for two characters, cut goes from 2 to 3 and the lines are
        // [0, 3) and [3, 5); the space belongs to the first.
        std::size_t space = text_.rfind(u' ', cut);
        if (space != std::u16string::npos && space >= from && space < shownEnd) cut = space + 1;
        lines.push_back(ShownLine{from, cut});
        from = cut;
      }
      // Pushed even when empty, so the result has at least one line. IndexAt and the callers that
      // index with LineAt rely on this.
      lines.push_back(ShownLine{from, shownEnd});
      if (brk == std::u16string::npos) break;
      at = brk + 1;
    }
    return lines;
  }
  // The line that shows index `at`: where a wrapped line ends the next one begins.
  static std::size_t LineAt(const std::vector<ShownLine>& lines, std::size_t at) {
    std::size_t line = 0;
    while (line + 1 < lines.size() && lines[line + 1].start <= at) ++line;
    return line;
  }
  // The index nearest to `x` pixels into line `line`.
  std::size_t IndexInLine(const std::vector<ShownLine>& lines, std::size_t line, int x) const {
    MeasureDc measure;
    const ShownLine& l = lines[line];
    std::size_t best = l.start;
    for (std::size_t i = l.start; i <= l.end; ++i) {
      // Prefixes grow until one passes x, then the nearer of its two edges wins. With edges at 10
      // and 20, x = 14 gives the left one and x = 15 the right one, as ties go right. Beyond the
      // line's end the result is its end.
      int w = Width(measure.get(), l.start, i);
      if (w > x) {
        int before = Width(measure.get(), l.start, i - 1);
        return x - before < w - x ? i - 1 : i;
      }
      best = i;
    }
    return best;
  }
  std::size_t IndexAt(POINT p) const {
    RECT area = TextArea();
    auto lines = Layout();
    // Points above the area need their own row, since division rounds toward zero and would put
    // them on row 0. Row -1 lets a drag above the view reach the line before the first one shown,
    // which ScrollToCaret then brings in.
    int row = p.y < area.top ? -1 : static_cast<int>((p.y - area.top) / LineHeight());
    int line = std::clamp((Multiline() ? bar_.pos() : 0) + row, 0, static_cast<int>(lines.size()) - 1);
    return IndexInLine(lines, static_cast<std::size_t>(line), static_cast<int>(p.x - area.left));
  }

  // The client point of the top-left of character `at` (of the line shown
  // above the first in view when it is scrolled out: a negative y).
  POINT PosOf(std::size_t at) const {
    RECT area = TextArea();
    auto lines = Layout();
    std::size_t line = LineAt(lines, at);
    MeasureDc measure;
    int first = Multiline() ? bar_.pos() : 0;
    return POINT{area.left + Width(measure.get(), lines[line].start, at),
                 area.top + (static_cast<int>(line) - first) * LineHeight()};
  }

  // The scroll range from the lines and the lines that fit.
  void Fit() {
    if (!Multiline()) return;
    RECT area = TextArea();
    // Whole lines alone count: 50 pixels with lines of 16 make a page of 3. The minimum of 1 keeps
    // paging possible in a very low window.
    int page = std::max(1, static_cast<int>(area.bottom - area.top) / LineHeight());
    bar_.SetRange(static_cast<int>(Layout().size()), page);
  }
  void ScrollTo(int line) {
    // Redraws and notifies when SetPos reports a change. ScrollToCaret moves the bar directly
    // instead, so following the caret sends no EN_VSCROLL.
    if (bar_.SetPos(line)) {
      Redraw();
      Command(EN_VSCROLL);
    }
  }
  void ScrollToCaret() {
    if (!Multiline()) return;
    Fit();
    int line = static_cast<int>(LineAt(Layout(), caret_));
    if (line < bar_.pos()) bar_.SetPos(line);
    else if (line >= bar_.pos() + bar_.page()) bar_.SetPos(line - bar_.page() + 1);
    Redraw();
  }

  LRESULT OnPress(POINT p, bool twice) {
    if (bar_.Press(hwnd(), p, BarRect())) return 0;
    SetFocus(hwnd());
    // Taking the focus runs the parent's EN_SETFOCUS handler, which may have destroyed this
    // window.
    if (!IsWindow(hwnd())) return 0;
    caret_ = IndexAt(p);
    if (twice) {  // a double click selects the word
      auto word = [&](char16_t c) { return c != u' ' && c != u'\r' && c != u'\n' && c != u'\t'; };
      // Both ends spread from the clicked index until a blank or a line break: in "one two" index
      // 5 gives 4 to 7. Punctuation counts as part of the word.
      anchor_ = caret_;
      while (anchor_ > 0 && word(text_[anchor_ - 1])) --anchor_;
      while (caret_ < text_.size() && word(text_[caret_])) ++caret_;
    } else if (!(GetKeyState(VK_SHIFT) & 0x8000)) {
      // With Shift held this branch is skipped: the old anchor stays and the selection reaches to
      // the click.
      anchor_ = caret_;
      selecting_ = true;
      SetCapture(hwnd());
    }
    Redraw();
    return 0;
  }

  void Changed() {
    // A handler of EN_UPDATE may destroy the window, so the handle is kept and tested before
    // EN_CHANGE.
    HWND self = hwnd();
    Command(EN_UPDATE);
    if (IsWindow(self)) Command(EN_CHANGE);
  }

  // Replaces the selection with `insert` (cut to the limit), as the user does.
  void Replace(std::u16string insert, bool undoable) {
    auto [lo, hi] = Selection();
    // The selection's length is free again, as it is about to go: limit 10, 9 characters and 2
    // selected leave room for 3. The comparison comes first because the text can exceed the limit,
    // and the unsigned difference would wrap round.
    std::size_t room = limit_ > text_.size() - (hi - lo) ? limit_ - (text_.size() - (hi - lo)) : 0;
    bool cut = insert.size() > room;
    if (cut) insert.resize(room);
    // Nothing to insert or delete, so the undo state and modified_ stay as they are. With a
    // selection but no room, the code goes on and deletes the selection.
    if (insert.empty() && lo == hi) {
      if (cut) Command(EN_MAXTEXT);
      return;
    }
    if (undoable) {
      // One whole snapshot is kept, taken before the text changes. It includes the selection, so
      // undo also brings that back.
      undoText_ = text_;
      undoAnchor_ = anchor_;
      undoCaret_ = caret_;
      canUndo_ = true;
    }
    text_.replace(lo, hi - lo, insert);
    anchor_ = caret_ = lo + insert.size();
    modified_ = true;
    // Needs the new text and caret in place, because it lays the lines out again.
    ScrollToCaret();
    Redraw();
    // Notifications come last, when the state is complete, and EN_CHANGE is tried only if the
    // window outlives the EN_MAXTEXT handler.
    HWND self = hwnd();
    if (cut) Command(EN_MAXTEXT);
    if (IsWindow(self)) Changed();
  }

  bool Undo() {
    if (!canUndo_ || ReadOnly()) return false;
    // Undo is itself undone by the next undo, as on Windows.
    std::swap(text_, undoText_);
    // The selection is swapped along with its text, so each snapshot keeps its own. canUndo_ stays
    // true, since the state just left is now the saved one.
    std::swap(anchor_, undoAnchor_);
    std::swap(caret_, undoCaret_);
    anchor_ = Clamp(static_cast<LONG>(anchor_));
    caret_ = Clamp(static_cast<LONG>(caret_));
    modified_ = true;
    Redraw();
    Changed();
    return true;
  }

  void Copy() {
    auto [lo, hi] = Selection();
    if (password_ || lo == hi) return;
    std::u16string part = text_.substr(lo, hi - lo);
    if (!OpenClipboard(hwnd())) return;
    EmptyClipboard();
    // One unit more than the text, for the terminating zero that CF_UNICODETEXT requires.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(WCHAR));
    if (block) {
      auto* p = static_cast<WCHAR*>(GlobalLock(block));
      std::memcpy(p, part.c_str(), (part.size() + 1) * sizeof(WCHAR));
      GlobalUnlock(block);
      // Once SetClipboardData succeeds the system owns the block, so it is freed here only on
      // failure.
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    }
    CloseClipboard();
  }

  void Paste() {
    if (ReadOnly() || !OpenClipboard(hwnd())) return;
    std::u16string text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
      const auto* p = static_cast<const WCHAR*>(GlobalLock(block));
      // The block's size bounds the search for the zero, so data without a terminator is not read
      // past its end. The block stays the clipboard's and is not freed.
      std::size_t max = GlobalSize(block) / sizeof(WCHAR);
      if (p) text.assign(p, std::find(p, p + max, u'\0'));
      GlobalUnlock(block);
    }
    // Closed before Replace, so the parent's change handlers run with the clipboard free for use.
    CloseClipboard();
    if (!Multiline()) {  // a single line keeps the first line only, as on Windows
      std::size_t end = text.find_first_of(u"\r\n");
      if (end != std::u16string::npos) text.resize(end);
    }
    if (Style() & ES_NUMBER) {
      // The paste is taken whole or not at all: "12a" inserts nothing. A single-line edit has
      // dropped the line break by now, so "12\r\n" passes as "12".
      if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c < u'0' || c > u'9'; })) return;
    }
    if (!text.empty()) Replace(Convert(text), true);
  }

  std::u16string Convert(std::u16string s) const {
    for (auto& c : s) {
      // Only the letters A to Z are converted. This applies to typed and pasted text, not to
      // WM_SETTEXT or EM_REPLACESEL.
      if ((Style() & ES_UPPERCASE) && c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
      if ((Style() & ES_LOWERCASE) && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return s;
  }

  LRESULT OnChar(WCHAR c) {
    switch (c) {
      case 1:  // Ctrl+A
        anchor_ = 0;
        caret_ = text_.size();
        Redraw();
        return 0;
      // Ctrl with a letter arrives as the letter's place in the alphabet, so Ctrl+C is 3. The
      // commands go through the window as messages, where their own read-only and password tests
      // apply.
      case 3: SendMessageW(hwnd(), WM_COPY, 0, 0); return 0;
      case 22: SendMessageW(hwnd(), WM_PASTE, 0, 0); return 0;
      case 24: SendMessageW(hwnd(), WM_CUT, 0, 0); return 0;
      case 26: SendMessageW(hwnd(), WM_UNDO, 0, 0); return 0;
      case 8: {  // backspace
        if (ReadOnly()) return 0;
        auto [lo, hi] = Selection();
        if (lo == hi) {
          if (lo == 0) return 0;
          std::size_t from = lo - 1;
          // A line break is removed as one: with the caret at 3 in "a\r\n", from goes from 2 to 1.
          // The range is made the selection so that Replace can delete it.
          if (from > 0 && text_[from] == u'\n' && text_[from - 1] == u'\r') --from;
          anchor_ = from;
          caret_ = lo;
        }
        Replace(u"", true);
        return 0;
      }
      case u'\r':
        if (Multiline() && !ReadOnly()) Replace(u"\r\n", true);
        return 0;
      default: break;
    }
    // Other control characters are dropped; a tab is text in a multi-line edit alone.
    if (c < 0x20 && c != u'\t') return 0;
    if (c == u'\t' && !Multiline()) return 0;
    if (ReadOnly()) return 0;
    if ((Style() & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;
    Replace(Convert(std::u16string(1, c)), true);
    return 0;
  }

  LRESULT OnKey(WPARAM vk) {
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    auto move = [&](std::size_t to) {
      caret_ = to;
      // With Shift the anchor stays behind and the selection grows or shrinks; without it both
      // ends meet at the new place.
      if (!shift) anchor_ = to;
      ScrollToCaret();
      Redraw();
    };
    // Up, Down, Page Up and Page Down go to the line that many lines on, as
    // near to the caret's place in its line as that line allows.
    // (Page Up and Page Down scroll the view by as much.)
    auto lines = [&](int by, bool page) {
      Fit();
      auto shown = Layout();
      std::size_t line = LineAt(shown, caret_);
      MeasureDc measure;
      int x = Width(measure.get(), shown[line].start, caret_);
      int to = std::clamp(static_cast<int>(line) + by, 0, static_cast<int>(shown.size()) - 1);
      // The view moves first; ScrollToCaret, called by move, then corrects it if the caret would
      // be out of sight.
      if (page) bar_.SetPos(bar_.pos() + by);
      move(IndexInLine(shown, static_cast<std::size_t>(to), x));
    };
    switch (vk) {
      case VK_LEFT: {
        auto [lo, hi] = Selection();
        // Without Shift an arrow key first drops the selection and goes to its edge: from 2 to 5,
        // Left puts the caret at 2 and Right at 5.
        if (!shift && lo != hi) return move(lo), 0;
        move(caret_ > 0 ? caret_ - 1 : 0);
        return 0;
      }
      case VK_RIGHT: {
        auto [lo, hi] = Selection();
        if (!shift && lo != hi) return move(hi), 0;
        move(std::min(caret_ + 1, text_.size()));
        return 0;
      }
      case VK_HOME: {
        auto shown = Layout();
        move(control ? 0 : shown[LineAt(shown, caret_)].start);
        return 0;
      }
      case VK_END: {
        auto shown = Layout();
        move(control ? text_.size() : shown[LineAt(shown, caret_)].end);
        return 0;
      }
      case VK_UP:
        if (Multiline()) lines(-1, false);
        return 0;
      case VK_DOWN:
        if (Multiline()) lines(1, false);
        return 0;
      case VK_PRIOR:
        // One line less than a page, so a line of the old view stays visible: a page of 10 moves
        // by 9. A page of one line still moves by 1.
        if (Multiline()) lines(-std::max(bar_.page() - 1, 1), true);
        return 0;
      case VK_NEXT:
        if (Multiline()) lines(std::max(bar_.page() - 1, 1), true);
        return 0;
      case VK_DELETE: {
        if (ReadOnly()) return 0;
        if (shift) {
          SendMessageW(hwnd(), WM_CUT, 0, 0);
          return 0;
        }
        auto [lo, hi] = Selection();
        if (lo == hi) {
          if (lo >= text_.size()) return 0;
          std::size_t to = lo + 1;
          // Both halves of a line break go together, as with backspace.
          if (text_[lo] == u'\r' && to < text_.size() && text_[to] == u'\n') ++to;
          anchor_ = lo;
          caret_ = to;
        }
        Replace(u"", true);
        return 0;
      }
      default: return 0;
    }
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc != nullptr) PaintText(dc);
    EndPaint(hwnd(), &ps);
    NonClientEdge(hwnd());
  }

  // The text as shown: the password character in place of each character.
  std::u16string Shown() const { return password_ ? std::u16string(text_.size(), password_) : text_; }

  void PaintText(HDC dc) {
    UINT colorMsg = (ReadOnly() || !Enabled()) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
    RECT rc = Client();
    // The whole client area is filled here, because WM_ERASEBKGND is answered without erasing.
    FillBackground(dc, rc, ControlColor(colorMsg, dc));
    std::u16string shown = Shown();
    COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
    const COLORREF* color = Enabled() ? nullptr : &gray;
    RECT area = TextArea();
    if (Multiline()) {
      PaintLines(dc, shown, area, color);
      if (HasBar()) bar_.Paint(dc, BarRect(), Enabled());
      return;
    }
    // One line: the selection is drawn highlighted while the edit has the
    // focus, the caret as a one-pixel bar.
    auto [lo, hi] = Selection();
    int before = TextSize(dc, font(), std::u16string_view(shown).substr(0, lo)).cx;
    int upto = TextSize(dc, font(), std::u16string_view(shown).substr(0, hi)).cx;
    SIZE line = TextSize(dc, font(), u"X");
    bool focused = Focused();
    if (focused && lo != hi)
      FillColor(dc, RECT{area.left + before, area.top, area.left + upto, area.top + line.cy}, GetSysColor(COLOR_HIGHLIGHT));
    // The order matters: the highlight bar is already down, the whole text goes over it, and the
    // selected part is then drawn again in the highlight's text color.
    detail::Text(dc, font(), shown, area, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, color);
    if (focused && lo != hi) {
      COLORREF white = GetSysColor(COLOR_HIGHLIGHTTEXT);
      RECT selected{area.left + before, area.top, area.left + upto, area.bottom};
      detail::Text(dc, font(), std::u16string_view(shown).substr(lo, hi - lo), selected,
                   DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, &white);
    }
    if (focused) {
      int x = area.left + TextSize(dc, font(), std::u16string_view(shown).substr(0, caret_)).cx;
      Line(dc, x, area.top, x, area.top + line.cy, GetSysColor(COLOR_WINDOWTEXT));
    }
  }

  // The lines in view, the selection highlighted and the caret a one-pixel
  // bar while the edit has the focus.
  void PaintLines(HDC dc, const std::u16string& shown, const RECT& area, const COLORREF* color) {
    // Brings the first line and the page up to date before the loop starts from them.
    Fit();
    auto lines = Layout();
    int height = LineHeight();
    auto [lo, hi] = Selection();
    bool focused = Focused();
    COLORREF white = GetSysColor(COLOR_HIGHLIGHTTEXT);
    for (std::size_t i = static_cast<std::size_t>(bar_.pos()); i < lines.size(); ++i) {
      int y = static_cast<int>(area.top) + (static_cast<int>(i) - bar_.pos()) * height;
      if (y >= area.bottom) break;
      const ShownLine& line = lines[i];
      RECT row{area.left, y, area.right, y + height};
      std::u16string_view part = std::u16string_view(shown).substr(line.start, line.end - line.start);
      detail::Text(dc, font(), part, row, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, color);
      // The part of the selection on this line: 2 to 8 on the line [4, 10) gives 4 to 8. Without
      // overlap from is not below to, and nothing is highlighted.
      std::size_t from = std::max(lo, line.start), to = std::min(hi, line.end);
      if (focused && from < to) {
        RECT selected{area.left + Width(dc, line.start, from), y, area.left + Width(dc, line.start, to), y + height};
        FillColor(dc, selected, GetSysColor(COLOR_HIGHLIGHT));
        detail::Text(dc, font(), std::u16string_view(shown).substr(from, to - from), selected,
                     DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, &white);
      }
      // Asking LineAt keeps the caret on one line: where a line wraps, its end and the next line's
      // start are the same index, and the next line gets the caret.
      if (focused && LineAt(lines, caret_) == i) {
        int x = static_cast<int>(area.left) + Width(dc, line.start, caret_);
        Line(dc, x, y, x, y + height, GetSysColor(COLOR_WINDOWTEXT));
      }
    }
  }

  std::u16string text_;
  // The anchor is the end of the selection that stays, the caret the end that moves. Neither may
  // exceed the text's length, because both are used directly as indices.
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  std::size_t limit_ = kDefaultLimit;
  bool modified_ = false;
  bool canUndo_ = false;
  std::u16string undoText_;
  std::size_t undoAnchor_ = 0;
  std::size_t undoCaret_ = 0;
  // Zero shows the text plainly. Any other value masks it and also blocks copying and cutting.
  WCHAR password_ = 0;
  ScrollBar bar_{SB_VERT};  // a multi-line edit's: its position is the first line shown
  int wheel_ = 0;            // the wheel's turn not yet scrolled
  bool selecting_ = false;   // the button is down: moves extend the selection
};

}  // namespace

// The double-click class style is what brings WM_LBUTTONDBLCLK here for selecting a word.
bool RegisterEdit() { return ControlWindow::Register<Edit>(WC_EDITW, 0x0008 /* CS_DBLCLKS */, COLOR_WINDOW, IDC_IBEAM); }

}  // namespace platform::ui::controls::detail
