// The list box: see ListBox.h.
#include "platform/ui/controls/ListBox.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/controls/internal/ScrollBar.h"
#include "platform/ui/gdi/Gdi.h"

namespace platform::ui::controls::detail {
namespace {

// Upper-cases only ASCII a to z, so "Été" and "été" stay different while "Pear" and "PEAR" become
// equal. Sorting and searching both compare through this, so they agree on which strings count as
// the same.
std::u16string Folded(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return out;
}

// One row. The selected flag is the only record of the selection, in single mode too; current_ in
// the list box holds just the caret row.
struct Entry {
  std::u16string text;
  LPARAM data = 0;
  bool selected = false;
};

class ListBox : public ControlWindow {
 public:
  ListBox(HWND hwnd, const CREATESTRUCTW&) : ControlWindow(hwnd) {}

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Refits before handling, because the client size, the style or the row count may have changed
    // since the last message; the cases below can then rely on shown_ and the bar's range.
    if (msg != WM_NCCREATE && msg != WM_NCDESTROY) Fit();
    switch (msg) {
      // Asks the dialog manager to pass arrow keys and characters on to the list instead of using
      // them to move between controls.
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case LB_ADDSTRING: return Insert(-1, lParam, true);
      case LB_INSERTSTRING: return Insert(static_cast<int>(static_cast<INT_PTR>(wParam)), lParam, false);
      case LB_DELETESTRING: {
        int i = static_cast<int>(wParam);
        if (!Valid(i)) return LB_ERR;
        entries_.erase(entries_.begin() + i);
        // The caret stays on the row it was on: with the caret on row 5, deleting row 2 makes it
        // 4, and deleting row 5 itself leaves no caret (-1).
        if (current_ == i) current_ = -1;
        else if (current_ > i) --current_;
        // The refit at the top of Handle still counted the deleted row, so the range and shown_
        // are brought up to date before the repaint.
        Fit();
        Redraw();
        return Count();
      }
      case LB_RESETCONTENT:
        entries_.clear();
        current_ = -1;
        bar_.SetPos(0);
        Redraw();
        return 0;
      case LB_GETCOUNT: return Count();
      case LB_GETTEXT: {
        int i = static_cast<int>(wParam);
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        if (!Valid(i) || !out) return LB_ERR;
        const auto& t = entries_[Index(i)].text;
        // The caller's buffer must hold the text and its closing zero; no size is passed, so
        // LB_GETTEXTLEN has to be asked first. The returned length leaves the zero out.
        std::copy(t.begin(), t.end(), out);  // Windows trusts LB_GETTEXTLEN + 1 here
        out[t.size()] = 0;
        return static_cast<LRESULT>(t.size());
      }
      case LB_GETTEXTLEN: return Valid(static_cast<int>(wParam)) ? static_cast<LRESULT>(entries_[wParam].text.size()) : LB_ERR;
      case LB_GETITEMDATA: return Valid(static_cast<int>(wParam)) ? entries_[wParam].data : LB_ERR;
      case LB_SETITEMDATA:
        if (!Valid(static_cast<int>(wParam))) return LB_ERR;
        entries_[wParam].data = lParam;
        return TRUE;
      case LB_GETCURSEL:
        // With multiple selection this answers the caret row, selected or not; otherwise it is the
        // first row whose flag is set.
        if (Multi()) return current_;
        for (int i = 0; i < Count(); ++i)
          if (entries_[Index(i)].selected) return i;
        return LB_ERR;
      case LB_SETCURSEL: {
        if (Multi()) return LB_ERR;
        int i = static_cast<int>(static_cast<INT_PTR>(wParam));
        // An index of -1 matches no row, so this clears the selection and the caret; the answer is
        // then LB_ERR although the request was carried out.
        SelectOnly(i);
        if (Valid(i)) EnsureVisible(i);
        return Valid(i) ? i : LB_ERR;
      }
      case LB_GETSEL: return Valid(static_cast<int>(wParam)) ? (entries_[wParam].selected ? 1 : 0) : LB_ERR;
      case LB_SETSEL: {
        if (!Multi()) return LB_ERR;
        int i = static_cast<int>(static_cast<INT_PTR>(lParam));
        // The row comes in lParam and the new flag in wParam; row -1 applies the flag to all rows.
        for (int k = 0; k < Count(); ++k)
          if (i == -1 || k == i) entries_[Index(k)].selected = wParam != 0;
        Redraw();
        return (i == -1 || Valid(i)) ? 0 : LB_ERR;
      }
      case LB_GETSELCOUNT:
        if (!Multi()) return LB_ERR;
        return std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.selected; });
      case LB_GETSELITEMS: {
        if (!Multi()) return LB_ERR;
        auto* out = reinterpret_cast<int*>(lParam);
        int n = 0;
        // wParam is the number of ints the caller's array holds, and collecting stops once it is
        // full.
        for (int i = 0; i < Count() && n < static_cast<int>(wParam); ++i)
          if (entries_[Index(i)].selected) out[n++] = i;
        return n;
      }
      case LB_FINDSTRING:
      case LB_FINDSTRINGEXACT:
        return Find(static_cast<int>(static_cast<INT_PTR>(wParam)), reinterpret_cast<LPCWSTR>(lParam), msg == LB_FINDSTRINGEXACT);
      case LB_SELECTSTRING: {
        int i = Find(static_cast<int>(static_cast<INT_PTR>(wParam)), reinterpret_cast<LPCWSTR>(lParam), false);
        // With multiple selection the match is only reported; no flag or caret changes.
        if (i != LB_ERR && !Multi()) SelectOnly(i);
        return i;
      }
      case LB_GETTOPINDEX: return Top();
      case LB_SETTOPINDEX:
        if (!Valid(static_cast<int>(wParam))) return LB_ERR;
        bar_.SetPos(static_cast<int>(wParam));
        Redraw();
        return 0;
      case LB_GETCARETINDEX: return current_;
      case LB_SETCARETINDEX:
        if (!Valid(static_cast<int>(wParam))) return LB_ERR;
        current_ = static_cast<int>(wParam);
        return 0;
      case LB_GETITEMHEIGHT: return kListBoxItemHeight;
      case LB_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        int i = static_cast<int>(wParam);
        if (!rc || !Valid(i)) return LB_ERR;
        *rc = RowRect(i);
        return 1;
      }
      case LB_ITEMFROMPOINT: {
        int i = Top() + GET_Y_LPARAM(lParam) / kListBoxItemHeight;
        // The high word tells whether the point missed the rows, the low word then names the last
        // row. With 3 rows, top row 0 and y = 60, row 60 / 16 = 3 does not exist, so the answer is
        // MAKELONG(2, 1).
        return Valid(i) ? i : MAKELONG(std::max(Count() - 1, 0), 1);
      }
      case WM_LBUTTONDOWN: {
        // The bar lies inside the client area, so it has to be offered the press first, or a click
        // on it would also pick the row at that height.
        if (shown_ && bar_.Press(hwnd(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, BarRect())) return 0;
        SetFocus(hwnd());
        int i = Top() + GET_Y_LPARAM(lParam) / kListBoxItemHeight;
        if (!Valid(i)) return 0;
        if (Multi()) {
          entries_[Index(i)].selected = !entries_[Index(i)].selected;
          current_ = i;
          Redraw();
          Changed();
        } else if (Pick(i)) {
          Changed();
        }
        return 0;
      }
      case WM_LBUTTONDBLCLK:
        // The second press of a quick pair arrives as a double click, so the bar must be offered
        // this one as well to react to fast clicking.
        if (shown_ && bar_.Press(hwnd(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, BarRect())) return 0;
        if (Style() & LBS_NOTIFY) Command(LBN_DBLCLK);
        return 0;
      case WM_MOUSEMOVE: bar_.Move(hwnd(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, BarRect()); return 0;
      case WM_LBUTTONUP: bar_.Release(hwnd(), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, BarRect()); return 0;
      case WM_VSCROLL:
        if (bar_.SetPos(bar_.Target(wParam))) Redraw();
        return 0;
      case WM_MOUSEWHEEL:
        if (bar_.SetPos(Top() + WheelLines(wheel_, wParam))) Redraw();
        return 0;
      case WM_KEYDOWN: {
        // Keys start from the caret with multiple selection and from the selected row otherwise;
        // -1 means there is none, and the arrow and page keys then go to row 0.
        int at = Multi() ? current_ : static_cast<int>(Handle(LB_GETCURSEL, 0, 0));
        int next = at;
        switch (wParam) {
          case VK_DOWN: next = at < 0 ? 0 : at + 1; break;
          case VK_UP: next = at <= 0 ? 0 : at - 1; break;
          case VK_HOME: next = 0; break;
          case VK_END: next = Count() - 1; break;
          // A page step keeps one row in common with the old page: with 5 rows to a page, row 2
          // goes to 2 + 5 - 1 = 6.
          case VK_NEXT: next = at < 0 ? 0 : at + PerPage() - 1; break;
          case VK_PRIOR: next = at < 0 ? 0 : at - PerPage() + 1; break;
          default: return 0;
        }
        next = std::clamp(next, 0, Count() - 1);
        if (!Valid(next)) return 0;
        // With multiple selection the keys move only the caret; the flags stay as they are and no
        // LBN_SELCHANGE is sent.
        if (Multi()) {
          current_ = next;
          EnsureVisible(next);
          Redraw();
        } else if (Pick(next)) {
          Changed();
        }
        return 0;
      }
      case WM_SETFOCUS:
        Redraw();
        if (Style() & LBS_NOTIFY) Command(LBN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        Redraw();
        if (Style() & LBS_NOTIFY) Command(LBN_KILLFOCUS);
        return 0;
      case WM_PAINT: Paint(); return 0;
      // Paint fills the whole client area itself, so reporting the background as erased avoids a
      // separate erase and its flicker.
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  int Count() const { return static_cast<int>(entries_.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
  bool Multi() const { return (Style() & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
  // Counts whole rows only, so a client 100 pixels high gives 100 / 16 = 6. The minimum of 1 keeps
  // paging and EnsureVisible working in a window lower than a row.
  int PerPage() const { return std::max(1, static_cast<int>(Client().bottom / kListBoxItemHeight)); }
  int Top() const { return bar_.pos(); }
  RECT RowRect(int i) const {
    // Relative to the top row: with top row 3, row 5 starts at y = 32. Rows scrolled off above get
    // a negative y.
    int y = (i - Top()) * kListBoxItemHeight;
    return RECT{0, y, Client().right - (shown_ ? kScrollBarSize : 0), y + kListBoxItemHeight};
  }
  RECT BarRect() const { return shown_ ? bar_.Place(Client(), false) : RECT{}; }
  // The scroll bar shows with WS_VSCROLL when the rows do not fit.
  void Fit() {
    // shown_ depends on Needed(), so the range has to be set first.
    bar_.SetRange(Count(), PerPage());
    shown_ = (Style() & WS_VSCROLL) && bar_.Needed();
  }

  void Changed() {
    if (Style() & LBS_NOTIFY) Command(LBN_SELCHANGE);
  }

  LRESULT Insert(int at, LPARAM lParam, bool add) {
    Entry e;
    if (lParam) e.text = reinterpret_cast<LPCWSTR>(lParam);
    if (add && (Style() & LBS_SORT)) {
      std::u16string key = Folded(e.text);
      // upper_bound puts a new string after those equal to it: adding "APPLE" to "apple", "Pear"
      // gives index 1. The binary search needs the present rows to be in folded order already.
      at = static_cast<int>(std::upper_bound(entries_.begin(), entries_.end(), key,
                                             [](const std::u16string& k, const Entry& x) { return k < Folded(x.text); }) -
                            entries_.begin());
    } else if (at < 0 || at > Count()) {
      // LB_INSERTSTRING refuses an index past the end, while a negative one appends, as
      // LB_ADDSTRING does in an unsorted list.
      if (!add && at > Count()) return LB_ERR;
      at = Count();
    }
    entries_.insert(entries_.begin() + at, std::move(e));
    // Rows from the insertion point on move down by one, and the caret moves with its row; -1
    // stays -1 because at is never negative.
    if (current_ >= at) ++current_;
    Redraw();
    return at;
  }

  void SelectOnly(int i) {
    for (int k = 0; k < Count(); ++k) entries_[Index(k)].selected = k == i;
    current_ = Valid(i) ? i : -1;
    Redraw();
  }

  // A user's pick: whether the selection changed.
  bool Pick(int i) {
    // Worked out before SelectOnly overwrites the flags. Picking the row that is already the only
    // selected one gives false, which spares the parent a needless LBN_SELCHANGE.
    bool changed = !entries_[Index(i)].selected || std::count_if(entries_.begin(), entries_.end(),
                                                                 [](const Entry& e) { return e.selected; }) != 1;
    SelectOnly(i);
    EnsureVisible(i);
    return changed;
  }

  void EnsureVisible(int i) {
    Fit();
    // Scrolls as little as possible: with 5 rows to a page and top row 0, row 7 sets the top to 7
    // - 5 + 1 = 3, so it becomes the last whole row shown.
    if (i < Top()) bar_.SetPos(i);
    else if (i >= Top() + PerPage()) bar_.SetPos(i - PerPage() + 1);
  }

  int Find(int after, LPCWSTR text, bool exact) const {
    if (!text || entries_.empty()) return LB_ERR;
    std::u16string want = Folded(text);
    int start = Valid(after) ? after + 1 : 0;
    for (int n = 0; n < Count(); ++n) {
      // Visits each row once and the given one last: with 4 rows and after = 2 the order is 3, 0,
      // 1, 2. An after that is no valid row, such as -1, starts at row 0.
      int i = (start + n) % Count();
      std::u16string have = Folded(entries_[Index(i)].text);
      if (exact ? have == want : have.compare(0, want.size(), want) == 0) return i;
    }
    return LB_ERR;
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc) {
      RECT rc = Client();
      FillBackground(dc, rc, ControlColor(WM_CTLCOLORLISTBOX, dc));
      // The bound takes in one row more than a page, so that a row cut off by the bottom edge is
      // drawn too.
      for (int i = Top(); i < Count() && i <= Top() + PerPage(); ++i) {
        RECT row = RowRect(i);
        const Entry& e = entries_[Index(i)];
        COLORREF color = GetSysColor(Enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
        if (e.selected) {
          FillColor(dc, row, GetSysColor(COLOR_HIGHLIGHT));
          color = GetSysColor(COLOR_HIGHLIGHTTEXT);
        }
        RECT text{row.left + 2, row.top, row.right, row.bottom};
        detail::Text(dc, font(), e.text, text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, &color);
        if (i == current_ && Focused()) FocusFrame(dc, row);
      }
      // Drawn after the rows, over the background that was filled across the full client width.
      if (shown_) bar_.Paint(dc, BarRect(), Enabled());
    }
    EndPaint(hwnd(), &ps);
    NonClientEdge(hwnd());
  }

  std::vector<Entry> entries_;
  int current_ = -1;  // the caret (focus) row
  ScrollBar bar_{SB_VERT};  // its position is the top row
  bool shown_ = false;
  int wheel_ = 0;  // the wheel's turn not yet scrolled
};

}  // namespace

// Without CS_DBLCLKS the window would get a second WM_LBUTTONDOWN instead of WM_LBUTTONDBLCLK, and
// LBN_DBLCLK would not be sent.
bool RegisterListBox() { return ControlWindow::Register<ListBox>(WC_LISTBOXW, 0x0008 /* CS_DBLCLKS */); }

}  // namespace platform::ui::controls::detail
