// Device contexts: creation, selection, saved states, attributes, PNG output.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/Metrics.h"
#include "platform/ui/gdi/internal/Objects.h"

using namespace platform::gdi::detail;

namespace {

// Keeps the state of device contexts (selected objects, colours, clip, brush origin and a stack of
// saved states) and writes their pixels as PNG. The public functions take the GDI lock, look up
// the handle and work on the DC's current state. Each object counts the current states that hold
// it, and DeleteObject refuses one still in use. Saved states are not counted, so RestoreDC checks
// their handles again. SlotFor finds the place of an object kind in a state and gives null for
// kinds that cannot be selected.
HGDIOBJ* SlotFor(DcState& s, Kind kind) {
  switch (kind) {
    case Kind::Brush: return &s.brush;
    case Kind::Pen: return &s.pen;
    case Kind::Font: return &s.font;
    case Kind::Bitmap: return &s.bitmap;
    default: return nullptr;
  }
}

}  // namespace

namespace platform::gdi::detail {

// Encodes the whole image in memory before it opens the file, so a failed encoding does not touch
// an existing file. It takes no lock itself; SaveDcToPng calls it with the GDI lock held.
BOOL WritePng(cairo_surface_t* s, const RECT& area, const std::filesystem::path& file) {
  RECT extent{0, 0, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s)};
  // Only the part inside the surface is written: area (50, 40, 150, 120) on a 100 by 80 surface
  // gives a 50 by 40 image.
  RECT r = Intersect(area, extent);
  if (IsEmpty(r)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SurfaceRef copy(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.right - r.left, r.bottom - r.top));
  cairo_t* cr = cairo_create(copy.get());
  // The negative offset brings the corner of r to (0, 0) of the copy.
  cairo_set_source_surface(cr, s, -r.left, -r.top);
  // SOURCE copies the pixels with their alpha instead of blending them onto the empty copy.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  std::vector<unsigned char> png;
  // Cairo delivers the PNG in pieces. The callback is a plain function pointer and can capture
  // nothing, so the vector comes in through closure.
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
  };
  if (cairo_surface_write_to_png_stream(copy.get(), append, &png) != CAIRO_STATUS_SUCCESS) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    // Creating a file fails with ENOENT only when its folder is missing.
    if (errno == ENOENT) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      platform::SetLastErrorFromErrno(errno);
    }
    return FALSE;
  }
  bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // Saved now because fclose may change errno.
  int err = errno;
  // fclose flushes buffered bytes, so a full disk may show up only here. Its error counts only if
  // the write succeeded; otherwise the earlier one is kept.
  if (std::fclose(f) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    platform::SetLastErrorFromErrno(err);
    return FALSE;
  }
  return TRUE;
}

}  // namespace platform::gdi::detail

HDC CreateCompatibleDC(HDC compatible) {
  std::lock_guard lock(GdiLock());
  // Null is accepted; another handle must be a live DC, but nothing is taken from it.
  if (compatible && !LookupDc(compatible)) return nullptr;
  auto dc = NewDc(Dc::Type::Memory);
  // The objects a new DC starts with are counted too; DeleteDC takes the same counts back.
  CountState(dc->state, +1);
  return static_cast<HDC>(Insert(dc));
}

namespace platform::gdi {

HDC CreateSurfaceDc(int width, int height) {
  std::lock_guard lock(GdiLock());
  if (width < 1 || height < 1 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto dc = NewDc(Dc::Type::Surface);
  dc->ownSurface = NewSurface(width, height, 0xFFFFFFFFu);
  // The DC is neither counted nor inserted yet, so there is nothing to undo.
  if (!dc->ownSurface.get()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  dc->area = RECT{0, 0, width, height};
  CountState(dc->state, +1);
  return static_cast<HDC>(Insert(dc));
}

BOOL SaveDcToPng(HDC hdc, const std::filesystem::path& file) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  cairo_surface_t* s = TargetSurface(*dc);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Saves the DC's whole area; the current clip plays no part.
  return WritePng(s, dc->area, file);
}

}  // namespace platform::gdi

BOOL DeleteDC(HDC hdc) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  // Window DCs are not deleted here.
  if (!dc || dc->type == Dc::Type::Window) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Must come before Erase, while the state still tells which objects to release; they can be
  // deleted afterwards unless another DC holds them.
  CountState(dc->state, -1);
  Erase(hdc);
  return TRUE;
}

