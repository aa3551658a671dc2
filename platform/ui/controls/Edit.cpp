// The edit control: see Edit.h.
#include "platform/ui/controls/Edit.h"

#include <algorithm>
#include <cstring>

#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/windows/Clipboard.h"

namespace platform::ui::controls::detail {
namespace {

constexpr std::size_t kDefaultLimit = 32767;
constexpr std::size_t kLargestLimit = 0x7FFFFFFE;

class Edit : public ControlWindow {
 public:
  Edit(HWND hwnd, const CREATESTRUCTW& cs) : ControlWindow(hwnd) {
    if (cs.style & ES_PASSWORD) password_ = u'*';
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        if (cs->lpszName && reinterpret_cast<ULONG_PTR>(cs->lpszName) > 0xFFFF) text_ = cs->lpszName;
        return TRUE;
      }
      case WM_SETTEXT: {
        text_ = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        anchor_ = caret_ = 0;
        canUndo_ = false;
        modified_ = false;
        Redraw();
        if (!Multiline()) Changed();
        return TRUE;
      }
      case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (wParam == 0 || buffer == nullptr) return 0;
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
          bool escapeOrTab = m && m->message == WM_KEYDOWN && (m->wParam == VK_ESCAPE || m->wParam == VK_TAB);
          if (!escapeOrTab) code |= DLGC_WANTALLKEYS;
        }
        return code;
      }
      case WM_CHAR: return OnChar(static_cast<WCHAR>(wParam));
      case WM_KEYDOWN: return OnKey(wParam);
      case WM_LBUTTONDOWN:
        SetFocus(hwnd());
        return 0;
      case WM_COPY: Copy(); return 0;
      case WM_CUT:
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
        return MAKELONG(std::min<std::size_t>(lo, 0xFFFF), std::min<std::size_t>(hi, 0xFFFF));
      }
      case EM_SETSEL: {
        auto start = static_cast<LONG>(static_cast<int>(wParam));
        auto end = static_cast<LONG>(static_cast<int>(lParam));
        if (start < 0) {  // -1 removes the selection
          anchor_ = caret_;
        } else {
          anchor_ = Clamp(start);
          caret_ = end < 0 ? text_.size() : Clamp(end);
        }
        Redraw();
        return 0;
      }
      case EM_REPLACESEL: {
        if (lParam == 0) return 0;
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
      case EM_GETLINECOUNT: return static_cast<LRESULT>(Lines());
      case EM_LINEFROMCHAR: {
        std::size_t at = static_cast<LONG_PTR>(wParam) < 0 ? Selection().first : Clamp(static_cast<LONG>(wParam));
        return static_cast<LRESULT>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(at), u'\n'));
      }
      case EM_LINEINDEX: {
        std::size_t line = static_cast<LONG_PTR>(wParam) < 0 ? LineOf(caret_) : static_cast<std::size_t>(wParam);
        std::size_t at = 0;
        for (std::size_t i = 0; i < line; ++i) {
          std::size_t nl = text_.find(u'\n', at);
          if (nl == std::u16string::npos) return -1;
          at = nl + 1;
        }
        return static_cast<LRESULT>(at);
      }
      case EM_SCROLLCARET: return TRUE;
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
  bool Multiline() const { return (Style() & ES_MULTILINE) != 0; }
  bool ReadOnly() const { return (Style() & ES_READONLY) != 0; }
  std::size_t Clamp(LONG v) const { return std::min<std::size_t>(static_cast<std::size_t>(std::max<LONG>(v, 0)), text_.size()); }
  std::pair<std::size_t, std::size_t> Selection() const { return {std::min(anchor_, caret_), std::max(anchor_, caret_)}; }
  std::size_t Lines() const { return 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.end(), u'\n')); }
  std::size_t LineOf(std::size_t at) const {
    return static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(at), u'\n'));
  }

  void Changed() {
    HWND self = hwnd();
    Command(EN_UPDATE);
    if (IsWindow(self)) Command(EN_CHANGE);
  }

  // Replaces the selection with `insert` (cut to the limit), as the user does.
  void Replace(std::u16string insert, bool undoable) {
    auto [lo, hi] = Selection();
    std::size_t room = limit_ > text_.size() - (hi - lo) ? limit_ - (text_.size() - (hi - lo)) : 0;
    bool cut = insert.size() > room;
    if (cut) insert.resize(room);
    if (insert.empty() && lo == hi) {
      if (cut) Command(EN_MAXTEXT);
      return;
    }
    if (undoable) {
      undoText_ = text_;
      undoAnchor_ = anchor_;
      undoCaret_ = caret_;
      canUndo_ = true;
    }
    text_.replace(lo, hi - lo, insert);
    anchor_ = caret_ = lo + insert.size();
    modified_ = true;
    Redraw();
    HWND self = hwnd();
    if (cut) Command(EN_MAXTEXT);
    if (IsWindow(self)) Changed();
  }

  bool Undo() {
    if (!canUndo_ || ReadOnly()) return false;
    // Undo is itself undone by the next undo, as on Windows.
    std::swap(text_, undoText_);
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
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(WCHAR));
    if (block) {
      auto* p = static_cast<WCHAR*>(GlobalLock(block));
      std::memcpy(p, part.c_str(), (part.size() + 1) * sizeof(WCHAR));
      GlobalUnlock(block);
      if (!SetClipboardData(CF_UNICODETEXT, block)) GlobalFree(block);
    }
    CloseClipboard();
  }

  void Paste() {
    if (ReadOnly() || !OpenClipboard(hwnd())) return;
    std::u16string text;
    if (HANDLE block = GetClipboardData(CF_UNICODETEXT)) {
      const auto* p = static_cast<const WCHAR*>(GlobalLock(block));
      std::size_t max = GlobalSize(block) / sizeof(WCHAR);
      if (p) text.assign(p, std::find(p, p + max, u'\0'));
      GlobalUnlock(block);
    }
    CloseClipboard();
    if (!Multiline()) {  // a single line keeps the first line only, as on Windows
      std::size_t end = text.find_first_of(u"\r\n");
      if (end != std::u16string::npos) text.resize(end);
    }
    if (Style() & ES_NUMBER) {
      if (std::any_of(text.begin(), text.end(), [](char16_t c) { return c < u'0' || c > u'9'; })) return;
    }
    if (!text.empty()) Replace(Convert(text), true);
  }

  std::u16string Convert(std::u16string s) const {
    for (auto& c : s) {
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
    if (c < 0x20 && c != u'\t') return 0;
    if (c == u'\t' && !Multiline()) return 0;
    if (ReadOnly()) return 0;
    if ((Style() & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;
    Replace(Convert(std::u16string(1, c)), true);
    return 0;
  }

  LRESULT OnKey(WPARAM vk) {
    bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
    auto move = [&](std::size_t to) {
      caret_ = to;
      if (!shift) anchor_ = to;
      Redraw();
    };
    switch (vk) {
      case VK_LEFT: {
        auto [lo, hi] = Selection();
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
        std::size_t start = Multiline() ? text_.rfind(u'\n', caret_ == 0 ? 0 : caret_ - 1) : std::u16string::npos;
        move(start == std::u16string::npos || caret_ == 0 ? 0 : start + 1);
        return 0;
      }
      case VK_END: {
        std::size_t end = Multiline() ? text_.find(u'\r', caret_) : std::u16string::npos;
        move(end == std::u16string::npos ? text_.size() : end);
        return 0;
      }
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
    FillBackground(dc, rc, ControlColor(colorMsg, dc));
    std::u16string shown = Shown();
    COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
    const COLORREF* color = Enabled() ? nullptr : &gray;
    RECT area = rc;
    InflateRect(&area, -1, -1);
    if (Multiline()) {
      detail::Text(dc, font(), shown, area, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX | DT_EDITCONTROL, color);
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

  std::u16string text_;
  std::size_t anchor_ = 0;
  std::size_t caret_ = 0;
  std::size_t limit_ = kDefaultLimit;
  bool modified_ = false;
  bool canUndo_ = false;
  std::u16string undoText_;
  std::size_t undoAnchor_ = 0;
  std::size_t undoCaret_ = 0;
  WCHAR password_ = 0;
};

}  // namespace

bool RegisterEdit() { return ControlWindow::Register<Edit>(WC_EDITW, 0x0008 /* CS_DBLCLKS */, COLOR_WINDOW); }

}  // namespace platform::ui::controls::detail
