// Window DCs: the painter behind BeginPaint and GetDC (platform/windows/
// Painter.h). Every top-level window has one image surface the size of its
// window rectangle; a child draws into its top-level window's surface at its
// own offset, clipped to its ancestors' client areas.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/Metrics.h"
#include "platform/ui/gdi/internal/Objects.h"
#include "platform/ui/gdi/internal/Text.h"
#include "platform/windows/Painter.h"
#include "platform/windows/UpdateRegion.h"

using namespace platform::gdi::detail;

namespace {

struct WindowSurface {
  SurfaceRef surface;
  int width = 0;
  int height = 0;
};

std::map<HWND, WindowSurface>& Surfaces() {
  static auto* surfaces = new std::map<HWND, WindowSurface>;
  return *surfaces;
}

// The surface of a top-level window, made or resized to the window's size
// (what it showed is kept); surfaces of destroyed windows go.
WindowSurface* SurfaceOf(HWND root) {
  auto& all = Surfaces();
  for (auto it = all.begin(); it != all.end();) {
    it = IsWindow(it->first) ? std::next(it) : all.erase(it);
  }
  RECT wr;
  if (!GetWindowRect(root, &wr)) return nullptr;
  int width = std::clamp<int>(wr.right - wr.left, 1, kMaxSurfaceSide);
  int height = std::clamp<int>(wr.bottom - wr.top, 1, kMaxSurfaceSide);
  WindowSurface& ws = all[root];
  if (ws.surface.get() && ws.width == width && ws.height == height) return &ws;
  SurfaceRef fresh = NewSurface(width, height, PixelOf(GetSysColor(COLOR_BTNFACE)));
  if (!fresh.get()) return nullptr;
  if (ws.surface.get()) {
    cairo_t* cr = cairo_create(fresh.get());
    cairo_set_source_surface(cr, ws.surface.get(), 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  ws.surface = fresh;
  ws.width = width;
  ws.height = height;
  return &ws;
}

// The window's client area (or whole window) in its top-level window's
// surface coordinates, clipped to every ancestor's client area.
bool PlaceWindow(HWND hwnd, HWND root, bool wholeWindow, POINT& origin, RECT& area) {
  RECT rootRect;
  if (!GetWindowRect(root, &rootRect)) return false;
  if (wholeWindow) {
    RECT wr;
    if (!GetWindowRect(hwnd, &wr)) return false;
    origin = POINT{wr.left - rootRect.left, wr.top - rootRect.top};
    area = RECT{origin.x, origin.y, origin.x + (wr.right - wr.left), origin.y + (wr.bottom - wr.top)};
  } else {
    RECT client;
    POINT topLeft{0, 0};
    if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &topLeft)) return false;
    origin = POINT{topLeft.x - rootRect.left, topLeft.y - rootRect.top};
    area = RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  }
  for (HWND child = hwnd, parent = GetAncestor(hwnd, GA_PARENT); parent && child != root;
       child = parent, parent = GetAncestor(parent, GA_PARENT)) {
    RECT client;
    POINT topLeft{0, 0};
    if (!GetClientRect(parent, &client) || !ClientToScreen(parent, &topLeft)) return false;
    RECT inRoot = Offset(client, topLeft.x - rootRect.left, topLeft.y - rootRect.top);
    area = Intersect(area, inRoot);
  }
  return true;
}

// The window rectangles, in its top-level window's surface, that a DC of
// `hwnd` must leave alone: its visible children with WS_CLIPCHILDREN, its
// visible siblings above it with WS_CLIPSIBLINGS.
std::vector<RECT> Excluded(HWND hwnd, HWND root) {
  std::vector<RECT> out;
  RECT rootRect;
  if (!GetWindowRect(root, &rootRect)) return out;
  auto add = [&](HWND w) {
    RECT r;
    if (IsWindowVisible(w) && GetWindowRect(w, &r)) out.push_back(Offset(r, -rootRect.left, -rootRect.top));
  };
  const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
  if (style & WS_CLIPCHILDREN) {
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) add(child);
  }
  if ((style & WS_CLIPSIBLINGS) && hwnd != root) {
    for (HWND above = GetWindow(hwnd, GW_HWNDPREV); above; above = GetWindow(above, GW_HWNDPREV)) add(above);
  }
  return out;
}

class SurfacePainter final : public platform::windows::Painter {
 public:
  HDC OpenDC(HWND hwnd, const RECT& clip, bool wholeWindow) override {
    std::lock_guard lock(GdiLock());
    HWND root = GetAncestor(hwnd, GA_ROOT);
    WindowSurface* ws = root ? SurfaceOf(root) : nullptr;
    POINT origin;
    RECT area;
    if (!ws || !PlaceWindow(hwnd, root, wholeWindow, origin, area)) return nullptr;
    auto dc = NewDc(Dc::Type::Window);
    dc->ownSurface = ws->surface;
    dc->window = hwnd;
    dc->origin = origin;
    dc->area = area;
    dc->state.clip = Offset(clip, origin.x, origin.y);
    dc->excluded = Excluded(hwnd, root);
    CountState(dc->state, +1);
    return static_cast<HDC>(Insert(dc));
  }

  HDC OpenPaintDC(HWND hwnd, const std::vector<RECT>& region) override {
    platform::windows::UpdateRegion bounds;
    for (const RECT& r : region) bounds.Add(r);
    const RECT box = bounds.Bounds();
    HDC hdc = OpenDC(hwnd, box, false);
    if (!hdc) return nullptr;
    // The parts of the bounding rectangle outside the region are off limits,
    // as a child's rectangle is.
    std::lock_guard lock(GdiLock());
    if (auto dc = LookupAs<Dc>(hdc))
      for (const RECT& outside : platform::windows::SubtractRects(box, bounds.Rects()))
        dc->excluded.push_back(Offset(outside, dc->origin.x, dc->origin.y));
    return hdc;
  }

