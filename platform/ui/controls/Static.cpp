// The static control: see Static.h.
#include "platform/ui/controls/Static.h"


#include "platform/files/Resources.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/internal/ControlPaint.h"
#include "platform/ui/controls/internal/ControlWindow.h"
#include "platform/ui/gdi/Gdi.h"

namespace platform::ui::controls::detail {
namespace {

// Shows text, an image, a line, a frame or the parent's own drawing, chosen by the type bits of
// the window style, which are read afresh for each message. An image comes either from the
// creation name, loaded in the constructor, or later through Set; both routes lead to FitImage,
// which may resize the window. image_ and imageType_ change together, and the getters and
// PaintImage check the type before they use the handle. Paint hands owner-drawn controls to the
// parent and sends the rest to PaintContent, which calls PaintImage for the image kinds.
class Static : public ControlWindow {
 public:
  Static(HWND hwnd, const CREATESTRUCTW& cs) : ControlWindow(hwnd) {
    UINT kind = static_cast<UINT>(cs.style) & SS_TYPEMASK;
    // A name of 0xFFFF or less is a resource ordinal and not a pointer, so this test has to come
    // before the first character is read.
    if ((kind == SS_ICON || kind == SS_BITMAP) && cs.lpszName && reinterpret_cast<ULONG_PTR>(cs.lpszName) > 0xFFFF &&
        cs.lpszName[0] == u'#') {
      unsigned id = 0;
      // Reading stops at the first non-digit or once the number passes 0xFFFF, so it cannot
      // overflow: "#12ab" gives 12, while "#70000" stops at 70000 and is refused below. "#" and
      // "#0" leave 0 and load nothing.
      for (const char16_t* p = cs.lpszName + 1; *p >= u'0' && *p <= u'9' && id <= 0xFFFF; ++p) id = id * 10 + (*p - u'0');
      if (id > 0 && id <= 0xFFFF) {
        imageType_ = kind == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
        // Shared: the image lives as long as the program, whoever shows it.
        image_ = LoadImageW(cs.hInstance, MAKEINTRESOURCEW(static_cast<WORD>(id)), imageType_, 0, 0,
                            LR_SHARED | (kind == SS_ICON ? LR_DEFAULTSIZE : 0));
      }
    }
  }

