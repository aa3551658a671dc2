// Window DCs: BeginPaint and GetDC on the top-level window's surface, a
// child at its offset, PNG of a window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/tests/GdiTestUtil.h"
#include "platform/windows/Painter.h"
#include "platform/windows/Windows.h"

namespace {

// Creates real windows whose procedure floods the client area with a per-window colour, then reads
// single pixels back through window DCs to show where painting landed. The fixture puts a red
// 50x30 child at (10,20) inside a blue 200x100 parent; a pixel that is red, blue or CLR_INVALID
// therefore tells which window drew it or whether the DC's clip excludes it. Colours are stored
// only after creation, so the window tests force a repaint, or save to PNG, before they look. The
// last test needs no window and checks the painter's shared brushes, control colours and fonts.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Paints its client area in the colour stored in GWLP_USERDATA.
LRESULT CALLBACK FillProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
    // Fills the full client rectangle and leaves the limits to the DC, so a pixel that keeps its
    // old colour shows the clip at work, not a smaller fill.
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class WindowPainterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = FillProc;
    wc.lpszClassName = u"GdiFillTest";
    RegisterClassW(&wc);
    top_ = CreateWindowExW(0, u"GdiFillTest", u"Top", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(top_, nullptr);
    // User data starts at 0, which is black, so a paint before this call would not show the
    // expected colour.
    SetWindowLongPtrW(top_, GWLP_USERDATA, kBlue);
    // In the parent's coordinates the child covers x 10 to 59 and y 20 to 49; the pixel checks
    // below depend on these numbers. For a child window the menu argument carries its id.
    child_ = CreateWindowExW(0, u"GdiFillTest", u"", WS_CHILD | WS_VISIBLE, 10, 20, 50, 30, top_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(7)), nullptr, nullptr);
    ASSERT_NE(child_, nullptr);
    SetWindowLongPtrW(child_, GWLP_USERDATA, kRed);
  }
  void TearDown() override {
    // Destroying the parent takes its children along. It has to precede UnregisterClassW, which
    // refuses a class that still has windows. The null test matters because TearDown also runs
    // after a failed SetUp.
    if (top_) DestroyWindow(top_);
    UnregisterClassW(u"GdiFillTest", nullptr);
  }
  HWND top_ = nullptr;
  HWND child_ = nullptr;
};

TEST_F(WindowPainterTest, ChildPaintsIntoItsTopLevelWindowsSurfaceAtItsOffset) {
  ASSERT_NE(platform::windows::GetPainter(), nullptr) << "the drawing layer installs itself";
  // RDW_UPDATENOW delivers the paint messages before the call returns, so the pixels can be read
  // at once.
  RedrawWindow(top_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  HDC top = GetDC(top_);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(GetPixel(top, 5, 5), kBlue);
  EXPECT_EQ(GetPixel(top, 10, 20), kRed);
  // The child's last pixel: 10 + 50 - 1 = 59 and 20 + 30 - 1 = 49. One column further, at 60, the
  // parent shows again.
  EXPECT_EQ(GetPixel(top, 59, 49), kRed);
  EXPECT_EQ(GetPixel(top, 60, 49), kBlue);
  EXPECT_EQ(GetPixel(top, 200, 0), CLR_INVALID) << "outside the client area";
  HDC child = GetDC(child_);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetPixel(child, 0, 0), kRed);
  EXPECT_EQ(GetPixel(child, 50, 0), CLR_INVALID) << "a child's DC ends at its edge";
  RECT clip;
  EXPECT_EQ(GetClipBox(child, &clip), SIMPLEREGION);
  // The clip box is in the child's own coordinates, with right and bottom exclusive, so it equals
  // the child's size.
  EXPECT_EQ(clip.right, 50);
  EXPECT_EQ(clip.bottom, 30);
  EXPECT_EQ(ReleaseDC(child_, child), 1);
  EXPECT_EQ(ReleaseDC(top_, top), 1);
  EXPECT_FALSE(DeleteDC(top)) << "given back already";
}