  void CloseDC(HWND, HDC hdc) override {
    std::lock_guard lock(GdiLock());
    auto dc = LookupAs<Dc>(hdc);
    if (!dc || dc->type != Dc::Type::Window) return;
    CountState(dc->state, -1);
    Erase(hdc);
  }

  void FillRect(HDC dc, const RECT& rect, HBRUSH brush) override { ::FillRect(dc, &rect, brush); }

  HBRUSH SysColorBrush(int index) override {
    std::lock_guard lock(GdiLock());
    return SysColorBrushHandle(index);
  }

  HBRUSH DefaultControlColor(HDC dc, int ctlType) override {
    bool white = ctlType == CTLCOLOR_EDIT || ctlType == CTLCOLOR_LISTBOX;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(white ? COLOR_WINDOW : COLOR_BTNFACE));
    return SysColorBrush(white ? COLOR_WINDOW : COLOR_BTNFACE);
  }

  HFONT DialogFont(std::u16string_view face, int pointSize, int weight, bool italic) override {
    std::lock_guard lock(GdiLock());
    FontKey key{std::u16string(face), pointSize, weight, italic};
    auto it = fonts_.find(key);
    if (it != fonts_.end()) return it->second;
    LOGFONTW lf{};
    // -MulDiv(points, 96, 72), rounded as MulDiv rounds.
    lf.lfHeight = -((pointSize * platform::gdi::kLogPixels + 36) / 72);
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::size_t n = std::min<std::size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), n, lf.lfFaceName);
    HFONT font = CreateFontIndirectW(&lf);
    if (font) {
      LookupAs<Font>(font)->stock = true;  // kept for the process, as the painter promises
      fonts_.emplace(key, font);
    }
    return font;
  }

 private:
  using FontKey = std::tuple<std::u16string, int, int, bool>;
  std::map<FontKey, HFONT> fonts_;
};

SurfacePainter& ThePainter() {
  static auto* painter = new SurfacePainter;
  return *painter;
}

// Draws a top-level window's frame into its surface, since the window core
// sends no WM_NCPAINT: the frame in BTNFACE inside a raised edge, and with a
// caption the caption bar in ACTIVECAPTION with the title in the bold dialog
// font.
void DrawFrame(HWND root) {
  RECT wr, client;
  POINT origin{0, 0};
  if (!GetWindowRect(root, &wr) || !GetClientRect(root, &client) || !ClientToScreen(root, &origin)) return;
  const int width = wr.right - wr.left, height = wr.bottom - wr.top;
  const int left = origin.x - wr.left, top = origin.y - wr.top;
  const int right = width - left - client.right, bottom = height - top - client.bottom;
  if (left <= 0 && top <= 0 && right <= 0 && bottom <= 0) return;
  HDC dc = GetWindowDC(root);
  if (!dc) return;
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  RECT sides[] = {{0, 0, width, top}, {0, height - bottom, width, height}, {0, 0, left, height},
                  {width - right, 0, width, height}};
  for (const RECT& side : sides) ::FillRect(dc, &side, face);
  RECT all{0, 0, width, height};
  if (left >= 2) DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
  const LONG style = GetWindowLongW(root, GWL_STYLE);
  if ((style & WS_CAPTION) == WS_CAPTION && top > left) {
    RECT caption{left, left, width - right, top};
    ::FillRect(dc, &caption, GetSysColorBrush(COLOR_ACTIVECAPTION));
    WCHAR title[256] = {};
    GetWindowTextW(root, title, 256);
    LOGFONTW lf = CaptionLogFont();
    HFONT bold = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, bold);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    caption.left += 4;
    DrawTextW(dc, title, -1, &caption, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(bold);
  }
  ReleaseDC(root, dc);
}

}  // namespace

namespace platform::gdi::detail {

void InstallPainter() {
  static std::once_flag once;
  std::call_once(once, [] { platform::windows::SetPainter(&ThePainter()); });
}

}  // namespace platform::gdi::detail

namespace platform::gdi {

BOOL SaveWindowToPng(HWND hwnd, const std::filesystem::path& file) {
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  detail::InstallPainter();
  // Paint what is pending first, without the lock: paint handlers may call
  // other threads that draw.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  HWND root = GetAncestor(hwnd, GA_ROOT);
  if (root == hwnd) DrawFrame(root);
  std::lock_guard lock(GdiLock());
  WindowSurface* ws = root ? SurfaceOf(root) : nullptr;
  POINT origin;
  RECT area;
  if (!ws || !PlaceWindow(hwnd, root, true, origin, area)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return WritePng(ws->surface.get(), area, file);
}

BOOL UseWindowPixels(HWND hwnd,
                     const std::function<void(const unsigned char* pixels, int width, int height, int stride)>& use) {
  if (!IsWindow(hwnd) || GetAncestor(hwnd, GA_ROOT) != hwnd) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  detail::InstallPainter();
  RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  DrawFrame(hwnd);
  std::lock_guard lock(GdiLock());
  WindowSurface* ws = SurfaceOf(hwnd);
  if (!ws) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  cairo_surface_t* surface = ws->surface.get();
  cairo_surface_flush(surface);
  use(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
      cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
  return TRUE;
}

}  // namespace platform::gdi
