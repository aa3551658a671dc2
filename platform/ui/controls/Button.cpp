// The button control: see Button.h.
#include "platform/ui/controls/Button.h"

#include "platform/ui/controls/Controls.h"
#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"

namespace platform::ui::controls::detail {
namespace {

// One class serves all the button kinds, chosen by the style bits on each message. A mouse press
// sets tracking_ and pushed_, Space sets pushed_ alone, and the release calls Click. Click sends
// BM_SETCHECK back through the window before it notifies the parent, so check_ changes in one
// place.
class Button : public ControlWindow {
 public:
  Button(HWND hwnd, const CREATESTRUCTW&) : ControlWindow(hwnd) {}

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_GETDLGCODE: return DlgCode();
      case BM_GETCHECK: return IsCheckKind() ? check_ : BST_UNCHECKED;
      case BM_SETCHECK: {
        UINT want = static_cast<UINT>(wParam);
        if (want == BST_INDETERMINATE && !IsThreeState()) want = BST_CHECKED;
        if (!IsCheckKind() || want > BST_INDETERMINATE || want == check_) return 0;
        check_ = want;
        // A checked radio button becomes the group's tab stop, as on Windows.
        if (IsRadio()) {
          DWORD style = Style();
          SetWindowLongPtrW(hwnd(), GWL_STYLE, check_ ? (style | WS_TABSTOP) : (style & ~static_cast<DWORD>(WS_TABSTOP)));
        }
        Redraw();
        return 0;
      }
      case BM_GETSTATE:
        // A checked box held down with the focus gives 1 | 4 | 8 = 13. check_ is left out for
        // kinds without a check, since BM_SETSTYLE can change the kind while check_ keeps its
        // value.
        return (IsCheckKind() ? check_ : 0) | (pushed_ ? BST_PUSHED : 0) | (Focused() ? BST_FOCUS : 0) |
               (hot_ ? BST_HOT : 0);
      case BM_SETSTATE: SetPushed(wParam != 0); return 0;
      case BM_SETSTYLE: {
        DWORD style = Style();
        // The low word holds the BS_ bits, the high word the WS_ bits, which must survive:
        // 0x50010003 with wParam 6 becomes 0x50010006.
        SetWindowLongPtrW(hwnd(), GWL_STYLE, (style & ~static_cast<DWORD>(0xFFFF)) | (wParam & 0xFFFF));
        if (LOWORD(lParam)) Redraw();
        return 0;
      }
      case BM_CLICK:
        if (Enabled()) Click();
        return 0;
      case BM_SETIMAGE: {
        // The button does not own the handle: the previous one goes back to the sender, and
        // nothing here deletes either.
        HANDLE old = image_;
        image_ = reinterpret_cast<HANDLE>(lParam);
        imageType_ = static_cast<UINT>(wParam);
        Redraw();
        return reinterpret_cast<LRESULT>(old);
      }
      case BM_GETIMAGE: return wParam == imageType_ ? reinterpret_cast<LRESULT>(image_) : 0;
      case WM_LBUTTONDOWN:
        if (Kind() == BS_GROUPBOX) return 0;
        SetFocus(hwnd());
        SetCapture(hwnd());
        tracking_ = true;
        SetPushed(true);
        return 0;
      case WM_LBUTTONDBLCLK:
        if (Kind() == BS_GROUPBOX) return 0;
        // Kinds that report the double click start no press, so the release that follows finds
        // tracking_ false and makes no second click.
        if (IsRadio() || Kind() == BS_OWNERDRAW || (Style() & BS_NOTIFY)) {
          Command(BN_DOUBLECLICKED);
          return 0;
        }
        return Handle(WM_LBUTTONDOWN, wParam, lParam);
      case WM_MOUSEMOVE:
        if (tracking_) SetPushed(Inside(lParam));
        return 0;
      case WM_LBUTTONUP: {
        if (!tracking_) return 0;
        // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED it causes finds no press to
        // cancel. Click comes last, because the parent may destroy the window while it handles
        // BN_CLICKED.
        tracking_ = false;
        bool inside = Inside(lParam);
        SetPushed(false);
        ReleaseCapture();
        if (inside && Enabled()) Click();
        return 0;
      }
      case WM_CAPTURECHANGED:
        // The capture was taken away in mid-press: the button pops up and no click follows.
        if (tracking_) {
          tracking_ = false;
          SetPushed(false);
        }
        return 0;
      case WM_KEYDOWN:
        if (wParam != VK_SPACE) return Default(msg, wParam, lParam);
        if (Kind() != BS_GROUPBOX) SetPushed(true);
        return 0;
      case WM_KEYUP:
        if (wParam != VK_SPACE) return Default(msg, wParam, lParam);  // the context-menu key among others
        if (pushed_) {
          SetPushed(false);
          if (Enabled()) Click();
        }
        return 0;
      case WM_SETFOCUS:
        Redraw();
        if (Style() & BS_NOTIFY) Command(BN_SETFOCUS);
        return 0;
      case WM_KILLFOCUS:
        // A Space press ends with the focus, because its key-up will go to another window and the
        // button would stay pushed. A mouse press goes on, since the capture still brings its
        // release here.
        if (pushed_ && !tracking_) SetPushed(false);
        Redraw();
        if (Style() & BS_NOTIFY) Command(BN_KILLFOCUS);
        return 0;
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;  // painted whole in WM_PAINT
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  // The kinds are numbers, not flags: 9 (auto radio) shares a bit with 1 (default push), so they
  // are compared whole after masking.
  UINT Kind() const { return Style() & BS_TYPEMASK; }
  bool IsRadio() const { return Kind() == BS_RADIOBUTTON || Kind() == BS_AUTORADIOBUTTON; }
  bool IsThreeState() const { return Kind() == BS_3STATE || Kind() == BS_AUTO3STATE; }
  bool IsCheckKind() const {
    UINT k = Kind();
    return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE || IsRadio();
  }
  bool IsPush() const { return Kind() == BS_PUSHBUTTON || Kind() == BS_DEFPUSHBUTTON; }

