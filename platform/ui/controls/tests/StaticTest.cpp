/*
 * Drives static controls through window messages and checks what the parent hears, which hit-test
 * code comes back, and how the image kinds load, size and draw. Each test builds its own Parent;
 * the first reads the parent's log with Take once its messages are sent. The image test goes from
 * resource loading to a pixel comparison, then swaps in a bitmap that the test itself creates and
 * deletes.
 */
#include <gtest/gtest.h>

#include "platform/ui/controls/Static.h"
#include "platform/ui/controls/tests/ControlTestSupport.h"
#include "platform/ui/gdi/Gdi.h"

#include <filesystem>

namespace {

using controltest::Parent;

TEST(Static, NotifiesOnlyWithSsNotify) {
  Parent parent;
  HWND quiet = parent.Create(WC_STATICW, SS_LEFT, 5, u"Text");
  HWND loud = parent.Create(WC_STATICW, SS_LEFT | SS_NOTIFY, 6, u"Link");
  controltest::Click(quiet, 1, 1);
  EnableWindow(quiet, FALSE);
  // HTTRANSPARENT passes the mouse on to the window beneath; with SS_NOTIFY the answer below is
  // HTCLIENT instead.
  EXPECT_EQ(SendMessageW(quiet, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_TRUE(parent.Take().empty());

  // The double click accounts for the codes 0, 1, 0 (clicked, double-clicked, clicked); disabling
  // then adds 3 and enabling adds 2.
  controltest::DoubleClick(loud, 1, 1);
  EnableWindow(loud, FALSE);
  EnableWindow(loud, TRUE);
  EXPECT_EQ(SendMessageW(loud, WM_NCHITTEST, 0, 0), HTCLIENT);
  EXPECT_EQ(parent.Take(), (std::vector<std::string>{"command 6 0", "command 6 1", "command 6 0", "command 6 3",
                                                     "command 6 2"}));
  EXPECT_EQ(SendMessageW(loud, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  WCHAR text[8];
  GetWindowTextW(loud, text, 8);
  EXPECT_EQ(std::u16string(text), u"Link");
}

TEST(Static, ImagesFromResourcesSizeAndDraw) {
  Parent parent;
  HWND bitmap = parent.Create(WC_STATICW, SS_BITMAP, 1, u"#132", 5, 5, 100, 100);
  HWND icon = parent.Create(WC_STATICW, SS_ICON, 2, u"#128", 120, 5, 10, 10);
  HWND text = parent.Create(WC_STATICW, SS_LEFT, 3, u"#5", 200, 5);  // a text kind: "#5" is its text
  HWND missing = parent.Create(WC_STATICW, SS_BITMAP, 4, u"#999", 300, 200, 20, 20);
  auto image = reinterpret_cast<HBITMAP>(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0));
  ASSERT_NE(image, nullptr);
  EXPECT_NE(SendMessageW(icon, STM_GETICON, 0, 0), 0);
  // For the image kinds "#132" names a resource and is used up at creation, so no window text
  // remains.
  EXPECT_EQ(GetWindowTextLengthW(bitmap), 0);
  EXPECT_EQ(GetWindowTextLengthW(text), 2);
  EXPECT_NE(missing, nullptr);  // a missing image leaves the control empty, as on Windows
  EXPECT_EQ(SendMessageW(missing, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);

  // The bitmap static takes the bitmap's size; the icon static 32 x 32.
  BITMAP bm{};
  ASSERT_TRUE(GetObjectW(image, sizeof bm, &bm));
  RECT rc;
  GetClientRect(bitmap, &rc);
  EXPECT_EQ(rc.right, bm.bmWidth);
  EXPECT_EQ(rc.bottom, bm.bmHeight);
  GetClientRect(icon, &rc);
  EXPECT_EQ(rc.right, 32);

  // It shows the bitmap's pixels.
  ASSERT_TRUE(platform::gdi::SaveWindowToPng(parent.hwnd(), std::filesystem::temp_directory_path() / "wh_static.png"));
  std::filesystem::remove(std::filesystem::temp_directory_path() / "wh_static.png");
  HDC screen = GetDC(bitmap);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, image);
  for (int y = 0; y < bm.bmHeight; ++y)
    for (int x = 0; x < bm.bmWidth; ++x) EXPECT_EQ(GetPixel(screen, x, y), GetPixel(memory, x, y)) << x << "," << y;
  // The image has to leave the memory DC before that DC is deleted; a bitmap can be selected into
  // only one DC at a time.
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(bitmap, screen);

  auto other = reinterpret_cast<HANDLE>(CreateBitmap(3, 2, 1, 32, nullptr));
  ASSERT_NE(other, nullptr);
  // Setting an image hands back the previous handle, and the control shrinks to the new bitmap, 3
  // pixels wide.
  EXPECT_EQ(SendMessageW(bitmap, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(other)),
            reinterpret_cast<LRESULT>(image));
  EXPECT_EQ(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(other));
  EXPECT_EQ(SendMessageW(bitmap, STM_GETIMAGE, IMAGE_ICON, 0), 0);
  GetClientRect(bitmap, &rc);
  EXPECT_EQ(rc.right, 3);
  // The control goes first, so it no longer uses the bitmap when the test deletes it.
  DestroyWindow(bitmap);
  DeleteObject(other);
}

}  // namespace
