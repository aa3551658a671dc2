// Bitmaps and icons from the program's resources and from files, icon
// drawing, system icons and image lists. The test program carries
// tests/res/logo.bmp as BITMAP 132 and tests/res/app.ico as ICON 128.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/gdi/Gdi.h"
#include "platform/ui/gdi/ImageList.h"
#include "platform/ui/gdi/tests/GdiTestUtil.h"

namespace {

using platform::gdi::testing::CountInk;
using platform::gdi::testing::SurfaceDc;

// These are COLORREF values with red in the lowest byte, so kRed is 0x0000FF here. They can't be
// mixed with 0xAARRGGBB pixels.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A bitmap can be read only while it is selected into a memory DC. The old one is put back before
// the DC goes, which leaves the caller's bitmap free to be selected again or deleted.
COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

BITMAP Describe(HBITMAP bitmap) {
  // Zeroed first, so that after a failed call the caller compares zeros and not leftovers;
  // EXPECT_EQ doesn't leave the function.
  BITMAP bm{};
  EXPECT_EQ(GetObjectW(bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
  return bm;
}

TEST(LoadBitmapTest, FromTheProgramsResources) {
  HBITMAP logo = LoadBitmapW(nullptr, MAKEINTRESOURCEW(132));
  ASSERT_NE(logo, nullptr);
  BITMAP bm = Describe(logo);
  EXPECT_EQ(bm.bmWidth, 4);
  EXPECT_EQ(bm.bmHeight, 2);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(BitmapPixel(logo, 0, 0), kRed);
  // The first and the last pixel of the 4 x 2 image differ, so a picture turned upside down or
  // mirrored would be noticed.
  EXPECT_EQ(BitmapPixel(logo, 3, 1), kBlue);
  EXPECT_TRUE(DeleteObject(logo));

  // A width of 8 with height 0 stretches only the width; the 0 stands for the resource's own
  // height, giving 8 x 2.
  HBITMAP wide = static_cast<HBITMAP>(LoadImageW(nullptr, MAKEINTRESOURCEW(132), IMAGE_BITMAP, 8, 0, 0));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(Describe(wide).bmWidth, 8);
  EXPECT_EQ(Describe(wide).bmHeight, 2);
  DeleteObject(wide);

  // Cleared first, so the code checked below can only come from the failed call.
  SetLastError(0);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(999)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // The number exists as a bitmap, but asking for it as a cursor must still fail.
  EXPECT_EQ(LoadImageW(nullptr, MAKEINTRESOURCEW(132), IMAGE_CURSOR, 0, 0, 0), nullptr);
}

std::string TempFile(const std::string& name, const std::vector<unsigned char>& bytes) {
  // The process id keeps test programs that run at the same time from writing each other's files.
  // The caller has to remove the file.
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
  // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
  // before the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Widens byte by byte, which is right for ASCII paths only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(LoadImageTest, FromFilesAndTheirErrors) {
  // "Logo.bmp" beside the program: a 1 x 1 24-bit file.
  std::vector<unsigned char> bmp = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                                    40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,  // size, w, h, planes, bits
                                    0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // compression, image size
                                    0, 0, 0, 0, 0, 0, 0, 0,                            // colours
                                    0x00, 0xFF, 0x00, 0x00};                           // one green pixel
  std::string path = TempFile("logo.bmp", bmp);
  HBITMAP fromFile = static_cast<HBITMAP>(
      LoadImageW(nullptr, Wide(path).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(BitmapPixel(fromFile, 0, 0), kGreen);
  DeleteObject(fromFile);
  // The same file named with '\\' separators, as the layer hands paths out.
  std::u16string handedOut = Wide(path);
  // Turns "/tmp/x" into "\tmp\x"; LoadImageW must find the same file under both spellings.
  for (char16_t& c : handedOut) c = c == u'/' ? u'\\' : c;
  fromFile = static_cast<HBITMAP>(LoadImageW(nullptr, handedOut.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(fromFile, nullptr);
  DeleteObject(fromFile);

  SetLastError(0);
  EXPECT_EQ(LoadImageW(nullptr, u"/no/such/Logo.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // Cuts the file at byte 40, inside the info header, which would run to 14 + 40 = 54. The file
  // can be opened but not read as a bitmap, so the error must differ from that of a missing one.
  bmp.resize(40);
  std::string damaged = TempFile("damaged.bmp", bmp);
  SetLastError(0);
  EXPECT_EQ(LoadImageW(nullptr, Wide(damaged).c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  std::remove(path.c_str());
  std::remove(damaged.c_str());
}

// LoadIconW hands out one shared handle per icon. DestroyIcon reports success on it but must leave
// it alive, since other callers may hold the same handle.
TEST(LoadIconTest, PicksTheSizeAndSharesTheHandle) {
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), icon) << "shared";
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), icon) << "a shared icon stays";

  SurfaceDc dc(40, 40);
  // Width and height 0 without DI_DEFAULTSIZE mean the icon's own size. The 32 x 32 image covers x
  // = 0 to 31, so x = 32 is the first column that has to stay white.
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc, 5, 5), kWhite) << "the 32 x 32 image's transparent quarter";
  EXPECT_EQ(GetPixel(dc, 20, 20), kRed);
  EXPECT_EQ(GetPixel(dc, 32, 20), kWhite) << "drawn at its own size";

  // Loaded without LR_SHARED, this icon belongs to the caller. The first DestroyIcon really frees
  // it, and the second finds a dead handle.
  HICON small = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(128), IMAGE_ICON, 16, 16, 0));
  ASSERT_NE(small, nullptr);
  SurfaceDc dc16(20, 20);
  ASSERT_TRUE(DrawIconEx(dc16, 0, 0, small, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(GetPixel(dc16, 0, 0), kGreen) << "the 16 x 16 image, not the large one scaled";
  EXPECT_EQ(GetPixel(dc16, 16, 0), kWhite);
  EXPECT_TRUE(DestroyIcon(small));
  EXPECT_FALSE(DestroyIcon(small));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Pixel (5, 5) lies in the icon's transparent quarter and (20, 20) in its red part. DI_IMAGE
// ignores the mask, so the transparent part appears black; DI_MASK draws the mask itself, white
// where the icon is transparent and black where it is opaque.
TEST(DrawIconExTest, MaskImageAndBackgroundModes) {
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
  HBRUSH blue = CreateSolidBrush(kBlue);
  SurfaceDc withBrush(32, 32);
  // With a brush the area is painted first and the icon goes on top, so the transparent part shows
  // blue instead of the surface's white.
  ASSERT_TRUE(DrawIconEx(withBrush, 0, 0, icon, 32, 32, 0, blue, DI_NORMAL));
  EXPECT_EQ(GetPixel(withBrush, 5, 5), kBlue) << "the background brush shows through";
  SurfaceDc image(32, 32);
  ASSERT_TRUE(DrawIconEx(image, 0, 0, icon, 32, 32, 0, nullptr, DI_IMAGE));
  EXPECT_EQ(GetPixel(image, 5, 5), RGB(0, 0, 0));
  SurfaceDc mask(32, 32);
  ASSERT_TRUE(DrawIconEx(mask, 0, 0, icon, 32, 32, 0, nullptr, DI_MASK));
  EXPECT_EQ(GetPixel(mask, 5, 5), kWhite);
  EXPECT_EQ(GetPixel(mask, 20, 20), RGB(0, 0, 0));
  SurfaceDc half(32, 32);
  ASSERT_TRUE(DrawIconEx(half, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL));
  // In the halved icon, pixel 12 stands for 24 of the 32 x 32 image, which is in the red part.
  // Column 16 is already outside.
  EXPECT_EQ(GetPixel(half, 12, 12), kRed) << "scaled to 16 x 16";
  EXPECT_EQ(GetPixel(half, 16, 12), kWhite);
  // A live handle of another kind must be refused as well, not just a dead one.
  EXPECT_FALSE(DrawIconEx(half, 0, 0, reinterpret_cast<HICON>(blue), 16, 16, 0, nullptr, DI_NORMAL));
  DeleteObject(blue);
}

TEST(LoadIconTest, SystemIcons) {
  for (LPCWSTR id : {IDI_APPLICATION, IDI_ERROR, IDI_QUESTION, IDI_WARNING, IDI_INFORMATION}) {
    HICON icon = LoadIconW(nullptr, id);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(nullptr, id), icon);
    SurfaceDc dc(32, 32);
    ASSERT_TRUE(DrawIcon(dc, 0, 0, icon));
    // Asks for more than 200 of the 1024 pixels, which shows that something was drawn without
    // fixing each icon's shape.
    EXPECT_GT(CountInk(dc, RECT{0, 0, 32, 32}), 200);
  }
  SurfaceDc question(32, 32);
  DrawIcon(question, 0, 0, LoadIconW(nullptr, IDI_QUESTION));
  EXPECT_EQ(GetPixel(question, 6, 16), RGB(0, 92, 184));
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(32600)), nullptr) << "no such system icon nor resource";
}

// A 5 x 2 strip: two 2 x 2 images (red with a white corner, green) and a
// column left over.
HBITMAP Strip() {
  // Created without bits, so the content is undefined until the loop has set all ten pixels.
  HBITMAP strip = CreateBitmap(5, 2, 1, 32, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) SetPixel(dc, x, y, x < 2 ? kRed : kGreen);
  // The only white pixel. AddMasked is later given white as the mask colour, so this one becomes
  // the transparent corner of image 0.
  SetPixel(dc, 0, 0, kWhite);
  // The strip must be out of the DC before it is handed to an image list.
  SelectObject(dc, old);
  DeleteDC(dc);
  return strip;
}

TEST(ImageListTest, MaskedStripDrawsTransparently) {
  HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR32 | ILC_MASK, 2, 2);
  ASSERT_NE(list, nullptr);
  HBITMAP strip = Strip();
  // Returns the index of the first image added, not how many there were. 5 columns at 2 per image
  // make two images, and column 4 is left out.
  EXPECT_EQ(ImageList_AddMasked(list, strip, kWhite), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2) << "the narrow remainder is dropped";
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
  EXPECT_EQ(cx, 2);
  SurfaceDc dc(6, 2);
  RECT all{0, 0, 6, 2};
  HBRUSH blue = CreateSolidBrush(kBlue);
  // The surface is painted blue first. On a white one, a transparent corner would look the same as
  // a corner drawn in white.
  FillRect(dc, &all, blue);
  ASSERT_TRUE(ImageList_Draw(list, 0, dc, 0, 0, ILD_TRANSPARENT));
  // Drawn at x = 3, the second image covers columns 3 and 4, so column 5 must still be blue.
  ASSERT_TRUE(ImageList_Draw(list, 1, dc, 3, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(dc, 0, 0), kBlue) << "white was the mask colour";
  EXPECT_EQ(GetPixel(dc, 1, 0), kRed);
  EXPECT_EQ(GetPixel(dc, 3, 1), kGreen);
  EXPECT_EQ(GetPixel(dc, 5, 0), kBlue);
  SurfaceDc mask(2, 2);
  // ILD_MASK draws the mask in place of the colours: white for the transparent corner, black for
  // opaque pixels.
  ASSERT_TRUE(ImageList_Draw(list, 0, mask, 0, 0, ILD_MASK));
  EXPECT_EQ(GetPixel(mask, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(mask, 1, 1), RGB(0, 0, 0));
  // Valid indexes are 0 and 1; the count itself is the first one to be refused.
  EXPECT_FALSE(ImageList_Draw(list, 2, dc, 0, 0, ILD_NORMAL));
  DeleteObject(strip);
  DeleteObject(blue);
  EXPECT_TRUE(ImageList_Destroy(list));
  // A destroyed list must be recognised: the second call fails and the count of the dead handle is
  // 0.
  EXPECT_FALSE(ImageList_Destroy(list));
  EXPECT_EQ(ImageList_GetImageCount(list), 0);
}

TEST(ImageListTest, MaskBitmapAndIcons) {
  HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR32 | ILC_MASK, 1, 1);
  HBITMAP strip = Strip();
  // Rows given to CreateBitmap are padded to 2 bytes, so the four bytes are two rows of 5 bits.
  const BYTE maskBits[] = {0x10, 0, 0, 0};  // row 0: 0 0 0 1 0 (x = 3 hidden), row 1: none
  HBITMAP mask = CreateBitmap(5, 2, 1, 1, maskBits);
  // The mask is cut up like the strip. Its hidden column x = 3 belongs to the second image, which
  // spans columns 2 and 3, and so becomes pixel (1, 0) there.
  EXPECT_EQ(ImageList_Add(list, strip, mask), 0);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(128));
  EXPECT_EQ(ImageList_AddIcon(list, icon), 2);
  EXPECT_EQ(ImageList_ReplaceIcon(list, 0, icon), 0);
  // The list holds three images by now, so index 5 names none; the answer is -1, and nothing is
  // appended.
  EXPECT_EQ(ImageList_ReplaceIcon(list, 5, icon), -1);
  SurfaceDc dc(4, 2);
  ASSERT_TRUE(ImageList_Draw(list, 1, dc, 0, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(dc, 0, 0), kGreen);
  EXPECT_EQ(GetPixel(dc, 1, 0), kWhite) << "hidden by the mask bitmap";
  // A made-up bitmap handle must give -1, and a list with images of zero width isn't created at
  // all.
  EXPECT_EQ(ImageList_Add(list, reinterpret_cast<HBITMAP>(0x4440), nullptr), -1);
  EXPECT_EQ(ImageList_Create(0, 2, ILC_MASK, 1, 1), nullptr);
  DeleteObject(strip);
  DeleteObject(mask);
  ImageList_Destroy(list);
}

}  // namespace
