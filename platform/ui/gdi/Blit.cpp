// Blits: raster operations between DCs, stretching, transparent copies,
// pattern fills and the focus rectangle, done on the pixels.
#include <cstring>
#include <vector>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/internal/Objects.h"

using namespace platform::gdi::detail;

namespace {

constexpr std::uint32_t kRgb = 0x00FFFFFFu;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

struct Pixels {
  cairo_surface_t* surface = nullptr;
  std::uint8_t* data = nullptr;
  int stride = 0;
  explicit Pixels(cairo_surface_t* s) : surface(s) {
    if (!s) return;
    cairo_surface_flush(s);
    data = cairo_image_surface_get_data(s);
    stride = cairo_image_surface_get_stride(s);
  }
  std::uint32_t& at(int x, int y) const {
    return reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
  }
  void done() const {
    if (surface) cairo_surface_mark_dirty(surface);
  }
};

bool In(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The ternary raster operation (the high byte of a ROP code) applied to
// pattern, source and destination bits: bit (P << 2 | S << 1 | D) of `op`
// is the result for that combination.
std::uint32_t Rop3(std::uint8_t op, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  std::uint32_t out = 0;
  for (int i = 0; i < 8; ++i) {
    if (!((op >> i) & 1)) continue;
    out |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return out & kRgb;
}

bool UsesSource(std::uint8_t op) { return ((op >> 2) & 0x33) != (op & 0x33); }
bool UsesPattern(std::uint8_t op) { return ((op >> 4) & 0x0F) != (op & 0x0F); }

// The brush's colour at a surface pixel, for pattern raster operations.
struct PatternSampler {
  std::shared_ptr<Brush> brush;
  Pixels pattern{nullptr};
  POINT origin{0, 0};  // of the pattern, in surface coordinates
  int w = 1, h = 1;
  PatternSampler(const Dc& dc) : brush(LookupAs<Brush>(dc.state.brush)) {
    if (brush && brush->style == BS_PATTERN) {
      pattern = Pixels(brush->pattern.get());
      w = cairo_image_surface_get_width(brush->pattern.get());
      h = cairo_image_surface_get_height(brush->pattern.get());
    }
    origin = POINT{dc.origin.x + dc.state.brushOrigin.x, dc.origin.y + dc.state.brushOrigin.y};
  }
  std::uint32_t at(int x, int y) const {
    if (!brush || brush->style == BS_NULL) return 0;
    if (brush->style == BS_SOLID) return PixelOf(brush->color);
    int px = ((x - origin.x) % w + w) % w;
    int py = ((y - origin.y) % h + h) % h;
    return pattern.at(px, py);
  }
};

// Converts a source pixel for the destination's depth: a monochrome source
// takes the destination's text (black) and background (white) colours; a
// monochrome destination gets white where the source has its background
// colour and black elsewhere.
std::uint32_t ConvertPixel(std::uint32_t s, int srcBits, int dstBits, const Dc& src, const Dc& dst) {
  if (srcBits == 1 && dstBits != 1) {
    return (s & kRgb) == kRgb ? PixelOf(dst.state.bkColor) : PixelOf(dst.state.textColor);
  }
  if (srcBits != 1 && dstBits == 1) return (s & kRgb) == (PixelOf(src.state.bkColor) & kRgb) ? kWhite : kBlack;
  return s;
}

std::uint32_t ToMono(std::uint32_t c, const Dc& dst) {
  return (c & kRgb) == (PixelOf(dst.state.bkColor) & kRgb) ? kWhite : kBlack;
}

struct Transparent {
  bool on = false;
  COLORREF key = 0;
};

// The one worker behind BitBlt, StretchBlt, TransparentBlt and PatBlt:
// destination rectangle (x, y, w, h) in dst's coordinates; source rectangle
// in src's (none for pattern operations); negative sizes mirror.
BOOL Blit(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, std::uint8_t op,
          Transparent transparent) {
  auto dst = LookupDc(hdst);
  if (!dst) return FALSE;
  std::shared_ptr<Dc> src;
  if (UsesSource(op) || transparent.on) {
    src = LookupDc(hsrc);
    if (!src) return FALSE;
  }
  if (w == 0 || h == 0 || (src && (sw == 0 || sh == 0))) return TRUE;
  Pixels out(TargetSurface(*dst));
  if (!out.data) return TRUE;
  const int dstBits = TargetBitsPerPixel(*dst);
  const RECT clip = EffectiveClip(*dst);

  // The source rectangle is read first, so a blit within one surface reads
  // what was there before it.
  std::vector<std::uint32_t> source;
  std::vector<bool> present;
  int srcBits = 32;
  int aw = std::abs(sw), ah = std::abs(sh);
  if (src) {
    Pixels in(TargetSurface(*src));
    srcBits = TargetBitsPerPixel(*src);
    RECT srcClip = src->area;
    if (cairo_surface_t* s = TargetSurface(*src)) {
      srcClip = Intersect(srcClip, RECT{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)});
    } else {
      srcClip = RECT{0, 0, 0, 0};
    }
    int left = std::min(sx, sx + sw) + src->origin.x;
    int top = std::min(sy, sy + sh) + src->origin.y;
    source.resize(static_cast<std::size_t>(aw) * ah);
    present.resize(source.size());
    for (int j = 0; j < ah; ++j)
      for (int i = 0; i < aw; ++i) {
        std::size_t k = static_cast<std::size_t>(j) * aw + i;
        present[k] = In(srcClip, left + i, top + j);
        if (present[k]) source[k] = in.at(left + i, top + j);
      }
  }
  PatternSampler pattern(*dst);
  const int dw = std::abs(w), dh = std::abs(h);
  const int left = std::min(x, x + w) + dst->origin.x;
  const int top = std::min(y, y + h) + dst->origin.y;
  const bool mirrorX = src && ((w < 0) != (sw < 0));
  const bool mirrorY = src && ((h < 0) != (sh < 0));
  for (int j = 0; j < dh; ++j) {
    for (int i = 0; i < dw; ++i) {
      int px = left + i, py = top + j;
      if (!Drawable(*dst, clip, px, py)) continue;
      std::uint32_t s = 0;
      if (src) {
        // Nearest source pixel of this destination pixel's centre.
        int si = static_cast<int>((static_cast<long long>(2 * i + 1) * aw) / (2LL * dw));
        int sj = static_cast<int>((static_cast<long long>(2 * j + 1) * ah) / (2LL * dh));
        if (mirrorX) si = aw - 1 - si;
        if (mirrorY) sj = ah - 1 - sj;
        std::size_t k = static_cast<std::size_t>(sj) * aw + si;
        if (!present[k]) continue;
        s = source[k];
        if (transparent.on && (s & kRgb) == (PixelOf(transparent.key) & kRgb)) continue;
        s = ConvertPixel(s, srcBits, dstBits, *src, *dst);
      }
      std::uint32_t& d = out.at(px, py);
      std::uint32_t p = UsesPattern(op) ? pattern.at(px, py) : 0;
      if (dstBits == 1 && UsesPattern(op)) p = ToMono(p, *dst);
      d = 0xFF000000u | Rop3(op, p, s, d);
    }
  }
  out.done();
  return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  std::lock_guard lock(GdiLock());
  return Blit(dst, x, y, width, height, src, sx, sy, width, height, static_cast<std::uint8_t>(rop >> 16),
              Transparent{});
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  std::lock_guard lock(GdiLock());
  return Blit(dst, x, y, width, height, src, sx, sy, sw, sh, static_cast<std::uint8_t>(rop >> 16), Transparent{});
}

BOOL TransparentBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                    UINT transparent) {
  std::lock_guard lock(GdiLock());
  if (width < 0 || height < 0 || sw < 0 || sh < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Blit(dst, x, y, width, height, src, sx, sy, sw, sh, static_cast<std::uint8_t>(SRCCOPY >> 16),
              Transparent{true, transparent & kRgb});
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  std::lock_guard lock(GdiLock());
  auto op = static_cast<std::uint8_t>(rop >> 16);
  if (UsesSource(op)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Blit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, op, Transparent{});
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc || !rect) return FALSE;
  Pixels out(TargetSurface(*dc));
  if (!out.data) return TRUE;
  RECT clip = EffectiveClip(*dc);
  RECT r = Offset(*rect, dc->origin.x, dc->origin.y);
  if (IsEmpty(r)) return TRUE;
  // Every other pixel of the one-pixel frame is inverted, so drawing the
  // same rectangle again takes it away.
  auto flip = [&](int px, int py) {
    if (((px + py) & 1) == 0 && Drawable(*dc, clip, px, py)) out.at(px, py) ^= kRgb;
  };
  for (int px = r.left; px < r.right; ++px) {
    flip(px, r.top);
    if (r.bottom - 1 > r.top) flip(px, r.bottom - 1);
  }
  for (int py = r.top + 1; py < r.bottom - 1; ++py) {
    flip(r.left, py);
    if (r.right - 1 > r.left) flip(r.right - 1, py);
  }
  out.done();
  return TRUE;
}
