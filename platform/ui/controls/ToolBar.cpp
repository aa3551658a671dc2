// The toolbar: see ToolBar.h.
#include "platform/ui/controls/ToolBar.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/controls/StatusBar.h"
#include "platform/ui/controls/ToolTip.h"
#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/windows/Cursors.h"

namespace platform::ui::controls::detail {
namespace {

// Keeps a row of buttons with images and texts, draws them and turns mouse clicks into WM_COMMAND
// and NM_CLICK for the parent. Handle edits buttons_ by message; edits that can move buttons go
// through Changed, which drops the measured text widths, passes the new rectangles to the tooltip
// and repaints. Positions are not stored: RectOf computes them from ButtonSize, and painting,
// hit-testing and the tooltip's tools all use it, so they agree. A press is held in pressed_ under
// mouse capture until the release, which calls Click if it falls on the same button.
constexpr int kSeparatorWidth = 8;

// One button or separator. The text is a copy, so it does not depend on the caller's string or on
// the string pool after insertion.
struct Button {
  int image = -1;
  int command = 0;
  BYTE state = TBSTATE_ENABLED;
  BYTE style = 0;
  DWORD_PTR data = 0;
  std::u16string text;
  // Valid only after Measure has run for the current buttons and font; mutable because the const
  // layout methods fill it.
  mutable int textWidth = 0;  // measured with the bar's font (Measure)
};

class ToolBar : public ControlWindow {
 public:
  ToolBar(HWND hwnd, const CREATESTRUCTW&) : ControlWindow(hwnd) {}

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_CREATE:
        // The tooltip is made only if the style is set at creation. A bar without one can be given
        // one by TB_SETTOOLTIPS.
        if (Style() & TBSTYLE_TOOLTIPS)
          tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, hwnd(),
                                     nullptr, nullptr, nullptr);
        Align();
        return 0;
      case WM_DESTROY:
        // Destroys the tooltip held now, whether it was made in WM_CREATE or set by
        // TB_SETTOOLTIPS, if the window still exists.
        if (tooltip_ && IsWindow(tooltip_)) DestroyWindow(tooltip_);
        return 0;
      case TB_BUTTONSTRUCTSIZE: return 0;
      case TB_ADDBUTTONSW:
      case TB_INSERTBUTTONW: {
        auto* buttons = reinterpret_cast<const TBBUTTON*>(lParam);
        if (!buttons) return FALSE;
        int count = msg == TB_ADDBUTTONSW ? static_cast<int>(wParam) : 1;
        // Adding goes to the end; inserting takes wParam as the position, clamped so that one past
        // the end appends.
        int at = msg == TB_ADDBUTTONSW ? Count() : std::clamp(static_cast<int>(wParam), 0, Count());
        for (int i = 0; i < count; ++i) {
          Button b;
          b.image = buttons[i].iBitmap;
          b.command = buttons[i].idCommand;
          b.state = buttons[i].fsState;
          b.style = buttons[i].fsStyle;
          b.data = buttons[i].dwData;
          // A value below the pool's size is an index into strings_, one above 0xFFFF is a pointer
          // to the text, and anything else, such as -1, leaves the button without text.
          if (buttons[i].iString >= 0 && buttons[i].iString < static_cast<INT_PTR>(strings_.size()))
            b.text = strings_[static_cast<std::size_t>(buttons[i].iString)];
          else if (buttons[i].iString > 0xFFFF)
            b.text = reinterpret_cast<LPCWSTR>(buttons[i].iString);
          buttons_.insert(buttons_.begin() + at + i, std::move(b));
        }
        Changed();
        return TRUE;
      }
      case TB_DELETEBUTTON: {
        int i = static_cast<int>(wParam);
        if (!Valid(i)) return FALSE;
        buttons_.erase(buttons_.begin() + i);
        Changed();
        return TRUE;
      }
      case TB_BUTTONCOUNT: return Count();
      case TB_GETBUTTON: {
        int i = static_cast<int>(wParam);
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        if (!Valid(i) || !out) return FALSE;
        const Button& b = buttons_[Index(i)];
        *out = TBBUTTON{b.image, b.command, b.state, b.style, {}, b.data, -1};
        return TRUE;
      }
      case TB_COMMANDTOINDEX: return IndexOf(static_cast<int>(wParam));
      case TB_ENABLEBUTTON: return SetState(static_cast<int>(wParam), TBSTATE_ENABLED, LOWORD(lParam) != 0);
      case TB_CHECKBUTTON: return SetState(static_cast<int>(wParam), TBSTATE_CHECKED, LOWORD(lParam) != 0);
      case TB_PRESSBUTTON: return SetState(static_cast<int>(wParam), TBSTATE_PRESSED, LOWORD(lParam) != 0);
      case TB_HIDEBUTTON: {
        // Hiding moves the buttons after this one, so Changed must follow; for the enabled,
        // checked and pressed bits the repaint in SetState is enough.
        LRESULT r = SetState(static_cast<int>(wParam), TBSTATE_HIDDEN, LOWORD(lParam) != 0);
        Changed();
        return r;
      }
      case TB_ISBUTTONENABLED: return StateOf(static_cast<int>(wParam), TBSTATE_ENABLED);
      case TB_ISBUTTONCHECKED: return StateOf(static_cast<int>(wParam), TBSTATE_CHECKED);
      case TB_ISBUTTONHIDDEN: return StateOf(static_cast<int>(wParam), TBSTATE_HIDDEN);
      case TB_SETSTATE: {
        int i = IndexOf(static_cast<int>(wParam));
        if (i < 0) return FALSE;
        buttons_[Index(i)].state = static_cast<BYTE>(LOWORD(lParam));
        // The whole state byte is replaced, including the hidden and wrap bits that the layout
        // depends on.
        Changed();
        return TRUE;
      }
      case TB_GETSTATE: {
        int i = IndexOf(static_cast<int>(wParam));
        // -1 cannot be mistaken for a state, which is a byte from 0 to 255.
        return i < 0 ? -1 : buttons_[Index(i)].state;
      }
      case TB_SETBUTTONSIZE:
        // A lower limit and not a fixed size: ButtonSize still grows beyond it for a larger image
        // or text.
        buttonSize_ = SIZE{LOWORD(lParam), HIWORD(lParam)};
        Changed();
        return TRUE;
      case TB_GETBUTTONSIZE: {
        // An empty bar has no button 0, so it reports the size of a button without text.
        SIZE s = Count() ? ButtonSize(0) : ButtonSize(-1);
        return MAKELONG(s.cx, s.cy);
      }
      case TB_SETBITMAPSIZE:
        bitmap_ = SIZE{LOWORD(lParam), HIWORD(lParam)};
        Changed();
        return TRUE;
      case TB_SETMAXTEXTROWS: textRows_ = static_cast<int>(wParam); Changed(); return TRUE;
      case TB_AUTOSIZE: Align(); return 0;
      case TB_SETIMAGELIST: return Swap(images_, lParam);
      case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(images_);
      case TB_SETDISABLEDIMAGELIST: return Swap(disabled_, lParam);
      case TB_GETDISABLEDIMAGELIST: return reinterpret_cast<LRESULT>(disabled_);
      case TB_SETHOTIMAGELIST: return Swap(hot_, lParam);
      case TB_GETHOTIMAGELIST: return reinterpret_cast<LRESULT>(hot_);
      case TB_GETTOOLTIPS: return reinterpret_cast<LRESULT>(tooltip_);
      // Changed registers the buttons' rectangles with the new tooltip.
      case TB_SETTOOLTIPS: tooltip_ = reinterpret_cast<HWND>(wParam); Changed(); return 0;
      case TB_GETITEMRECT: {
        int i = static_cast<int>(wParam);
        auto* rc = reinterpret_cast<RECT*>(lParam);
        if (!Valid(i) || !rc) return FALSE;
        *rc = RectOf(i);
        return TRUE;
      }
      case TB_GETRECT: {
        int i = IndexOf(static_cast<int>(wParam));
        auto* rc = reinterpret_cast<RECT*>(lParam);
        if (i < 0 || !rc) return FALSE;
        *rc = RectOf(i);
        return TRUE;
      }
      case TB_SETSTYLE: SetWindowLongPtrW(hwnd(), GWL_STYLE, static_cast<LONG_PTR>(lParam)); Changed(); return 0;
      case TB_GETSTYLE: return Style();
      // Returns the previous value.
      case TB_SETEXTENDEDSTYLE: return std::exchange(extended_, static_cast<DWORD>(lParam));
      case TB_GETEXTENDEDSTYLE: return extended_;
      case TB_ADDSTRINGW: {
        // NULL instance: a list of strings, each ended by 0, the list by a second 0.
        if (wParam != 0 || lParam == 0) return -1;
        // The result is the pool index of the first string added, usable as iString: with two
        // strings already there, "Open" and "Save" become 2 and 3 and the result is 2.
        auto first = static_cast<LRESULT>(strings_.size());
        for (auto* p = reinterpret_cast<LPCWSTR>(lParam); *p; p += std::u16string_view(p).size() + 1)
          strings_.emplace_back(p);
        return first;
      }
      case TB_GETBUTTONTEXTW: {
        int i = IndexOf(static_cast<int>(wParam));
        if (i < 0) return -1;
        const auto& t = buttons_[Index(i)].text;
        // Without a buffer only the length is returned. It leaves out the closing 0, so a buffer
        // needs one character more.
        if (auto* out = reinterpret_cast<WCHAR*>(lParam)) {
          std::copy(t.begin(), t.end(), out);
          out[t.size()] = 0;
        }
        return static_cast<LRESULT>(t.size());
      }
      case TB_SETBUTTONINFOW:
      case TB_GETBUTTONINFOW: {
        auto* info = reinterpret_cast<TBBUTTONINFOW*>(lParam);
        // Failure is -1 when reading, because 0 is a valid index there, and FALSE when writing.
        if (!info || info->cbSize != sizeof(TBBUTTONINFOW)) return msg == TB_GETBUTTONINFOW ? -1 : FALSE;
        int i = (info->dwMask & TBIF_BYINDEX) ? static_cast<int>(wParam) : IndexOf(static_cast<int>(wParam));
        // Also catches the -1 that IndexOf gives for an unknown command.
        if (!Valid(i)) return msg == TB_GETBUTTONINFOW ? -1 : FALSE;
        Button& b = buttons_[Index(i)];
        if (msg == TB_GETBUTTONINFOW) {
          if (info->dwMask & TBIF_COMMAND) info->idCommand = b.command;
          if (info->dwMask & TBIF_IMAGE) info->iImage = b.image;
          if (info->dwMask & TBIF_STATE) info->fsState = b.state;
          if (info->dwMask & TBIF_STYLE) info->fsStyle = b.style;
          if (info->dwMask & TBIF_LPARAM) info->lParam = b.data;
          if ((info->dwMask & TBIF_TEXT) && info->pszText && info->cchText > 0) {
            // Cuts the text to leave room for the closing 0; cchText was checked to be above 0, so
            // the subtraction cannot wrap round.
            std::size_t n = std::min<std::size_t>(b.text.size(), static_cast<std::size_t>(info->cchText) - 1);
            std::copy_n(b.text.data(), n, info->pszText);
            info->pszText[n] = 0;
          }
          return i;
        }
        if (info->dwMask & TBIF_COMMAND) b.command = info->idCommand;
        if (info->dwMask & TBIF_IMAGE) b.image = info->iImage;
        if (info->dwMask & TBIF_STATE) b.state = info->fsState;
        if (info->dwMask & TBIF_STYLE) b.style = info->fsStyle;
        if (info->dwMask & TBIF_LPARAM) b.data = info->lParam;
        if ((info->dwMask & TBIF_TEXT) && info->pszText) b.text = info->pszText;
        // Image, state, style and text can all affect the look or the layout, so any write counts
        // as a change of layout.
        Changed();
        return TRUE;
      }
      case WM_NOTIFY: {
        // The tooltip asks the bar; the parent knows the texts.
        auto* h = reinterpret_cast<NMHDR*>(lParam);
        if (h && h->hwndFrom == tooltip_ && Parent()) return SendMessageW(Parent(), WM_NOTIFY, wParam, lParam);
        return 0;
      }
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP: {
        // The tooltip gets the event first, since Mouse may end in a click whose handler destroys
        // the bar.
        Relay(msg, wParam, lParam);
        return Mouse(msg, lParam);
      }
      case WM_MOUSELEAVE:
        // Leave tracking works once per request, so the next mouse move has to ask for it again.
        tracking_ = false;
        SetHot(-1);
        return 0;
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  int Count() const { return static_cast<int>(buttons_.size()); }
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  static std::size_t Index(int i) { return static_cast<std::size_t>(i); }
  // The first button with the command wins. Separators are passed over, so one that shares a
  // command number with a button does not hide it.
  int IndexOf(int command) const {
    for (int i = 0; i < Count(); ++i)
      if (buttons_[Index(i)].command == command && !(buttons_[Index(i)].style & TBSTYLE_SEP)) return i;
    return -1;
  }
  // An unknown command gives 0, the same as a bit that is not set.
  LRESULT StateOf(int command, BYTE bit) const {
    int i = IndexOf(command);
    return i < 0 ? 0 : ((buttons_[Index(i)].state & bit) ? TRUE : FALSE);
  }
  LRESULT SetState(int command, BYTE bit, bool on) {
    int i = IndexOf(command);
    if (i < 0) return FALSE;
    BYTE& s = buttons_[Index(i)].state;
    s = on ? static_cast<BYTE>(s | bit) : static_cast<BYTE>(s & ~bit);
    Redraw();
    return TRUE;
  }
  // Gives back the previous list. The bar does not destroy it, so it remains the caller's to free.
  LRESULT Swap(HIMAGELIST& slot, LPARAM lParam) {
    Redraw();
    return reinterpret_cast<LRESULT>(std::exchange(slot, reinterpret_cast<HIMAGELIST>(lParam)));
  }

