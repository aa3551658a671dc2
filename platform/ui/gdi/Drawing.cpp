// Brushes, pens, rectangles, lines and pixels.
#include <cstdlib>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/internal/Objects.h"

using namespace platform::gdi::detail;

namespace {

// A brush handle, or a system colour index + 1 written as one.
std::shared_ptr<Brush> BrushOf(HBRUSH handle) {
  // The values 1 to 31 are taken for colours before any handle lookup, so 6 means system colour 5.
  // Null falls through to the lookup.
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value >= 1 && value <= 31) return SysColorBrush(static_cast<int>(value - 1));
  return LookupAs<Brush>(handle);
}

// Checks no bounds, so callers must do so first. The stride is in bytes and is applied before the
// cast, while `x` counts 32-bit pixels.
std::uint32_t* PixelAt(cairo_surface_t* s, int x, int y) {
  auto* data = cairo_image_surface_get_data(s);
  return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s)) + x;
}

// Whether a dotted or dashed pen draws the n-th pixel of a line.
bool PenDraws(const Pen& pen, int n) {
  // `n` counts from the start of one line, so the pattern starts afresh with each line. A dash is
  // 18 pixels on and 6 off; a dot pen draws the even pixels.
  switch (pen.style) {
    case PS_DOT: return n % 2 == 0;
    case PS_DASH: return n % 24 < 18;
    default: return true;
  }
}

