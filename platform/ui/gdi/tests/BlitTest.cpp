// Blits, raster operations, transparent copies, edges and frame controls,
// checked pixel by pixel on image surfaces.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/tests/GdiTestUtil.h"

namespace {

using platform::gdi::testing::CountInk;
using platform::gdi::testing::Hex;
using platform::gdi::testing::SurfaceDc;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A memory DC holding a bitmap of the given size, filled with `color`.
class MemoryBitmap {
 public:
  // A depth other than 32 gives a one-bit bitmap. No initial bits are passed, so the SetPixel loop
  // below gives the pixels their values, and it needs the bitmap selected first.
  MemoryBitmap(int w, int h, COLORREF color, UINT bits = 32) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = bits == 32 ? CreateBitmap(w, h, 1, 32, nullptr) : CreateBitmap(w, h, 1, 1, nullptr);
    old_ = SelectObject(dc_, bitmap_);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) SetPixel(dc_, x, y, color);
  }
  ~MemoryBitmap() {
    // The order matters: a bitmap can't be deleted while a DC holds it, so the DC's first bitmap
    // goes back in before the DC and then the bitmap are deleted.
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  // Lets the object be passed straight to BitBlt, SetPixel and the like; the handle is valid only
  // while the object lives.
  operator HDC() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }

 private:
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
};

