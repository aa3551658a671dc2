// The GDI object table and the objects behind the handles.
//
// Every public call takes GdiLock() for its whole run, so objects need no
// locks of their own. Handles are table keys (multiples of 16 plus the
// object kind), never reused.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/gdi/Gdi.h"

namespace platform::gdi::detail {

std::recursive_mutex& GdiLock();

enum class Kind : std::uintptr_t { Dc = 1, Brush = 2, Pen = 3, Font = 4, Bitmap = 5, Icon = 6, ImageList = 7 };

struct Object {
  virtual ~Object() = default;
  virtual Kind kind() const = 0;
  bool stock = false;
  // DCs that have this object selected (a selected object cannot be deleted).
  int selectedCount = 0;
};

// Owns one reference of a cairo surface.
struct SurfaceRef {
  cairo_surface_t* surface = nullptr;
  SurfaceRef() = default;
  explicit SurfaceRef(cairo_surface_t* s) : surface(s) {}
  SurfaceRef(const SurfaceRef& o) : surface(o.surface ? cairo_surface_reference(o.surface) : nullptr) {}
  SurfaceRef& operator=(SurfaceRef o) {
    std::swap(surface, o.surface);
    return *this;
  }
  ~SurfaceRef() {
    if (surface) cairo_surface_destroy(surface);
  }
  cairo_surface_t* get() const { return surface; }
};

// A new ARGB32 image surface, every pixel `argb`; null surface on failure.
SurfaceRef NewSurface(int width, int height, std::uint32_t argb);

struct Bitmap : Object {
  Kind kind() const override { return Kind::Bitmap; }
  SurfaceRef surface;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 32;
};

struct Brush : Object {
  Kind kind() const override { return Kind::Brush; }
  UINT style = BS_SOLID;
  COLORREF color = 0;
  SurfaceRef pattern;  // BS_PATTERN: a copy of the bitmap
};

struct Pen : Object {
  Kind kind() const override { return Kind::Pen; }
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct Font : Object {
  Kind kind() const override { return Kind::Font; }
  LOGFONTW logFont{};
  int emPixels = 11;  // character height in pixels, after resolving lfHeight
};

// The part of a DC that SaveDC and RestoreDC keep.
struct DcState {
  HGDIOBJ brush = nullptr;
  HGDIOBJ pen = nullptr;
  HGDIOBJ font = nullptr;
  HGDIOBJ bitmap = nullptr;  // memory DCs
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  POINT brushOrigin{0, 0};
  POINT position{0, 0};
  RECT clip{0, 0, 0, 0};  // in surface coordinates
};

struct Dc : Object {
  enum class Type { Memory, Surface, Window };
  Kind kind() const override { return Kind::Dc; }
  Type type = Type::Memory;
  SurfaceRef ownSurface;  // Surface DCs
  POINT origin{0, 0};     // the DC's (0, 0) in surface coordinates
  RECT area{0, 0, 0, 0};  // what the DC may touch, in surface coordinates
  HWND window = nullptr;  // Window DCs
  // Window DCs: the rectangles of child windows (WS_CLIPCHILDREN) and of
  // siblings above (WS_CLIPSIBLINGS) that the DC must not touch, in surface
  // coordinates.
  std::vector<RECT> excluded;
  DcState state;
  std::vector<DcState> saved;
};

// Table operations. Lookups return null for a dead handle or another kind.
HGDIOBJ Insert(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ handle) {
  return std::dynamic_pointer_cast<T>(Lookup(handle));
}
void Erase(HGDIOBJ handle);
Kind KindOf(HGDIOBJ handle);

// The DC behind a handle, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<Dc> LookupDc(HDC dc);

// The surface a DC draws into (null for a memory DC without a real bitmap).
cairo_surface_t* TargetSurface(const Dc& dc);
// Bits per pixel of the DC's target.
int TargetBitsPerPixel(const Dc& dc);

// The effective clip of a DC in surface coordinates: its clip rectangle
// within the surface's extent.
RECT EffectiveClip(const Dc& dc);

// Whether the DC may touch a surface pixel: inside the effective clip and
// outside every excluded rectangle.
bool Drawable(const Dc& dc, const RECT& clip, int x, int y);

// A cairo context on the DC's surface, translated to the DC's origin and
// clipped; antialiasing off. Null when the DC has nothing to draw into.
struct Canvas {
  cairo_t* cr = nullptr;
  explicit Canvas(const Dc& dc);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  explicit operator bool() const { return cr != nullptr; }
};

// Sets the canvas source to a brush (its pattern from the DC's brush
// origin); false for the null brush.
bool SetBrushSource(const Dc& dc, cairo_t* cr, const Brush& brush);
void SetColor(cairo_t* cr, COLORREF color);

// Colour conversions between COLORREF (0x00BBGGRR) and cairo pixels.
inline std::uint32_t PixelOf(COLORREF c) {
  return 0xFF000000u | (static_cast<std::uint32_t>(GetRValue(c)) << 16) |
         (static_cast<std::uint32_t>(GetGValue(c)) << 8) | GetBValue(c);
}
inline COLORREF ColorOf(std::uint32_t pixel) {
  return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

// Rectangle helpers.
RECT Intersect(const RECT& a, const RECT& b);
inline bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
inline RECT Offset(RECT r, int dx, int dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

// Fills a rectangle (DC coordinates) with a brush; the common path of
// FillRect, FrameRect and the frame drawings.
void FillWithBrush(const Dc& dc, const RECT& rect, const Brush& brush);
void FillWithColor(const Dc& dc, const RECT& rect, COLORREF color);

std::shared_ptr<Brush> SysColorBrush(int index);
HBRUSH SysColorBrushHandle(int index);

// Installs the window painter (platform/windows/Painter.h); done before main.
void InstallPainter();
// The stock dialog font.
HFONT DialogFont();
// The 1 x 1 monochrome bitmap that a new memory DC holds (stock).
HBITMAP DefaultBitmap();
// The objects a new DC starts with.
DcState DefaultState(Dc::Type type);

// A new DC of that type with the default state and an unbounded area.
std::shared_ptr<Dc> NewDc(Dc::Type type);
// Adjusts the selection counts of the objects a DC state holds (+1 when the
// state becomes current, -1 when it stops being).
void CountState(const DcState& state, int delta);
void AdjustSelected(HGDIOBJ handle, int delta);

// Writes the `area` of a surface (clipped to it) as a PNG file; FALSE with
// the Windows error.
BOOL WritePng(cairo_surface_t* surface, const RECT& area, const std::filesystem::path& file);

// Registers the built-in stock objects on first use.
void EnsureStockObjects();

constexpr int kMaxSurfaceSide = 16384;

}  // namespace platform::gdi::detail
