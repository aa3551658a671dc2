// The update region's arithmetic: rectangles added, taken away, kept
// disjoint, and bounded in number.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/windows/UpdateRegion.h"

namespace {

using platform::windows::UpdateRegion;

// Sums the rectangles one by one, so overlapping pieces count twice. That is how a comparison with
// the true area also proves the pieces disjoint.
long Area(const std::vector<RECT>& rects) {
  long area = 0;
  for (const RECT& r : rects) area += (r.right - r.left) * (r.bottom - r.top);
  return area;
}

// Right and bottom edges are outside: {0, 0, 5, 5} covers (4, 4) but not (5, 5).
bool Covers(const std::vector<RECT>& rects, int x, int y) {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

struct RegionCase {
  const char* label;
  std::vector<RECT> added;
  std::vector<RECT> taken;
  long area;            // of what is left
  RECT bounds;          // of what is left
  std::vector<POINT> in, out;
};

// Found by GoogleTest through the argument's namespace, so a failing case prints its label instead
// of its raw bytes.
void PrintTo(const RegionCase& c, std::ostream* os) { *os << c.label; }

class Region : public ::testing::TestWithParam<RegionCase> {};

TEST_P(Region, KeepsWhatWasAddedAndNotTaken) {
  const RegionCase& c = GetParam();
  UpdateRegion region;
  for (const RECT& r : c.added) region.Add(r);
  for (const RECT& r : c.taken) region.Subtract(r);
  EXPECT_EQ(Area(region.Rects()), c.area);
  // An empty region must report {0, 0, 0, 0}, as the cases with area 0 expect.
  RECT b = region.Bounds();
  EXPECT_EQ(b.left, c.bounds.left);
  EXPECT_EQ(b.top, c.bounds.top);
  EXPECT_EQ(b.right, c.bounds.right);
  EXPECT_EQ(b.bottom, c.bounds.bottom);
  EXPECT_EQ(region.Empty(), c.area == 0);
  for (POINT p : c.in) EXPECT_TRUE(Covers(region.Rects(), p.x, p.y)) << p.x << "," << p.y;
  for (POINT p : c.out) EXPECT_FALSE(Covers(region.Rects(), p.x, p.y)) << p.x << "," << p.y;
}

// The fields run added, taken, area, bounds, in, out. For the overlap, 100 + 100 - 25 gives 175,
// where pieces left overlapping would sum to 200. For the hole, 900 - 100 gives 800 while the
// bounds stay at 30 by 30.
INSTANTIATE_TEST_SUITE_P(
    Cases, Region,
    ::testing::Values(
        RegionCase{"two apart stay two", {{0, 0, 5, 5}, {100, 60, 110, 70}}, {}, 125, {0, 0, 110, 70},
                   {{2, 2}, {105, 65}}, {{50, 30}, {5, 5}}},
        RegionCase{"overlapping counted once", {{0, 0, 10, 10}, {5, 5, 15, 15}}, {}, 175, {0, 0, 15, 15},
                   {{12, 12}}, {{12, 2}}},
        RegionCase{"one inside another", {{0, 0, 20, 20}, {5, 5, 10, 10}}, {}, 400, {0, 0, 20, 20}, {}, {}},
        RegionCase{"hole in the middle", {{0, 0, 30, 30}}, {{10, 10, 20, 20}}, 800, {0, 0, 30, 30},
                   {{5, 15}, {25, 15}}, {{15, 15}}},
        RegionCase{"all taken", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0, 0, 30, 10}}, 0, {0, 0, 0, 0}, {}, {{5, 5}}},
        RegionCase{"empty rectangles add nothing", {{5, 5, 5, 20}, {8, 8, 4, 4}}, {}, 0, {0, 0, 0, 0}, {}, {}},
        RegionCase{"taking from nothing", {}, {{0, 0, 10, 10}}, 0, {0, 0, 0, 0}, {}, {}}),
    [](const ::testing::TestParamInfo<RegionCase>& info) {
      // Test names take no spaces, so "all taken" becomes "alltaken". Labels must still differ
      // once their punctuation and spaces are gone.
      std::string name;
      for (const char* p = info.param.label; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

// Past the limit the region becomes its bounding rectangle: more is painted,
// never less.
TEST(RegionLimit, ManyPiecesBecomeTheirBounds) {
  UpdateRegion region;
  // The <= adds one rectangle more than the limit. Each is 5 wide with a gap of 5 after it, so no
  // two touch, and the last one ends at kMaxRects * 10 + 5.
  for (int i = 0; i <= static_cast<int>(UpdateRegion::kMaxRects); ++i) region.Add(RECT{i * 10, 0, i * 10 + 5, 5});
  ASSERT_EQ(region.Rects().size(), 1u);
  EXPECT_EQ(region.Rects()[0].right, static_cast<LONG>(UpdateRegion::kMaxRects) * 10 + 5);
  EXPECT_EQ(region.Rects()[0].left, 0);
}

}  // namespace
