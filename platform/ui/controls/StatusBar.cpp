// The status bar: see StatusBar.h.
#include "platform/ui/controls/StatusBar.h"

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/gdi/Gdi.h"

namespace platform::ui::controls::detail {
namespace {

// Draws a strip along the parent's bottom edge, divided into panes with text, icon and tip, or
// showing one simple text in their place. Messages edit the panes through PaneAt, which checks the
// index, and Paint, Mouse and Tip all take their geometry from PaneRect, so what is drawn, clicked
// and tipped agrees. simple_ switches all three to the simple pane while the ordinary panes keep
// their contents. The tooltip window is made on demand by Tip and lives until WM_DESTROY.
constexpr int kMaxParts = 256;
constexpr int kBorder = 2;
constexpr int kIconSize = 16;
constexpr int kTipMaxWidth = 400;  // pixels

struct Pane {
  // The right edge in client pixels; a negative value means up to the client's right edge.
  int right = -1;
  std::u16string text;
  UINT flags = 0;
  HICON icon = nullptr;
  std::u16string tip;
};

class StatusBar : public ControlWindow {
 public:
  // There is at least one pane from here on, since SB_SETPARTS refuses a count of 0. The window
  // text messages rely on this when they use panes_[0] unchecked.
  StatusBar(HWND hwnd, const CREATESTRUCTW&) : ControlWindow(hwnd) { panes_.resize(1); }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE: Align(); return 0;
      case WM_SIZE: Align(); return 0;  // the parent passes its WM_SIZE on
      case WM_SETTEXT:
        panes_[0].text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        Redraw();
        return TRUE;
      case WM_GETTEXT:
      case WM_GETTEXTLENGTH: {
        if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(panes_[0].text.size());
        return Copy(panes_[0].text, reinterpret_cast<WCHAR*>(lParam), wParam);
      }
      case SB_SETPARTS: {
        int count = static_cast<int>(wParam);
        const int* rights = reinterpret_cast<const int*>(lParam);
        if (count <= 0 || count > kMaxParts || rights == nullptr) return FALSE;
        // Panes that survive the resize keep their text, icon and tip; those past the new count
        // lose them. Pointers from PaneAt do not outlive this call.
        panes_.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) panes_[static_cast<std::size_t>(i)].right = rights[i];
        Redraw();
        return TRUE;
      }
      case SB_GETPARTS: {
        int count = static_cast<int>(wParam);
        auto* rights = reinterpret_cast<int*>(lParam);
        // Writes no more edges than the caller has room for or the bar has panes, yet the answer
        // is the full pane count, so a call with a null array just asks for the count.
        for (int i = 0; rights && i < count && i < static_cast<int>(panes_.size()); ++i)
          rights[i] = panes_[static_cast<std::size_t>(i)].right;
        return static_cast<LRESULT>(panes_.size());
      }
      case SB_SETTEXTW: {
        Pane* p = PaneAt(LOBYTE(wParam));
        if (!p) return FALSE;
        // The low byte of wParam is the pane and the next byte its drawing flags: 0x0102 means
        // pane 2 with flags 0x0100. For an owner-drawn pane lParam need not be a string, so it is
        // not read as one.
        p->flags = static_cast<UINT>(wParam) & 0xFF00;
        p->text = lParam && !(p->flags & SBT_OWNERDRAW) ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        Redraw();
        return TRUE;
      }
      case SB_GETTEXTW:
      case SB_GETTEXTLENGTHW: {
        Pane* p = PaneAt(LOBYTE(wParam));
        if (!p) return 0;
        if (msg == SB_GETTEXTW && lParam) {
          auto* out = reinterpret_cast<WCHAR*>(lParam);
          std::copy(p->text.begin(), p->text.end(), out);  // Windows trusts the buffer here
          out[p->text.size()] = 0;
        }
        // Length in the low word, drawing flags in the high word; SB_GETTEXTLENGTHW gives the same
        // answer without copying.
        return MAKELONG(static_cast<WORD>(p->text.size()), static_cast<WORD>(p->flags));
      }
      case SB_SETTIPTEXTW: {
        Pane* p = PaneAt(static_cast<int>(wParam));
        // Only stored here; the tooltip control gets it at the next mouse move over the bar, when
        // Tip sends the tools again.
        if (p) p->tip = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
        return 0;
      }
      case SB_GETTIPTEXTW: {
        Pane* p = PaneAt(LOWORD(wParam));
        if (p) Copy(p->tip, reinterpret_cast<WCHAR*>(lParam), HIWORD(wParam));
        return 0;
      }
      case SB_SETICON: {
        Pane* p = PaneAt(static_cast<int>(wParam));
        if (!p) return FALSE;
        // Just the handle is kept and it is never destroyed here, so the icon must stay valid for
        // as long as the pane shows it.
        p->icon = reinterpret_cast<HICON>(lParam);
        Redraw();
        return TRUE;
      }
      case SB_GETICON: {
        Pane* p = PaneAt(static_cast<int>(wParam));
        return p ? reinterpret_cast<LRESULT>(p->icon) : 0;
      }
      case SB_GETRECT: {
        auto* out = reinterpret_cast<RECT*>(lParam);
        int i = static_cast<int>(wParam);
        if (!out || !PaneAt(i)) return FALSE;
        *out = PaneRect(i);
        return TRUE;
      }
      case SB_GETBORDERS: {
        auto* out = reinterpret_cast<int*>(lParam);
        if (out) {
          out[0] = 0;
          out[1] = kBorder;
          out[2] = kBorder;
        }
        return TRUE;
      }
      case SB_SIMPLE: simple_ = wParam != 0; Redraw(); return 0;
      case SB_ISSIMPLE: return simple_ ? TRUE : FALSE;
      case SB_SETMINHEIGHT: return 0;
      case SB_SETBKCOLOR: return static_cast<LRESULT>(std::exchange(back_, static_cast<COLORREF>(lParam)));
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
        Tip(msg, wParam, lParam);
        return 0;
      case WM_DESTROY:
        if (tip_ != nullptr) DestroyWindow(std::exchange(tip_, nullptr));
        return 0;
      case WM_LBUTTONUP: return Mouse(NM_CLICK, lParam);
      case WM_LBUTTONDBLCLK: return Mouse(NM_DBLCLK, lParam);
      case WM_RBUTTONUP: return Mouse(NM_RCLICK, lParam);
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

