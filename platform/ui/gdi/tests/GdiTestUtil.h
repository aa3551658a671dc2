// Helpers of the GDI tests: a surface DC that goes with the test, and pixel
// checks.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/gdi/Gdi.h"

namespace platform::gdi::testing {

class SurfaceDc {
 public:
  SurfaceDc(int width, int height) : dc_(CreateSurfaceDc(width, height)) {}
  ~SurfaceDc() {
    if (dc_) DeleteDC(dc_);
  }
  SurfaceDc(const SurfaceDc&) = delete;
  SurfaceDc& operator=(const SurfaceDc&) = delete;
  operator HDC() const { return dc_; }

 private:
  HDC dc_;
};

// Counts the pixels of the rectangle that are not `background`.
inline int CountInk(HDC dc, const RECT& r, COLORREF background = RGB(255, 255, 255)) {
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (GetPixel(dc, x, y) != background) ++n;
  return n;
}

// The bounding box of the pixels that are not `background` (empty when none).
inline RECT InkBox(HDC dc, const RECT& r, COLORREF background = RGB(255, 255, 255)) {
  RECT box{r.right, r.bottom, r.left, r.top};
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (GetPixel(dc, x, y) != background) {
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
      }
  if (box.right <= box.left) box = RECT{0, 0, 0, 0};
  return box;
}

inline std::string Hex(COLORREF c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%06X", c);
  return buf;
}

}  // namespace platform::gdi::testing
