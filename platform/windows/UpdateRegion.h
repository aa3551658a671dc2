// A window's update region: what InvalidateRect added and ValidateRect and
// BeginPaint have not yet taken away, kept as a list of disjoint rectangles.
//
// Windows keeps an exact region; so do we, as rectangles, up to a limit
// (kMaxRects): a region that would hold more becomes its bounding
// rectangle, which paints more than asked but never less. Painting is
// clipped to the region, so invalidating two small areas repaints those two
// and leaves what lies between them alone.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/core/WinTypes.h"

namespace platform::windows {

// `area` minus every rectangle of `holes`, as disjoint rectangles (empty
// ones left out).
std::vector<RECT> SubtractRects(const RECT& area, const std::vector<RECT>& holes);

class UpdateRegion {
 public:
  static constexpr std::size_t kMaxRects = 32;

  bool Empty() const { return rects_.empty(); }
  const std::vector<RECT>& Rects() const { return rects_; }
  // The bounding rectangle; empty (all zero) for an empty region.
  RECT Bounds() const;

  // Adds `r` (an empty rectangle adds nothing).
  void Add(const RECT& r);
  // Takes `r` away.
  void Subtract(const RECT& r);
  void Clear() { rects_.clear(); }

 private:
  std::vector<RECT> rects_;  // disjoint, none empty
};

}  // namespace platform::windows