  LRESULT Handle(UINT msg, WPARAM wParam, LPARAM lParam) override {
    switch (msg) {
      case WM_NCCREATE: {
        // The image name is no text.
        UINT kind = Style() & SS_TYPEMASK;
        if (kind == SS_ICON || kind == SS_BITMAP) return TRUE;
        return Default(msg, wParam, lParam);
      }
      case WM_GETDLGCODE: return DLGC_STATIC;
      case WM_NCHITTEST: return (Style() & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
      // Sent on release, so a double click gives the parent STN_CLICKED, STN_DBLCLK and, at the
      // second release, STN_CLICKED again.
      case WM_LBUTTONUP:
        if (Style() & SS_NOTIFY) Command(STN_CLICKED);
        return 0;
      case WM_LBUTTONDBLCLK:
        if (Style() & SS_NOTIFY) Command(STN_DBLCLK);
        return 0;
      case WM_ENABLE:
        if (Style() & SS_NOTIFY) Command(wParam ? STN_ENABLE : STN_DISABLE);
        return Default(msg, wParam, lParam);
      case WM_CREATE: FitImage(); return 0;
      case STM_SETICON: return Set(reinterpret_cast<HANDLE>(wParam), IMAGE_ICON);
      case STM_GETICON: return imageType_ == IMAGE_ICON ? reinterpret_cast<LRESULT>(image_) : 0;
      case STM_SETIMAGE: return Set(reinterpret_cast<HANDLE>(lParam), static_cast<UINT>(wParam));
      case STM_GETIMAGE: return imageType_ == wParam ? reinterpret_cast<LRESULT>(image_) : 0;
      case WM_PAINT: Paint(); return 0;
      case WM_ERASEBKGND: return 1;
      default: return Default(msg, wParam, lParam);
    }
  }

 private:
  LRESULT Set(HANDLE image, UINT type) {
    // The old handle is reported only if it was of the type now being set; replacing a bitmap with
    // an icon returns null. Nothing is freed here, so the images stay the caller's to delete.
    HANDLE old = imageType_ == type ? image_ : nullptr;
    image_ = image;
    imageType_ = type;
    FitImage();
    Redraw();
    return reinterpret_cast<LRESULT>(old);
  }

  // An image static takes its image's size, unless it centres the image.
  void FitImage() {
    UINT kind = Style() & SS_TYPEMASK;
    if (!image_ || (Style() & (SS_CENTERIMAGE | SS_REALSIZEIMAGE)) || (kind != SS_BITMAP && kind != SS_ICON)) return;
    // Icons are taken as 32 x 32 without being measured, and PaintImage centres them by the same
    // figure, so the two must change together. A bitmap is measured, and if that fails the window
    // keeps its size.
    SIZE size{32, 32};
    if (kind == SS_BITMAP) {
      BITMAP bm{};
      if (!GetObjectW(image_, sizeof bm, &bm)) return;
      size = SIZE{bm.bmWidth, bm.bmHeight};
    }
    SetWindowPos(hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  void PaintImage(HDC dc, const RECT& rc) {
    if (!image_) return;
    UINT kind = Style() & SS_TYPEMASK;
    bool center = (Style() & SS_CENTERIMAGE) != 0;
    if (kind == SS_ICON && imageType_ == IMAGE_ICON) {
      // The client rectangle starts at 0, so right and bottom are its width and height: a client
      // 100 wide puts the icon at x = 34.
      int x = center ? (rc.right - 32) / 2 : 0, y = center ? (rc.bottom - 32) / 2 : 0;
      DrawIconEx(dc, x, y, static_cast<HICON>(image_), 0, 0, 0, nullptr, DI_NORMAL);
      return;
    }
    // Reached by SS_BITMAP, and also by an SS_ICON control that was given a bitmap through
    // STM_SETIMAGE.
    if (imageType_ != IMAGE_BITMAP) return;
    BITMAP bm{};
    if (!GetObjectW(image_, sizeof bm, &bm)) return;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    HGDIOBJ old = SelectObject(memory, image_);
    // An image larger than the client gets a negative origin and is cropped evenly on both sides:
    // 120 pixels in a client of 100 start at -10.
    int x = center ? (rc.right - bm.bmWidth) / 2 : 0, y = center ? (rc.bottom - bm.bmHeight) / 2 : 0;
    BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory DC before the DC goes, as a bitmap can be selected into
    // only one DC at a time and its owner may want to use or delete it.
    SelectObject(memory, old);
    DeleteDC(memory);
  }

  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd(), &ps);
    if (dc != nullptr) {
      if ((Style() & SS_TYPEMASK) == SS_OWNERDRAW) {
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(Id());
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = Enabled() ? 0 : ODS_DISABLED;
        dis.hwndItem = hwnd();
        dis.hDC = dc;
        dis.rcItem = Client();
        if (HWND parent = Parent()) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      } else {
        PaintContent(dc);
      }
    }
    EndPaint(hwnd(), &ps);
    NonClientEdge(hwnd());
  }

  void PaintContent(HDC dc) {
    RECT rc = Client();
    DWORD style = Style();
    UINT kind = style & SS_TYPEMASK;
    // Asked for before anything is drawn, because the handler of WM_CTLCOLORSTATIC may also set
    // the text colours in this DC.
    HBRUSH brush = ControlColor(WM_CTLCOLORSTATIC, dc);
    switch (kind) {
      case SS_ETCHEDHORZ:
        Line(dc, rc.left, rc.top, rc.right, rc.top, GetSysColor(COLOR_BTNSHADOW));
        Line(dc, rc.left, rc.top + 1, rc.right, rc.top + 1, GetSysColor(COLOR_BTNHIGHLIGHT));
        return;
      case SS_ETCHEDVERT:
        Line(dc, rc.left, rc.top, rc.left, rc.bottom, GetSysColor(COLOR_BTNSHADOW));
        Line(dc, rc.left + 1, rc.top, rc.left + 1, rc.bottom, GetSysColor(COLOR_BTNHIGHLIGHT));
        return;
      case SS_ETCHEDFRAME: {
        // One pixel short on the right and bottom, so that the highlight copy, moved by 1, still
        // fits: in 100 x 50 the frames are (0, 0, 99, 49) and (1, 1, 100, 50).
        RECT outer{rc.left, rc.top, rc.right - 1, rc.bottom - 1};
        FrameColor(dc, outer, GetSysColor(COLOR_BTNSHADOW));
        OffsetRect(&outer, 1, 1);
        FrameColor(dc, outer, GetSysColor(COLOR_BTNHIGHLIGHT));
        return;
      }
      case SS_BLACKRECT: FillColor(dc, rc, GetSysColor(COLOR_WINDOWFRAME)); return;
      case SS_GRAYRECT: FillColor(dc, rc, GetSysColor(COLOR_BTNSHADOW)); return;
      case SS_WHITERECT: FillColor(dc, rc, GetSysColor(COLOR_WINDOW)); return;
      case SS_BLACKFRAME: FrameColor(dc, rc, GetSysColor(COLOR_WINDOWFRAME)); return;
      case SS_GRAYFRAME: FrameColor(dc, rc, GetSysColor(COLOR_BTNSHADOW)); return;
      case SS_WHITEFRAME: FrameColor(dc, rc, GetSysColor(COLOR_WINDOW)); return;
      case SS_ICON:
      case SS_BITMAP:
        FillBackground(dc, rc, brush);
        PaintImage(dc, rc);
        return;
      default: break;
    }
    FillBackground(dc, rc, brush);
    UINT format = DT_LEFT | DT_WORDBREAK;
    if (kind == SS_CENTER) format = DT_CENTER | DT_WORDBREAK;
    if (kind == SS_RIGHT) format = DT_RIGHT | DT_WORDBREAK;
    if (kind == SS_SIMPLE || kind == SS_LEFTNOWORDWRAP) format = DT_LEFT | DT_SINGLELINE;
    // DrawText centres vertically only with DT_SINGLELINE, so this style gives up the word wrap
    // chosen above.
    if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    if (style & SS_ENDELLIPSIS) format |= DT_END_ELLIPSIS;
    COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
    // The qualifier is needed: inside the class, plain Text finds the member that returns the
    // window text and hides the free function.
    detail::Text(dc, font(), Text(), rc, format, Enabled() ? nullptr : &gray);
  }

  HANDLE image_ = nullptr;
  UINT imageType_ = IMAGE_BITMAP;
};

}  // namespace

// Without the double-click class style Windows would not send WM_LBUTTONDBLCLK, and STN_DBLCLK
// would never go out.
bool RegisterStatic() { return ControlWindow::Register<Static>(WC_STATICW, 0x0008 /* CS_DBLCLKS */); }

}  // namespace platform::ui::controls::detail