  bool ShowsText() const { return textRows_ > 0; }

  // The texts' widths in the bar's font, measured again when it changed.
  void Measure() const {
    // Changed clears measured_ when buttons or texts change; comparing the font catches a new font
    // as well.
    if (measured_ && measuredFont_ == font()) return;
    HDC dc = CreateCompatibleDC(nullptr);
    for (const Button& b : buttons_) {
      b.textWidth = b.text.empty() || !dc ? 0 : static_cast<int>(detail::TextSize(dc, font(), b.text).cx);
    }
    if (dc) DeleteDC(dc);
    measuredFont_ = font();
    measured_ = true;
  }

  // As the system's toolbar: every button (i < 0: one without text) is as
  // wide as the widest text needs, and at least TB_SETBUTTONSIZE's size.
  SIZE ButtonSize(int i) const {
    SIZE needed = NeededSize(i);
    return SIZE{std::max(needed.cx, buttonSize_.cx), std::max(needed.cy, buttonSize_.cy)};
  }

  // With the default 16 x 15 bitmap a button without text needs 23 x 21. If the widest text is 40,
  // it takes 48 with its margin: list style puts it beside the image, 71 x 21, and otherwise the
  // width is 48 and the height grows by a line of text.
  SIZE NeededSize(int i) const {
    SIZE s{bitmap_.cx + 7, bitmap_.cy + 6};
    if (!ShowsText() || !Valid(i)) return s;
    Measure();
    int widest = 0;
    // Hidden buttons count too, so showing or hiding one does not change the width of the others.
    for (const Button& b : buttons_)
      if (!(b.style & TBSTYLE_SEP)) widest = std::max(widest, b.textWidth);
    if (widest == 0) return s;
    int textWidth = widest + 8;
    if (Style() & TBSTYLE_LIST) {
      s.cx += textWidth;
    } else {
      s.cx = std::max<LONG>(s.cx, textWidth);
      s.cy += platform::windows::kDialogBaseUnitY + 2;
    }
    return s;
  }