TEST(BitBltTest, CopiesTheSourceRectangle) {
  SurfaceDc screen(10, 10);
  MemoryBitmap src(4, 3, kRed);
  SetPixel(src, 0, 0, kBlue);
  // The copy covers x 2..5 and y 5..7, so (5, 7) is its last pixel and (6, 7) is the first one
  // past it.
  ASSERT_TRUE(BitBlt(screen, 2, 5, 4, 3, src, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(screen, 2, 5), kBlue);
  EXPECT_EQ(GetPixel(screen, 5, 7), kRed);
  EXPECT_EQ(GetPixel(screen, 6, 7), kWhite);
  // CountInk counts pixels that differ from a background colour, white unless one is given. None
  // of the 4 x 3 copied pixels is white, hence 12.
  EXPECT_EQ(CountInk(screen, RECT{0, 0, 10, 10}), 12);
  // Part of the source lies outside its bitmap: that part leaves the destination alone.
  SurfaceDc other(10, 10);
  // Starting at (2, 1) in a 4 x 3 bitmap, only columns 2..3 and rows 1..2 exist, so 2 x 2 of the 4
  // x 4 pixels asked for are written.
  ASSERT_TRUE(BitBlt(other, 0, 0, 4, 4, src, 2, 1, SRCCOPY));
  EXPECT_EQ(CountInk(other, RECT{0, 0, 10, 10}), 2 * 2);
}

TEST(BitBltTest, OverlappingCopyInOneSurfaceReadsFirst) {
  SurfaceDc dc(6, 1);
  // Three different reds (0, 10, 20) make the order of copying visible. Moving them right by one,
  // a plain left-to-right loop would read pixels it had just overwritten and smear the first value
  // over all three.
  for (int x = 0; x < 3; ++x) SetPixel(dc, x, 0, RGB(x * 10, 0, 0));
  ASSERT_TRUE(BitBlt(dc, 1, 0, 3, 1, dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 0), RGB(10, 0, 0));
  EXPECT_EQ(GetPixel(dc, 3, 0), RGB(20, 0, 0));
}

struct RopRow {
  const char* label;
  DWORD rop;
  COLORREF expected;  // with source S, destination D and brush P below
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's label in
// messages instead of its raw bytes.
void PrintTo(const RopRow& row, std::ostream* os) { *os << row.label; }

// The red bytes 0xF0, 0xCC and 0xAA hold, bit by bit, all eight combinations of source,
// destination and brush. The red byte of a result is therefore the operation's whole truth table,
// and two different operations can't give the same one.
constexpr COLORREF kS = RGB(0xF0, 0x0F, 0x55);
constexpr COLORREF kD = RGB(0xCC, 0x33, 0xFF);
constexpr COLORREF kP = RGB(0xAA, 0x00, 0x0F);

class RopTest : public ::testing::TestWithParam<RopRow> {};

TEST_P(RopTest, CombinesPatternSourceAndDestination) {
  SurfaceDc dc(1, 1);
  SetPixel(dc, 0, 0, kD);
  MemoryBitmap src(1, 1, kS);
  HBRUSH brush = CreateSolidBrush(kP);
  // The pattern operand comes from the brush selected into the destination DC. The old brush is
  // kept because this one can be deleted only after it has been selected out again.
  HGDIOBJ old = SelectObject(dc, brush);
  ASSERT_TRUE(BitBlt(dc, 0, 0, 1, 1, src, 0, 0, GetParam().rop));
  // Comparing through Hex makes a mismatch show up as colour values that can be read byte by byte.
  EXPECT_EQ(Hex(GetPixel(dc, 0, 0)), Hex(GetParam().expected));
  SelectObject(dc, old);
  DeleteObject(brush);
}

// Complements are masked with 0xFFFFFF because ~ also sets the top byte, which is zero in the
// colours GetPixel returns. SRCERASE, for example, is S & ~D: red 0xF0 & 0x33 = 0x30, green 0x0F &
// 0xCC = 0x0C, blue 0x55 & 0x00 = 0.
INSTANTIATE_TEST_SUITE_P(Rows, RopTest,
                         ::testing::Values(RopRow{"SRCCOPY", SRCCOPY, kS}, RopRow{"SRCAND", SRCAND, kS & kD},
                                           RopRow{"SRCPAINT", SRCPAINT, kS | kD},
                                           RopRow{"SRCINVERT", SRCINVERT, kS ^ kD},
                                           RopRow{"SRCERASE", SRCERASE, kS & (~kD & 0xFFFFFF)},
                                           RopRow{"NOTSRCCOPY", NOTSRCCOPY, ~kS & 0xFFFFFF},
                                           RopRow{"MERGECOPY", MERGECOPY, kP & kS},
                                           RopRow{"PATCOPY", PATCOPY, kP}, RopRow{"PATINVERT", PATINVERT, kP ^ kD},
                                           RopRow{"DSTINVERT", DSTINVERT, ~kD & 0xFFFFFF},
                                           RopRow{"BLACKNESS", BLACKNESS, 0}, RopRow{"WHITENESS", WHITENESS, kWhite}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(BitBltTest, MonochromeConvertsWithTextAndBackgroundColours) {
  // Colour to monochrome: the source's background colour becomes white.
  MemoryBitmap colour(2, 1, kRed);
  SetPixel(colour, 1, 0, kGreen);
  // The mask starts all black, so a white pixel in it can only come from the copy.
  MemoryBitmap mask(2, 1, kBlack, 1);
  // For this direction the background colour is read from the source DC, not from the mask's.
  // Pixel 1 is green and becomes white; pixel 0 is red and becomes black.
  SetBkColor(colour, kGreen);
  ASSERT_TRUE(BitBlt(mask, 0, 0, 2, 1, colour, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(mask, 0, 0), kBlack);
  EXPECT_EQ(GetPixel(mask, 1, 0), kWhite);
  // Monochrome to colour: black takes the destination's text colour, white its background.
  SurfaceDc screen(2, 1);
  // In the other direction the destination DC's colours count. The mask now holds black, white, so
  // the screen gets blue, red.
  SetTextColor(screen, kBlue);
  SetBkColor(screen, kRed);
  ASSERT_TRUE(BitBlt(screen, 0, 0, 2, 1, mask, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(screen, 0, 0), kBlue);
  EXPECT_EQ(GetPixel(screen, 1, 0), kRed);
}

TEST(BitBltTest, MaskAndPaintDrawsTransparently) {
  // The classic way: AND with the mask (white = keep), then OR the image
  // whose transparent pixels were made black.
  MemoryBitmap image(2, 1, kBlack);
  SetPixel(image, 0, 0, kRed);
  MemoryBitmap mask(2, 1, kWhite, 1);
  SetPixel(mask, 0, 0, kBlack);
  SurfaceDc screen(2, 1);
  SetPixel(screen, 0, 0, kBlue);
  SetPixel(screen, 1, 0, kBlue);
  // The one-bit mask is converted with these two colours before the AND. With any others the mask
  // would no longer be pure black and white, and the AND would change the kept pixels or leave
  // bits under the image.
  SetTextColor(screen, kBlack);
  SetBkColor(screen, kWhite);
  // Pixel 0: blue AND black = black, then OR red = red. Pixel 1: blue AND white = blue, then OR
  // black = blue. The AND has to come first to clear the place for the image.
  BitBlt(screen, 0, 0, 2, 1, mask, 0, 0, SRCAND);
  BitBlt(screen, 0, 0, 2, 1, image, 0, 0, SRCPAINT);
  EXPECT_EQ(GetPixel(screen, 0, 0), kRed);
  EXPECT_EQ(GetPixel(screen, 1, 0), kBlue);
}

TEST(StretchBltTest, ScalesToTheNearestPixelAndMirrors) {
  MemoryBitmap src(2, 1, kRed);
  SetPixel(src, 1, 0, kBlue);
  SurfaceDc dc(8, 2);
  // Both axes are doubled, so each source pixel becomes a 2 x 2 block: red at x 0..1, blue at x
  // 2..3.
  ASSERT_TRUE(StretchBlt(dc, 0, 0, 4, 2, src, 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 1, 1), kRed);
  EXPECT_EQ(GetPixel(dc, 2, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 3, 1), kBlue);
  // A negative width runs leftwards from x = 8, so the source's first pixel ends up at the right
  // and its last at the left.
  ASSERT_TRUE(StretchBlt(dc, 8, 0, -4, 1, src, 0, 0, 2, 1, SRCCOPY));  // mirrored into x 4..7
  EXPECT_EQ(GetPixel(dc, 4, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 7, 0), kRed);
  // The one target pixel lies exactly between the two source pixels; the tie goes to the
  // right-hand one, blue.
  ASSERT_TRUE(StretchBlt(dc, 0, 0, 1, 1, src, 0, 0, 2, 1, SRCCOPY));  // shrunk: the nearer pixel of two
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);
}

TEST(TransparentBltTest, LeavesOutTheKeyColour) {
  MemoryBitmap src(3, 1, kWhite);
  SetPixel(src, 1, 0, kRed);
  SurfaceDc dc(6, 2);
  RECT all{0, 0, 6, 2};
  HBRUSH blue = CreateSolidBrush(kBlue);
  // Blue differs from both the key colour and the image, so a skipped pixel can be told from a
  // copied one.
  FillRect(dc, &all, blue);
  // The source is doubled, so its middle red pixel covers x 2..3 and y 0..1. The white ones match
  // the key and leave blue. Counting against blue gives the 2 x 2 = 4 pixels drawn.
  ASSERT_TRUE(TransparentBlt(dc, 0, 0, 6, 2, src, 0, 0, 3, 1, kWhite));
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 2, 1), kRed);
  EXPECT_EQ(GetPixel(dc, 3, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 4, 1), kBlue);
  EXPECT_EQ(CountInk(dc, all, kBlue), 4);
  SetLastError(0);
  // Unlike StretchBlt, a negative width doesn't mirror here: the call fails with an error code and
  // draws nothing.
  EXPECT_FALSE(TransparentBlt(dc, 0, 0, -1, 1, src, 0, 0, 1, 1, kWhite));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(TransparentBlt(dc, 0, 0, 1, 1, reinterpret_cast<HDC>(0x70), 0, 0, 1, 1, kWhite));
  DeleteObject(blue);
}

TEST(PatBltTest, BrushOnlyOperations) {
  SurfaceDc dc(4, 4);
  HBRUSH red = CreateSolidBrush(kRed);
  SelectObject(dc, red);
  ASSERT_TRUE(PatBlt(dc, 1, 1, 2, 2, PATCOPY));
  EXPECT_EQ(CountInk(dc, RECT{0, 0, 4, 4}), 4);
  // This operation works on the destination alone: white turns black, and the red square becomes
  // its complement, cyan, although the red brush is still selected.
  ASSERT_TRUE(PatBlt(dc, 0, 0, 4, 4, DSTINVERT));
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlack);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 255));
  EXPECT_FALSE(PatBlt(dc, 0, 0, 1, 1, SRCCOPY)) << "needs a source";
  // A stock brush takes the red one's place, since a brush still selected into a DC can't be
  // deleted.
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(DrawFocusRectTest, InvertsEveryOtherFramePixelAndUndoes) {
  SurfaceDc dc(8, 6);
  RECT r{1, 1, 7, 5};
  // The frame is 6 x 4 pixels, so its ring has 2 * 6 + 2 * 2 = 16, of which every second one, 8,
  // is inverted. Inverting the same pixels again restores them, which is how the second call
  // erases the first.
  ASSERT_TRUE(DrawFocusRect(dc, &r));
  EXPECT_EQ(GetPixel(dc, 1, 1), kBlack);
  EXPECT_EQ(GetPixel(dc, 2, 1), kWhite);
  EXPECT_EQ(GetPixel(dc, 3, 1), kBlack);
  EXPECT_EQ(GetPixel(dc, 2, 2), kWhite) << "inside stays";
  EXPECT_EQ(CountInk(dc, RECT{0, 0, 8, 6}), 8);
  ASSERT_TRUE(DrawFocusRect(dc, &r));
  EXPECT_EQ(CountInk(dc, RECT{0, 0, 8, 6}), 0);
}

TEST(DrawEdgeTest, SunkenEdgeRingsAndAdjust) {
  SurfaceDc dc(10, 10);
  RECT r{0, 0, 10, 10};
  // A sunken edge has two rings of one pixel. BF_ADJUST therefore moves each side of the rectangle
  // in by 2: left 0 to 2, bottom 10 to 8. BF_MIDDLE fills what is left.
  ASSERT_TRUE(DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST | BF_MIDDLE));
  EXPECT_EQ(GetPixel(dc, 0, 5), GetSysColor(COLOR_BTNSHADOW)) << "outer top-left";
  EXPECT_EQ(GetPixel(dc, 9, 5), GetSysColor(COLOR_BTNHIGHLIGHT)) << "outer bottom-right";
  EXPECT_EQ(GetPixel(dc, 1, 5), GetSysColor(COLOR_3DDKSHADOW)) << "inner top-left";
  EXPECT_EQ(GetPixel(dc, 8, 5), GetSysColor(COLOR_3DLIGHT)) << "inner bottom-right";
  EXPECT_EQ(GetPixel(dc, 5, 5), GetSysColor(COLOR_BTNFACE)) << "middle";
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.bottom, 8);
  RECT top{0, 0, 10, 3};
  SurfaceDc one(10, 3);
  // Only the bottom side of a single ring is drawn: the 10 pixels of row 2, as the rectangle's
  // bottom, 3, is exclusive.
  ASSERT_TRUE(DrawEdge(one, &top, BDR_RAISEDINNER, BF_BOTTOM));
  EXPECT_EQ(CountInk(one, RECT{0, 0, 10, 3}), 10) << "one side, one ring";
  EXPECT_EQ(GetPixel(one, 0, 2), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_FALSE(DrawEdge(one, &top, EDGE_RAISED, BF_DIAGONAL));
}