// Returns the new depth, so the first save is level 1, which RestoreDC accepts; 0 means failure.
int SaveDC(HDC hdc) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int level) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  int depth = static_cast<int>(dc->saved.size());
  // Negative levels count back from the newest save: at depth 3, -1 becomes 3 and -3 becomes 1,
  // while -4 becomes 0 and is rejected below.
  if (level < 0) level = depth + 1 + level;
  if (level < 1 || level > depth) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Copied out before the resize drops it. Restoring level 2 of 3 also discards level 3 and leaves
  // one save.
  DcState restored = dc->saved[static_cast<std::size_t>(level - 1)];
  dc->saved.resize(static_cast<std::size_t>(level - 1));
  // An object deleted since the save is gone: the DC keeps its default one.
  DcState defaults = DefaultState(dc->type);
  for (Kind k : {Kind::Brush, Kind::Pen, Kind::Font, Kind::Bitmap}) {
    HGDIOBJ* slot = SlotFor(restored, k);
    if (*slot && !Lookup(*slot)) *slot = *SlotFor(defaults, k);
  }
  // A bitmap selected into another DC since the save stays there.
  if (restored.bitmap != dc->state.bitmap) {
    auto bitmap = Lookup(restored.bitmap);
    if (bitmap && bitmap->selectedCount > 0) restored.bitmap = dc->state.bitmap;
  }
  // The old state has to be released before it is overwritten; an object held by both states ends
  // with its count unchanged.
  CountState(dc->state, -1);
  dc->state = restored;
  CountState(dc->state, +1);
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  auto object = Lookup(handle);
  if (!dc || !object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HGDIOBJ* slot = SlotFor(dc->state, object->kind());
  // Only memory DCs take bitmaps, as the other types do not draw on a selected one.
  if (!slot || (object->kind() == Kind::Bitmap && dc->type != Dc::Type::Memory)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HGDIOBJ previous = *slot;
  // Must precede the check below, which would otherwise refuse a bitmap already selected into this
  // very DC.
  if (previous == handle) return previous;
  // An ordinary bitmap can be in one DC at a time; stock ones are exempt.
  if (object->kind() == Kind::Bitmap && object->selectedCount > 0 && !object->stock) {
    SetLastError(ERROR_INVALID_PARAMETER);  // selected into another DC
    return nullptr;
  }
  AdjustSelected(previous, -1);
  *slot = handle;
  object->selectedCount += 1;
  return previous;
}

BOOL DeleteObject(HGDIOBJ handle) {
  std::lock_guard lock(GdiLock());
  auto object = Lookup(handle);
  if (!object || object->kind() == Kind::Dc || object->kind() == Kind::Icon || object->kind() == Kind::ImageList) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects stay, yet the call reports success.
  if (object->stock) return TRUE;
  // The caller has to select something else into the DC first.
  if (object->selectedCount > 0) return FALSE;
  Erase(handle);
  return TRUE;
}

int GetObjectW(HGDIOBJ handle, int size, LPVOID buffer) {
  std::lock_guard lock(GdiLock());
  auto object = Lookup(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // A null buffer asks for the size needed. A buffer too small gets nothing and the result is 0; a
  // larger one is filled only up to the record's size.
  auto give = [&](const auto& record) -> int {
    int need = static_cast<int>(sizeof(record));
    if (!buffer) return need;
    if (size < need) return 0;
    std::memcpy(buffer, &record, sizeof(record));
    return need;
  };
  switch (object->kind()) {
    case Kind::Brush: {
      auto& b = static_cast<Brush&>(*object);
      return give(LOGBRUSH{b.style, b.style == BS_SOLID ? b.color : 0, 0});
    }
    case Kind::Pen: {
      auto& p = static_cast<Pen&>(*object);
      // The pen's width goes in x; y is unused.
      return give(LOGPEN{static_cast<UINT>(p.style), POINT{p.width, 0}, p.color});
    }
    case Kind::Font:
      return give(static_cast<Font&>(*object).logFont);
    case Kind::Bitmap: {
      auto& b = static_cast<Bitmap&>(*object);
      BITMAP bm{};
      bm.bmWidth = b.width;
      bm.bmHeight = b.height;
      // Rows are rounded up to 16 bits: 17 pixels at 1 bit give (17 + 15) / 16 * 2 = 4 bytes.
      bm.bmWidthBytes = (b.width * b.bitsPerPixel + 15) / 16 * 2;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(b.bitsPerPixel);
      return give(bm);
    }
    default:
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
  }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BRUSH: return dc->state.brush;
    case OBJ_PEN: return dc->state.pen;
    case OBJ_FONT: return dc->state.font;
    case OBJ_BITMAP: return dc->state.bitmap;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

int GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  // A memory DC reports its bitmap's size; the others report the screen's, even a surface DC with
  // an area of its own.
  auto bitmap = dc->type == Dc::Type::Memory ? LookupAs<Bitmap>(dc->state.bitmap) : nullptr;
  switch (index) {
    case HORZRES: return bitmap ? bitmap->width : platform::gdi::kScreenWidth;
    case VERTRES: return bitmap ? bitmap->height : platform::gdi::kScreenHeight;
    case BITSPIXEL: return TargetBitsPerPixel(*dc);
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case LOGPIXELSX:
    case LOGPIXELSY: return platform::gdi::kLogPixels;
    default: return 0;
  }
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return CLR_INVALID;
  // The mask keeps the stored colour below CLR_INVALID, so a returned earlier colour cannot be
  // mistaken for failure.
  return std::exchange(dc->state.textColor, color & 0xFFFFFF);
}

COLORREF GetTextColor(HDC hdc) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  return dc ? dc->state.textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return CLR_INVALID;
  return std::exchange(dc->state.bkColor, color & 0xFFFFFF);
}

COLORREF GetBkColor(HDC hdc) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  return dc ? dc->state.bkColor : CLR_INVALID;
}

