/*
 * Keeps the objects behind the GDI handles and turns a DC into something cairo can draw on. Insert
 * files an object in a process-wide table and makes its handle from the key; Lookup and LookupAs
 * lead back from handle to object. A fill goes from the DC through TargetSurface and EffectiveClip
 * to a Canvas, and SetBrushSource then chooses the paint. The table functions take no lock
 * themselves, so they rely on the caller holding GdiLock(). Stock objects are made on first need,
 * which is why the functions that read them call EnsureStockObjects first.
 */
#include "platform/ui/gdi/internal/Objects.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "platform/ui/gdi/internal/Text.h"
#include "platform/windows/UpdateRegion.h"

namespace platform::gdi::detail {
namespace {

struct Table {
  std::unordered_map<std::uintptr_t, std::shared_ptr<Object>> objects;
  // Keys start well above 31: a brush argument of 1..31 names a system colour.
  std::uintptr_t next = 0x100;
};

Table& TheTable() {
  static Table* table = new Table;  // outlives every static that may still hold a handle
  return *table;
}

constexpr int kSysColorCount = COLOR_MENUBAR + 1;

// Index 25 has no colour.
bool HasSysColor(int index) { return index >= 0 && index < kSysColorCount && index != 25; }

// Handles of the stock objects; the objects themselves live in the table. A slot that
// EnsureStockObjects does not fill stays null.
struct Stock {
  std::array<HGDIOBJ, 18> objects{};
  HGDIOBJ defaultBitmap = nullptr;
  std::array<HBRUSH, kSysColorCount> sysBrushes{};
};

Stock& TheStock() {
  static Stock* stock = new Stock;
  return *stock;
}

// The flag is set before the object is filed, so no stock handle exists without it.
HGDIOBJ InsertStock(std::shared_ptr<Object> object) {
  object->stock = true;
  return Insert(std::move(object));
}

HGDIOBJ StockBrush(UINT style, COLORREF color) {
  auto brush = std::make_shared<Brush>();
  brush->style = style;
  brush->color = color;
  return InsertStock(brush);
}

HGDIOBJ StockPen(int style, COLORREF color) {
  auto pen = std::make_shared<Pen>();
  pen->style = style;
  pen->color = color;
  return InsertStock(pen);
}

}  // namespace

// The drawing layer stands behind the window core's painting from the start.
const bool g_painterInstalled = (InstallPainter(), true);

// Recursive, so a thread already holding the lock can enter another call that takes it. It is
// never destroyed, so static destructors can still lock it.
std::recursive_mutex& GdiLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

// Runs its body once per process. Nothing called inside may come back here: a nested call_once on
// the same flag would deadlock.
void EnsureStockObjects() {
  static std::once_flag once;
  std::call_once(once, [] {
    Stock& s = TheStock();
    s.objects[WHITE_BRUSH] = StockBrush(BS_SOLID, RGB(255, 255, 255));
    s.objects[LTGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(192, 192, 192));
    s.objects[GRAY_BRUSH] = StockBrush(BS_SOLID, RGB(128, 128, 128));
    s.objects[DKGRAY_BRUSH] = StockBrush(BS_SOLID, RGB(64, 64, 64));
    s.objects[BLACK_BRUSH] = StockBrush(BS_SOLID, RGB(0, 0, 0));
    s.objects[NULL_BRUSH] = StockBrush(BS_NULL, 0);
    s.objects[WHITE_PEN] = StockPen(PS_SOLID, RGB(255, 255, 255));
    s.objects[BLACK_PEN] = StockPen(PS_SOLID, RGB(0, 0, 0));
    s.objects[NULL_PEN] = StockPen(PS_NULL, 0);
    auto font = std::make_shared<Font>();
    font->logFont = DialogLogFont();
    font->emPixels = EmPixelsFor(font->logFont.lfHeight);
    s.objects[SYSTEM_FONT] = InsertStock(font);
    // Both indexes give the same handle, so the two fonts share one object and one selection
    // count.
    s.objects[DEFAULT_GUI_FONT] = s.objects[SYSTEM_FONT];
    auto bitmap = std::make_shared<Bitmap>();
    // The pixel is opaque black in ARGB32 like every other surface; the depth of 1 is only
    // recorded in bitsPerPixel.
    bitmap->surface = NewSurface(1, 1, 0xFF000000u);
    bitmap->width = 1;
    bitmap->height = 1;
    bitmap->bitsPerPixel = 1;
    s.defaultBitmap = InsertStock(bitmap);
    // The colours are read once, here. Index 25 keeps a null handle.
    for (int i = 0; i < kSysColorCount; ++i) {
      if (HasSysColor(i)) s.sysBrushes[i] = static_cast<HBRUSH>(StockBrush(BS_SOLID, GetSysColor(i)));
    }
  });
}

HGDIOBJ Insert(std::shared_ptr<Object> object) {
  Table& t = TheTable();
  // The kind fills the low four bits, so it must stay below 16. The first key of all, if it is a
  // brush, is (0x100 << 4) | 2 = 0x1002.
  std::uintptr_t key = (t.next++ << 4) | static_cast<std::uintptr_t>(object->kind());
  t.objects.emplace(key, std::move(object));
  return reinterpret_cast<HGDIOBJ>(key);
}

// The result shares ownership, so an object erased from the table lives on until its last user
// lets go.
std::shared_ptr<Object> Lookup(HGDIOBJ handle) {
  Table& t = TheTable();
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

void Erase(HGDIOBJ handle) { TheTable().objects.erase(reinterpret_cast<std::uintptr_t>(handle)); }

// Reads the handle's bits without asking the table, so a dead handle still reports its old kind:
// 0x1002 & 15 = 2, a brush.
Kind KindOf(HGDIOBJ handle) { return static_cast<Kind>(reinterpret_cast<std::uintptr_t>(handle) & 15); }

std::shared_ptr<Dc> LookupDc(HDC dc) {
  auto found = LookupAs<Dc>(dc);
  if (!found) SetLastError(ERROR_INVALID_HANDLE);
  return found;
}

SurfaceRef NewSurface(int width, int height, std::uint32_t argb) {
  SurfaceRef s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  // On failure cairo returns an error surface, not null; the reference held in s releases it.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return SurfaceRef();
  // Direct pixel access needs a flush before it and mark_dirty after it, or cairo may work from
  // stale contents.
  cairo_surface_flush(s.get());
  auto* data = cairo_image_surface_get_data(s.get());
  int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and may exceed width * 4, so each row is found from the byte
    // pointer.
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    std::fill(row, row + width, argb);
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// The pointer is borrowed: for a memory DC it holds only while the selected bitmap keeps its
// surface.
cairo_surface_t* TargetSurface(const Dc& dc) {
  if (dc.type == Dc::Type::Memory) {
    auto bitmap = LookupAs<Bitmap>(dc.state.bitmap);
    return bitmap ? bitmap->surface.get() : nullptr;
  }
  return dc.ownSurface.get();
}

int TargetBitsPerPixel(const Dc& dc) {
  if (dc.type != Dc::Type::Memory) return 32;
  auto bitmap = LookupAs<Bitmap>(dc.state.bitmap);
  return bitmap ? bitmap->bitsPerPixel : 1;
}

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Disjoint inputs would give crossed edges: 0..10 and 20..30 meet as left 20, right 10. They
  // become the zero rectangle instead.
  if (IsEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

// Excluded rectangles are not taken off here; Canvas and Drawable do that. A new DC on a 100 x 50
// surface gets {0, 0, 100, 50}.
RECT EffectiveClip(const Dc& dc) {
  cairo_surface_t* s = TargetSurface(dc);
  if (!s) return RECT{0, 0, 0, 0};
  RECT extent{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  return Intersect(Intersect(dc.state.clip, dc.area), extent);
}

bool Drawable(const Dc& dc, const RECT& clip, int x, int y) {
  // Right and bottom edges are outside, as in IsEmpty's reading of a rectangle.
  auto in = [x, y](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
  if (!in(clip)) return false;
  for (const RECT& e : dc.excluded)
    if (in(e)) return false;
  return true;
}

// cr stays null when there is no surface or no pixel left to draw on, so callers must test the
// canvas before using it.
Canvas::Canvas(const Dc& dc) {
  cairo_surface_t* s = TargetSurface(dc);
  if (!s) return;
  RECT clip = EffectiveClip(dc);
  if (IsEmpty(clip)) return;
  std::vector<RECT> pieces = platform::windows::SubtractRects(clip, dc.excluded);
  if (pieces.empty()) return;
  cr = cairo_create(s);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  for (const RECT& p : pieces) cairo_rectangle(cr, p.left, p.top, p.right - p.left, p.bottom - p.top);
  // The pieces are in surface coordinates, so the clip has to be set before the translation.
  // cairo_clip also empties the path, leaving none of these rectangles for the next fill.
  cairo_clip(cr);
  cairo_translate(cr, dc.origin.x, dc.origin.y);
}

Canvas::~Canvas() {
  if (!cr) return;
  // Finishes pending drawing so that code reading the pixel memory directly sees it.
  cairo_surface_flush(cairo_get_target(cr));
  cairo_destroy(cr);
}

void SetColor(cairo_t* cr, COLORREF color) {
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

bool SetBrushSource(const Dc& dc, cairo_t* cr, const Brush& brush) {
  switch (brush.style) {
    case BS_SOLID:
      SetColor(cr, brush.color);
      return true;
    case BS_PATTERN: {
      cairo_pattern_t* p = cairo_pattern_create_for_surface(brush.pattern.get());
      cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
      cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
      // The pattern's (0, 0) sits at the brush origin in the DC's coordinates;
      // the canvas is already translated to the DC's origin.
      cairo_matrix_t m;
      // The matrix maps canvas to pattern, hence the minus signs: with a brush origin of (3, 2),
      // canvas point (3, 2) reads pattern pixel (0, 0).
      cairo_matrix_init_translate(&m, -dc.state.brushOrigin.x, -dc.state.brushOrigin.y);
      cairo_pattern_set_matrix(p, &m);
      cairo_set_source(cr, p);
      // cairo_set_source took its own reference, so only the local one is dropped.
      cairo_pattern_destroy(p);
      return true;
    }
    default:
      return false;
  }
}

void FillWithBrush(const Dc& dc, const RECT& rect, const Brush& brush) {
  if (IsEmpty(rect)) return;
  Canvas c(dc);
  if (!c || !SetBrushSource(dc, c.cr, brush)) return;
  // SOURCE replaces the pixels, alpha included, where the default operator would blend.
  cairo_set_operator(c.cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(c.cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_fill(c.cr);
}

void FillWithColor(const Dc& dc, const RECT& rect, COLORREF color) {
  // A temporary brush outside the table; its default style is already BS_SOLID.
  Brush b;
  b.color = color;
  FillWithBrush(dc, rect, b);
}

std::shared_ptr<Brush> SysColorBrush(int index) {
  EnsureStockObjects();
  if (!HasSysColor(index)) return nullptr;
  return LookupAs<Brush>(TheStock().sysBrushes[index]);
}

HBRUSH SysColorBrushHandle(int index) {
  EnsureStockObjects();
  return HasSysColor(index) ? TheStock().sysBrushes[index] : nullptr;
}

HFONT DialogFont() {
  EnsureStockObjects();
  return static_cast<HFONT>(TheStock().objects[SYSTEM_FONT]);
}

HBITMAP DefaultBitmap() {
  EnsureStockObjects();
  return static_cast<HBITMAP>(TheStock().defaultBitmap);
}

// Only names the handles; the selection counts are left to CountState.
DcState DefaultState(Dc::Type type) {
  EnsureStockObjects();
  DcState s;
  s.brush = TheStock().objects[WHITE_BRUSH];
  s.pen = TheStock().objects[BLACK_PEN];
  s.font = TheStock().objects[SYSTEM_FONT];
  if (type == Dc::Type::Memory) s.bitmap = TheStock().defaultBitmap;
  s.clip = RECT{-kMaxSurfaceSide, -kMaxSurfaceSide, 2 * kMaxSurfaceSide, 2 * kMaxSurfaceSide};
  return s;
}

// The DC has no handle until it is passed to Insert.
std::shared_ptr<Dc> NewDc(Dc::Type type) {
  auto dc = std::make_shared<Dc>();
  dc->type = type;
  dc->state = DefaultState(type);
  dc->area = RECT{-kMaxSurfaceSide, -kMaxSurfaceSide, 2 * kMaxSurfaceSide, 2 * kMaxSurfaceSide};
  return dc;
}

// A null or dead handle is skipped, so CountState can pass the null bitmap of a DC that is not a
// memory DC.
void AdjustSelected(HGDIOBJ handle, int delta) {
  if (auto object = Lookup(handle)) object->selectedCount += delta;
}

void CountState(const DcState& s, int delta) {
  for (HGDIOBJ h : {s.brush, s.pen, s.font, s.bitmap}) AdjustSelected(h, delta);
}

}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

HGDIOBJ GetStockObject(int index) {
  std::lock_guard lock(GdiLock());
  EnsureStockObjects();
  // Valid indexes are 0 to 17; an unfilled one inside that range also gives null.
  if (index < 0 || index >= static_cast<int>(TheStock().objects.size())) return nullptr;
  return TheStock().objects[index];
}

