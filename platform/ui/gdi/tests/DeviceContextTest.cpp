/*
 * Checks device contexts and the objects selected into them by drawing on small surfaces and
 * reading the pixels, attributes or error codes back. The drawing tests rely on surfaces that
 * start white, so counting the pixels that are not white gives the exact area drawn. Brushes, pens
 * and bitmaps follow one order throughout: create, select, select something else or delete the DC,
 * then delete, because an object still selected can't be deleted. Failure tests use deleted or
 * made-up handles and clear the last error before the call whose code they check. The PNG tests
 * write to the temporary folder and read the image size back from the file's header.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/Metrics.h"
#include "platform/ui/gdi/tests/GdiTestUtil.h"

namespace {

using platform::gdi::testing::CountInk;
using platform::gdi::testing::Hex;
using platform::gdi::testing::SurfaceDc;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

TEST(SurfaceDcTest, StartsWhiteAndRefusesBadSizes) {
  // Valid coordinates run from 0 to 19 and 0 to 9; reading one step outside returns CLR_INVALID
  // rather than a colour.
  SurfaceDc dc(20, 10);
  ASSERT_NE(static_cast<HDC>(dc), nullptr);
  EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(dc, 19, 9), kWhite);
  EXPECT_EQ(GetPixel(dc, 20, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
  SetLastError(0);
  EXPECT_EQ(platform::gdi::CreateSurfaceDc(0, 10), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 16385 is already past the largest side accepted.
  EXPECT_EQ(platform::gdi::CreateSurfaceDc(10, 16385), nullptr);
}

TEST(FillRectTest, FillsUpToButNotIncludingRightAndBottom) {
  SurfaceDc dc(10, 10);
  HBRUSH red = CreateSolidBrush(kRed);
  // Columns 2..4 and rows 3..6 are filled, 3 * 4 = 12 pixels.
  RECT r{2, 3, 5, 7};
  ASSERT_TRUE(FillRect(dc, &r, red));
  EXPECT_EQ(GetPixel(dc, 2, 3), kRed);
  EXPECT_EQ(GetPixel(dc, 4, 6), kRed);
  EXPECT_EQ(GetPixel(dc, 5, 6), kWhite);
  EXPECT_EQ(GetPixel(dc, 4, 7), kWhite);
  EXPECT_EQ(GetPixel(dc, 1, 3), kWhite);
  EXPECT_EQ(CountInk(dc, RECT{0, 0, 10, 10}), 3 * 4);
  EXPECT_TRUE(DeleteObject(red));
}

TEST(FillRectTest, SystemColourIndexPlusOneNamesABrush) {
  SurfaceDc dc(4, 4);
  RECT r{0, 0, 4, 4};
  // A system colour can stand in for a brush handle as its index plus one, which keeps index 0
  // apart from a null handle. No brush is created, so there is none to delete.
  ASSERT_TRUE(FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(15 + 1))));  // COLOR_BTNFACE
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(240, 240, 240));
}

TEST(FillRectTest, DeadBrushOrDcFails) {
  SurfaceDc dc(4, 4);
  HBRUSH brush = CreateSolidBrush(kRed);
  ASSERT_TRUE(DeleteObject(brush));
  RECT r{0, 0, 4, 4};
  SetLastError(0);
  // The handle was valid once, but the brush is gone: the call reports an invalid handle and
  // leaves the surface white.
  EXPECT_FALSE(FillRect(dc, &r, brush));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
  EXPECT_FALSE(FillRect(reinterpret_cast<HDC>(0x1230), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
}

TEST(FillRectTest, ClipRectangleLimitsDrawing) {
  SurfaceDc dc(10, 10);
  // The saved state is the way back: IntersectClipRect can only make the clip smaller.
  int saved = SaveDC(dc);
  EXPECT_EQ(IntersectClipRect(dc, 2, 2, 4, 4), SIMPLEREGION);
  RECT all{0, 0, 10, 10};
  // The fill asks for the whole surface, but only x 2..3 and y 2..3 lie inside the clip.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetPixel(dc, 1, 1), CLR_INVALID) << "outside the clip rectangle";
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.right, 4);
  // This rectangle doesn't meet the current clip, so their intersection is empty.
  EXPECT_EQ(IntersectClipRect(dc, 5, 5, 6, 6), NULLREGION);
  EXPECT_EQ(GetClipBox(dc, &box), NULLREGION);
  // Counting has to wait for this, as GetPixel returns CLR_INVALID outside the clip. Afterwards
  // exactly the 2 x 2 black pixels show.
  ASSERT_TRUE(RestoreDC(dc, saved));
  EXPECT_EQ(CountInk(dc, all), 4);
}

TEST(FrameRectTest, DrawsOnePixelInsideTheRectangle) {
  SurfaceDc dc(10, 10);
  // The rectangle is 5 wide and 4 high: two rows of 5 and, between them, two sides of 2 make 14
  // pixels.
  RECT r{1, 1, 6, 5};
  HBRUSH blue = CreateSolidBrush(kBlue);
  ASSERT_TRUE(FrameRect(dc, &r, blue));
  EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);
  EXPECT_EQ(GetPixel(dc, 5, 4), kBlue);
  EXPECT_EQ(GetPixel(dc, 2, 2), kWhite);
  EXPECT_EQ(GetPixel(dc, 6, 4), kWhite);
  EXPECT_EQ(CountInk(dc, RECT{0, 0, 10, 10}), 2 * 5 + 2 * 2);
  DeleteObject(blue);
}

// A 2 x 2 checker bitmap: red at (0, 0) and (1, 1), blue elsewhere.
HBITMAP Checker(HDC screen) {
  // The bitmap takes its depth from `screen`. Asking the new memory DC instead would give a
  // monochrome one, which couldn't hold red and blue.
  HBITMAP bmp = CreateCompatibleBitmap(screen, 2, 2);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bmp);
  SetPixel(mem, 0, 0, kRed);
  SetPixel(mem, 1, 1, kRed);
  SetPixel(mem, 1, 0, kBlue);
  SetPixel(mem, 0, 1, kBlue);
  // The caller gets the bitmap free of any DC, so it can delete it; the caller owns it from here
  // on.
  SelectObject(mem, old);
  DeleteDC(mem);
  return bmp;
}

TEST(PatternBrushTest, RepeatsFromTheBrushOrigin) {
  SurfaceDc dc(8, 8);
  HBITMAP bmp = Checker(dc);
  HBRUSH brush = CreatePatternBrush(bmp);
  ASSERT_NE(brush, nullptr);
  ASSERT_TRUE(DeleteObject(bmp));  // the brush keeps its own copy
  RECT r{0, 0, 8, 8};
  FillRect(dc, &r, brush);
  // The pattern repeats every 2 pixels: (3, 0) is its (1, 0), blue, and (5, 7) is its (1, 1), red.
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 3, 0), kBlue);
  EXPECT_EQ(GetPixel(dc, 5, 7), kRed);

  // Starts with values the DC doesn't have, so the zeros checked below must have been written by
  // the call.
  POINT previous{-9, -9};
  ASSERT_TRUE(SetBrushOrgEx(dc, 1, 0, &previous));
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 0);
  FillRect(dc, &r, brush);
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlue) << "the pattern's (0, 0) moved to x = 1";
  EXPECT_EQ(GetPixel(dc, 1, 0), kRed);
  // A child's DC with the origin at minus its position continues the parent's pattern.
  ASSERT_TRUE(SetBrushOrgEx(dc, -3, -5, nullptr));
  // A pixel shows the pattern at its position minus the origin, modulo 2. Pixel (1, 0) is (1 + 3,
  // 0 + 5) = (4, 5), thus (0, 1), blue.
  FillRect(dc, &r, brush);
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed) << "(3, 5) of the pattern: odd + odd";
  EXPECT_EQ(GetPixel(dc, 1, 0), kBlue);
  POINT now;
  ASSERT_TRUE(GetBrushOrgEx(dc, &now));
  EXPECT_EQ(now.x, -3);
  EXPECT_EQ(now.y, -5);
  DeleteObject(brush);
}

TEST(SelectObjectTest, ReturnsThePreviousObjectAndGuardsSelectedOnes) {
  SurfaceDc dc(4, 4);
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ old = SelectObject(dc, red);
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), red);
  // The refusal leaves the brush intact: the next call still returns it as the previous object.
  EXPECT_FALSE(DeleteObject(red)) << "selected into a DC";
  EXPECT_EQ(SelectObject(dc, old), red);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(DeleteObject(red)) << "already deleted";
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN))) << "stock objects stay";
  EXPECT_NE(SelectObject(dc, GetStockObject(BLACK_PEN)), nullptr);
  SetLastError(0);
  // A deleted handle is refused with null and an error code, so null here doesn't mean that
  // nothing was selected before.
  EXPECT_EQ(SelectObject(dc, red), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(SelectObjectTest, BitmapGoesIntoOneMemoryDcAtATime) {
  SurfaceDc screen(4, 4);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 3, 3);
  HDC a = CreateCompatibleDC(screen);
  HDC b = CreateCompatibleDC(nullptr);
  HGDIOBJ oldA = SelectObject(a, bmp);
  ASSERT_NE(oldA, nullptr);
  // The bitmap is still in `a`. A second DC gets it only after the first has let it go, as happens
  // below.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  EXPECT_EQ(SelectObject(screen, bmp), nullptr) << "only memory DCs take bitmaps";
  EXPECT_FALSE(DeleteObject(bmp));
  // A memory DC reports the width of its bitmap, not that of a screen.
  EXPECT_EQ(GetDeviceCaps(a, HORZRES), 3);
  SelectObject(a, oldA);
  EXPECT_NE(SelectObject(b, bmp), nullptr);
  EXPECT_TRUE(DeleteDC(b)) << "deleting the DC frees its bitmap";
  EXPECT_TRUE(DeleteObject(bmp));
  EXPECT_TRUE(DeleteDC(a));
  EXPECT_FALSE(DeleteDC(a));
}

TEST(SaveDcTest, RestoresObjectsColoursAndModes) {
  SurfaceDc dc(4, 4);
  HPEN pen = CreatePen(PS_SOLID, 1, kRed);
  SetTextColor(dc, kBlue);
  // SaveDC returns the depth of the saved state, counted from 1. This first level holds blue text,
  // the default pen, opaque mode and origin 0.
  int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SelectObject(dc, pen);
  SetTextColor(dc, kRed);
  SetBkMode(dc, TRANSPARENT);
  SetBrushOrgEx(dc, 3, 3, nullptr);
  EXPECT_EQ(SaveDC(dc), 2);
  SetBkColor(dc, kRed);
  // -1 goes back one save, whatever its number: the background set after it is undone, while the
  // red text set before it stays.
  EXPECT_TRUE(RestoreDC(dc, -1));
  EXPECT_EQ(GetBkColor(dc), kWhite);
  EXPECT_EQ(GetTextColor(dc), kRed);
  // A positive number names a level directly. Restoring it uses the level up, so asking for 1
  // again below fails.
  EXPECT_TRUE(RestoreDC(dc, level));
  EXPECT_EQ(GetTextColor(dc), kBlue);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
  POINT org;
  GetBrushOrgEx(dc, &org);
  EXPECT_EQ(org.x, 0);
  EXPECT_TRUE(DeleteObject(pen)) << "no longer selected";
  EXPECT_FALSE(RestoreDC(dc, 1)) << "level gone";
  EXPECT_FALSE(RestoreDC(dc, 0));
}

TEST(AttributesTest, DefaultsAndBadValues) {
  SurfaceDc dc(4, 4);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), kWhite);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  // 0 reports failure, and the mode in force stays as it was.
  EXPECT_EQ(SetBkMode(dc, 7), 0);
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  EXPECT_EQ(SetTextColor(reinterpret_cast<HDC>(0x10), 0), CLR_INVALID);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
  // A surface reports the width of the whole screen, not its own 4 pixels.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), platform::gdi::kScreenWidth);
  HDC mem = CreateCompatibleDC(dc);
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 1) << "a new memory DC holds the 1 x 1 monochrome bitmap";
  EXPECT_EQ(GetDeviceCaps(mem, HORZRES), 1);
  // Made for a DC that holds a monochrome bitmap, so it is monochrome as well.
  HBITMAP mono = CreateCompatibleBitmap(mem, 5, 5);
  BITMAP bm;
  ASSERT_EQ(GetObjectW(mono, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(mono);
  DeleteDC(mem);
}

TEST(GetObjectTest, DescribesEachKind) {
  SurfaceDc dc(4, 4);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  LOGBRUSH lb;
  // Filling the structure with a junk value proves that the fields checked below, the zero lbHatch
  // among them, are written by the call.
  std::memset(&lb, 0xCD, sizeof lb);
  // With no buffer the call returns the size it needs.
  EXPECT_EQ(GetObjectW(brush, 0, nullptr), static_cast<int>(sizeof(LOGBRUSH)));
  ASSERT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof(LOGBRUSH)));
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
  EXPECT_EQ(lb.lbHatch, 0u);

  // A width of 0 is accepted and reported back as 1. An unknown style, 42 below, makes CreatePen
  // fail instead.
  HPEN pen = CreatePen(PS_DOT, 0, RGB(9, 8, 7));
  LOGPEN lp;
  ASSERT_EQ(GetObjectW(pen, sizeof lp, &lp), static_cast<int>(sizeof(LOGPEN)));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DOT));
  EXPECT_EQ(lp.lopnWidth.x, 1);
  EXPECT_EQ(lp.lopnColor, RGB(9, 8, 7));
  EXPECT_EQ(CreatePen(42, 1, 0), nullptr);

  HBITMAP bmp = CreateCompatibleBitmap(dc, 7, 3);
  BITMAP bm;
  std::memset(&bm, 0xCD, sizeof bm);
  ASSERT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
  EXPECT_EQ(bm.bmType, 0);
  EXPECT_EQ(bm.bmWidth, 7);
  EXPECT_EQ(bm.bmHeight, 3);
  // 7 pixels of 4 bytes each give 28 bytes per row.
  EXPECT_EQ(bm.bmWidthBytes, 28);
  EXPECT_EQ(bm.bmPlanes, 1);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(bm.bmBits, nullptr);
  EXPECT_EQ(GetObjectW(bmp, sizeof bm - 1, &bm), 0) << "buffer too small";

  DeleteObject(brush);
  DeleteObject(pen);
  DeleteObject(bmp);
  SetLastError(0);
  EXPECT_EQ(GetObjectW(bmp, sizeof bm, &bm), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(RectangleTest, PenFramesAndBrushFillsInside) {
  SurfaceDc dc(10, 10);
  HPEN pen = CreatePen(PS_SOLID, 1, kBlue);
  HBRUSH brush = CreateSolidBrush(kRed);
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  // The right and bottom limits are exclusive, so the frame covers x 1..4 and y 1..5, leaving x
  // 2..3 and y 2..4 for the brush.
  ASSERT_TRUE(Rectangle(dc, 1, 1, 5, 6));
  EXPECT_EQ(GetPixel(dc, 1, 1), kBlue);
  EXPECT_EQ(GetPixel(dc, 4, 5), kBlue) << "frame at right - 1, bottom - 1";
  EXPECT_EQ(GetPixel(dc, 5, 5), kWhite);
  EXPECT_EQ(GetPixel(dc, 2, 2), kRed);
  EXPECT_EQ(GetPixel(dc, 3, 4), kRed);

  SelectObject(dc, GetStockObject(NULL_PEN));
  RECT all{0, 0, 10, 10};
  // Clears the first rectangle, so the count below sees only the second: 2 x 2 where a frame would
  // have made it 3 x 3.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_TRUE(Rectangle(dc, 2, 2, 5, 5));
  EXPECT_EQ(CountInk(dc, all), 2 * 2) << "without a pen the fill is one pixel smaller";
  SelectObject(dc, GetStockObject(BLACK_PEN));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(pen);
  DeleteObject(brush);
}

TEST(LineToTest, DrawsUpToButNotIncludingTheEnd) {
  SurfaceDc dc(10, 10);
  POINT old{-1, -1};
  ASSERT_TRUE(MoveToEx(dc, 1, 2, &old));
  EXPECT_EQ(old.x, 0);
  // The line covers x 1..5, which is 5 pixels. Its end (6, 2) stays white but becomes the current
  // position, so the next line starts by drawing it.
  ASSERT_TRUE(LineTo(dc, 6, 2));
  EXPECT_EQ(CountInk(dc, RECT{0, 0, 10, 10}), 5);
  EXPECT_EQ(GetPixel(dc, 1, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 6, 2), kWhite);
  ASSERT_TRUE(LineTo(dc, 6, 5));  // continues from (6, 2)
  EXPECT_EQ(GetPixel(dc, 6, 2), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 6, 4), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 6, 5), kWhite);
  HPEN dots = CreatePen(PS_DOT, 1, kRed);
  SelectObject(dc, dots);
  MoveToEx(dc, 0, 8, nullptr);
  LineTo(dc, 6, 8);
  // Only row 8 is counted, which keeps the black lines above out of it. The dots fall on every
  // second pixel: 0, 2 and 4.
  EXPECT_EQ(CountInk(dc, RECT{0, 8, 10, 9}), 3);
  EXPECT_EQ(GetPixel(dc, 1, 8), kWhite);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(dots);
}

TEST(SetPixelTest, MonochromeBitmapsHoldBlackAndWhiteOnly) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(mem, 2, 1);
  SelectObject(mem, mono);
  // SetPixel returns the colour really stored: on one bit per pixel even a near white such as 250
  // turns black.
  EXPECT_EQ(SetPixel(mem, 0, 0, RGB(250, 250, 250)), RGB(0, 0, 0));
  EXPECT_EQ(SetPixel(mem, 1, 0, kWhite), kWhite);
  EXPECT_EQ(GetPixel(mem, 1, 0), kWhite);
  EXPECT_EQ(SetPixel(mem, 2, 0, kWhite), CLR_INVALID);
  DeleteDC(mem);
  DeleteObject(mono);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that can't be opened gives an empty vector, so
  // callers check the size before reading at fixed offsets.
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t BigEndian32(const unsigned char* p) {
  // Each byte is widened before its shift; a top byte of 0x80 or more would otherwise be shifted
  // into the sign bit of an int. The bytes 0, 0, 0, 17 give 17.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST(SaveDcToPngTest, WritesTheDcsAreaAsPng) {
  SurfaceDc dc(17, 9);
  RECT r{0, 0, 5, 5};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The process id keeps test runs going on at the same time from writing to the same file.
  std::string path = ::testing::TempDir() + "gdi_surface_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(platform::gdi::SaveDcToPng(dc, path));
  std::vector<unsigned char> png = ReadFile(path);
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 for its length, 4 for its type,
  // 13 of data and 4 of checksum. The width thus starts at 8 + 4 + 4 = 16 and the height at 20.
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_EQ(std::memcmp(png.data() + 12, "IHDR", 4), 0);
  EXPECT_EQ(BigEndian32(png.data() + 16), 17u);
  EXPECT_EQ(BigEndian32(png.data() + 20), 9u);

  HDC mem = CreateCompatibleDC(dc);
  HBITMAP bmp = CreateCompatibleBitmap(dc, 3, 4);
  SelectObject(mem, bmp);
  // Writes to the same path again, so the new size also shows that the earlier file was replaced.
  ASSERT_TRUE(platform::gdi::SaveDcToPng(mem, path));
  png = ReadFile(path);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(BigEndian32(png.data() + 16), 3u) << "a memory DC saves its bitmap";
  EXPECT_EQ(BigEndian32(png.data() + 20), 4u);
  DeleteDC(mem);
  DeleteObject(bmp);
  std::remove(path.c_str());
}

TEST(SaveDcToPngTest, MissingFolderFailsWithTheWindowsError) {
  SurfaceDc dc(2, 2);
  SetLastError(0);
  // The folder isn't created on the way: the call fails and the cause is passed on as a Windows
  // error code.
  EXPECT_FALSE(platform::gdi::SaveDcToPng(dc, ::testing::TempDir() + "no-such-folder-gdi/x.png"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(platform::gdi::SaveDcToPng(reinterpret_cast<HDC>(0x40), "/tmp/x.png"));
}

}  // namespace