  // Follows the parent's width and bottom; moving sends WM_SIZE again, which
  // finds nothing more to change.
  void Align() {
    DWORD style = Style();
    // With either style the program places the bar itself, and a WM_SIZE passed on by the parent
    // moves nothing.
    if (style & (CCS_NOPARENTALIGN | CCS_NORESIZE)) return;
    HWND parent = Parent();
    RECT rc;
    if (!parent || !GetClientRect(parent, &rc)) return;
    MoveWindow(hwnd(), 0, rc.bottom - kStatusBarHeight, rc.right, kStatusBarHeight, TRUE);
  }

 private:
  Pane* PaneAt(int i) {
    // The simple pane can be reached only while simple mode is on; otherwise its id is treated as
    // an ordinary index and gives null unless there are that many panes.
    if (simple_ && i == SB_SIMPLEID) return &simplePane_;
    if (i < 0 || i >= static_cast<int>(panes_.size())) return nullptr;
    return &panes_[static_cast<std::size_t>(i)];
  }

  // With SBT_TOOLTIPS: a tool per pane (its rectangle and tip as they are
  // now, so panes that changed meanwhile are found where they are), and the
  // mouse relayed to the tooltip control, made at the first move.
  void Tip(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!(Style() & SBT_TOOLTIPS)) return;
    HWND self = hwnd();
    if (tip_ == nullptr) {
      tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0, 0,
                             0, self, nullptr, nullptr, nullptr);
      if (tip_ == nullptr) return;
      if (font() != nullptr) SendMessageW(tip_, WM_SETFONT, reinterpret_cast<WPARAM>(font()), FALSE);
      // A long tip (what to do about the state shown) wraps instead of
      // running off the screen.
      SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, kTipMaxWidth);
    }
    if (msg == WM_MOUSEMOVE) {
      int count = simple_ ? 1 : static_cast<int>(panes_.size());
      for (int i = 0; i < count; ++i) {
        // Simple mode registers a single tool, number 0, over the whole client area, but its tip
        // comes from the simple pane, hence an id apart from i.
        int id = simple_ ? SB_SIMPLEID : i;
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = self;
        ti.uId = static_cast<UINT_PTR>(i);
        ti.rect = simple_ ? Client() : PaneRect(i);
        // A copy, because lpszText wants a writable pointer; it lives until the message has been
        // handled.
        std::u16string text = PaneAt(id)->tip;
        ti.lpszText = text.data();
        SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      }
      // Removes the tools of panes that are gone: after a change from 5 panes to 2, tools 2, 3 and
      // 4 are deleted. Otherwise their old rectangles would still bring up tips.
      for (int i = count; i < tools_; ++i) {
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = self;
        ti.uId = static_cast<UINT_PTR>(i);
        SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      }
      tools_ = count;
    }
    // Relayed last, so that the tooltip control judges the mouse position by the tools just
    // updated.
    MSG m{self, msg, wParam, lParam, 0, {0, 0}};
    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }

  // size counts the terminating null, the result does not: "Ready" with a size of 4 gives "Rea"
  // and returns 3. With no buffer or a size of 0 nothing is written.
  static LRESULT Copy(const std::u16string& text, WCHAR* out, std::size_t size) {
    if (!out || size == 0) return 0;
    std::size_t n = std::min(text.size(), size - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
  }

  // A pane starts where the one before it ends, plus a gap of kBorder except for the first. With
  // edges 100, 250 and -1 in a client 300 wide, the panes span 0 to 100, 102 to 250 and 252 to
  // 300. The index must be that of an existing ordinary pane.
  RECT PaneRect(int i) const {
    RECT client = Client();
    int left = 0;
    for (int k = 0; k < i; ++k) {
      int r = panes_[static_cast<std::size_t>(k)].right;
      left = r < 0 ? client.right : r;
    }
    int right = panes_[static_cast<std::size_t>(i)].right;
    if (right < 0 || right > client.right) right = client.right;
    return RECT{left + (i ? kBorder : 0), kBorder, right, client.bottom};
  }

  LRESULT Mouse(UINT code, LPARAM lParam) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    NMMOUSE nm{};
    nm.pt = pt;
    // Stays -1 when the click lies in no pane, for example to the right of the last edge.
    nm.dwItemSpec = simple_ ? SB_SIMPLEID : static_cast<DWORD_PTR>(-1);
    for (int i = 0; !simple_ && i < static_cast<int>(panes_.size()); ++i) {
      RECT r = PaneRect(i);
      // Gives the gap back to the pane on its right, so that no pixel between panes is dead: with
      // the edges 100 and 250, x = 101 belongs to pane 1.
      r.left -= i ? kBorder : 0;
      if (pt.x >= r.left && pt.x < r.right) nm.dwItemSpec = static_cast<DWORD_PTR>(i);
    }
    // A right click the parent leaves alone goes on to WM_CONTEXTMENU, as
    // the common controls do.
    if (Notify(nm.hdr, code) == 0 && code == NM_RCLICK) return Default(WM_RBUTTONUP, 0, lParam);
    return 0;
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc) {
      RECT rc = Client();
      FillColor(dc, rc, back_ == 0xFF000000u ? GetSysColor(COLOR_BTNFACE) : back_);
      Line(dc, rc.left, rc.top, rc.right, rc.top, GetSysColor(COLOR_BTNSHADOW));
      if (simple_) {
        detail::Text(dc, font(), simplePane_.text, RECT{rc.left + 4, rc.top, rc.right, rc.bottom},
                     DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      } else {
        for (int i = 0; i < static_cast<int>(panes_.size()); ++i) {
          RECT pane = PaneRect(i);
          const Pane& p = panes_[static_cast<std::size_t>(i)];
          // The line falls into the gap before the next pane, so the last pane needs none. It is
          // drawn ahead of the owner-draw branch, whose continue would skip it.
          if (!(p.flags & SBT_NOBORDERS) && i + 1 < static_cast<int>(panes_.size()))
            Line(dc, pane.right, pane.top + 1, pane.right, pane.bottom - 2, GetSysColor(COLOR_BTNSHADOW));
          if (p.flags & SBT_OWNERDRAW) {
            DRAWITEMSTRUCT dis{};
            dis.CtlID = static_cast<UINT>(Id());
            // Tells the parent which pane to draw, as all panes share the same control id.
            dis.itemID = static_cast<UINT>(i);
            dis.itemAction = ODA_DRAWENTIRE;
            dis.hwndItem = hwnd();
            dis.hDC = dc;
            dis.rcItem = pane;
            if (HWND parent = Parent()) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
            continue;
          }
          if (p.icon != nullptr) {
            // At 16 x 16, in the 18 pixels before the text, centred in height.
            int top = pane.top + std::max(0, static_cast<int>(pane.bottom - pane.top - kIconSize) / 2);
            DrawIconEx(dc, pane.left + 4, top, p.icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
          }
          // The icon covers 4 to 20 from the pane's left edge and the text then starts at 22;
          // without an icon it starts at 4.
          RECT text{pane.left + 4 + (p.icon ? 18 : 0), pane.top, pane.right - 2, pane.bottom};
          detail::Text(dc, font(), p.text, text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        }
      }
    }
    EndPaint(hwnd(), &ps);
  }

  std::vector<Pane> panes_;
  Pane simplePane_;
  bool simple_ = false;
  HWND tip_ = nullptr;  // the tooltip control of SBT_TOOLTIPS
  int tools_ = 0;       // the tools it holds, one per pane
  // This starting value stands for the system's button face colour, looked up at each paint so
  // that it follows the system colours.
  COLORREF back_ = 0xFF000000u;
};

}  // namespace

// The double-click class style is what makes Windows send WM_LBUTTONDBLCLK, from which Mouse
// reports NM_DBLCLK.
bool RegisterStatusBar() { return ControlWindow::Register<StatusBar>(STATUSCLASSNAMEW, 0x0008 /* CS_DBLCLKS */); }

}  // namespace platform::ui::controls::detail