  LRESULT DlgCode() const {
    switch (Kind()) {
      case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
      case BS_GROUPBOX: return DLGC_STATIC;
      default: return DLGC_BUTTON;
    }
  }

  bool Inside(LPARAM lParam) const {
    RECT rc = Client();
    // The signed macros matter: with the capture held, a pointer just left of the button gives x =
    // -1, which an unsigned word would read as 65535. PtInRect leaves out the right and bottom
    // edges.
    return PtInRect(&rc, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE;
  }

  void SetPushed(bool pushed) {
    if (pushed == pushed_) return;
    pushed_ = pushed;
    Redraw();
  }

  void Click() {
    // Kept in a local because the messages below can run handlers that destroy the window; it is
    // tested before the parent is notified.
    HWND self = hwnd();
    switch (Kind()) {
      case BS_AUTOCHECKBOX: SendMessageW(self, BM_SETCHECK, check_ ? BST_UNCHECKED : BST_CHECKED, 0); break;
      case BS_AUTO3STATE: SendMessageW(self, BM_SETCHECK, (check_ + 1) % 3, 0); break;
      case BS_AUTORADIOBUTTON:
        // The others are cleared before this one is checked, and both before BN_CLICKED. The low
        // style bits mean other things in other classes, so the type test alone could match a
        // control that is no button; its WM_GETDLGCODE answer settles it.
        for (HWND other : GroupOf(self)) {
          if (other == self) continue;
          // Only the auto radio buttons of the group change.
          if ((GetWindowLongPtrW(other, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
              (SendMessageW(other, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
            SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
        }
        SendMessageW(self, BM_SETCHECK, BST_CHECKED, 0);
        break;
      default: break;
    }
    if (IsWindow(self)) Command(BN_CLICKED);
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc != nullptr) {
      if (Kind() == BS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(Id());
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (pushed_ ? ODS_SELECTED : 0) | (Focused() ? ODS_FOCUS : 0) | (Enabled() ? 0 : ODS_DISABLED) |
                        (hot_ ? ODS_HOTLIGHT : 0);
        dis.hwndItem = hwnd();
        dis.hDC = dc;
        dis.rcItem = Client();
        if (HWND parent = Parent()) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      } else {
        ButtonLook look;
        look.kind = Kind();
        look.style = Style();
        look.check = check_;
        look.pushed = pushed_;
        look.focused = Focused();
        look.enabled = Enabled();
        look.text = Text();
        look.font = font();
        look.image = image_;
        look.imageType = imageType_;
        UINT colorMsg = IsPush() ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC;
        look.background = ControlColor(colorMsg, dc);
        PaintButton(dc, Client(), look);
      }
    }
    EndPaint(hwnd(), &ps);
  }

  UINT check_ = BST_UNCHECKED;
  bool pushed_ = false;
  // True from a mouse press until its release or the loss of the capture. Meanwhile pushed_
  // follows the pointer and is false while that is outside.
  bool tracking_ = false;
  bool hot_ = false;
  HANDLE image_ = nullptr;
  UINT imageType_ = IMAGE_BITMAP;
};

}  // namespace

// Without this class style a quick second press would arrive as WM_LBUTTONDOWN, and
// BN_DOUBLECLICKED would not be sent.
bool RegisterButton() { return ControlWindow::Register<Button>(WC_BUTTONW, 0x0008 /* CS_DBLCLKS */); }

}  // namespace platform::ui::controls::detail
