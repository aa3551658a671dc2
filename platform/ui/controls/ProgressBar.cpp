// The progress bar: see ProgressBar.h.
#include "platform/ui/controls/ProgressBar.h"

#include <algorithm>
#include <utility>

#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/gdi/Gdi.h"

namespace platform::ui::controls::detail {
namespace {

// Keeps a position inside a range and draws it as a filled bar. Handle takes the messages, changes
// the range, position, step or colours and asks for a repaint; Paint later works out the bar's
// width from those fields alone. Every change of range or position ends in a clamp, so low_ <=
// pos_ <= high_ holds between messages, and Paint counts on it.
class ProgressBar : public ControlWindow {
 public:
  ProgressBar(HWND hwnd, const CREATESTRUCTW&) : ControlWindow(hwnd) {}

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case PBM_SETRANGE: return SetRange(LOWORD(lParam), HIWORD(lParam));
      case PBM_SETRANGE32: return SetRange(static_cast<int>(wParam), static_cast<int>(lParam));
      case PBM_GETRANGE:
        if (lParam) *reinterpret_cast<PBRANGE*>(lParam) = PBRANGE{low_, high_};
        return wParam ? low_ : high_;
      case PBM_SETPOS: return SetPos(static_cast<int>(wParam));
      case PBM_DELTAPOS: return SetPos(pos_ + static_cast<int>(wParam));
      case PBM_GETPOS: return pos_;
      case PBM_SETSTEP: return std::exchange(step_, static_cast<int>(wParam));
      case PBM_GETSTEP: return step_;
      case PBM_STEPIT: {
        int old = pos_;
        // Summed in 64 bits, since position plus step can exceed an int. In a range of 0 to 100,
        // 95 plus 10 gives 105 and wraps to 5, and 5 minus 10 gives -5 and wraps to 95. Only one
        // wrap is made, so the clamp catches bigger steps: 0 plus 250 becomes 150, then 100.
        long long next = static_cast<long long>(pos_) + step_;
        // Windows wraps a step past the end back to the start.
        if (next > high_) next = low_ + (next - high_);
        if (next < low_) next = high_ - (low_ - next);
        pos_ = static_cast<int>(std::clamp<long long>(next, low_, high_));
        Redraw();
        return old;
      }
      case PBM_SETBARCOLOR: return SetColor(barColor_, static_cast<COLORREF>(lParam));
      case PBM_SETBKCOLOR: return SetColor(backColor_, static_cast<COLORREF>(lParam));
      case PBM_SETMARQUEE: marquee_ = wParam != 0; return TRUE;
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  LRESULT SetRange(int low, int high) {
    // Only the low 16 bits of each old bound fit here: a high bound of 100000 comes back as 34464.
    // PBM_GETRANGE gives the bounds whole.
    LRESULT old = MAKELONG(static_cast<WORD>(low_), static_cast<WORD>(high_));
    low_ = low;
    high_ = high;
    // Must come before the clamp, which needs low_ <= high_; a range of 50 to 20 becomes 50 to 50.
    if (high_ < low_) high_ = low_;
    pos_ = std::clamp(pos_, low_, high_);
    Redraw();
    return old;
  }
  // A new colour shows at once (an error turns the background red).
  LRESULT SetColor(COLORREF& color, COLORREF value) {
    COLORREF old = std::exchange(color, value);
    if (value != old) Redraw();
    return static_cast<LRESULT>(old);
  }
  LRESULT SetPos(int pos) {
    int old = pos_;
    pos_ = std::clamp(pos, low_, high_);
    if (pos_ != old) Redraw();
    return old;
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc) {
      RECT rc = Client();
      FillColor(dc, rc, backColor_ == CLR_DEFAULT ? GetSysColor(COLOR_BTNFACE) : backColor_);
      FrameColor(dc, rc, GetSysColor(COLOR_BTNSHADOW));
      RECT bar = rc;
      InflateRect(&bar, -1, -1);
      long long span = static_cast<long long>(high_) - low_;
      long long width = bar.right - bar.left;
      // Rounds down to whole pixels: 98 pixels at position 25 of 0 to 100 give 24. An empty range
      // draws no bar instead of dividing by zero.
      bar.right = bar.left + static_cast<LONG>(span > 0 ? width * (static_cast<long long>(pos_) - low_) / span : 0);
      // Windows 7's bar is green.
      FillColor(dc, bar, barColor_ == CLR_DEFAULT ? RGB(6, 176, 37) : barColor_);
    }
    EndPaint(hwnd(), &ps);
    NonClientEdge(hwnd());
  }

  int low_ = 0;
  int high_ = 100;
  int pos_ = 0;
  int step_ = 10;
  bool marquee_ = false;
  COLORREF barColor_ = CLR_DEFAULT;
  COLORREF backColor_ = CLR_DEFAULT;
};

}  // namespace

bool RegisterProgressBar() { return ControlWindow::Register<ProgressBar>(PROGRESS_CLASSW); }

}  // namespace platform::ui::controls::detail
