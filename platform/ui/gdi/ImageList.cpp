/*
 * Stores equal-sized images as separate 32-bit cairo surfaces behind GDI handles and draws them by
 * index. Each exported function takes the GDI lock before it resolves a handle, and the file-local
 * helpers rely on that lock being held. Both bitmap adders go through AddPieces and differ only in
 * the test that picks hidden pixels; icons skip it and are scaled instead. Transparency is settled
 * when pixels are added, so drawing needs just the stored alpha.
 */
#include "platform/ui/gdi/ImageList.h"

#include <vector>

#include "platform/ui/gdi/internal/Images.h"
#include "platform/ui/gdi/internal/Objects.h"

using namespace platform::gdi::detail;

namespace {

// An image's index is its position in `images`. Of `flags`, the code consults only ILC_MASK.
struct ImageList : Object {
  Kind kind() const override { return Kind::ImageList; }
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  std::vector<SurfaceRef> images;
};

std::shared_ptr<ImageList> ListOf(HIMAGELIST handle) {
  auto list = LookupAs<ImageList>(handle);
  if (!list) SetLastError(ERROR_INVALID_HANDLE);
  return list;
}

// The stride counts bytes, so it is applied before the cast to 32-bit pixels.
std::uint32_t* Row(cairo_surface_t* s, int y) {
  return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(s) +
                                          static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s));
}

// Cuts the bitmap into images; `transparent(x, y, pixel)` says which pixels
// the mask hides (in the bitmap's coordinates).
template <class Hidden>
int AddPieces(ImageList& list, const Bitmap& bitmap, Hidden hidden) {
  int first = static_cast<int>(list.images.size());
  cairo_surface_t* src = bitmap.surface.get();
  // Finishes cairo's pending drawing, since the loop reads the pixel memory directly.
  cairo_surface_flush(src);
  // With cx 16 and a bitmap 50 wide, pieces start at 0, 16 and 32; 48 + 16 exceeds 50, so the last
  // two columns are dropped.
  for (int left = 0; left + list.cx <= bitmap.width; left += list.cx) {
    SurfaceRef image = NewSurface(list.cx, list.cy, 0);
    if (!image.get()) break;
    for (int y = 0; y < list.cy && y < bitmap.height; ++y) {
      const std::uint32_t* in = Row(src, y);
      std::uint32_t* out = Row(image.get(), y);
      for (int x = 0; x < list.cx; ++x) {
        std::uint32_t p = in[left + x];
        // A hidden pixel loses its colour along with its alpha, because premultiplied ARGB32 needs
        // zero colour at zero alpha. Without ILC_MASK the test is not even called.
        out[x] = (list.flags & ILC_MASK) && hidden(left + x, y, p) ? 0 : p;
      }
    }
    cairo_surface_mark_dirty(image.get());
    list.images.push_back(image);
  }
  return first;
}

}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  (void)grow;
  std::lock_guard lock(GdiLock());
  if (cx < 1 || cy < 1 || cx > kMaxSurfaceSide || cy > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto list = std::make_shared<ImageList>();
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  // A negative count cast to size_t would be enormous, hence the clamp; the list can still grow
  // past 1024.
  list->images.reserve(static_cast<std::size_t>(std::clamp(initial, 0, 1024)));
  return static_cast<HIMAGELIST>(Insert(list));
}

BOOL ImageList_Destroy(HIMAGELIST handle) {
  std::lock_guard lock(GdiLock());
  if (!ListOf(handle)) return FALSE;
  Erase(handle);
  return TRUE;
}

int ImageList_Add(HIMAGELIST handle, HBITMAP image, HBITMAP mask) {
  std::lock_guard lock(GdiLock());
  auto list = ListOf(handle);
  auto bitmap = LookupAs<Bitmap>(image);
  auto maskBitmap = mask ? LookupAs<Bitmap>(mask) : nullptr;
  // A null mask is allowed, but a non-null one that does not resolve fails the call.
  if (!list || !bitmap || (mask && !maskBitmap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  cairo_surface_t* m = maskBitmap ? maskBitmap->surface.get() : nullptr;
  if (m) cairo_surface_flush(m);
  return AddPieces(*list, *bitmap, [&](int x, int y, std::uint32_t) {
    // Pixels beyond a smaller mask stay opaque. Coordinates span the whole strip: with cx 16,
    // column 3 of the second piece tests mask column 19.
    return m && x < maskBitmap->width && y < maskBitmap->height && (Row(m, y)[x] & 0xFFFFFF) == 0xFFFFFF;
  });
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask) {
  std::lock_guard lock(GdiLock());
  auto list = ListOf(handle);
  auto bitmap = LookupAs<Bitmap>(image);
  if (!list || !bitmap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return -1;
  }
  // The alpha byte is dropped on both sides, so only colour decides a match.
  std::uint32_t key = PixelOf(mask) & 0xFFFFFF;
  return AddPieces(*list, *bitmap, [&](int, int, std::uint32_t p) { return (p & 0xFFFFFF) == key; });
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON iconHandle) {
  std::lock_guard lock(GdiLock());
  auto list = ListOf(handle);
  auto icon = LookupAs<Icon>(iconHandle);
  // With three images, -1 to 2 pass: -1 appends and 3 is refused.
  if (!list || !icon || index < -1 || index >= static_cast<int>(list->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  SurfaceRef scaled = ScaleSurface(icon->surface.get(), list->cx, list->cy);
  if (index == -1) {
    list->images.push_back(scaled);
    return static_cast<int>(list->images.size()) - 1;
  }
  list->images[static_cast<std::size_t>(index)] = scaled;
  return index;
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC hdc, int x, int y, UINT style) {
  std::lock_guard lock(GdiLock());
  auto list = ListOf(handle);
  auto dc = LookupDc(hdc);
  if (!list || !dc || index < 0 || index >= static_cast<int>(list->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Canvas c(*dc);
  if (!c) return TRUE;
  cairo_surface_t* image = list->images[static_cast<std::size_t>(index)].get();
  if (style & ILD_MASK) {
    cairo_rectangle(c.cr, x, y, list->cx, list->cy);
    // White goes down first, then black through the image's alpha: alpha 0 stays white, 255 turns
    // black, and partial alpha gives grey.
    cairo_set_source_rgb(c.cr, 1, 1, 1);
    cairo_fill(c.cr);
    cairo_set_source_rgb(c.cr, 0, 0, 0);
    cairo_mask_surface(c.cr, image, x, y);
  } else {
    cairo_set_source_surface(c.cr, image, x, y);
    cairo_set_operator(c.cr, CAIRO_OPERATOR_OVER);
    cairo_paint(c.cr);
  }
  return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
  std::lock_guard lock(GdiLock());
  auto list = ListOf(handle);
  // A dead handle also gives 0, but sets ERROR_INVALID_HANDLE.
  return list ? static_cast<int>(list->images.size()) : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
  std::lock_guard lock(GdiLock());
  auto list = ListOf(handle);
  if (!list || !cx || !cy) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}