int SetBkMode(HDC hdc, int mode) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  // An unknown mode changes nothing; 0 is neither mode, so it can stand for failure.
  if (mode != TRANSPARENT && mode != OPAQUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return std::exchange(dc->state.bkMode, mode);
}

int GetBkMode(HDC hdc) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  return dc ? dc->state.bkMode : 0;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->state.brushOrigin;
  // Relative to the DC's origin; the pattern fill adds the two to align its tiles.
  dc->state.brushOrigin = POINT{x, y};
  return TRUE;
}

BOOL GetBrushOrgEx(HDC hdc, LPPOINT origin) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc || !origin) return FALSE;
  *origin = dc->state.brushOrigin;
  return TRUE;
}

int GetClipBox(HDC hdc, LPRECT rect) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc || !rect) return 0;
  // The clip is in surface coordinates and is shifted back by the origin for the caller; an empty
  // one is given as all zeros.
  RECT clip = EffectiveClip(*dc);
  *rect = IsEmpty(clip) ? RECT{0, 0, 0, 0} : Offset(clip, -dc->origin.x, -dc->origin.y);
  return IsEmpty(clip) ? NULLREGION : SIMPLEREGION;
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  std::lock_guard lock(GdiLock());
  auto dc = LookupDc(hdc);
  if (!dc) return 0;
  RECT r = Offset(RECT{left, top, right, bottom}, dc->origin.x, dc->origin.y);
  // This can only shrink the clip; restoring a state saved earlier brings the wider one back. With
  // origin (10, 20), the rectangle (0, 0, 50, 50) is intersected as (10, 20, 60, 70).
  dc->state.clip = Intersect(dc->state.clip, r);
  // Judged by the effective clip, not by the stored rectangle alone.
  return IsEmpty(EffectiveClip(*dc)) ? NULLREGION : SIMPLEREGION;
}
