/*
 * Draws the parts of the controls with plain GDI calls, from single fills, frames and lines up to
 * whole buttons. PaintButton picks a layout by button kind and builds it from the smaller
 * functions, painting from back to front, since later steps cover earlier ones. Nothing is kept
 * between calls: what a function selects into the DC it puts back, and brushes and pens are made
 * and deleted on the spot. The drawing helpers do nothing for a NULL DC. Rectangles follow the GDI
 * rule that the right and bottom edges lie outside.
 */
#include "platform/ui/controls/internal/ControlPaint.h"

#include "platform/ui/controls/Button.h"
#include "platform/ui/gdi/Gdi.h"

namespace platform::ui::controls::detail {

namespace {

// An odd size gives the box a true middle pixel, which the radio button's circle relies on.
constexpr int kBox = 13;

HFONT FontOr(HFONT font) { return font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

}  // namespace

void FillBackground(HDC dc, const RECT& rect, HBRUSH brush) {
  if (dc && brush) FillRect(dc, &rect, brush);
}

void FillColor(HDC dc, const RECT& rect, COLORREF color) {
  if (!dc) return;
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

void FrameColor(HDC dc, const RECT& rect, COLORREF color) {
  if (!dc) return;
  HBRUSH brush = CreateSolidBrush(color);
  FrameRect(dc, &rect, brush);
  DeleteObject(brush);
}

void Line(HDC dc, int x1, int y1, int x2, int y2, COLORREF color) {
  if (!dc) return;
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x1, y1, nullptr);
  LineTo(dc, x2, y2);
  // A pen must not be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void FocusFrame(HDC dc, const RECT& r) {
  if (!dc || IsRectEmpty(&r)) return;
  COLORREF c = GetSysColor(COLOR_WINDOWTEXT);
  // Every second pixel is set, counted from the left and top edges, so opposite sides carry the
  // same pattern.
  for (int x = r.left; x < r.right; x += 2) {
    SetPixel(dc, x, r.top, c);
    SetPixel(dc, x, r.bottom - 1, c);
  }
  for (int y = r.top; y < r.bottom; y += 2) {
    SetPixel(dc, r.left, y, c);
    SetPixel(dc, r.right - 1, y, c);
  }
}

// The rectangle is a copy, so formats that make DrawTextW change it do not reach the caller. The
// length is passed along because a string_view need not end in a zero.
int Text(HDC dc, HFONT font, std::u16string_view text, RECT rect, UINT format, const COLORREF* color) {
  if (!dc || text.empty()) return 0;
  HGDIOBJ oldFont = SelectObject(dc, FontOr(font));
  int oldMode = SetBkMode(dc, TRANSPARENT);
  COLORREF oldColor = color ? SetTextColor(dc, *color) : 0;
  int r = DrawTextW(dc, text.data(), static_cast<int>(text.size()), &rect, format);
  if (color) SetTextColor(dc, oldColor);
  SetBkMode(dc, oldMode);
  SelectObject(dc, oldFont);
  return r;
}

SIZE TextSize(HDC dc, HFONT font, std::u16string_view text) {
  SIZE size{0, 0};
  if (!dc) return size;
  HGDIOBJ oldFont = SelectObject(dc, FontOr(font));
  GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  SelectObject(dc, oldFont);
  return size;
}

void CheckBox(HDC dc, POINT at, UINT check, bool enabled) {
  RECT box{at.x, at.y, at.x + kBox, at.y + kBox};
  FillColor(dc, box, enabled ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
  FrameColor(dc, box, GetSysColor(COLOR_BTNSHADOW));
  COLORREF mark = enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
  if (check == BST_CHECKED) {
    // A check mark three pixels thick: down to the bottom left, up to the right.
    for (int t = 0; t < 3; ++t) {
      // LineTo leaves out its end point. For t = 0 this stroke sets (3, 5) and (4, 6), and the
      // next one starts at (5, 7) and ends at (9, 3), so the two join without a gap or overlap.
      Line(dc, at.x + 3, at.y + 5 + t, at.x + 5, at.y + 7 + t, mark);
      Line(dc, at.x + 5, at.y + 7 + t, at.x + 10, at.y + 2 + t, mark);
    }
  } else if (check == BST_INDETERMINATE) {
    FillColor(dc, RECT{at.x + 3, at.y + 3, at.x + kBox - 3, at.y + kBox - 3}, GetSysColor(COLOR_BTNSHADOW));
  }
}

void NonClientEdge(HWND hwnd) {
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  DWORD ex = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE));
  if (!(style & WS_BORDER) && !(ex & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE))) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  RECT wr;
  GetWindowRect(hwnd, &wr);
  // A window DC has its origin at the window's top-left corner, so the screen rectangle is moved
  // to 0, 0.
  RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  if (style & WS_BORDER) {
    FrameColor(dc, r, GetSysColor(COLOR_WINDOWFRAME));
    // Each ring shrinks the rectangle for the next. With WS_BORDER and WS_EX_CLIENTEDGE together,
    // the border lies at pixel 0, the shadow at 1 and the light line at 2.
    InflateRect(&r, -1, -1);
  }
  if (ex & WS_EX_CLIENTEDGE) {
    FrameColor(dc, r, GetSysColor(COLOR_BTNSHADOW));
    InflateRect(&r, -1, -1);
    FrameColor(dc, r, GetSysColor(COLOR_3DLIGHT));
    InflateRect(&r, -1, -1);
  }
  if (ex & WS_EX_STATICEDGE) FrameColor(dc, r, GetSysColor(COLOR_BTNSHADOW));
  ReleaseDC(hwnd, dc);
}

