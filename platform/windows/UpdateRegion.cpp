/*
 * Keeps a region as disjoint rectangles by cutting rectangles around whatever overlaps them. Add
 * stores just the parts of a new rectangle that the list lacks, and Subtract cuts the stored ones.
 * Both then collapse a list that has grown past the limit into its bounds, so later calls work on
 * that larger area.
 */
#include "platform/windows/UpdateRegion.h"

#include <algorithm>

namespace platform::windows {

namespace {

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersection(const RECT& a, const RECT& b) {
  return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

}  // namespace

// Each hole cuts the pieces left by the holes before it. Taking (4,4,6,6) from (0,0,10,10) leaves
// the bands (0,0,10,4) and (0,6,10,10) and the sides (0,4,4,6) and (6,4,10,6).
std::vector<RECT> SubtractRects(const RECT& area, const std::vector<RECT>& holes) {
  std::vector<RECT> pieces;
  if (!IsEmpty(area)) pieces.push_back(area);
  for (const RECT& hole : holes) {
    std::vector<RECT> next;
    for (const RECT& r : pieces) {
      RECT cut = Intersection(r, hole);
      if (IsEmpty(cut)) {
        next.push_back(r);
        continue;
      }
      // The bands above and below the cut, then the parts beside it.
      RECT parts[] = {{r.left, r.top, r.right, cut.top},
                      {r.left, cut.bottom, r.right, r.bottom},
                      {r.left, cut.top, cut.left, cut.bottom},
                      {cut.right, cut.top, r.right, cut.bottom}};
      for (const RECT& p : parts)
        if (!IsEmpty(p)) next.push_back(p);
    }
    pieces = std::move(next);
  }
  return pieces;
}

RECT UpdateRegion::Bounds() const {
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects_.front();
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void UpdateRegion::Add(const RECT& r) {
  if (IsEmpty(r)) return;
  // What the region does not hold yet, so the rectangles stay disjoint.
  std::vector<RECT> fresh = SubtractRects(r, rects_);
  rects_.insert(rects_.end(), fresh.begin(), fresh.end());
  if (rects_.size() > kMaxRects) rects_ = {Bounds()};
}

void UpdateRegion::Subtract(const RECT& r) {
  if (IsEmpty(r) || rects_.empty()) return;
  std::vector<RECT> kept;
  for (const RECT& piece : rects_) {
    std::vector<RECT> left = SubtractRects(piece, {r});
    kept.insert(kept.end(), left.begin(), left.end());
  }
  rects_ = std::move(kept);
  // Subtracting can lengthen the list too, since a hole inside one rectangle leaves four.
  if (rects_.size() > kMaxRects) rects_ = {Bounds()};
}

}  // namespace platform::windows