  // Left to right from the top; a button with TBSTATE_WRAP ends its row (a
  // separator that wraps is a gap between rows).
  RECT RectOf(int i) const {
    int x = 0;
    int y = 2;
    // One height for all rows, computed before the walk, so each row starts a fixed distance below
    // the last.
    int height = ButtonSize(-1).cy;
    for (int k = 0; k < Count(); ++k) height = std::max<int>(height, ButtonSize(k).cy);
    // Walks from the first button, since each position depends on those before it. With 23 x 21
    // buttons, a button, a separator and a button start at x 0, 23 and 31, all from y 2 to 23. A
    // hidden button has no width and does not wrap.
    for (int k = 0; k < Count(); ++k) {
      const Button& b = buttons_[Index(k)];
      bool hidden = (b.state & TBSTATE_HIDDEN) != 0;
      bool separator = (b.style & TBSTYLE_SEP) != 0;
      bool wraps = (b.state & TBSTATE_WRAP) != 0;
      if (separator && wraps && !hidden) {
        // Below the row it ends, or at once where a wrap began a new one.
        int top = x == 0 ? y : y + height;
        RECT gap{0, top, ButtonSize(-1).cx, top + kSeparatorWidth};
        if (k == i) return gap;
        x = 0;
        y = gap.bottom;
        continue;
      }
      int w = hidden ? 0 : separator ? kSeparatorWidth : ButtonSize(k).cx;
      if (k == i) return RECT{x, y, x + w, y + height};
      x += w;
      if (wraps && !hidden) {
        x = 0;
        y += height;
      }
    }
    // An index outside the bar gives an empty rectangle.
    return RECT{};
  }

