// Bitmaps and icons from files and resources, icon drawing, the system
// icons.
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files/Files.h"
#include "platform/files/Resources.h"
#include "platform/files/internal/Utf8.h"
#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/ImageReaders.h"
#include "platform/ui/gdi/internal/Images.h"
#include "platform/ui/gdi/internal/Objects.h"
#include "platform/ui/gdi/internal/Text.h"

using namespace platform::gdi::detail;

namespace platform::gdi::detail {

// Copies the decoded pixels into a new surface; the result is empty when NewSurface fails. The
// pixels are written directly into cairo's memory, so cairo_surface_mark_dirty must follow the
// last write, before anything draws from the surface.
SurfaceRef SurfaceFromImage(const DecodedImage& image) {
  SurfaceRef s = NewSurface(image.width, image.height, 0);
  if (!s.get()) return s;
  auto* data = cairo_image_surface_get_data(s.get());
  int stride = cairo_image_surface_get_stride(s.get());
  for (int y = 0; y < image.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      std::uint32_t a = p >> 24;
      if (a == 0xFF) {
        row[x] = p;
        continue;
      }
      // cairo keeps colour premultiplied by alpha.
      auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      // Adding 127 rounds to the nearest value: alpha 128 and colour 200 give (25600 + 127) / 255
      // = 100. With alpha 0 each colour becomes 0.
      row[x] = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

// When the size already fits, the result is a second reference to `source` and not a copy, so
// drawing on one changes the other. Otherwise it is a new surface, empty on failure. `source` must
// have a width and height above 0, since both are divisors.
SurfaceRef ScaleSurface(cairo_surface_t* source, int width, int height) {
  int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
  if (sw == width && sh == height) return SurfaceRef(cairo_surface_reference(source));
  SurfaceRef out = NewSurface(width, height, 0);
  if (!out.get()) return out;
  cairo_t* cr = cairo_create(out.get());
  cairo_scale(cr, static_cast<double>(width) / sw, static_cast<double>(height) / sh);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Filtering samples beyond the edges. Padding repeats the edge pixels there, where cairo's
  // default would blend in transparency and fade the border.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return out;
}

// The size is read before the move gives the surface to the icon. DrawIconEx later divides by this
// width and height.
HICON NewIcon(SurfaceRef surface) {
  auto icon = std::make_shared<Icon>();
  icon->width = cairo_image_surface_get_width(surface.get());
  icon->height = cairo_image_surface_get_height(surface.get());
  icon->surface = std::move(surface);
  return static_cast<HICON>(Insert(icon));
}

}  // namespace platform::gdi::detail

namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a resource (the program's when `module` is null) or a file.
bool ReadSource(HINSTANCE module, LPCWSTR name, LPCWSTR type, bool fromFile, Bytes& out) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (fromFile) {
    if (IS_INTRESOURCE(name)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    // Paths in the form the layer hands out ('\' separators) as in the Linux one.
    std::string path = platform::files::NativePath(name);
    if (path.empty()) return false;  // NativePath set the error
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    // An empty file gives no bytes and still returns true; the readers then refuse it.
    out.assign(std::istreambuf_iterator<char>(in), {});
    return true;
  }
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return false;  // FindResourceW set the error
  const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
  DWORD size = SizeofResource(module, found);
  if (!data) return false;
  out.assign(data, data + size);
  return true;
}

// Decodes a PNG stream into an ARGB32 surface.
SurfaceRef DecodePng(std::span<const std::uint8_t> png) {
  // cairo pulls the stream through the callback below. `rest` is what has not been handed over
  // yet; a request for more than that fails, so a PNG cut short ends in an error status.
  struct Reader {
    std::span<const std::uint8_t> rest;
  } reader{png};
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->rest.size() < length) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->rest.data(), length, data);
    r->rest = r->rest.subspan(length);
    return CAIRO_STATUS_SUCCESS;
  };
  SurfaceRef decoded(cairo_image_surface_create_from_png_stream(read, &reader));
  // cairo reports failure with a surface in an error state and not with null, so the status is
  // what must be tested.
  if (cairo_surface_status(decoded.get()) != CAIRO_STATUS_SUCCESS) return SurfaceRef();
  int w = cairo_image_surface_get_width(decoded.get()), h = cairo_image_surface_get_height(decoded.get());
  if (w < 1 || h < 1 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) return SurfaceRef();
  SurfaceRef argb = NewSurface(w, h, 0);
  // The decoder may deliver another format, such as RGB24 for a PNG without alpha. Repainting with
  // SOURCE converts it and copies alpha as it is instead of blending.
  cairo_t* cr = cairo_create(argb.get());
  cairo_set_source_surface(cr, decoded.get(), 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return argb;
}

// The icon image that best fits the size: the exact size with the most
// colours, else the smallest larger one, else the largest.
const platform::gdi::IconImage& BestImage(const std::vector<platform::gdi::IconImage>& images, int cx, int cy) {
  // Each pass runs only if the one before found nothing. With images of 16, 32 and 48 pixels, a
  // request for 24 gets 32 and one for 64 gets 48. The strict comparisons keep the earliest image
  // on a tie. `images` must not be empty, as the last line dereferences `best`; ReadIco guarantees
  // that.
  const platform::gdi::IconImage* best = nullptr;
  for (const auto& image : images) {
    if (image.width == cx && image.height == cy && (!best || image.bitsPerPixel > best->bitsPerPixel)) best = &image;
  }
  if (best) return *best;
  for (const auto& image : images) {
    if (image.width >= cx && image.height >= cy && (!best || image.width * image.height < best->width * best->height)) {
      best = &image;
    }
  }
  if (best) return *best;
  for (const auto& image : images) {
    if (!best || image.width * image.height > best->width * best->height) best = &image;
  }
  return *best;
}

// Each axis falls back on its own: a 100 x 50 bitmap asked for with cx 200 and cy 0 becomes 200 x
// 50. The reader's text is dropped and callers see only the error code.
HANDLE MakeBitmap(const Bytes& bytes, int cx, int cy) {
  std::string error;
  auto image = platform::gdi::ReadBmp(bytes, error);
  if (!image) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  SurfaceRef surface = SurfaceFromImage(*image);
  int w = cx > 0 ? cx : image->width, h = cy > 0 ? cy : image->height;
  if (w > kMaxSurfaceSide || h > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->surface = ScaleSurface(surface.get(), w, h);
  if (!bitmap->surface.get()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  bitmap->width = w;
  bitmap->height = h;
  // Monochrome stays recorded as 1 bit; other depths count as 32, the form their pixels now have.
  bitmap->bitsPerPixel = image->bitsPerPixel == 1 ? 1 : 32;
  return Insert(bitmap);
}

HANDLE MakeIcon(const Bytes& bytes, int cx, int cy, bool defaultSize) {
  std::string error;
  auto images = platform::gdi::ReadIco(bytes, error);
  if (!images) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (cx <= 0 && defaultSize) cx = 32;
  if (cy <= 0 && defaultSize) cy = 32;
  const auto& first = images->front();
  // Without a size, the first image's size is looked up, which may choose a later image: a 16 x 16
  // of 4 bits followed by a 16 x 16 of 32 bits gives the second.
  const auto& image = BestImage(*images, cx > 0 ? cx : first.width, cy > 0 ? cy : first.height);
  // DIB images arrive decoded from ReadIco, but a PNG is decoded only here, once chosen. Its span
  // points into `bytes`, which must still be alive.
  SurfaceRef surface = image.dib ? SurfaceFromImage(*image.dib) : DecodePng(image.png);
  if (!surface.get()) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  int w = cx > 0 ? cx : image.width, h = cy > 0 ? cy : image.height;
  if (w > kMaxSurfaceSide || h > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return NewIcon(ScaleSurface(surface.get(), w, h));
}

// --- System icons -------------------------------------------------------------

void Glyph(cairo_t* cr, const char16_t* text, COLORREF color) {
  Font font;
  font.logFont = DialogLogFont();
  font.logFont.lfWeight = FW_BOLD;
  font.logFont.lfHeight = -24;
  font.emPixels = EmPixelsFor(font.logFont.lfHeight);
  int width = TextWidth(font, text);
  FontMetrics m = MetricsOf(font);
  DrawTextLine(cr, font, (32 - width) / 2, (32 - m.height) / 2, text, color, -1);
}

// Draws on a transparent 32 x 32 surface. An unknown id gives null, which sends LoadIconW on to
// the resources.
HICON SystemIcon(WORD id) {
  SurfaceRef s = NewSurface(32, 32, 0);
  cairo_t* cr = cairo_create(s.get());
  constexpr double kPi = 3.14159265358979323846;
  auto disc = [&](COLORREF fill) {
    SetColor(cr, fill);
    cairo_arc(cr, 16, 16, 15, 0, 2 * kPi);
    cairo_fill(cr);
  };
  switch (id) {
    case 32512:  // IDI_APPLICATION: a window with a title bar
      SetColor(cr, RGB(255, 255, 255));
      cairo_rectangle(cr, 2, 4, 28, 24);
      cairo_fill(cr);
      SetColor(cr, RGB(0, 84, 166));
      cairo_rectangle(cr, 2, 4, 28, 6);
      cairo_fill(cr);
      cairo_set_line_width(cr, 1);
      // cairo centres a line on its path, so the half-pixel coordinates make a line of width 1
      // fill one pixel column, 2 to 3, instead of half covering two.
      cairo_rectangle(cr, 2.5, 4.5, 27, 23);
      cairo_stroke(cr);
      break;
    case 32513:  // IDI_HAND, IDI_ERROR
      disc(RGB(204, 0, 0));
      Glyph(cr, u"\u00D7", RGB(255, 255, 255));
      break;
    case 32514:  // IDI_QUESTION
      disc(RGB(0, 92, 184));
      Glyph(cr, u"?", RGB(255, 255, 255));
      break;
    case 32515:  // IDI_EXCLAMATION, IDI_WARNING
      SetColor(cr, RGB(255, 204, 0));
      cairo_move_to(cr, 16, 2);
      cairo_line_to(cr, 30, 29);
      cairo_line_to(cr, 2, 29);
      cairo_close_path(cr);
      cairo_fill(cr);
      Glyph(cr, u"!", RGB(0, 0, 0));
      break;
    case 32516:  // IDI_ASTERISK, IDI_INFORMATION
      disc(RGB(0, 92, 184));
      Glyph(cr, u"i", RGB(255, 255, 255));
      break;
    default:
      cairo_destroy(cr);
      return nullptr;
  }
  cairo_destroy(cr);
  cairo_surface_flush(s.get());
  HICON icon = NewIcon(s);
  // LoadIconW hands out this same handle on later calls, so DestroyIcon must leave it alone.
  LookupAs<Icon>(icon)->stock = true;
  return icon;
}

// Shared images (LR_SHARED): one handle per module, name, kind and size,
// kept for the process.
using SharedKey = std::tuple<HINSTANCE, std::u16string, UINT, int, int>;
std::map<SharedKey, HANDLE>& Shared() {
  static auto* shared = new std::map<SharedKey, HANDLE>;
  return *shared;
}

// Integer ids are handled first because such a `name` does not point to text. Id 101 becomes
// "#101", the Win32 spelling of an integer name, and so has the same key as the string "#101".
std::u16string NameKey(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return u"#" + platform::detail::FromUtf8Lenient(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
  return std::u16string(name);
}

HANDLE Load(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  if (type != IMAGE_BITMAP && type != IMAGE_ICON) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Bytes bytes;
  // An RT_ICON resource goes to ReadIco whole, so it must be a complete icon file with its
  // directory, not a single image.
  if (!ReadSource(module, name, type == IMAGE_BITMAP ? RT_BITMAP : RT_ICON, flags & LR_LOADFROMFILE, bytes)) {
    return nullptr;
  }
  return type == IMAGE_BITMAP ? MakeBitmap(bytes, cx, cy) : MakeIcon(bytes, cx, cy, flags & LR_DEFAULTSIZE);
}

}  // namespace

HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags) {
  std::lock_guard lock(GdiLock());
  // Files get a new handle on each call, even with LR_SHARED. A null name also goes this way, so
  // that Load sets the error.
  if (!(flags & LR_SHARED) || (flags & LR_LOADFROMFILE) || !name) return Load(module, name, type, cx, cy, flags);
  SharedKey key{module, NameKey(name), type, cx, cy};
  auto it = Shared().find(key);
  if (it != Shared().end()) return it->second;
  HANDLE image = Load(module, name, type, cx, cy, flags);
  if (!image) return nullptr;
  // Later calls return this handle from the map, so it is marked as stock to survive DestroyIcon.
  Lookup(image)->stock = true;
  // Only successes are stored, so a failed load is tried again next time. The key has the size as
  // asked: 0 x 0 and 32 x 32 are separate entries.
  Shared().emplace(key, image);
  return image;
}

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  // An integer id without a module is tried as a system icon first. The lock also guards the
  // static map, and it ends with this block, before LoadImageW takes it.
  if (!module && IS_INTRESOURCE(name)) {
    std::lock_guard lock(GdiLock());
    static std::map<WORD, HICON> system;
    WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    auto it = system.find(id);
    if (it != system.end()) return it->second;
    HICON icon = SystemIcon(id);
    if (icon) {
      system.emplace(id, icon);
      return icon;
    }
  }
  return static_cast<HICON>(LoadImageW(module, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  // Without LR_SHARED each call makes a new bitmap, in its own size, for the caller to delete.
  return static_cast<HBITMAP>(LoadImageW(module, name, IMAGE_BITMAP, 0, 0, 0));
}

BOOL DestroyIcon(HICON handle) {
  std::lock_guard lock(GdiLock());
  auto icon = LookupAs<Icon>(handle);
  if (!icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Destroying a stock icon reports success but leaves it usable, since other callers may hold the
  // same handle.
  if (!icon->stock) Erase(handle);
  return TRUE;
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON handle, int cx, int cy, UINT step, HBRUSH background, UINT flags) {
  (void)step;
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  auto icon = LookupAs<Icon>(handle);
  if (!dc || !icon) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (cx == 0) cx = (flags & DI_DEFAULTSIZE) ? 32 : icon->width;
  if (cy == 0) cy = (flags & DI_DEFAULTSIZE) ? 32 : icon->height;
  if (cx < 0 || cy < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (background) {
    auto brush = LookupAs<Brush>(background);
    // The brush fills the whole rectangle before the icon is drawn, so it shows through the
    // transparent parts. A handle that is not a brush is ignored.
    if (brush) FillWithBrush(*dc, RECT{x, y, x + cx, y + cy}, *brush);
  }
  Canvas c(*dc);
  if (!c) return TRUE;
  // cairo_paint covers everything inside the clip, so this confines the paints below to the icon's
  // rectangle. It is set before the transform, while coordinates are still those of the DC.
  cairo_rectangle(c.cr, x, y, cx, cy);
  cairo_clip(c.cr);
  cairo_translate(c.cr, x, y);
  // Translating first keeps x and y unscaled. A 16-pixel icon drawn with cx 32 gets the factor 2,
  // and its column 8 lands at x + 16.
  cairo_scale(c.cr, static_cast<double>(cx) / icon->width, static_cast<double>(cy) / icon->height);
  cairo_set_source_surface(c.cr, icon->surface.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(c.cr), CAIRO_FILTER_GOOD);
  if ((flags & DI_NORMAL) == DI_MASK) {
    // The mask alone: black where the icon shows, white where it does not.
    cairo_set_operator(c.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(c.cr, 1, 1, 1);
    cairo_paint(c.cr);
    cairo_set_source_rgb(c.cr, 0, 0, 0);
    cairo_set_operator(c.cr, CAIRO_OPERATOR_OVER);
    // Only the icon's alpha counts here: full alpha gives black, 0 leaves white and values between
    // give grey.
    cairo_mask_surface(c.cr, icon->surface.get(), 0, 0);
  } else if ((flags & DI_NORMAL) == DI_IMAGE) {
    // The image alone, without its mask: what the mask hides shows black.
    cairo_pattern_t* image = cairo_pattern_reference(cairo_get_source(c.cr));
    // Setting black drops the context's reference to the icon pattern. The extra one taken above
    // keeps the pattern, with its filter, for the second paint.
    cairo_set_source_rgb(c.cr, 0, 0, 0);
    cairo_paint(c.cr);
    cairo_set_source(c.cr, image);
    cairo_pattern_destroy(image);
    cairo_set_operator(c.cr, CAIRO_OPERATOR_OVER);
    cairo_paint(c.cr);
  } else {
    cairo_set_operator(c.cr, CAIRO_OPERATOR_OVER);
    cairo_paint(c.cr);
  }
  return TRUE;
}

// Sizes of 0 with DI_DEFAULTSIZE draw at 32 x 32, whatever the icon's own size.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE); }
