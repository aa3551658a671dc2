// The list view in report mode: see ListView.h.
#include "platform/ui/controls/ListView.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/controls/internal/ScrollBar.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/ImageList.h"

namespace platform::ui::controls::detail {
namespace {

// The check box is kept as a state image number in bits 12 to 15 of a row's state: 0x1000 is
// unchecked, 0x2000 checked, and 0 means the row has no box state yet.
constexpr UINT kUnchecked = INDEXTOSTATEIMAGEMASK(1);
constexpr UINT kChecked = INDEXTOSTATEIMAGEMASK(2);

// A row's texts may be fewer than the columns; TextAt reads a missing one as empty and SetText
// grows the list when needed. The state holds the LVIS_ bits together with the check box image.
struct Row {
  std::vector<std::u16string> texts;  // sub-item 0 first
  UINT state = 0;
  LPARAM data = 0;
  int image = 0;
};

// The values here are what a column gets for each field that the mask of LVM_INSERTCOLUMN leaves
// out, apart from subItem, which then takes the column's position.
struct Column {
  int fmt = LVCFMT_LEFT;
  int width = 50;
  std::u16string text;
  int subItem = 0;
};

std::u16string TextOf(LPCWSTR p) {
  // LPSTR_TEXTCALLBACKW is a marker value and not an address, so it must be caught before the
  // pointer is read as a string.
  if (p == nullptr || p == LPSTR_TEXTCALLBACKW) return std::u16string();
  return std::u16string(p);
}

int CopyOut(const std::u16string& text, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  // The size counts the closing zero: a 5-character text with size 4 copies 3 characters and a
  // zero, and returns 3.
  int n = std::min(static_cast<int>(text.size()), size - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
  return n;
}

// A private message of the list view to its header: the column count.
constexpr UINT kColumnCount = LVM_GETCOLUMNW + 0x100;

// The header: a child window the list view answers for.
LRESULT CALLBACK HeaderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The columns live in the list view, so the header has to ask its parent for their number; other
  // messages get the default handling.
  if (msg == HDM_GETITEMCOUNT) {
    HWND list = GetParent(hwnd);
    return list ? SendMessageW(list, kColumnCount, 0, 0) : 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Messages enter through Handle and work on rows_ and columns_; the parent hears of changes
// through Notify. During such a call the parent may delete rows or destroy the list, so code that
// goes on afterwards tests IsWindow on a handle kept in a local, and checks row indexes again,
// before touching members.
class ListView : public ControlWindow {
 public:
  ListView(HWND hwnd, const CREATESTRUCTW&) : ControlWindow(hwnd) {}

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Recomputes which bars show and their ranges before each message is handled, so that hit
    // tests, row rectangles and paging below work with the present size, rows and columns.
    if (msg != WM_NCCREATE && msg != WM_NCDESTROY) Fit();
    switch (msg) {
      case WM_CREATE: MakeHeader(); return 0;
      case WM_SIZE: PlaceHeader(); return 0;
      case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
      case LVM_GETITEMCOUNT: return static_cast<LRESULT>(rows_.size());
      // A program announces its row count here to save reallocations; rows_ grows by itself, so
      // the message is accepted and changes nothing.
      case LVM_SETITEMCOUNT: return TRUE;
      case LVM_INSERTITEMW: return Insert(reinterpret_cast<const LVITEMW*>(lParam));
      case LVM_DELETEITEM: return Delete(static_cast<int>(wParam)) ? TRUE : FALSE;
      case LVM_DELETEALLITEMS: return DeleteAll();
      case LVM_SETITEMW: return SetItem(reinterpret_cast<const LVITEMW*>(lParam)) ? TRUE : FALSE;
      case LVM_GETITEMW: return GetItem(reinterpret_cast<LVITEMW*>(lParam)) ? TRUE : FALSE;
      case LVM_SETITEMTEXTW: {
        auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        int i = static_cast<int>(wParam);
        if (!item || !Valid(i) || item->iSubItem < 0) return FALSE;
        SetText(i, item->iSubItem, TextOf(item->pszText));
        return TRUE;
      }
      case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        int i = static_cast<int>(wParam);
        if (!item) return 0;
        // A row that does not exist is treated as empty text, so the caller's buffer still gets
        // its closing zero.
        return CopyOut(Valid(i) ? TextAt(i, item->iSubItem) : std::u16string(), item->pszText, item->cchTextMax);
      }
      case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item) return FALSE;
        int i = static_cast<int>(static_cast<INT_PTR>(wParam));
        // Index -1 means all rows; each row that really changes sends its own pair of
        // notifications.
        if (i == -1) {
          for (int k = 0; k < Count(); ++k) SetState(k, item->state, item->stateMask);
          return TRUE;
        }
        if (!Valid(i)) return FALSE;
        Select(i, item->state, item->stateMask);
        return TRUE;
      }
      case LVM_GETITEMSTATE: {
        int i = static_cast<int>(wParam);
        return Valid(i) ? static_cast<LRESULT>(rows_[Index(i)].state & static_cast<UINT>(lParam)) : 0;
      }
      case LVM_GETNEXTITEM: return Next(static_cast<int>(static_cast<INT_PTR>(wParam)), static_cast<UINT>(LOWORD(lParam)));
      case LVM_GETSELECTEDCOUNT:
        return std::count_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.state & LVIS_SELECTED; });
      // Answers the previous mark, as the message requires, while storing the new one.
      case LVM_SETSELECTIONMARK: return std::exchange(mark_, static_cast<int>(lParam));
      case LVM_GETSELECTIONMARK: return mark_;
      case LVM_SORTITEMS: return Sort(reinterpret_cast<PFNLVCOMPARE>(lParam), static_cast<LPARAM>(wParam));
      case LVM_FINDITEMW: return Find(static_cast<int>(static_cast<INT_PTR>(wParam)), reinterpret_cast<const LVFINDINFOW*>(lParam));
      case LVM_INSERTCOLUMNW: return InsertColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
      case LVM_SETCOLUMNW: return SetColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
      case LVM_GETCOLUMNW: return GetColumn(static_cast<int>(wParam), reinterpret_cast<LVCOLUMNW*>(lParam));
      case kColumnCount: return static_cast<LRESULT>(columns_.size());
      case LVM_DELETECOLUMN: {
        int c = static_cast<int>(wParam);
        if (c < 0 || c >= static_cast<int>(columns_.size())) return FALSE;
        columns_.erase(columns_.begin() + c);
        // Texts are matched to columns by position, so the deleted column's text has to leave each
        // row too, or the later columns would show their neighbour's text. Rows too short to have
        // one are left alone.
        for (auto& r : rows_)
          if (static_cast<int>(r.texts.size()) > c) r.texts.erase(r.texts.begin() + c);
        Redraw();
        return TRUE;
      }
      // The width must be read as a signed 16-bit value, since the automatic widths are negative:
      // -2 arrives as the low word 0xFFFE and would otherwise become 65534.
      case LVM_SETCOLUMNWIDTH: return SetColumnWidth(static_cast<int>(wParam), static_cast<int>(static_cast<short>(LOWORD(lParam))));
      case LVM_GETCOLUMNWIDTH: {
        int c = static_cast<int>(wParam);
        return c >= 0 && c < static_cast<int>(columns_.size()) ? columns_[static_cast<std::size_t>(c)].width : 0;
      }
      case LVM_GETHEADER: return reinterpret_cast<LRESULT>(header_);
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A mask of 0 means all bits are replaced. Otherwise only masked bits change: styles 0x5
        // with mask 0x4 and value 0 become 0x1.
        DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        DWORD old = exStyle_;
        exStyle_ = (exStyle_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
        // When check boxes are switched on, rows without a box state start unchecked; those that
        // already carry one keep it.
        if ((exStyle_ & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
          for (auto& r : rows_)
            if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= kUnchecked;
        Redraw();
        return old;
      }
      case LVM_GETEXTENDEDLISTVIEWSTYLE: return exStyle_;
      case LVM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        int i = static_cast<int>(wParam);
        if (!rc || !Valid(i)) return FALSE;
        // On entry the left field carries the LVIR_ code of the part wanted, so it must be read
        // before the rectangle is overwritten.
        int part = rc->left;
        *rc = RowRect(i);
        if (part == LVIR_LABEL && !columns_.empty()) rc->right = rc->left + columns_[0].width;
        // The icon part is the strip of the check box; without check boxes it is empty.
        if (part == LVIR_ICON) rc->right = rc->left + ((exStyle_ & LVS_EX_CHECKBOXES) ? kListViewCheckWidth : 0);
        return TRUE;
      }
      case LVM_HITTEST:
      case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info) return -1;
        HitTest(*info);
        return info->iItem;
      }
      case LVM_ENSUREVISIBLE: EnsureVisible(static_cast<int>(wParam)); return TRUE;
      case LVM_GETTOPINDEX: return Top();
      case LVM_GETCOUNTPERPAGE: return PerPage();
      case LVM_SETBKCOLOR: back_ = static_cast<COLORREF>(lParam); Redraw(); return TRUE;
      case LVM_GETBKCOLOR: return back_;
      case LVM_SETTEXTCOLOR: textColor_ = static_cast<COLORREF>(lParam); Redraw(); return TRUE;
      case LVM_GETTEXTCOLOR: return textColor_;
      case LVM_SETTEXTBKCOLOR: textBack_ = static_cast<COLORREF>(lParam); Redraw(); return TRUE;
      case LVM_GETTEXTBKCOLOR: return textBack_;
      case LVM_SETIMAGELIST: {
        // images_ has three slots, indexed by LVSIL_NORMAL, LVSIL_SMALL and LVSIL_STATE; a larger
        // index would fall outside the array.
        if (wParam > LVSIL_STATE) return 0;
        return reinterpret_cast<LRESULT>(std::exchange(images_[wParam], reinterpret_cast<HIMAGELIST>(lParam)));
      }
      case LVM_GETIMAGELIST: return wParam <= LVSIL_STATE ? reinterpret_cast<LRESULT>(images_[wParam]) : 0;
      case LVM_REDRAWITEMS:
      case LVM_UPDATE: Redraw(); return TRUE;
      case WM_LBUTTONDOWN:
      case WM_LBUTTONDBLCLK: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Both bars are offered the press before the rows; a press they take neither changes the
        // selection nor sends a click notification.
        if (vShown_ && vbar_.Press(hwnd(), p, VBarRect())) return 0;
        if (hShown_ && hbar_.Press(hwnd(), p, HBarRect())) return 0;
        OnClick(lParam, msg == WM_LBUTTONDBLCLK);
        return 0;
      }
      case WM_MOUSEMOVE: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // The horizontal bar is offered the pointer only when the vertical one has not taken it,
        // so one move never drives both.
        if (!vbar_.Move(hwnd(), p, VBarRect())) hbar_.Move(hwnd(), p, HBarRect());
        return 0;
      }
      case WM_LBUTTONUP: {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (!vbar_.Release(hwnd(), p, VBarRect())) hbar_.Release(hwnd(), p, HBarRect());
        return 0;
      }
      case WM_VSCROLL:
        if (vbar_.SetPos(vbar_.Target(wParam))) Redraw();
        return 0;
      case WM_HSCROLL:
        // The horizontal position counts pixels, not columns, so a line step needs its own size;
        // the vertical bar counts rows.
        if (hbar_.SetPos(hbar_.Target(wParam, kListViewHorizontalLine))) Redraw();
        return 0;
      case WM_MOUSEWHEEL:
        if (vbar_.SetPos(vbar_.pos() + WheelLines(wheel_, wParam))) Redraw();
        return 0;
      case WM_RBUTTONDOWN: {
        SetFocus(hwnd());
        LVHITTESTINFO info{POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0, -1, 0, 0};
        HitTest(info);
        // A right click on an unselected row picks that row alone, but on a selected one it leaves
        // a multiple selection whole, so that a menu can act on all of it.
        if (info.iItem >= 0 && !(rows_[Index(info.iItem)].state & LVIS_SELECTED)) Choose(info.iItem);
        SendActivate(NM_RCLICK, info.iItem, info.iSubItem, info.pt);
        return 0;
      }
      case WM_KEYDOWN: OnKey(wParam); return 0;
      case WM_SETFOCUS: {
        NMHDR h{};
        Notify(h, NM_SETFOCUS);
        // Both focus messages repaint because the highlight of selected rows depends on the focus.
        Redraw();
        return 0;
      }
      case WM_KILLFOCUS: {
        NMHDR h{};
        Notify(h, NM_KILLFOCUS);
        Redraw();
        return 0;
      }
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;
      // Runs the deletion notifications while the window still exists, which gives the parent its
      // chance to release what the rows' lParam values refer to.
      case WM_DESTROY: DeleteAll(); return 0;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  int Count() const { return static_cast<int>(rows_.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
  // Rows start below this height in drawing, hit testing and scrolling alike, so it must be 0
  // whenever no header is drawn.
  int HeaderHeight() const {
    return (Style() & LVS_NOCOLUMNHEADER) || (Style() & LVS_TYPEMASK) != LVS_REPORT ? 0 : kListViewHeaderHeight;
  }
  // The page is the one Fit last gave the bar, which already allows for the header and a
  // horizontal bar.
  int PerPage() const { return std::max(1, vbar_.page()); }
  int Top() const { return vbar_.pos(); }
  int ColumnsWidth() const {
    int width = 0;
    for (const auto& c : columns_) width += c.width;
    return width;
  }
  // The rows' area: the client area below the header, less the scroll bars.
  RECT View() const {
    RECT c = Client();
    // The limits keep a very small window from giving a header edge below the client area or a
    // negative right or bottom.
    return RECT{0, std::min<LONG>(HeaderHeight(), c.bottom), std::max<LONG>(c.right - (vShown_ ? kScrollBarSize : 0), 0),
                std::max<LONG>(c.bottom - (hShown_ ? kScrollBarSize : 0), 0)};
  }
  RECT VBarRect() const {
    RECT c = Client();
    // The vertical bar starts below the header. Each bar is placed knowing whether the other
    // shows, and PaintAll fills the corner where they meet.
    c.top = std::min<LONG>(HeaderHeight(), c.bottom);
    return vShown_ ? vbar_.Place(c, hShown_) : RECT{};
  }
  RECT HBarRect() const { return hShown_ ? hbar_.Place(Client(), vShown_) : RECT{}; }

  // Which scroll bars show and their ranges: the vertical one when the rows
  // do not fit, the horizontal one when the columns do not.
  void Fit() {
    RECT c = Client();
    int rowsHeight = static_cast<int>(c.bottom) - HeaderHeight();
    bool v = false, h = false;
    // Suppose the rows just fit but the columns are too wide: the first pass finds only the
    // horizontal bar, the second sees it cover the last row and adds the vertical one, and the
    // third confirms both.
    for (int pass = 0; pass < 3; ++pass) {  // each bar takes room from the other direction
      int page = std::max(1, (rowsHeight - (h ? kScrollBarSize : 0)) / kListViewRowHeight);
      v = Count() > page;
      h = ColumnsWidth() > static_cast<int>(c.right) - (v ? kScrollBarSize : 0);
    }
    vShown_ = v;
    hShown_ = h;
    // View reads vShown_ and hShown_, so both must be stored before the ranges are taken from it.
    RECT view = View();
    vbar_.SetRange(Count(), std::max(1, static_cast<int>(view.bottom - view.top) / kListViewRowHeight));
    hbar_.SetRange(ColumnsWidth(), static_cast<int>(view.right));
  }

  void MakeHeader() {
    // The static makes the registration run once, with the first list view, and a header class
    // that is already registered is used as it is.
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = HeaderProc;
      wc.lpszClassName = WC_HEADERW;
      WNDCLASSW existing;
      return GetClassInfoW(nullptr, WC_HEADERW, &existing) || RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    RECT rc = Client();
    // The header window is created even when it takes no height, only without WS_VISIBLE, so
    // LVM_GETHEADER has a handle to return. The titles are drawn by the list itself in
    // PaintHeader.
    header_ = CreateWindowExW(0, WC_HEADERW, u"", WS_CHILD | (HeaderHeight() ? WS_VISIBLE : 0), 0, 0, rc.right,
                              kListViewHeaderHeight, hwnd(), nullptr, nullptr, nullptr);
  }
  void PlaceHeader() {
    // header_ is null until WM_CREATE has made the window, and stays so if that failed.
    if (header_) MoveWindow(header_, 0, 0, Client().right, kListViewHeaderHeight, FALSE);
  }

  std::u16string TextAt(int i, int sub) const {
    const Row& r = rows_[Index(i)];
    // A sub-item that was never set, or is out of range, reads as empty. The row index is not
    // checked here, so callers must pass a valid one.
    return sub >= 0 && sub < static_cast<int>(r.texts.size()) ? r.texts[static_cast<std::size_t>(sub)] : std::u16string();
  }
  void SetText(int i, int sub, std::u16string text) {
    Row& r = rows_[Index(i)];
    // Setting sub-item 3 of a row with one text resizes it to 4, leaving 1 and 2 empty. Callers
    // have already checked the row and that sub is not negative.
    if (static_cast<int>(r.texts.size()) <= sub) r.texts.resize(static_cast<std::size_t>(sub) + 1);
    r.texts[static_cast<std::size_t>(sub)] = std::move(text);
    Redraw();
  }

  void Changed(UINT code, int i, UINT oldState, UINT newState, LPARAM data, LRESULT* answer = nullptr) {
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uOldState = oldState;
    nm.uNewState = newState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = data;
    LRESULT r = Notify(nm.hdr, code);
    // For LVN_ITEMCHANGING the parent's answer matters, since nonzero refuses the change; SetState
    // asks for it through this pointer.
    if (answer) *answer = r;
  }

  // One state change with its notifications; false when refused or no change.
  bool SetState(int i, UINT state, UINT mask) {
    if (!Valid(i)) return false;
    UINT old = rows_[Index(i)].state;
    // Only masked bits are taken from the new state: 0x2002 (checked and selected) with state 0
    // and mask LVIS_SELECTED (0x2) becomes 0x2000.
    UINT now = (old & ~mask) | (state & mask);
    // Setting what is already set sends nothing, which lets Select and Choose run over all rows
    // without flooding the parent.
    if (now == old) return false;
    HWND self = hwnd();
    LRESULT refuse = 0;
    Changed(LVN_ITEMCHANGING, i, old, now, rows_[Index(i)].data, &refuse);
    // The parent may refuse, destroy the list or remove rows during the first notification, so all
    // three are tested before the state is stored.
    if (refuse || !IsWindow(self) || !Valid(i)) return false;
    rows_[Index(i)].state = now;
    // focus_ remembers the row that last gained LVIS_FOCUSED, so the keys need not search for it.
    if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED)) focus_ = i;
    Redraw();
    Changed(LVN_ITEMCHANGED, i, old, now, rows_[Index(i)].data);
    return true;
  }

  // A state change asked for by LVM_SETITEMSTATE or LVM_SETITEM: keeps one
  // focused row, and one selected row with LVS_SINGLESEL.
  void Select(int i, UINT state, UINT mask) {
    // The other rows lose the bit before this one gains it, so the parent never sees two selected
    // rows with LVS_SINGLESEL, unless it refused to let one go.
    if ((mask & LVIS_SELECTED) && (state & LVIS_SELECTED) && (Style() & LVS_SINGLESEL))
      for (int k = 0; k < Count(); ++k)
        if (k != i) SetState(k, 0, LVIS_SELECTED);
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED))
      for (int k = 0; k < Count(); ++k)
        if (k != i) SetState(k, 0, LVIS_FOCUSED);
    SetState(i, state, mask);
  }

  // What a click or an arrow key does: only row i selected, and focused.
  void Choose(int i) {
    // Clears the other rows whatever the style, as a plain click or arrow key leaves one row
    // selected even in a multiple-selection list.
    for (int k = 0; k < Count(); ++k)
      if (k != i) SetState(k, 0, LVIS_SELECTED);
    for (int k = 0; k < Count(); ++k)
      if (k != i) SetState(k, 0, LVIS_FOCUSED);
    // Both bits go in one change, so the parent gets a single changing and changed pair for the
    // new row.
    SetState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    mark_ = i;
    EnsureVisible(i);
  }

  LRESULT Insert(const LVITEMW* item) {
    // A new row is made through its item only; the other columns' texts follow by LVM_SETITEMTEXT
    // or LVM_SETITEM.
    if (!item || item->iSubItem != 0) return -1;
    Row row;
    row.texts.push_back((item->mask & LVIF_TEXT) ? TextOf(item->pszText) : std::u16string());
    if (item->mask & LVIF_PARAM) row.data = item->lParam;
    if (item->mask & LVIF_IMAGE) row.image = item->iImage;
    if (exStyle_ & LVS_EX_CHECKBOXES) row.state |= kUnchecked;
    // A position past the end appends: 99 in a list of 3 rows becomes 3, and a negative one
    // becomes 0.
    int at = std::clamp(item->iItem, 0, Count());
    DWORD style = Style();
    if (style & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
      bool up = (style & LVS_SORTASCENDING) != 0;
      at = 0;
      // In a sorted list the requested position is ignored. The scan passes equal texts, so a new
      // row lands after them; the comparison is case-sensitive, and ascending wins if both sort
      // styles are set.
      while (at < Count() && (up ? rows_[Index(at)].texts[0] <= row.texts[0] : rows_[Index(at)].texts[0] >= row.texts[0]))
        ++at;
    }
    rows_.insert(rows_.begin() + at, std::move(row));
    // The focus and the mark stay with their rows as those move down; -1 stays -1 because at is at
    // least 0.
    if (focus_ >= at) ++focus_;
    if (mark_ >= at) ++mark_;
    Redraw();
    NMLISTVIEW nm{};
    nm.iItem = at;
    nm.lParam = rows_[Index(at)].data;
    HWND self = hwnd();
    Notify(nm.hdr, LVN_INSERTITEM);
    // The initial state is applied only after the row exists and has been announced, and through
    // Select, so it sends the usual notifications and keeps the single focus. The parent may have
    // removed the row by then, hence the check.
    if (IsWindow(self) && (item->mask & LVIF_STATE) && Valid(at)) Select(at, item->state, item->stateMask);
    return at;
  }

  bool Delete(int i) {
    if (!Valid(i)) return false;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.lParam = rows_[Index(i)].data;
    // Sent before the row is erased, so the parent can still query it and read its lParam.
    Notify(nm.hdr, LVN_DELETEITEM);
    // The parent's handler may itself have deleted rows, so the index is tested again before
    // erasing.
    if (!Valid(i)) return false;
    rows_.erase(rows_.begin() + i);
    if (focus_ == i) focus_ = -1;
    else if (focus_ > i) --focus_;
    if (mark_ == i) mark_ = -1;
    else if (mark_ > i) --mark_;
    // The row count has dropped since the refit at the top of Handle, so the bars are fitted
    // again.
    Fit();
    Redraw();
    return true;
  }

  LRESULT DeleteAll() {
    // An already empty list sends nothing, so a program that cleared it gets no second round when
    // the window is destroyed.
    if (rows_.empty()) return TRUE;
    NMLISTVIEW nm{};
    nm.iItem = -1;
    // A nonzero answer means the parent does not want to hear about each row, and the
    // LVN_DELETEITEM loop is skipped.
    bool quiet = Notify(nm.hdr, LVN_DELETEALLITEMS) != 0;
    if (!quiet) {
      // Count() is read anew on each turn, so the loop stays in range if a handler removes rows.
      for (int i = 0; i < Count(); ++i) {
        NMLISTVIEW one{};
        one.iItem = i;
        one.lParam = rows_[Index(i)].data;
        Notify(one.hdr, LVN_DELETEITEM);
      }
    }
    rows_.clear();
    focus_ = mark_ = -1;
    vbar_.SetPos(0);
    Redraw();
    return TRUE;
  }

  bool SetItem(const LVITEMW* item) {
    if (!item || !Valid(item->iItem) || item->iSubItem < 0) return false;
    int i = item->iItem;
    if (item->mask & LVIF_TEXT) SetText(i, item->iSubItem, TextOf(item->pszText));
    // The lParam, image and state belong to the whole row; for a sub-item only the text is stored
    // and those mask bits are ignored.
    if (item->iSubItem == 0) {
      if (item->mask & LVIF_PARAM) rows_[Index(i)].data = item->lParam;
      if (item->mask & LVIF_IMAGE) rows_[Index(i)].image = item->iImage;
      if (item->mask & LVIF_STATE) Select(i, item->state, item->stateMask);
    }
    return true;
  }

  bool GetItem(LVITEMW* item) const {
    if (!item || !Valid(item->iItem)) return false;
    const Row& r = rows_[Index(item->iItem)];
    // The text is copied into the caller's buffer, so pszText and cchTextMax must be set
    // beforehand; a text too long is cut.
    if (item->mask & LVIF_TEXT) CopyOut(TextAt(item->iItem, item->iSubItem), item->pszText, item->cchTextMax);
    if (item->mask & LVIF_PARAM) item->lParam = r.data;
    if (item->mask & LVIF_IMAGE) item->iImage = r.image;
    if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
    return true;
  }

  LRESULT Next(int start, UINT flags) const {
    // Begins after the given row, so passing each answer back in walks through the matches; -1
    // starts at the top. When both flags are given a row must satisfy both, and with neither the
    // next row is returned.
    for (int i = start < 0 ? 0 : start + 1; i < Count(); ++i) {
      UINT s = rows_[Index(i)].state;
      if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
      if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
      return i;
    }
    return -1;
  }

  LRESULT Sort(PFNLVCOMPARE compare, LPARAM param) {
    if (!compare) return FALSE;
    // The comparison gets the rows' lParam values, not their indexes. Rows it calls equal keep
    // their present order, so sorting by one column and then another keeps the first order within
    // equal values.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row& a, const Row& b) { return compare(a.data, b.data, param) < 0; });
    // The rows moved with their states, so the focused one is found again by its flag.
    focus_ = static_cast<int>(Next(-1, LVNI_FOCUSED));
    Redraw();
    return TRUE;
  }

  LRESULT Find(int start, const LVFINDINFOW* info) const {
    if (!info) return -1;
    for (int i = start < 0 ? 0 : start + 1; i < Count(); ++i) {
      const Row& r = rows_[Index(i)];
      // A search by lParam takes precedence: with this flag the text is not compared at all.
      if (info->flags & LVFI_PARAM) {
        if (r.data == info->lParam) return i;
        continue;
      }
      if (info->flags & (LVFI_STRING | LVFI_PARTIAL)) {
        std::u16string want = TextOf(info->psz);
        std::u16string have = r.texts[0];
        auto fold = [](std::u16string s) {
          for (auto& c : s)
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
          return s;
        };
        want = fold(want);
        have = fold(have);
        // A partial search matches the beginning of the text, ignoring ASCII case: "re" finds
        // "Report" but not "Core".
        if ((info->flags & LVFI_PARTIAL) ? have.compare(0, want.size(), want) == 0 : have == want) return i;
      }
    }
    return -1;
  }

  LRESULT InsertColumn(int at, const LVCOLUMNW* col) {
    if (!col) return -1;
    Column c;
    if (col->mask & LVCF_FMT) c.fmt = col->fmt;
    if (col->mask & LVCF_WIDTH) c.width = col->cx;
    if (col->mask & LVCF_TEXT) c.text = TextOf(col->pszText);
    at = std::clamp(at, 0, static_cast<int>(columns_.size()));
    // Without LVCF_SUBITEM the column takes its position after clamping, not the position asked
    // for.
    c.subItem = (col->mask & LVCF_SUBITEM) ? col->iSubItem : at;
    columns_.insert(columns_.begin() + at, c);
    Redraw();
    return at;
  }
  LRESULT SetColumn(int at, const LVCOLUMNW* col) {
    if (!col || at < 0 || at >= static_cast<int>(columns_.size())) return FALSE;
    Column& c = columns_[static_cast<std::size_t>(at)];
    // Only the fields named in the mask are replaced; the others keep their values.
    if (col->mask & LVCF_FMT) c.fmt = col->fmt;
    if (col->mask & LVCF_WIDTH) c.width = col->cx;
    if (col->mask & LVCF_TEXT) c.text = TextOf(col->pszText);
    if (col->mask & LVCF_SUBITEM) c.subItem = col->iSubItem;
    Redraw();
    return TRUE;
  }
  LRESULT GetColumn(int at, LVCOLUMNW* col) const {
    if (!col || at < 0 || at >= static_cast<int>(columns_.size())) return FALSE;
    const Column& c = columns_[static_cast<std::size_t>(at)];
    if (col->mask & LVCF_FMT) col->fmt = c.fmt;
    if (col->mask & LVCF_WIDTH) col->cx = c.width;
    if (col->mask & LVCF_TEXT) CopyOut(c.text, col->pszText, col->cchTextMax);
    if (col->mask & LVCF_SUBITEM) col->iSubItem = c.subItem;
    return TRUE;
  }
  LRESULT SetColumnWidth(int at, int width) {
    if (at < 0 || at >= static_cast<int>(columns_.size())) return FALSE;
    // Only the last column gets the fill meaning; on any other column this value measures the
    // title together with the texts.
    if (width == LVSCW_AUTOSIZE_USEHEADER && at + 1 == static_cast<int>(columns_.size())) {
      // The last column fills what the others leave of the client width.
      int used = 0;
      for (int k = 0; k < at; ++k) used += columns_[static_cast<std::size_t>(k)].width;
      // With a view 300 pixels wide and the other columns taking 80 and 120, the last one gets
      // 100. View() already leaves out the vertical bar, and the width stops at 0 when nothing is
      // left.
      width = std::max(0, static_cast<int>(View().right) - used);
    } else if (width < 0) {
      // Widest text of the column (with the header's with USEHEADER) at the
      // dialog font's average character width, plus margins.
      std::size_t longest = width == LVSCW_AUTOSIZE_USEHEADER ? columns_[static_cast<std::size_t>(at)].text.size() : 0;
      for (int i = 0; i < Count(); ++i) longest = std::max(longest, TextAt(i, at).size());
      // An estimate from the character count, not a measurement: a longest text of 20 characters
      // gives 20 average widths plus 12 pixels.
      width = static_cast<int>(longest) * platform::windows::kDialogBaseUnitX + 12;
      // The small images are drawn in the first column only, so only that one needs room for them.
      if (at == 0) width += SmallImageWidth();
    }
    columns_[static_cast<std::size_t>(at)].width = width;
    Redraw();
    return TRUE;
  }

  RECT RowRect(int i) const {
    int width = 0;
    for (const auto& c : columns_) width += c.width;
    int y = HeaderHeight() + (i - Top()) * kListViewRowHeight;
    // Scrolling right by 40 pixels starts the row at x = -40. The row is at least as wide as the
    // view, so highlights reach its right edge when the columns are narrow.
    int x = -hbar_.pos();
    return RECT{x, y, x + std::max<LONG>(width, View().right), y + kListViewRowHeight};
  }

  void HitTest(LVHITTESTINFO& info) const {
    info.iItem = -1;
    info.iSubItem = 0;
    info.flags = LVHT_NOWHERE;
    // The test for a negative y matters without a header: division rounds toward zero, so a point
    // just above the window would otherwise hit the top row.
    if (info.pt.y < HeaderHeight() || info.pt.y < 0) return;
    int i = Top() + (info.pt.y - HeaderHeight()) / kListViewRowHeight;
    if (!Valid(i)) return;
    int x = -hbar_.pos();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      // With widths 100 and 50 and a scroll of 30, the columns cover -30 to 70 and 70 to 120, so x
      // = 80 is sub-item 1. A point right of the last column hits no row.
      if (info.pt.x >= x && info.pt.x < x + columns_[c].width) {
        info.iItem = i;
        info.iSubItem = static_cast<int>(c);
        // Only the check box strip of the first column counts as the state icon; OnClick toggles
        // the box there and selects the row elsewhere.
        info.flags = (c == 0 && (exStyle_ & LVS_EX_CHECKBOXES) && info.pt.x < x + kListViewCheckWidth) ? LVHT_ONITEMSTATEICON
                                                                                                : LVHT_ONITEMLABEL;
        return;
      }
      x += columns_[c].width;
    }
    if (exStyle_ & LVS_EX_FULLROWSELECT && columns_.empty()) {
      info.iItem = i;
      info.flags = LVHT_ONITEMLABEL;
    }
  }

  void EnsureVisible(int i) {
    if (!Valid(i)) return;
    // Refits because this may run after the rows or the layout changed within the same message.
    Fit();
    // Moves the least needed: with 10 rows to a page and top row 0, row 14 sets the top to 14 - 10
    // + 1 = 5.
    if (i < Top()) vbar_.SetPos(i);
    else if (i >= Top() + PerPage()) vbar_.SetPos(i - PerPage() + 1);
    Redraw();
  }

  void SendActivate(UINT code, int item, int sub, POINT pt) {
    NMITEMACTIVATE nm{};
    nm.iItem = item;
    nm.iSubItem = sub;
    nm.ptAction = pt;
    // A click beside the rows is sent with item -1, and lParam then stays 0.
    if (Valid(item)) nm.lParam = rows_[Index(item)].data;
    Notify(nm.hdr, code);
  }

  void ToggleCheck(int i) {
    UINT image = rows_[Index(i)].state & LVIS_STATEIMAGEMASK;
    // Whatever is not checked, including a row without a box state, becomes checked. The mask
    // leaves the selection and focus bits alone, and the parent can refuse the change as with any
    // state.
    SetState(i, image == kChecked ? kUnchecked : kChecked, LVIS_STATEIMAGEMASK);
  }

  void OnClick(LPARAM lParam, bool twice) {
    HWND self = hwnd();
    SetFocus(self);
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Clicks in the header strip are handled here by position, walking the columns from the same
    // scrolled start that PaintHeader uses.
    if (pt.y >= 0 && pt.y < HeaderHeight()) {
      if (twice) return;
      int x = -hbar_.pos();
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (pt.x >= x && pt.x < x + columns_[c].width) {
          NMHEADERW h{};
          h.iItem = static_cast<int>(c);
          // This one is sent as the header's own notification, so it names header_ as the sender
          // and goes to the parent directly instead of through Notify.
          h.hdr.hwndFrom = header_;
          h.hdr.idFrom = 0;
          h.hdr.code = HDN_ITEMCLICKW;
          if (!(Style() & LVS_NOSORTHEADER)) {
            SendMessageW(Parent(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&h));
            // The parent may close the list in answer to the first message; the column click is
            // sent only if the window is still there.
            if (!IsWindow(self)) return;
            NMLISTVIEW nm{};
            nm.iItem = -1;
            nm.iSubItem = static_cast<int>(c);
            Notify(nm.hdr, LVN_COLUMNCLICK);
          }
          return;
        }
        x += columns_[c].width;
      }
      return;
    }
    LVHITTESTINFO info{pt, 0, -1, 0, 0};
    HitTest(info);
    if (twice) {
      SendActivate(NM_DBLCLK, info.iItem, info.iSubItem, pt);
      // Activation needs a row, whereas NM_DBLCLK is also sent for a double click beside the rows.
      if (IsWindow(self) && info.iItem >= 0) SendActivate(LVN_ITEMACTIVATE, info.iItem, info.iSubItem, pt);
      return;
    }
    if (info.iItem < 0) {
      // A click beside the rows clears the selection but leaves the focused row, so the keys go on
      // from there.
      for (int k = 0; k < Count(); ++k) SetState(k, 0, LVIS_SELECTED);
    } else if (info.flags == LVHT_ONITEMSTATEICON) {
      // Clicking the box changes neither the selection nor the focused row.
      ToggleCheck(info.iItem);
    } else {
      Choose(info.iItem);
    }
    // Sent last, so a parent that reads the selection or a check box on NM_CLICK finds the new
    // state.
    if (IsWindow(self)) SendActivate(NM_CLICK, info.iItem, info.iSubItem, pt);
  }

  void OnKey(WPARAM vk) {
    HWND self = hwnd();
    NMLVKEYDOWN kd{};
    kd.wVKey = static_cast<WORD>(vk);
    // The parent hears of each key first, even when the list is empty, and may change or destroy
    // the list in answer, hence the test that follows.
    Notify(kd.hdr, LVN_KEYDOWN);
    if (!IsWindow(self) || rows_.empty()) return;
    int at = focus_ < 0 ? 0 : focus_;
    switch (vk) {
      // With no focused row the first Down goes to row 0 rather than past it to row 1.
      case VK_DOWN: Choose(focus_ < 0 ? 0 : std::min(at + 1, Count() - 1)); break;
      case VK_UP: Choose(std::max(at - 1, 0)); break;
      case VK_HOME: Choose(0); break;
      case VK_END: Choose(Count() - 1); break;
      // Moves a full page and stops at the last row: from row 3 with 10 rows to a page, to 13 or
      // the end.
      case VK_NEXT: Choose(std::min(at + PerPage(), Count() - 1)); break;
      case VK_PRIOR: Choose(std::max(at - PerPage(), 0)); break;
      case VK_SPACE:
        if ((exStyle_ & LVS_EX_CHECKBOXES) && Valid(focus_)) ToggleCheck(focus_);
        break;
      case VK_RETURN: {
        NMHDR h{};
        Notify(h, NM_RETURN);
        if (IsWindow(self) && Valid(focus_)) SendActivate(LVN_ITEMACTIVATE, focus_, 0, POINT{0, 0});
        break;
      }
      default: break;
    }
  }

  DWORD CustomDraw(HDC dc, DWORD stage, int item, int sub, RECT rc, NMLVCUSTOMDRAW* out = nullptr) {
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    cd.iSubItem = sub;
    // The stages for the whole list pass item -1 and so carry no row data.
    if (Valid(item)) {
      const Row& r = rows_[Index(item)];
      cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
      cd.nmcd.uItemState = ((r.state & LVIS_SELECTED) ? CDIS_SELECTED : 0) | ((r.state & LVIS_FOCUSED) ? CDIS_FOCUS : 0);
      cd.nmcd.lItemlParam = r.data;
    }
    // The list's colours are offered to the parent, which may overwrite them in the structure; out
    // hands its version back to PaintAll.
    cd.clrText = textColor_;
    cd.clrTextBk = textBack_;
    auto answer = static_cast<DWORD>(Notify(cd.nmcd.hdr, NM_CUSTOMDRAW));
    if (out) *out = cd;
    return answer;
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc) PaintAll(dc);
    EndPaint(hwnd(), &ps);
    NonClientEdge(hwnd());
  }

  void PaintAll(HDC dc) {
    HWND self = hwnd();
    RECT client = Client();
    // This answer decides whether the parent is asked again for each row and after the painting.
    DWORD whole = CustomDraw(dc, CDDS_PREPAINT, -1, 0, client);
    if (!IsWindow(self)) return;
    if (!(whole & CDRF_SKIPDEFAULT)) {
      if (back_ == CLR_NONE)
        FillBackground(dc, client, ControlColor(WM_CTLCOLOREDIT, dc));
      else
        FillColor(dc, client, back_);
      PaintHeader(dc, client);
    }
    // The parent's item stages find the list's font in the DC; one that
    // selects another and answers CDRF_NEWFONT has the row drawn in it (bold
    // unread messages). The DC gets its font back after each row.
    HGDIOBJ dcFont = GetCurrentObject(dc, OBJ_FONT);
    // Takes one row beyond a page, for the row cut off at the bottom. The window and the count are
    // tested each time because the parent's drawing code runs inside the loop.
    for (int i = Top(); IsWindow(self) && i < Count() && i < Top() + PerPage() + 1; ++i) {
      RECT rc = RowRect(i);
      NMLVCUSTOMDRAW item{};
      DWORD answer = CDRF_DODEFAULT;
      item.clrText = textColor_;
      item.clrTextBk = textBack_;
      if (font() != nullptr) SelectObject(dc, font());
      if (whole & CDRF_NOTIFYITEMDRAW) answer = CustomDraw(dc, CDDS_ITEMPREPAINT, i, 0, rc, &item);
      if (!IsWindow(self) || !Valid(i)) break;
      HFONT rowFont = (answer & CDRF_NEWFONT) ? static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT)) : font();
      bool selected = (rows_[Index(i)].state & LVIS_SELECTED) != 0;
      // Without the focus a selection is drawn only with LVS_SHOWSELALWAYS, and then in the button
      // face colour with the normal text colour.
      bool showSelection = selected && (Focused() || (Style() & LVS_SHOWSELALWAYS));
      if (!(answer & CDRF_SKIPDEFAULT)) {
        // The selection highlight wins over a background set by the parent, which is filled only
        // when it differs from the list's own.
        if (showSelection)
          FillColor(dc, rc, GetSysColor(Focused() ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        else if (item.clrTextBk != textBack_ && item.clrTextBk != CLR_NONE)
          FillColor(dc, rc, item.clrTextBk);
      }
      int x = rc.left;
      for (std::size_t c = 0; c < columns_.size() && Valid(i); ++c) {
        RECT cell{x, rc.top, x + columns_[c].width, rc.bottom};
        x += columns_[c].width;
        // Each cell starts from the row's colours, so what the parent chose for the row holds for
        // cells it does not change.
        NMLVCUSTOMDRAW sub = item;
        DWORD subAnswer = answer;
        if (answer & CDRF_NOTIFYSUBITEMDRAW) {
          sub.clrText = item.clrText;
          subAnswer = CustomDraw(dc, CDDS_ITEMPREPAINT | CDDS_SUBITEM, i, static_cast<int>(c), cell, &sub);
          if (!IsWindow(self) || !Valid(i)) return;
        }
        // Either the row's or the cell's answer suppresses the default drawing; x has already
        // moved on, so the following cells keep their places.
        if ((answer | subAnswer) & CDRF_SKIPDEFAULT) continue;
        RECT text = cell;
        text.left += 4;
        if (c == 0 && (exStyle_ & LVS_EX_CHECKBOXES)) {
          UINT image = rows_[Index(i)].state & LVIS_STATEIMAGEMASK;
          // Centres the 13-pixel box in the row's height.
          CheckBox(dc, POINT{cell.left + 2, cell.top + (kListViewRowHeight - 13) / 2},
                   image == INDEXTOSTATEIMAGEMASK(2) ? BST_CHECKED : BST_UNCHECKED, Enabled());
          text.left = cell.left + kListViewCheckWidth + 2;
        }
        if (c == 0 && SmallImageWidth() > 0) {
          // The row's small image before its text, centred in the row.
          int cx = 0, cy = 0;
          ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy);
          int left = text.left - 2;
          int image = rows_[Index(i)].image;
          // A row whose image number is outside the list draws none, but its text is still moved
          // over, so the first column stays aligned.
          if (image >= 0 && image < ImageList_GetImageCount(images_[LVSIL_SMALL]))
            ImageList_Draw(images_[LVSIL_SMALL], image, dc, left, cell.top + (kListViewRowHeight - cy) / 2, ILD_TRANSPARENT);
          // For a cell at 0 without check boxes and a 16-pixel image, the image is drawn at 2 and
          // the text starts at 2 + 16 + 2 = 20.
          text.left = left + cx + 2;
        }
        COLORREF color = showSelection && Focused() ? GetSysColor(COLOR_HIGHLIGHTTEXT) : sub.clrText;
        UINT align = columns_[c].fmt == LVCFMT_RIGHT ? DT_RIGHT : columns_[c].fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
        if (align == DT_RIGHT) text.right -= 4;
        // A font the parent selected for this cell is taken from the DC; otherwise the cell uses
        // the row's font.
        HFONT cellFont = (subAnswer & CDRF_NEWFONT) ? static_cast<HFONT>(GetCurrentObject(dc, OBJ_FONT)) : rowFont;
        detail::Text(dc, cellFont, TextAt(i, static_cast<int>(c)), text,
                     align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS, &color);
      }
      if (exStyle_ & LVS_EX_GRIDLINES) Line(dc, rc.left, rc.bottom - 1, rc.right, rc.bottom - 1, GetSysColor(COLOR_3DLIGHT));
      if ((answer & CDRF_NOTIFYPOSTPAINT) && IsWindow(self)) CustomDraw(dc, CDDS_ITEMPOSTPAINT, i, 0, rc);
      if (dcFont != nullptr) SelectObject(dc, dcFont);
    }
    if (!IsWindow(self)) return;
    if (vShown_) vbar_.Paint(dc, VBarRect(), Enabled());
    if (hShown_) hbar_.Paint(dc, HBarRect(), Enabled());
    // With both bars showing, neither covers the square where they meet, so it is filled here.
    if (vShown_ && hShown_) {
      RECT corner{VBarRect().left, HBarRect().top, client.right, client.bottom};
      FillColor(dc, corner, GetSysColor(COLOR_BTNFACE));
    }
    if ((whole & CDRF_NOTIFYPOSTPAINT) && IsWindow(self)) CustomDraw(dc, CDDS_POSTPAINT, -1, 0, client);
  }

  // The room the small images take before the first column's texts (image
  // width and a gap), 0 without a small image list.
  int SmallImageWidth() const {
    int cx = 0, cy = 0;
    // Callers use 0 as the sign that there are no images to draw or make room for.
    if (images_[LVSIL_SMALL] == nullptr || !ImageList_GetIconSize(images_[LVSIL_SMALL], &cx, &cy)) return 0;
    return cx + 2;
  }

  void PaintHeader(HDC dc, const RECT& client) {
    int height = HeaderHeight();
    if (height == 0) return;
    RECT bar{client.left, client.top, client.right, client.top + height};
    // Filled across the full client width, so the strip right of the last column is covered too.
    FillColor(dc, bar, GetSysColor(COLOR_WINDOW));
    Line(dc, bar.left, bar.bottom - 1, bar.right, bar.bottom - 1, GetSysColor(COLOR_3DLIGHT));
    // The titles scroll sideways with the cells; vertically they stay in place.
    int x = -hbar_.pos();
    for (const auto& c : columns_) {
      RECT cell{x, bar.top, x + c.width, bar.bottom};
      x += c.width;
      Line(dc, cell.right - 1, cell.top + 2, cell.right - 1, cell.bottom - 3, GetSysColor(COLOR_3DLIGHT));
      RECT text{cell.left + 6, cell.top, cell.right - 4, cell.bottom};
      COLORREF color = GetSysColor(COLOR_BTNTEXT);
      // A title stands over its cells: aligned as the column's format says.
      UINT align = c.fmt == LVCFMT_RIGHT ? DT_RIGHT : c.fmt == LVCFMT_CENTER ? DT_CENTER : DT_LEFT;
      detail::Text(dc, font(), c.text, text, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS, &color);
    }
  }

  std::vector<Row> rows_;
  std::vector<Column> columns_;
  DWORD exStyle_ = 0;
  // The row the keys start from, -1 for none; Insert, Delete and Sort adjust it when rows move.
  int focus_ = -1;
  int mark_ = -1;
  ScrollBar vbar_{SB_VERT};  // its position is the top row
  ScrollBar hbar_{SB_HORZ};  // in pixels
  bool vShown_ = false;
  bool hShown_ = false;
  int wheel_ = 0;  // the wheel's turn not yet scrolled
  HWND header_ = nullptr;
  // Indexed by the LVSIL_ values; only the small list is drawn, in front of the first column's
  // text.
  HIMAGELIST images_[3] = {};
  COLORREF back_ = CLR_NONE;  // CLR_NONE: the parent's WM_CTLCOLOREDIT brush
  COLORREF textColor_ = 0;
  COLORREF textBack_ = CLR_NONE;
};

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK, from which OnClick sends NM_DBLCLK and
// LVN_ITEMACTIVATE.
bool RegisterListView() { return ControlWindow::Register<ListView>(WC_LISTVIEWW, 0x0008 /* CS_DBLCLKS */); }

}  // namespace platform::ui::controls::detail