// Plots the pixels of a line from (x0, y0) up to, not including, (x1, y1)
// (DC coordinates), Bresenham's way, as GDI does for thin pens.
void ThinLine(const Dc& dc, const Pen& pen, int x0, int y0, int x1, int y1) {
  Canvas c(dc);
  if (!c) return;
  SetColor(c.cr, pen.color);
  cairo_set_operator(c.cr, CAIRO_OPERATOR_SOURCE);
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // `dy` is kept negative so that one error term serves both axes. From (0, 0) to (3, 1) it starts
  // at 3 - 1 = 2, and the loop plots (0, 0), (1, 0) and (2, 1).
  int err = dx + dy;
  int x = x0, y = y0;
  // Testing before plotting is what leaves out the end point; a line of no length draws nothing.
  for (int n = 0; x != x1 || y != y1; ++n) {
    if (PenDraws(pen, n)) cairo_rectangle(c.cr, x, y, 1, 1);
    // Both tests below need the error as it was before either step; a diagonal move takes both
    // branches.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  // The loop only gathers unit squares into a path; this one fill paints them all.
  cairo_fill(c.cr);
}

void WideLine(const Dc& dc, const Pen& pen, int x0, int y0, int x1, int y1) {
  Canvas c(dc);
  if (!c) return;
  SetColor(c.cr, pen.color);
  cairo_set_line_width(c.cr, pen.width);
  cairo_set_line_cap(c.cr, CAIRO_LINE_CAP_ROUND);
  // The half pixel moves the line from pixel corners to pixel centres. With the round caps the
  // stroke reaches past both ends, unlike ThinLine, which stops short of the last pixel.
  cairo_move_to(c.cr, x0 + 0.5, y0 + 0.5);
  cairo_line_to(c.cr, x1 + 0.5, y1 + 0.5);
  cairo_stroke(c.cr);
}

void PenLine(const Dc& dc, const Pen& pen, int x0, int y0, int x1, int y1) {
  if (pen.style == PS_NULL) return;
  // Dotted and dashed pens are drawn one pixel thick whatever their width, because only ThinLine
  // knows the patterns.
  if (pen.width <= 1 || pen.style != PS_SOLID) {
    ThinLine(dc, pen, x0, y0, x1, y1);
  } else {
    WideLine(dc, pen, x0, y0, x1, y1);
  }
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard lock(GdiLock());
  auto brush = std::make_shared<Brush>();
  brush->style = BS_SOLID;
  brush->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(Insert(brush));
}

// Copies the bitmap's pixels into a surface of the brush's own, so later drawing on the bitmap
// does not change the brush.
HBRUSH CreatePatternBrush(HBITMAP handle) {
  std::lock_guard lock(GdiLock());
  auto bitmap = LookupAs<Bitmap>(handle);
  if (!bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  auto brush = std::make_shared<Brush>();
  brush->style = BS_PATTERN;
  brush->pattern = NewSurface(bitmap->width, bitmap->height, 0);
  if (!brush->pattern.get()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  cairo_t* cr = cairo_create(brush->pattern.get());
  cairo_set_source_surface(cr, bitmap->surface.get(), 0, 0);
  // Replaces the destination, alpha included, instead of blending over it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return static_cast<HBRUSH>(Insert(brush));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  std::lock_guard lock(GdiLock());
  if (style != PS_SOLID && style != PS_DASH && style != PS_DOT && style != PS_NULL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto pen = std::make_shared<Pen>();
  pen->style = style;
  // Widths of zero or less become 1, so a stored pen has a width PenLine can use as it is.
  pen->width = width < 1 ? 1 : width;
  pen->color = color & 0xFFFFFF;
  return static_cast<HPEN>(Insert(pen));
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH handle) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  auto brush = BrushOf(handle);
  // A null rectangle is reported with the same error as a bad handle.
  if (!dc || !brush || !rect) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  FillWithBrush(*dc, *rect, *brush);
  return TRUE;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH handle) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  auto brush = BrushOf(handle);
  if (!dc || !brush || !rect) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const RECT& r = *rect;
  // An empty rectangle counts as success; the strips below would otherwise fall outside it.
  if (IsEmpty(r)) return TRUE;
  FillWithBrush(*dc, RECT{r.left, r.top, r.right, r.top + 1}, *brush);
  // Right and bottom are exclusive, so for a bottom of 10 this strip is row 9. The four strips
  // overlap at the corners.
  FillWithBrush(*dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, *brush);
  FillWithBrush(*dc, RECT{r.left, r.top, r.left + 1, r.bottom}, *brush);
  FillWithBrush(*dc, RECT{r.right - 1, r.top, r.right, r.bottom}, *brush);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  // Corners may come in either order; the inset and frame arithmetic below needs them sorted.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  auto pen = LookupAs<Pen>(dc->state.pen);
  auto brush = LookupAs<Brush>(dc->state.brush);
  bool framed = pen && pen->style != PS_NULL;
  // With a pen the inside lies within the frame; without one GDI fills one
  // pixel less to the right and bottom.
  RECT inside = framed ? RECT{left + 1, top + 1, right - 1, bottom - 1} : RECT{left, top, right - 1, bottom - 1};
  // The fill comes before the frame, since a wide pen spreads inwards over the filled area.
  if (brush) FillWithBrush(*dc, inside, *brush);
  if (framed && right - left >= 1 && bottom - top >= 1) {
    int r = right - 1, b = bottom - 1;
    // The sides run in a circle, each starting at the pixel the one before left out, so a thin
    // solid pen draws every frame pixel once. For 0, 0, 4, 3 they draw 3 + 2 + 3 + 2 = 10 pixels,
    // the whole border.
    PenLine(*dc, *pen, left, top, r, top);
    PenLine(*dc, *pen, r, top, r, b);
    PenLine(*dc, *pen, r, b, left, b);
    PenLine(*dc, *pen, left, b, left, top);
  }
  return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.position;
  dc->state.position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  // A thin line leaves (x, y) undrawn, and the next LineTo begins there, so chained calls join up.
  // The position moves on even if no pen is found.
  if (auto pen = LookupAs<Pen>(dc->state.pen)) PenLine(*dc, *pen, dc->state.position.x, dc->state.position.y, x, y);
  dc->state.position = POINT{x, y};
  return TRUE;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return CLR_INVALID;
  // Pixel access bypasses Canvas, so the DC origin has to be added by hand.
  int sx = x + dc->origin.x, sy = y + dc->origin.y;
  // Must come before PixelAt, which would otherwise compute an address from unchecked coordinates.
  if (!Drawable(*dc, EffectiveClip(*dc), sx, sy)) return CLR_INVALID;
  cairo_surface_t* s = TargetSurface(*dc);
  // Completes pending cairo drawing, so that the memory read next is up to date.
  cairo_surface_flush(s);
  return ColorOf(*PixelAt(s, sx, sy));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return CLR_INVALID;
  int sx = x + dc->origin.x, sy = y + dc->origin.y;
  if (!Drawable(*dc, EffectiveClip(*dc), sx, sy)) return CLR_INVALID;
  cairo_surface_t* s = TargetSurface(*dc);
  cairo_surface_flush(s);
  // On a monochrome target only full white stays white: 0xFFFFFE becomes 0. The changed value is
  // also what the caller gets back.
  if (TargetBitsPerPixel(*dc) == 1) color = (color & 0xFFFFFF) == 0xFFFFFF ? 0xFFFFFF : 0;
  *PixelAt(s, sx, sy) = PixelOf(color);
  // Tells cairo that the pixels were changed behind its back, so it does not go on using cached
  // contents.
  cairo_surface_mark_dirty(s);
  return color & 0xFFFFFF;
}

namespace {

// A black bitmap; null with the Windows error for a bad size.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel) {
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->surface = NewSurface(width, height, 0xFF000000u);
  if (!bitmap->surface.get()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->width = width;
  bitmap->height = height;
  // Only a record of the depth: the surface holds 32-bit pixels even for a monochrome bitmap, and
  // code such as SetPixel asks for the depth to limit the colours.
  bitmap->bitsPerPixel = bitsPerPixel;
  return bitmap;
}

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return nullptr;
  // Takes over the depth of what the DC draws on, so a DC with a monochrome target yields a
  // monochrome bitmap.
  auto bitmap = NewBitmap(width, height, TargetBitsPerPixel(*dc));
  return bitmap ? static_cast<HBITMAP>(Insert(bitmap)) : nullptr;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  std::lock_guard lock(GdiLock());
  if (planes != 1 || (bitsPerPixel != 1 && bitsPerPixel != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = NewBitmap(width, height, static_cast<int>(bitsPerPixel));
  if (!bitmap) return nullptr;
  if (bits) {
    cairo_surface_t* s = bitmap->surface.get();
    const auto* in = static_cast<const BYTE*>(bits);
    // Monochrome input rows are padded to 16 bits: a width of 16 takes 2 bytes, 17 takes (17 + 15)
    // / 16 * 2 = 4. Rows of 32-bit pixels need no padding.
    const std::size_t rowBytes = bitsPerPixel == 1 ? (static_cast<std::size_t>(width) + 15) / 16 * 2
                                                   : static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
      const BYTE* row = in + rowBytes * static_cast<std::size_t>(y);
      for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        if (bitsPerPixel == 1) {
          // The highest bit is the leftmost pixel, so x = 10 reads bit 5 of byte 1. A set bit is
          // white.
          pixel = (row[x / 8] >> (7 - x % 8)) & 1 ? 0xFFFFFFFFu : 0xFF000000u;
        } else {
          const BYTE* p = row + 4 * x;
          // Input bytes come as blue, green, red and a fourth that is ignored; alpha is forced to
          // opaque.
          pixel = 0xFF000000u | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
        *PixelAt(s, x, y) = pixel;
      }
    }
    cairo_surface_mark_dirty(s);
  }
  return static_cast<HBITMAP>(Insert(bitmap));
}