TEST(DrawFrameControlTest, PushButtonRaisedAndPushed) {
  SurfaceDc dc(20, 10);
  RECT r{0, 0, 20, 10};
  // Columns 0 and 1 are the left side's two rings, 19 and 18 the right side's. Raised, the two
  // sides have different colours; pushed, they have the same ones.
  ASSERT_TRUE(DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH));
  EXPECT_EQ(GetPixel(dc, 0, 5), GetSysColor(COLOR_BTNHIGHLIGHT)) << "soft: the bright colour outside";
  EXPECT_EQ(GetPixel(dc, 1, 5), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(GetPixel(dc, 19, 5), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(GetPixel(dc, 18, 5), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, 10, 5), GetSysColor(COLOR_BTNFACE));
  ASSERT_TRUE(DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED));
  EXPECT_EQ(GetPixel(dc, 0, 5), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(GetPixel(dc, 19, 5), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(GetPixel(dc, 1, 5), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(dc, 18, 5), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_FALSE(DrawFrameControl(dc, &r, 3 /* DFC_SCROLL */, 0));
}

struct GlyphRow {
  const char* label;
  UINT state;
  COLORREF inside;  // the glyph's background
  COLORREF mark;    // colour of the mark or dot
  int markPixels;   // pixels of that colour inside (0: unchecked)
};
void PrintTo(const GlyphRow& row, std::ostream* os) { *os << row.label; }

class CheckBoxGlyphTest : public ::testing::TestWithParam<GlyphRow> {};

TEST_P(CheckBoxGlyphTest, BoxAndMark) {
  const GlyphRow& row = GetParam();
  // The surface is wider than it is high, so the glyph's size comes from the height, 13, and
  // column 13 is the first one it leaves untouched.
  SurfaceDc dc(30, 13);
  RECT r{0, 0, 30, 13};
  ASSERT_TRUE(DrawFrameControl(dc, &r, DFC_BUTTON, row.state));
  EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_BTNSHADOW)) << "sunken edge";
  EXPECT_EQ(GetPixel(dc, 2, 2), row.inside);
  EXPECT_EQ(GetPixel(dc, 13, 6), kWhite) << "the glyph is a 13 x 13 square at the left";
  RECT inside{2, 2, 11, 11};
  // CountInk counts the pixels that are not in the mark's colour, so taking it from the 9 x 9 = 81
  // inside the two edge rings leaves the mark's own. A row with 0 thus asserts that there is no
  // mark.
  EXPECT_EQ(81 - CountInk(dc, inside, row.mark), row.markPixels);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CheckBoxGlyphTest,
    ::testing::Values(GlyphRow{"unchecked", DFCS_BUTTONCHECK, RGB(255, 255, 255), RGB(0, 0, 0), 0},
                      GlyphRow{"checked", DFCS_BUTTONCHECK | DFCS_CHECKED, RGB(255, 255, 255), RGB(0, 0, 0), 21},
                      GlyphRow{"checked inactive", DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE,
                               RGB(240, 240, 240), RGB(160, 160, 160), 21},
                      GlyphRow{"pushed", DFCS_BUTTONCHECK | DFCS_PUSHED, RGB(240, 240, 240), RGB(0, 0, 0), 0},
                      GlyphRow{"indeterminate", DFCS_BUTTONCHECK | DFCS_BUTTON3STATE | DFCS_CHECKED,
                               RGB(240, 240, 240), RGB(160, 160, 160), 21}),
    [](const auto& info) {
      // GoogleTest allows no spaces in test names, so "checked inactive" becomes
      // "checked_inactive". The labels must stay different from each other after this.
      std::string name = info.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

TEST(DrawFrameControlTest, RadioButtonDotOnlyWhenChecked) {
  // Each state gets a surface of its own, so no dot is left over from an earlier drawing.
  SurfaceDc off(12, 12), on(12, 12), inactive(12, 12);
  RECT r{0, 0, 12, 12};
  ASSERT_TRUE(DrawFrameControl(off, &r, DFC_BUTTON, DFCS_BUTTONRADIO));
  ASSERT_TRUE(DrawFrameControl(on, &r, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED));
  ASSERT_TRUE(DrawFrameControl(inactive, &r, DFC_BUTTON, DFCS_BUTTONRADIO | DFCS_CHECKED | DFCS_INACTIVE));
  RECT centre{4, 4, 8, 8};
  // 16 is the area of the 4 x 4 centre, so the difference is the number of black pixels. The
  // checked dot has only a lower bound, which leaves its exact shape open.
  EXPECT_EQ(16 - CountInk(off, centre, kBlack), 0);
  EXPECT_GE(16 - CountInk(on, centre, kBlack), 4);
  EXPECT_EQ(GetPixel(on, 3, 3), kWhite) << "inside the ring, outside the dot";
  EXPECT_EQ(GetPixel(inactive, 6, 6), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(GetPixel(off, 0, 0), kWhite) << "corners stay outside the circle";
  EXPECT_EQ(GetPixel(off, 0, 6), GetSysColor(COLOR_BTNSHADOW)) << "upper-left half of the outer ring";
}

TEST(CreateBitmapTest, MonochromeAndColourBits) {
  // Rows are padded to 16 bits, so the second one starts at byte 2. The highest bit is the
  // leftmost pixel: 0xA0 is 1010 0000, giving white, black, white for a width of 3.
  const BYTE mono[] = {0xA0, 0x00, 0x40, 0x00};  // rows of 16 bits: 1010..., 0100...
  HBITMAP m = CreateBitmap(3, 2, 1, 1, mono);
  ASSERT_NE(m, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, m);
  EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(dc, 1, 0), kBlack);
  EXPECT_EQ(GetPixel(dc, 2, 0), kWhite);
  EXPECT_EQ(GetPixel(dc, 1, 1), kWhite);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 1);
  const BYTE colour[] = {0x01, 0x02, 0x03, 0x00};  // B, G, R, unused
  HBITMAP c = CreateBitmap(1, 1, 1, 32, colour);
  // This also releases the one-bit bitmap. `old` still names the DC's first bitmap, and putting
  // that back later frees this one for deletion.
  SelectObject(dc, c);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(3, 2, 1));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(m);
  DeleteObject(c);
  SetLastError(0);
  // Refused are a depth of 8 bits, a second plane and a zero width.
  EXPECT_EQ(CreateBitmap(2, 2, 1, 8, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateBitmap(2, 2, 2, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(0, 2, 1, 1, nullptr), nullptr);
}

}  // namespace
