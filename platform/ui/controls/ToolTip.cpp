// The tooltip control: see ToolTip.h.
#include "platform/ui/controls/ToolTip.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <string>
#include <vector>

#include "platform/files/Resources.h"
#include "platform/windows/Cursors.h"
#include "platform/ui/controls/Static.h"
#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/gdi/Gdi.h"

namespace platform::ui::controls::detail {
namespace {

// Timers 1 and 2 both belong to the tip window, so WM_TIMER tells them apart by wParam alone.
// Setting one that is already running restarts it.
constexpr UINT_PTR kInitialTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
constexpr UINT kDefaultInitial = 500;
constexpr UINT kDefaultPop = 5000;

// One registered tool, identified by hwnd and id together. When callback is set, text stays empty
// and the tool's window is asked for the text each time the tip is shown.
struct Tool {
  UINT flags = 0;
  HWND hwnd = nullptr;
  UINT_PTR id = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  bool callback = false;
  std::u16string text;
  LPARAM lParam = 0;
};

// The control moves between idle, pending (a tool is under the mouse and the initial timer runs)
// and shown. Relay starts the wait, WM_TIMER turns it into Show, and Pop leads back to idle. Tools
// are remembered by key and looked up again with Find, because pointers into tools_ do not survive
// changes to the vector.
class ToolTip : public ControlWindow {
 public:
  ToolTip(HWND hwnd, const CREATESTRUCTW&) : ControlWindow(hwnd) {}

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case TTM_ADDTOOLW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        // A caller whose structure ends before lpReserved is still accepted, since that field is
        // not read here.
        if (!ti || ti->cbSize < offsetof(TOOLINFOW, lpReserved)) return FALSE;
        Tool t;
        Read(t, *ti);
        // Adding a known hwnd and id pair replaces the old entry, so a pair occurs once in tools_.
        if (Tool* old = Find(t.hwnd, t.id)) *old = t;
        else tools_.push_back(t);
        return TRUE;
      }
      case TTM_DELTOOLW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (!ti) return 0;
        // The tip has to be hidden while the tool is still listed: Pop looks it up to find the
        // window that gets TTN_POP.
        if (shown_ && Find(ti->hwnd, ti->uId) == Find(current_.first, current_.second)) Pop();
        std::erase_if(tools_, [&](const Tool& t) { return t.hwnd == ti->hwnd && t.id == ti->uId; });
        return 0;
      }
      case TTM_NEWTOOLRECTW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (Tool* t = ti ? Find(ti->hwnd, ti->uId) : nullptr) t->rect = ti->rect;
        return 0;
      }
      case TTM_SETTOOLINFOW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        if (Tool* t = ti ? Find(ti->hwnd, ti->uId) : nullptr) Read(*t, *ti);
        return 0;
      }
      case TTM_UPDATETIPTEXTW: {
        auto* ti = reinterpret_cast<const TOOLINFOW*>(lParam);
        Tool* t = ti ? Find(ti->hwnd, ti->uId) : nullptr;
        if (!t) return 0;
        t->callback = ti->lpszText == LPSTR_TEXTCALLBACKW;
        t->text = t->callback || !ti->lpszText || reinterpret_cast<ULONG_PTR>(ti->lpszText) <= 0xFFFF
                      ? std::u16string()
                      : std::u16string(ti->lpszText);
        // A tip that is on screen is measured and placed again at once with the new text. This
        // also restarts its pop timer, but sends no second TTN_SHOW.
        if (shown_ && Find(current_.first, current_.second) == t) Show();
        return 0;
      }
      case TTM_GETTOOLINFOW:
      case TTM_GETTEXTW: {
        auto* ti = reinterpret_cast<TOOLINFOW*>(lParam);
        Tool* t = ti ? Find(ti->hwnd, ti->uId) : nullptr;
        if (!t) return FALSE;
        if (msg == TTM_GETTOOLINFOW) {
          ti->uFlags = t->flags;
          ti->rect = t->rect;
          ti->lParam = t->lParam;
        }
        if (ti->lpszText && ti->lpszText != LPSTR_TEXTCALLBACKW) {
          // The limit counts the terminating zero. For TTM_GETTEXTW it is wParam, or 80 when that
          // is 0; TTM_GETTOOLINFOW assumes a buffer of 80, so at most 79 characters are copied.
          std::size_t max = msg == TTM_GETTEXTW && wParam ? wParam : 80;
          std::size_t n = std::min(t->text.size(), max - 1);
          std::copy_n(t->text.data(), n, ti->lpszText);
          ti->lpszText[n] = 0;
        }
        return TRUE;
      }
      case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(tools_.size());
      case TTM_ACTIVATE:
        active_ = wParam != 0;
        if (!active_) Pop();
        return 0;
      case TTM_SETDELAYTIME: {
        // The low word is read as signed, so 0xFFFF becomes -1, and a negative value restores the
        // default.
        int value = static_cast<int>(static_cast<short>(LOWORD(lParam)));
        if (wParam == TTDT_INITIAL) initial_ = value < 0 ? kDefaultInitial : static_cast<UINT>(value);
        if (wParam == TTDT_AUTOPOP) autoPop_ = value < 0 ? kDefaultPop : static_cast<UINT>(value);
        // The pop delay follows as ten times the initial one: 200 gives 200 ms and 2000 ms, the
        // same ratio as the defaults of 500 and 5000.
        if (wParam == TTDT_AUTOMATIC) {
          initial_ = value < 0 ? kDefaultInitial : static_cast<UINT>(value);
          autoPop_ = value < 0 ? kDefaultPop : static_cast<UINT>(value) * 10;
        }
        return 0;
      }
      case TTM_SETMAXTIPWIDTH: return std::exchange(maxWidth_, static_cast<int>(lParam));
      case TTM_GETMAXTIPWIDTH: return maxWidth_;
      case TTM_POP: Pop(); return 0;
      case TTM_RELAYEVENT: Relay(reinterpret_cast<const MSG*>(lParam)); return 0;
      case WM_TIMER:
        // Windows timers repeat until they are killed; this makes both of them fire once.
        KillTimer(hwnd(), wParam);
        // Leaving a tool clears pending_ but does not kill the timer, so a late tick has to be
        // ignored here.
        if (wParam == kInitialTimer && pending_ && active_) Show();
        if (wParam == kPopTimer) Pop();
        return 0;
      // The tip lets mouse messages through to the window of the same thread beneath it, so it
      // does not get in the way of the tool it covers.
      case WM_NCHITTEST: return HTTRANSPARENT;
      case WM_PAINT: Paint(); return 0;
      // Paint fills the whole client area itself; erasing first would only add flicker.
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  // Overwrites every field of t, so it serves both new and existing tools. A text pointer of at
  // most 0xFFFF is a string resource id and is loaded from ti.hinst right away; a failed load
  // leaves the text empty.
  static void Read(Tool& t, const TOOLINFOW& ti) {
    t.flags = ti.uFlags;
    t.hwnd = ti.hwnd;
    t.id = ti.uId;
    t.rect = ti.rect;
    t.hinst = ti.hinst;
    t.lParam = ti.lParam;
    t.callback = ti.lpszText == LPSTR_TEXTCALLBACKW;
    t.text.clear();
    if (!t.callback && ti.lpszText) {
      if (reinterpret_cast<ULONG_PTR>(ti.lpszText) <= 0xFFFF) {
        WCHAR buffer[256];
        int n = LoadStringW(ti.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti.lpszText)), buffer, 256);
        t.text.assign(buffer, static_cast<std::size_t>(std::max(n, 0)));
      } else {
        t.text = ti.lpszText;
      }
    }
  }

  // The pointer returned is good only until tools_ next gains or loses an entry.
  Tool* Find(HWND hwnd, UINT_PTR id) {
    for (auto& t : tools_)
      if (t.hwnd == hwnd && t.id == id) return &t;
    return nullptr;
  }

  // The tool under a relayed mouse message.
  Tool* HitTool(const MSG& m) {
    // The message holds client coordinates of the window that received it, while a tool may belong
    // to another window, so the test goes through screen coordinates. With that client area at
    // (100, 50), a point (10, 5) becomes (110, 55). The first match in tools_ wins.
    POINT screen{GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    ClientToScreen(m.hwnd, &screen);
    for (auto& t : tools_) {
      // For such a tool the id is itself the window handle whose whole area counts, and rect is
      // not used. A hidden window never matches.
      if (t.flags & TTF_IDISHWND) {
        HWND tool = reinterpret_cast<HWND>(t.id);
        RECT wr;
        if (IsWindow(tool) && IsWindowVisible(tool) && GetWindowRect(tool, &wr) && PtInRect(&wr, screen)) return &t;
      } else {
        POINT p = screen;
        if (IsWindow(t.hwnd) && ScreenToClient(t.hwnd, &p) && PtInRect(&t.rect, p)) return &t;
      }
    }
    return nullptr;
  }

  void Relay(const MSG* m) {
    if (!m || !active_) return;
    switch (m->message) {
      case WM_LBUTTONDOWN:
      case WM_RBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_RBUTTONUP:
        // Pop clears current_ only if a tip was shown. Clearing pending_ as well makes the next
        // move over the same tool start a fresh delay in either case.
        Pop();
        KillTimer(hwnd(), kInitialTimer);
        pending_ = false;
        return;
      case WM_MOUSEMOVE: {
        Tool* t = HitTool(*m);
        std::pair<HWND, UINT_PTR> key = t ? std::make_pair(t->hwnd, t->id) : std::make_pair(HWND{}, UINT_PTR{});
        GetCursorPos(&mouse_);
        POINT screen{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
        ClientToScreen(m->hwnd, &screen);
        mouse_ = screen;
        // The position was stored before this return, so the tip appears where the mouse last was,
        // not where it entered the tool. Moves within one tool do not restart the delay.
        if (key == current_ && (shown_ || pending_)) return;  // still the same tool
        Pop();
        current_ = key;
        pending_ = t != nullptr;
        if (pending_) SetTimer(hwnd(), kInitialTimer, initial_, nullptr);
        return;
      }
      default: return;
    }
  }

  // Asks the tool's window on every call for a callback tool and does not store the answer. The
  // reply may be a string pointer, a resource id with hinst, or characters left in szText.
  std::u16string TextOf(Tool& t) {
    if (!t.callback) return t.text;
    NMTTDISPINFOW info{};
    info.lParam = t.lParam;
    info.uFlags = t.flags;
    info.hdr.hwndFrom = hwnd();
    info.hdr.idFrom = t.id;
    info.hdr.code = TTN_GETDISPINFOW;
    HWND target = t.hwnd;
    if (!IsWindow(target)) return {};
    SendMessageW(target, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&info));
    // szText may be filled to all 80 characters without a terminator, hence the bounded search.
    if (info.lpszText == nullptr) return std::u16string(info.szText, std::find(info.szText, info.szText + 80, u'\0'));
    if (reinterpret_cast<ULONG_PTR>(info.lpszText) <= 0xFFFF) {
      WCHAR buffer[256];
      int n = LoadStringW(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)), buffer, 256);
      return std::u16string(buffer, static_cast<std::size_t>(std::max(n, 0)));
    }
    return std::u16string(info.lpszText);
  }

  void Show() {
    pending_ = false;
    Tool* t = Find(current_.first, current_.second);
    if (!t) return;
    HWND self = hwnd();
    std::u16string text = TextOf(*t);
    // The request for the text runs the other window's code, which may have destroyed this
    // control. Run keeps the object alive until the outermost message returns, but the window
    // handle must be checked again.
    if (!IsWindow(self)) return;
    // Neither pending_ nor shown_ remains set here, so the next move over the tool waits and asks
    // for the text again.
    if (text.empty()) {
      if (shown_) Pop();
      return;
    }
    SetWindowTextW(self, text.c_str());
    HDC dc = GetDC(self);
    // With a maximum width the text wraps and the height grows; without one it stays on a single
    // line and DT_CALCRECT sets the right edge to fit, whatever the 1000 says.
    RECT size{0, 0, maxWidth_ > 0 ? maxWidth_ : 1000, 0};
    int height = 13;
    int width = static_cast<int>(text.size()) * platform::windows::kDialogBaseUnitX;
    if (dc) {
      HGDIOBJ old = SelectObject(dc, font() ? font() : GetStockObject(DEFAULT_GUI_FONT));
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &size,
                DT_CALCRECT | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX);
      SelectObject(dc, old);
      ReleaseDC(self, dc);
      width = size.right;
      height = size.bottom;
    }
    // The extra 8 x 4 pixels are the margin that Paint uses: a text of 60 x 13 gives a window of
    // 68 x 17. SWP_NOACTIVATE keeps the focus where it is.
    SetWindowPos(self, HWND_TOPMOST, mouse_.x, mouse_.y + 20, width + 8, height + 4, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(self, nullptr, TRUE);
    bool wasShown = shown_;
    shown_ = true;
    if (!wasShown) {
      NMHDR h{self, t->id, TTN_SHOW};
      if (IsWindow(t->hwnd)) SendMessageW(t->hwnd, WM_NOTIFY, t->id, reinterpret_cast<LPARAM>(&h));
    }
    if (IsWindow(self)) SetTimer(self, kPopTimer, autoPop_, nullptr);
  }

  // Does nothing but stop the timer when no tip is shown, so it can be called at any time. shown_
  // and current_ are cleared before TTN_POP goes out, so a TTM_POP sent from its handler returns
  // early, and the next move over the same tool counts as a new visit.
  void Pop() {
    KillTimer(hwnd(), kPopTimer);
    if (!shown_) return;
    shown_ = false;
    ShowWindow(hwnd(), SW_HIDE);
    Tool* t = Find(current_.first, current_.second);
    current_ = {};
    if (t && IsWindow(t->hwnd)) {
      NMHDR h{hwnd(), t->id, TTN_POP};
      SendMessageW(t->hwnd, WM_NOTIFY, t->id, reinterpret_cast<LPARAM>(&h));
    }
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc) {
      RECT rc = Client();
      FillColor(dc, rc, GetSysColor(COLOR_INFOBK));
      FrameColor(dc, rc, GetSysColor(COLOR_WINDOWFRAME));
      RECT text{rc.left + 4, rc.top + 2, rc.right - 2, rc.bottom};
      COLORREF color = GetSysColor(COLOR_INFOTEXT);
      detail::Text(dc, font(), Text(), text, (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE) | DT_NOPREFIX, &color);
    }
    EndPaint(hwnd(), &ps);
  }

  std::vector<Tool> tools_;
  // The hwnd and id of the tool that is pending or shown, both zero when the mouse is over none.
  std::pair<HWND, UINT_PTR> current_{};
  bool pending_ = false;
  bool shown_ = false;
  bool active_ = true;
  UINT initial_ = kDefaultInitial;
  UINT autoPop_ = kDefaultPop;
  // Zero or less means a single line without a width limit.
  int maxWidth_ = -1;
  // In screen coordinates, as SetWindowPos needs them for the tip.
  POINT mouse_{0, 0};
};

}  // namespace

bool RegisterToolTip() { return ControlWindow::Register<ToolTip>(TOOLTIPS_CLASSW); }

}  // namespace platform::ui::controls::detail