  // Disabled buttons are found as well; the callers check TBSTATE_ENABLED themselves.
  int ButtonAt(POINT p) const {
    for (int i = 0; i < Count(); ++i) {
      const Button& b = buttons_[Index(i)];
      if (b.style & TBSTYLE_SEP || (b.state & TBSTATE_HIDDEN)) continue;
      RECT rc = RectOf(i);
      if (PtInRect(&rc, p)) return i;
    }
    return -1;
  }

  // Puts the bar at the top of the parent, over its full width. It runs at creation and on
  // TB_AUTOSIZE, and does nothing if either style leaves the size or place to the parent.
  void Align() {
    DWORD style = Style();
    if (style & (CCS_NORESIZE | CCS_NOPARENTALIGN)) return;
    HWND parent = Parent();
    RECT rc;
    if (!parent || !GetClientRect(parent, &rc)) return;
    int height = ButtonSize(-1).cy;
    for (int k = 0; k < Count(); ++k) height = std::max<int>(height, ButtonSize(k).cy);
    // Buttons 21 high give 21 + 4 for the margins + 2 for the divider = 27.
    MoveWindow(hwnd(), 0, 0, rc.right, height + 4 + ((style & CCS_NODIVIDER) ? 0 : 2), TRUE);
  }

  // Layout changed: tools follow the buttons, the bar its height.
  void Changed() {
    // Must come before the loop, because RectOf measures the texts again and would otherwise use
    // the old widths.
    measured_ = false;
    if (tooltip_ && IsWindow(tooltip_)) {
      for (int i = 0; i < Count(); ++i) {
        const Button& b = buttons_[Index(i)];
        TOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = hwnd();
        // The command is the tool's id, so the parent can tell from the tooltip's notification
        // which button is meant.
        ti.uId = static_cast<UINT_PTR>(b.command);
        ti.rect = RectOf(i);
        // Makes the tooltip ask for the text when it needs it. The request goes to ti.hwnd, the
        // bar, and WM_NOTIFY in Handle passes it on to the parent.
        ti.lpszText = LPSTR_TEXTCALLBACKW;
        if (b.style & TBSTYLE_SEP)
          SendMessageW(tooltip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
        else
          SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
      }
    }
    Redraw();
  }

  void Relay(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The tooltip may have been destroyed while its handle is still held here.
    if (!tooltip_ || !IsWindow(tooltip_)) return;
    MSG m{hwnd(), msg, wParam, lParam, 0, {0, 0}};
    SendMessageW(tooltip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  }

  // A flat bar raises the enabled button under the mouse until it leaves.
  void SetHot(int index) {
    // Mouse moves within one button end here, so they cause no repainting.
    if (index == hotButton_) return;
    hotButton_ = index;
    Redraw();
  }

  LRESULT Mouse(UINT msg, LPARAM lParam) {
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    int at = ButtonAt(p);
    if (msg == WM_MOUSEMOVE && (Style() & TBSTYLE_FLAT)) {
      // Over a disabled button, a separator or empty space nothing is hot.
      bool enabled = at >= 0 && (buttons_[Index(at)].state & TBSTATE_ENABLED);
      SetHot(enabled ? at : -1);
      if (!tracking_) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd();
        // Stays false if the request fails, so the next move tries again.
        tracking_ = TrackMouseEvent(&track) != FALSE;
      }
      return 0;
    }
    if (msg == WM_LBUTTONDOWN) {
      // Only an enabled button can be pressed; otherwise -1 makes the release do nothing.
      pressed_ = at >= 0 && (buttons_[Index(at)].state & TBSTATE_ENABLED) ? at : -1;
      if (pressed_ >= 0) {
        buttons_[Index(pressed_)].state |= TBSTATE_PRESSED;
        // With the capture the release reaches the bar even outside its window, so a button cannot
        // stay pressed.
        SetCapture(hwnd());
        Redraw();
      }
      return 0;
    }
    if (msg == WM_LBUTTONUP && pressed_ >= 0) {
      // pressed_ is cleared before anything else is called, so the press is over by the time other
      // code runs. Valid guards against buttons deleted while the mouse was down.
      int was = pressed_;
      pressed_ = -1;
      if (Valid(was)) buttons_[Index(was)].state &= static_cast<BYTE>(~TBSTATE_PRESSED);
      ReleaseCapture();
      Redraw();
      // Comes last, because the parent's handler may destroy the bar.
      if (at == was) Click(at, p);
    }
    return 0;
  }

  void Click(int i, POINT p) {
    Button& b = buttons_[Index(i)];
    // Copied now, because the parent may change or delete the button while it handles WM_COMMAND.
    int command = b.command;
    // The style is made of several bits and all must be set; a plain check button has only some of
    // them.
    if ((b.style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) {
      // The group: the neighbouring check-group buttons.
      int first = i, last = i;
      while (first > 0 && (buttons_[Index(first - 1)].style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) --first;
      while (last + 1 < Count() && (buttons_[Index(last + 1)].style & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) ++last;
      // Clears the whole run and then checks the clicked button, so one stays checked even if it
      // is clicked again. With check-group buttons at 1 to 3, a click on 2 clears all three and
      // checks 2. Any other button or a separator ends the run.
      for (int k = first; k <= last; ++k) buttons_[Index(k)].state &= static_cast<BYTE>(~TBSTATE_CHECKED);
      b.state |= TBSTATE_CHECKED;
    } else if (b.style & TBSTYLE_CHECK) {
      b.state ^= TBSTATE_CHECKED;
    }
    Redraw();
    // The handle is kept in a local so that the test after WM_COMMAND does not touch the object,
    // which may be gone by then. The new check state is set before the message, so the handler can
    // read it.
    HWND self = hwnd();
    if (HWND parent = Parent())
      SendMessageW(parent, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(self));
    if (!IsWindow(self)) return;
    NMMOUSE nm{};
    nm.dwItemSpec = static_cast<DWORD_PTR>(command);
    nm.pt = p;
    Notify(nm.hdr, NM_CLICK);
  }

  // What the parent shows behind the bar: its own background erase, into
  // the bar's DC (a pattern brush lined up with the parent's), so that a
  // button no longer checked or pressed shows the parent again.
  void EraseAsParent(HDC dc) {
    HWND parent = Parent();
    if (!parent) return;
    // The bar's top left corner in the parent's coordinates. For a bar at (0, 30) the brush origin
    // becomes (0, -30), so the pattern continues the parent's.
    POINT at{0, 0};
    MapWindowPoints(hwnd(), parent, &at, 1);
    POINT old{};
    SetBrushOrgEx(dc, -at.x, -at.y, &old);
    SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    // The DC is still used for the buttons, so the old origin is put back.
    SetBrushOrgEx(dc, old.x, old.y, nullptr);
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc) {
      RECT rc = Client();
      if (Style() & TBSTYLE_TRANSPARENT) {
        EraseAsParent(dc);
      } else {
        FillColor(dc, rc, GetSysColor(COLOR_BTNFACE));
      }
      for (int i = 0; i < Count(); ++i) {
        const Button& b = buttons_[Index(i)];
        if (b.state & TBSTATE_HIDDEN) continue;
        RECT r = RectOf(i);
        if (b.style & TBSTYLE_SEP) {
          // A separator that wraps lies between two rows and gets a horizontal line; one within a
          // row gets a vertical line.
          if (b.state & TBSTATE_WRAP) {
            int y = (r.top + r.bottom) / 2;
            Line(dc, r.left + 2, y, r.right - 2, y, GetSysColor(COLOR_BTNSHADOW));
          } else {
            int x = (r.left + r.right) / 2;
            Line(dc, x, r.top + 2, x, r.bottom - 2, GetSysColor(COLOR_BTNSHADOW));
          }
          continue;
        }
        bool enabled = (b.state & TBSTATE_ENABLED) != 0;
        // Pressed or checked takes precedence over hot, which adds only a frame.
        if (b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED)) {
          FillColor(dc, r, GetSysColor(COLOR_3DLIGHT));
          FrameColor(dc, r, GetSysColor(COLOR_BTNSHADOW));
        } else if (i == hotButton_ && enabled) {
          FrameColor(dc, r, GetSysColor(COLOR_BTNSHADOW));
        }
        // Without a list for disabled buttons the normal images are used, and only the text shows
        // the state.
        HIMAGELIST list = !enabled && disabled_ ? disabled_ : images_;
        int imageX = r.left + 3, imageY = r.top + 3;
        bool beside = (Style() & TBSTYLE_LIST) != 0;
        // Centres the image over its text: in a button 48 wide a 16 wide image starts 16 from the
        // left.
        if (!beside) imageX = r.left + ((r.right - r.left) - bitmap_.cx) / 2;
        if (list && b.image >= 0) ImageList_Draw(list, b.image, dc, imageX, imageY, ILD_TRANSPARENT);
        if (ShowsText() && !b.text.empty()) {
          RECT text = beside ? RECT{imageX + bitmap_.cx + 4, r.top, r.right, r.bottom}
                             : RECT{r.left, imageY + bitmap_.cy + 1, r.right, r.bottom};
          COLORREF color = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
          detail::Text(dc, font(), b.text, text,
                       (beside ? DT_LEFT | DT_VCENTER : DT_CENTER) | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, &color);
        }
      }
      // The divider is at the top edge and the buttons start at y 2, so they do not cover it.
      if (!(Style() & CCS_NODIVIDER)) Line(dc, rc.left, rc.top, rc.right, rc.top, GetSysColor(COLOR_BTNSHADOW));
    }
    EndPaint(hwnd(), &ps);
  }

  std::vector<Button> buttons_;
  std::vector<std::u16string> strings_;
  // The image size the layout reckons with until TB_SETBITMAPSIZE changes it.
  SIZE bitmap_{16, 15};
  SIZE buttonSize_{0, 0};
  // Only whether it is above 0 matters: 0 hides the texts and takes their space out of the layout.
  int textRows_ = 1;
  HIMAGELIST images_ = nullptr;
  HIMAGELIST disabled_ = nullptr;
  HIMAGELIST hot_ = nullptr;
  HWND tooltip_ = nullptr;
  DWORD extended_ = 0;
  // Index of the button held down by the mouse, -1 for none.
  int pressed_ = -1;
  int hotButton_ = -1;
  bool tracking_ = false;
  // False until Measure has run, and again after each Changed.
  mutable bool measured_ = false;
  mutable HFONT measuredFont_ = nullptr;
};

}  // namespace

// Must run before a bar can be created with the name TOOLBARCLASSNAMEW.
bool RegisterToolBar() { return ControlWindow::Register<ToolBar>(TOOLBARCLASSNAMEW, 0x0008 /* CS_DBLCLKS */); }

}  // namespace platform::ui::controls::detail
