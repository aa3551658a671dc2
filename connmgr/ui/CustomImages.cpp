/*
 * Paints small pictograms pixel by pixel and hands them out as bitmaps, chosen by name.
 * CustomGetImage checks its arguments, then asks the replaceable source if one is set and
 * otherwise Paint, which draws on a Canvas and converts it. The built-in results are 0 for
 * success, 1 for an unknown name, 2 for a null argument and 3 when the bitmap cannot be made.
 * Nothing here keeps the returned bitmap, so releasing it falls to the caller.
 */
#include "connmgr/ui/CustomImages.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Made on first use and shared by all calls without a lock. An empty source means the built-in
// painting.
connmgr::ui::CustomImageSource& Source() {
  static connmgr::ui::CustomImageSource source;
  return source;
}

// A picture being painted: one COLORREF per pixel, row by row.
class Canvas {
 public:
  Canvas(int size, COLORREF background) : size_(size), pixels_(static_cast<std::size_t>(size * size), background) {}

  void Set(int x, int y, COLORREF color) {
    // Pixels outside the square are dropped, so shapes may overhang the edge.
    if (x >= 0 && y >= 0 && x < size_ && y < size_) pixels_[static_cast<std::size_t>(y * size_ + x)] = color;
  }
  // The pixels whose distance from (cx, cy) lies in (inner, outer].
  void Ring(double cx, double cy, double outer, double inner, COLORREF color) {
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // Compares squared distances. A negative inner radius needs its own test: squared, -1
        // would become 1 and leave a hole in the middle of a disc.
        if ((inner < 0 || d > inner * inner) && d <= outer * outer) Set(x, y, color);
      }
    }
  }
  void Disc(double cx, double cy, double radius, COLORREF color) { Ring(cx, cy, radius, -1, color); }
  // The right and bottom edges are exclusive, so a box with equal left and right paints nothing.
  void Box(int left, int top, int right, int bottom, COLORREF color) {
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) Set(x, y, color);
    }
  }

  HBITMAP MakeBitmap() const {
    std::vector<std::uint8_t> bits;
    bits.reserve(pixels_.size() * 4);
    for (COLORREF c : pixels_) {
      // A 32-bit bitmap stores blue, green, red and a fourth byte, the reverse of COLORREF's
      // red-first order. Four bytes per pixel need no row padding, and CreateBitmap copies the
      // data before the vector goes away.
      bits.push_back(GetBValue(c));
      bits.push_back(GetGValue(c));
      bits.push_back(GetRValue(c));
      bits.push_back(0);
    }
    return ::CreateBitmap(size_, size_, 1, 32, bits.data());
  }

 private:
  int size_;
  std::vector<COLORREF> pixels_;
};

constexpr int kPictogramSize = 13;
constexpr int kStatisticsSize = 12;

void Chevron(Canvas& canvas, bool up, COLORREF background, COLORREF color) {
  canvas.Disc(6, 6, 6.2, color);
  for (int i = 0; i < 4; ++i) {
    for (int dx : {-i, i}) {
      // Cuts the chevron out of the disc in the background colour, two pixels thick. Pointing up,
      // it runs from (6, 4) to (3, 7) and (9, 7); pointing down is the mirror image about row 6.
      int y = up ? 4 + i : 8 - i;
      canvas.Set(6 + dx, y, background);
      canvas.Set(6 + dx, up ? y + 1 : y - 1, background);
    }
  }
}

void Triangle(Canvas& canvas, COLORREF color) {
  for (int x = 3; x < 10; ++x) {
    for (int y = 0; y < kPictogramSize; ++y) {
      // Points right: column 3 allows a distance of 5 and fills rows 1 to 11, while column 9
      // allows 0.5 and fills only row 6.
      if (std::abs(y - 6) <= (9 - x) * 0.75 + 0.5) canvas.Set(x, y, color);
    }
  }
}

void Arrow(Canvas& canvas, bool up, COLORREF color) {
  for (int y = 0; y < kStatisticsSize; ++y) {
    // Counts rows from the tip, so one shape serves both directions. Row 0 is empty, row 5 is ten
    // pixels wide, and the shaft of four pixels follows.
    int row = up ? y : kStatisticsSize - 1 - y;
    if (row < 6) {
      canvas.Box(6 - row, y, 6 + row, y + 1, color);
    } else {
      canvas.Box(4, y, 8, y + 1, color);
    }
  }
}

int Paint(LPCWSTR name, COLORREF background, COLORREF color, HBITMAP* bitmap) {
  std::u16string_view n(name);
  bool statistics = n.starts_with(u"ConnectionStatistics.");
  Canvas canvas(statistics ? kStatisticsSize : kPictogramSize, background);
  if (n == u"Generic.Bullet.Normal" || n == u"Generic.Bullet.Pressed") {
    canvas.Ring(6, 6, 6.2, 4.9, color);
    if (n == u"Generic.Bullet.Pressed") canvas.Disc(6, 6, 3.2, color);
  } else if (n == u"Generic.Triangle") {
    Triangle(canvas, color);
  } else if (n == u"Generic.ChevronDown" || n == u"Generic.ChevronUp") {
    Chevron(canvas, n == u"Generic.ChevronUp", background, color);
  } else if (n == u"ConnectionStatistics.Duration") {
    // The centre lies between pixels because this canvas has an even width of 12; the 13-pixel
    // pictograms centre on pixel 6.
    canvas.Ring(5.5, 5.5, 5.6, 4.4, color);
    canvas.Box(6, 2, 7, 6, color);
    canvas.Box(6, 6, 9, 7, color);
  } else if (n == u"ConnectionStatistics.Volume") {
    // Three bars 4, 7 and 10 pixels high stand on the same base, starting at columns 1, 5 and 9.
    for (int i = 0; i < 3; ++i) canvas.Box(1 + 4 * i, 11 - (4 + 3 * i), 4 + 4 * i, 11, color);
  } else if (n == u"ConnectionStatistics.SpeedUp" || n == u"ConnectionStatistics.SpeedDown") {
    Arrow(canvas, n == u"ConnectionStatistics.SpeedUp", color);
  } else {
    return 1;
  }
  *bitmap = canvas.MakeBitmap();
  return *bitmap != nullptr ? 0 : 3;
}

}  // namespace

int CustomGetImage(LPCWSTR name, COLORREF background, COLORREF color, HBITMAP* bitmap) {
  if (name == nullptr || bitmap == nullptr) return 2;
  *bitmap = nullptr;
  if (Source()) {
    int result = Source()(name, background, color, bitmap);
    // A failing source may have left something behind; clearing it means a nonzero result comes
    // with a null bitmap, as with Paint.
    if (result != 0) *bitmap = nullptr;
    return result;
  }
  return Paint(name, background, color, bitmap);
}

namespace connmgr::ui {

// Passing an empty source brings the built-in painting back.
void SetCustomImageSourceForTests(CustomImageSource source) { Source() = std::move(source); }

}  // namespace connmgr::ui