void PaintButton(HDC dc, const RECT& client, const ButtonLook& look) {
  COLORREF textColor = GetSysColor(look.enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  switch (look.kind) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
    // Kinds without a case of their own are drawn as push buttons too.
    default: {
      RECT face = client;
      FillColor(dc, face, look.pushed ? GetSysColor(COLOR_3DLIGHT) : GetSysColor(COLOR_BTNFACE));
      bool isDefault = look.kind == BS_DEFPUSHBUTTON;
      FrameColor(dc, face, GetSysColor(isDefault || look.focused ? COLOR_HOTLIGHT : COLOR_BTNSHADOW));
      // A default button gets a second ring inside the first, which makes its frame two pixels
      // thick.
      if (isDefault) {
        InflateRect(&face, -1, -1);
        FrameColor(dc, face, GetSysColor(COLOR_HOTLIGHT));
      }
      RECT text = client;
      if (look.pushed) OffsetRect(&text, 1, 1);
      // DT_VCENTER works only together with DT_SINGLELINE, so multiline text starts at the top
      // instead of being centred vertically.
      Text(dc, look.font, look.text, text,
           DT_CENTER | ((look.style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER)), &textColor);
      if (look.focused) {
        RECT f = client;
        InflateRect(&f, -3, -3);
        FocusFrame(dc, f);
      }
      return;
    }
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: {
      FillBackground(dc, client, look.background);
      // Centres the box: in a client area 20 pixels high it starts 3 pixels down.
      int top = client.top + ((client.bottom - client.top) - kBox) / 2;
      // BS_LEFTTEXT puts the text on the left, and therefore the box at the right edge.
      bool left = (look.style & BS_LEFTTEXT) != 0;
      POINT at{left ? client.right - kBox : client.left, top};
      bool radio = look.kind == BS_RADIOBUTTON || look.kind == BS_AUTORADIOBUTTON;
      if (radio) {
        // A round box: a ring, white inside, a dot when checked (distances
        // from the centre in half pixels, so the 13-pixel circle is symmetric).
        COLORREF ring = GetSysColor(COLOR_BTNSHADOW), inside = GetSysColor(COLOR_WINDOW);
        for (int y = 0; y < kBox; ++y) {
          for (int x = 0; x < kBox; ++x) {
            int dx = 2 * x + 1 - kBox, dy = 2 * y + 1 - kBox;
            int d2 = dx * dx + dy * dy;
            // Corner pixels are skipped and keep the background: (0, 0) gives 12 * 12 + 12 * 12 =
            // 288, more than 169. Pixel (0, 6) gives 144, above 121, and belongs to the ring; (1,
            // 6) gives 100 and lies inside.
            if (d2 > kBox * kBox) continue;
            COLORREF c = d2 > (kBox - 2) * (kBox - 2) ? ring : inside;
            // On the middle row this covers x = 4 to 8 (distances -4 to 4), a dot five pixels
            // wide.
            if (look.check == BST_CHECKED && d2 <= 25) c = textColor;
            SetPixel(dc, at.x + x, at.y + y, c);
          }
        }
      } else {
        CheckBox(dc, at, look.check, look.enabled);
      }
      RECT text = client;
      if (left)
        text.right -= kBox + 4;
      else
        text.left += kBox + 4;
      UINT format = (look.style & BS_MULTILINE) ? DT_WORDBREAK : (DT_SINGLELINE | DT_VCENTER);
      Text(dc, look.font, look.text, text, format, &textColor);
      if (look.focused && !look.text.empty()) {
        // The focus frame surrounds the measured text, not the whole text area. It assumes one
        // line centred vertically, with a pixel to spare on each side.
        SIZE size = TextSize(dc, look.font, look.text);
        int y = text.top + ((text.bottom - text.top) - size.cy) / 2;
        FocusFrame(dc, RECT{text.left - 1, y - 1, text.left + size.cx + 1, y + size.cy + 1});
      }
      return;
    }
    case BS_GROUPBOX: {
      FillBackground(dc, client, look.background);
      // An empty title is measured as "X", so the frame's top edge still sits half a text line
      // down, level with group boxes that have a title.
      SIZE size = TextSize(dc, look.font, look.text.empty() ? std::u16string_view(u"X") : look.text);
      RECT frame{client.left, client.top + size.cy / 2, client.right, client.bottom};
      FrameColor(dc, frame, GetSysColor(COLOR_BTNSHADOW));
      if (!look.text.empty()) {
        // Clears a gap in the frame line for the title. A text 30 pixels wide clears 6 to 40 and
        // is drawn from 8 to 38, leaving 2 pixels on each side. With a NULL background brush
        // nothing is cleared and the line runs through the title.
        RECT label{client.left + 6, client.top, client.left + 10 + size.cx, client.top + size.cy};
        FillBackground(dc, label, look.background);
        label.left += 2;
        Text(dc, look.font, look.text, label, DT_SINGLELINE | DT_LEFT, &textColor);
      }
      return;
    }
  }
}

}  // namespace platform::ui::controls::detail