TEST_F(WindowPainterTest, ChildIsClippedToItsParent) {
  // At x 180 a width of 50 would reach 230, but the parent ends at 200: only the child's columns 0
  // to 19 remain visible.
  MoveWindow(child_, 180, 90, 50, 30, TRUE);
  RedrawWindow(top_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  HDC child = GetDC(child_);
  EXPECT_EQ(GetPixel(child, 0, 0), kRed);
  EXPECT_EQ(GetPixel(child, 20, 0), CLR_INVALID) << "past the parent's right edge";
  ReleaseDC(child_, child);
}

TEST_F(WindowPainterTest, ClipChildrenAndClipSiblingsKeepOthersPixels) {
  RedrawWindow(top_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
  RECT all{0, 0, 200, 100};
  HDC plain = GetDC(top_);
  FillRect(plain, &all, green);
  // Parent pixel (15,25) is the child's (5,5), since the child starts at (10,20).
  EXPECT_EQ(GetPixel(plain, 15, 25), RGB(0, 255, 0)) << "without WS_CLIPCHILDREN the parent paints over";
  ReleaseDC(top_, plain);

  // Brings back the red that the green fill covered; without it the later check of the child's
  // pixels could not succeed.
  RedrawWindow(top_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  SetWindowLongW(top_, GWL_STYLE, GetWindowLongW(top_, GWL_STYLE) | WS_CLIPCHILDREN);
  HDC clipped = GetDC(top_);
  FillRect(clipped, &all, green);
  EXPECT_EQ(GetPixel(clipped, 15, 25), CLR_INVALID) << "the child's rectangle is not the parent's";
  EXPECT_EQ(GetPixel(clipped, 5, 5), RGB(0, 255, 0));
  ReleaseDC(top_, clipped);
  HDC child = GetDC(child_);
  EXPECT_EQ(GetPixel(child, 5, 5), kRed) << "the child's pixels stayed";
  ReleaseDC(child_, child);

  // A later sibling with WS_CLIPSIBLINGS stays off the earlier one (above it).
  HWND below = CreateWindowExW(0, u"GdiFillTest", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 40, 20, 50, 30, top_,
                               nullptr, nullptr, nullptr);
  SetWindowLongPtrW(below, GWLP_USERDATA, kBlue);
  // Only the new window is redrawn. Red in the overlap is left from the earlier paint, and a
  // missing sibling clip would turn it blue.
  RedrawWindow(below, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  HDC top = GetDC(child_);
  // This DC belongs to the upper child. Its (45,5) is (55,25) in the parent, inside the shared
  // columns 40 to 59.
  EXPECT_EQ(GetPixel(top, 45, 5), kRed) << "where the two overlap the upper one shows";
  ReleaseDC(child_, top);
  HDC lower = GetDC(below);
  // Column 30 of the lower window is 70 in the parent, beyond the overlap, so its own blue shows.
  EXPECT_EQ(GetPixel(lower, 30, 5), kBlue);
  ReleaseDC(below, lower);
  DeleteObject(green);
}

// Painting stays inside the update region: two small invalidated areas are
// repainted, and neither what lies between them nor a child there (not
// invalidated itself) is painted over by the parent.
TEST_F(WindowPainterTest, PaintingKeepsToTheUpdateRegionAndLeavesWhatLiesBetween) {
  RedrawWindow(top_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  constexpr COLORREF kGreen = RGB(0, 255, 0);
  // Changing the colour invalidates nothing, so green can appear only where a later paint reaches.
  SetWindowLongPtrW(top_, GWLP_USERDATA, kGreen);
  RECT corner{0, 0, 5, 5}, far{100, 60, 110, 70};
  InvalidateRect(top_, &corner, TRUE);
  InvalidateRect(top_, &far, TRUE);
  RECT bounds{};
  // Reports the box around both areas, (0,0) to (110,70), although the region itself is just the
  // two small rectangles.
  EXPECT_TRUE(GetUpdateRect(top_, &bounds, FALSE));
  EXPECT_EQ(bounds.right, 110);
  EXPECT_EQ(bounds.bottom, 70);
  UpdateWindow(top_);
  HDC top = GetDC(top_);
  EXPECT_EQ(GetPixel(top, 2, 2), kGreen);
  EXPECT_EQ(GetPixel(top, 105, 65), kGreen);
  // Inside the bounding box but outside both areas: painting clipped to the box instead of the
  // region would make this green.
  EXPECT_EQ(GetPixel(top, 80, 10), kBlue) << "between the two areas";
  EXPECT_EQ(GetPixel(top, 15, 25), kRed) << "the child between them keeps its pixels";
  ReleaseDC(top_, top);

  // A validated hole in the middle of an invalidated window is not painted.
  InvalidateRect(top_, nullptr, TRUE);
  // Spans the full height, which splits the update region into a left part ending at x 70 and a
  // right part starting at 90.
  RECT hole{70, 0, 90, 100};
  ValidateRect(top_, &hole);
  SetWindowLongPtrW(top_, GWLP_USERDATA, kRed);
  UpdateWindow(top_);
  top = GetDC(top_);
  EXPECT_EQ(GetPixel(top, 65, 5), kRed);
  EXPECT_EQ(GetPixel(top, 95, 5), kRed);
  EXPECT_EQ(GetPixel(top, 80, 5), kBlue) << "inside the validated hole";
  ReleaseDC(top_, top);
}

TEST_F(WindowPainterTest, CaptionedWindowsClientStartsBelowTheFrame) {
  HWND framed = CreateWindowExW(0, u"GdiFillTest", u"Framed", WS_CAPTION | WS_VISIBLE, 0, 0, 120, 80, nullptr,
                                nullptr, nullptr, nullptr);
  SetWindowLongPtrW(framed, GWLP_USERDATA, kRed);
  RedrawWindow(framed, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  // The window sits at screen (0,0), so the client origin in screen coordinates also serves as a
  // position in the whole-window DC. Moving the window would require subtracting its position.
  POINT client{0, 0};
  ClientToScreen(framed, &client);
  HDC whole = GetWindowDC(framed);
  EXPECT_EQ(GetPixel(whole, client.x, client.y), kRed);
  EXPECT_EQ(GetPixel(whole, client.x - 1, client.y - 1), GetSysColor(COLOR_BTNFACE)) << "no frame painted yet";
  std::string path = ::testing::TempDir() + "gdi_framed_" + std::to_string(getpid()) + ".png";
  // Called for its side effect of painting the frame. The DC taken earlier sees the result, and
  // the file is removed unread.
  ASSERT_TRUE(platform::gdi::SaveWindowToPng(framed, path));
  std::remove(path.c_str());
  EXPECT_EQ(GetPixel(whole, client.x + 5, client.y - 1), GetSysColor(COLOR_ACTIVECAPTION)) << "caption bar";
  RECT caption{client.x, 0, client.x + 100, client.y};
  // The rectangle is 100 wide and client.y high, so the product is its pixel count, and CountInk
  // has to return less than that.
  EXPECT_GT(100 * client.y - platform::gdi::testing::CountInk(whole, caption, GetSysColor(COLOR_CAPTIONTEXT)), 0)
      << "the title is written";
  EXPECT_EQ(GetPixel(whole, 0, 40), GetSysColor(COLOR_3DLIGHT)) << "raised edge";
  EXPECT_EQ(GetPixel(whole, client.x, client.y), kRed) << "the client area stays";
  ReleaseDC(framed, whole);
  DestroyWindow(framed);
}

// A file that cannot be opened yields an empty vector, which the size check in the caller turns
// into a failure.
std::vector<unsigned char> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(WindowPainterTest, SaveWindowToPngPaintsWhatIsPendingFirst) {
  std::string path = ::testing::TempDir() + "gdi_window_" + std::to_string(getpid()) + ".png";
  ASSERT_TRUE(platform::gdi::SaveWindowToPng(top_, path));  // the windows were never painted
  std::vector<unsigned char> png = ReadFile(path);
  // A PNG starts with an 8-byte signature, then a 4-byte length and the 4-byte chunk type. Width
  // fills bytes 16 to 19 and height 20 to 23, high byte first; both values fit in the low byte.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png[19], 200);  // IHDR width, low byte
  EXPECT_EQ(png[23], 100);
  HDC top = GetDC(top_);
  // Read from the window, not the file: the pending paint reached the surface itself.
  EXPECT_EQ(GetPixel(top, 15, 25), kRed);
  EXPECT_EQ(GetPixel(top, 5, 5), kBlue);
  ReleaseDC(top_, top);
  ASSERT_TRUE(platform::gdi::SaveWindowToPng(child_, path));
  png = ReadFile(path);
  EXPECT_EQ(png[19], 50) << "a child saves its own rectangle";
  std::remove(path.c_str());
  SetLastError(0);
  // Keeps the handle value to show that a destroyed window is refused. TearDown destroys only
  // top_, so the stale child_ does no harm.
  HWND dead = child_;
  DestroyWindow(child_);
  EXPECT_FALSE(platform::gdi::SaveWindowToPng(dead, path));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(PainterTest, SystemBrushesControlColoursAndDialogFonts) {
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(GetSysColorBrush(COLOR_BTNFACE), face) << "one brush per colour";
  // Deleting a system brush reports success yet leaves it usable, as the next query shows.
  EXPECT_TRUE(DeleteObject(face));
  LOGBRUSH lb;
  ASSERT_EQ(GetObjectW(face, sizeof lb, &lb), static_cast<int>(sizeof lb)) << "system brushes are never deleted";
  EXPECT_EQ(lb.lbColor, GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(GetSysColorBrush(25), nullptr);

  platform::windows::Painter* painter = platform::windows::GetPainter();
  HDC dc = platform::gdi::CreateSurfaceDc(4, 4);
  // The call returns the background brush and also sets colours on the DC, so both results are
  // checked.
  EXPECT_EQ(painter->DefaultControlColor(dc, CTLCOLOR_EDIT), GetSysColorBrush(COLOR_WINDOW));
  EXPECT_EQ(GetBkColor(dc), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(painter->DefaultControlColor(dc, CTLCOLOR_STATIC), GetSysColorBrush(COLOR_BTNFACE));
  EXPECT_EQ(GetTextColor(dc), GetSysColor(COLOR_WINDOWTEXT));
  DeleteDC(dc);

  HFONT font = painter->DialogFont(u"MS Shell Dlg", 8, FW_NORMAL, false);
  ASSERT_NE(font, nullptr);
  // Equal arguments give the same handle and another weight gives a different one. The font is
  // shared, so the test does not delete it.
  EXPECT_EQ(painter->DialogFont(u"MS Shell Dlg", 8, FW_NORMAL, false), font);
  EXPECT_NE(painter->DialogFont(u"MS Shell Dlg", 8, FW_BOLD, false), font);
  LOGFONTW lf;
  ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), static_cast<int>(sizeof lf));
  // Matches 8 points at 96 dpi: 8 * 96 / 72 is 10.67, rounded to 11. The minus sign means
  // character height rather than cell height.
  EXPECT_EQ(lf.lfHeight, -11);
  EXPECT_EQ(std::u16string(lf.lfFaceName), u"MS Shell Dlg");
}

}  // namespace
