// BMP and ICO readers: field-by-field vectors, each depth, and damaged
// files that must be refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/gdi/ImageReaders.h"

namespace {

using platform::gdi::DecodedImage;
using platform::gdi::IconImage;
using platform::gdi::ReadBmp;
using platform::gdi::ReadIco;
using Bytes = std::vector<std::uint8_t>;

// Decoded pixels are compared as 0xAARRGGBB, so the 0xFF on top of these means opaque. A test that
// expects transparency writes its numbers out.
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kGreen = 0xFF00FF00u;

// Appends the low byte first, as BMP and ICO files store their numbers. Bits above the lowest 16
// are dropped without notice, so a larger count has to go through Put32.
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Overwrites four existing bytes in place, low byte first: Set32(b, 10, 5000) writes 0x88, 0x13,
// 0, 0. The vector doesn't grow and operator[] checks nothing, so at + 3 must lie inside. A damage
// function that also shortens the file must keep that much of it.
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A 40-byte info header.
Bytes InfoHeader(std::int32_t w, std::int32_t h, int bpp, std::uint32_t compression, std::uint32_t colours) {
  Bytes b;
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(w));
  // The cast keeps the bits of a negative height: -2 becomes 0xFFFFFFFE, which marks the rows as
  // top-down.
  Put32(b, static_cast<std::uint32_t>(h));
  Put16(b, 1);
  Put16(b, static_cast<std::uint32_t>(bpp));
  Put32(b, compression);
  Put32(b, 0);  // image size
  Put32(b, 0);  // x pixels per metre
  Put32(b, 0);  // y pixels per metre
  // The number of palette entries. Zero stands for the full table of the depth, 2 entries at 1
  // bit, which is what IconDib relies on when it passes 0 here and still writes a palette.
  Put32(b, colours);
  Put32(b, 0);  // important colours
  return b;
}

// A BMP file: file header, info header, palette (0x00RRGGBB entries),
// pixel rows as given.
Bytes BmpFile(std::int32_t w, std::int32_t h, int bpp, const std::vector<std::uint32_t>& palette, const Bytes& rows,
              std::uint32_t compression = 0) {
  Bytes dib = InfoHeader(w, h, bpp, compression, static_cast<std::uint32_t>(palette.size()));
  // The mask keeps the fourth byte zero. Low byte first, 0xFF0000 comes out as 00 00 FF 00, which
  // is the blue, green, red, reserved order of a palette entry.
  for (std::uint32_t c : palette) Put32(dib, c & 0xFFFFFF);
  Bytes b{'B', 'M'};
  // The whole file's size. For GoodBmp that is 14 + (40 + 2 * 4) + 4 = 66.
  Put32(b, static_cast<std::uint32_t>(14 + dib.size() + rows.size()));
  Put32(b, 0);
  // The pixels start right behind the palette, with no gap. Two entries give 14 + 40 + 8 = 62, and
  // the tests that patch single bytes count on this.
  Put32(b, static_cast<std::uint32_t>(14 + dib.size()));
  b.insert(b.end(), dib.begin(), dib.end());
  b.insert(b.end(), rows.begin(), rows.end());
  return b;
}

// Written out byte by byte rather than through BmpFile, so that a mistake in the helpers can't
// hide the same mistake in the reader.
TEST(ReadBmpTest, MonochromeFileFieldByField) {
  const Bytes file = {
      'B', 'M',                // bfType
      0x46, 0, 0, 0,           // bfSize: 70
      0, 0, 0, 0,              // bfReserved1, bfReserved2
      0x3E, 0, 0, 0,           // bfOffBits: 62 = 14 + 40 + 2 * 4
      40, 0, 0, 0,             // biSize
      2, 0, 0, 0,              // biWidth: 2
      2, 0, 0, 0,              // biHeight: 2, bottom-up
      1, 0,                    // biPlanes
      1, 0,                    // biBitCount: 1
      0, 0, 0, 0,              // biCompression: BI_RGB
      8, 0, 0, 0,              // biSizeImage
      0, 0, 0, 0, 0, 0, 0, 0,  // biXPelsPerMeter, biYPelsPerMeter
      2, 0, 0, 0,              // biClrUsed: 2
      0, 0, 0, 0,              // biClrImportant
      0x00, 0x00, 0xFF, 0x00,  // palette 0: red (blue, green, red, reserved)
      0xFF, 0x00, 0x00, 0x00,  // palette 1: blue
      0x80, 0, 0, 0,           // bottom row: 1 0 (blue, red), padded to 4 bytes
      0x40, 0, 0, 0,           // top row: 0 1 (red, blue)
  };
  std::string error;
  auto image = ReadBmp(file, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->width, 2);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->bitsPerPixel, 1);
  EXPECT_FALSE(image->hasAlpha);
  // The rows come out top first although the file holds the bottom one first. 0x40 has the bits 0
  // 1, so the top row is red, blue; 0x80 has 1 0, so the bottom row is blue, red. The highest bit
  // of a byte is the leftmost pixel.
  EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{kRed, kBlue, kBlue, kRed}));
}

// The high half of a byte is the left pixel. 0x01 0x20 reads as 0, 1, 2 (red, blue, green) and
// 0x22 0x10 as 2, 2, 1 (green, green, blue); the fourth half-byte of a row is padding. The height
// of -2 must give a positive image whose first file row is the top one.
TEST(ReadBmpTest, FourBitsTopDown) {
  // Width 3: 12 bits of indexes padded to 4 bytes; negative height: top-down.
  Bytes rows = {0x01, 0x20, 0, 0, 0x22, 0x10, 0, 0};
  auto image = [&] {
    std::string error;
    return ReadBmp(BmpFile(3, -2, 4, {0xFF0000, 0x0000FF, 0x00FF00}, rows), error);
  }();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{kRed, kBlue, kGreen, kGreen, kGreen, kBlue}));
}

// Resources hold a bitmap without the 14-byte file header, so the data begins with the header size
// 40 instead of "BM" and there is no pixel offset. The reader has to find the pixels by itself,
// behind the header and the 2 * 4 palette bytes. Index 1 picks the second entry, red.
TEST(ReadBmpTest, EightBitsBareDibAsInResources) {
  Bytes dib = InfoHeader(1, 1, 8, 0, 2);
  Put32(dib, 0x00FF00);  // palette 0
  Put32(dib, 0xFF0000);  // palette 1
  dib.insert(dib.end(), {1, 0, 0, 0});
  std::string error;
  auto image = ReadBmp(dib, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->pixels, std::vector<std::uint32_t>{kRed});
}

TEST(ReadBmpTest, TwentyFourBitsWithRowPadding) {
  // 1 pixel wide: 3 bytes of blue, green, red and one byte of padding.
  Bytes rows = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00};
  std::string error;
  // A row of 24 bits is rounded up to 32, so the second row starts at byte 4, not at byte 3. A
  // reader that forgot the padding would take its colours one byte off.
  auto image = ReadBmp(BmpFile(1, 2, 24, {}, rows), error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->pixels, (std::vector<std::uint32_t>{kRed, kBlue})) << "bottom row first in the file";
}

// Whether there is an alpha channel is settled for the image as a whole. With both fourth bytes 0
// the pixels become opaque, and green is 0xFF00FF00. One fourth byte of 0x80 in the first pixel
// makes the second one's 0 count as well, and the same green becomes 0x0000FF00, fully
// transparent.
TEST(ReadBmpTest, ThirtyTwoBitsAlphaOnlyWhenUsed) {
  std::string error;
  auto opaque = ReadBmp(BmpFile(2, 1, 32, {}, {0xFF, 0, 0, 0, 0, 0xFF, 0, 0}), error);
  ASSERT_TRUE(opaque) << error;
  EXPECT_FALSE(opaque->hasAlpha) << "all alpha bytes 0: no alpha channel";
  EXPECT_EQ(opaque->pixels, (std::vector<std::uint32_t>{kBlue, kGreen}));
  auto alpha = ReadBmp(BmpFile(2, 1, 32, {}, {0xFF, 0, 0, 0x80, 0, 0xFF, 0, 0}), error);
  ASSERT_TRUE(alpha) << error;
  EXPECT_TRUE(alpha->hasAlpha);
  EXPECT_EQ(alpha->pixels, (std::vector<std::uint32_t>{0x800000FFu, 0x0000FF00u}));
}

// Compression 3 puts three masks between the 40-byte header and the pixels. If they weren't
// skipped, the red mask would be read as the pixel. These masks describe the plain 32-bit layout,
// so 0x00112233 comes out unchanged but for the opaque alpha.
TEST(ReadBmpTest, BitfieldsWithTheStandardMasks) {
  Bytes dib = InfoHeader(1, 1, 32, 3, 0);
  Put32(dib, 0x00FF0000);  // red mask
  Put32(dib, 0x0000FF00);  // green mask
  Put32(dib, 0x000000FF);  // blue mask
  Put32(dib, 0x00112233);  // the pixel
  std::string error;
  auto image = ReadBmp(dib, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->pixels, std::vector<std::uint32_t>{0xFF112233u});
}

// The old 12-byte header has 16-bit sizes, no colour count and palette entries of 3 bytes. The
// table's length follows from the depth: 1 bit means 2 entries, 6 bytes. Read as 4-byte entries,
// the palette would run into the pixel row. The top bit of 0x80 is 1, which selects blue.
TEST(ReadBmpTest, CoreHeaderWithThreeBytePalette) {
  Bytes dib;
  Put32(dib, 12);  // bcSize
  Put16(dib, 1);   // bcWidth
  Put16(dib, 1);   // bcHeight
  Put16(dib, 1);   // bcPlanes
  Put16(dib, 1);   // bcBitCount
  dib.insert(dib.end(), {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00});  // red, blue (RGBTRIPLE)
  dib.insert(dib.end(), {0x80, 0, 0, 0});
  std::string error;
  auto image = ReadBmp(dib, error);
  ASSERT_TRUE(image) << error;
  EXPECT_EQ(image->pixels, std::vector<std::uint32_t>{kBlue});
}

// One way to break a good file. The BMP and the ICO suites share this type; each applies `damage`
// to its own starting file, so the offsets in a row hold for that file only.
struct BadFile {
  // Also becomes the test's name once its other characters are replaced, so labels within a suite
  // must stay different after that.
  const char* label;
  std::function<void(Bytes&)> damage;
  const char* error;  // part of the message
};
// GoogleTest finds this by the argument's type, so it has to stay in the namespace of BadFile.
// Without it a failing row would be shown as raw bytes.
void PrintTo(const BadFile& row, std::ostream* os) { *os << row.label; }

// A good 2 x 1, 8-bit file to damage: header offsets 14 (info header), 54
// (palette of 2), 62 (pixels).
Bytes GoodBmp() { return BmpFile(2, 1, 8, {0xFF0000, 0x0000FF}, {0, 1, 0, 0}); }

// Adds nothing to the base class; TEST_P needs a class of its own to hang the rows on.
class ReadBmpRejectTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(ReadBmpRejectTest, Refuses) {
  // A fresh copy for each row, so one row's damage can't reach the next.
  Bytes file = GoodBmp();
  GetParam().damage(file);
  std::string error;
  EXPECT_FALSE(ReadBmp(file, error));
  // Checking the message, and not just the refusal, shows that the file was stopped by the
  // intended check rather than by another one it happens to fail too.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// The rows patch these offsets: 10 pixel offset, 14 header size, 18 width, 22 height, 26 planes,
// 28 bits, 30 compression, 46 colour count, 63 second pixel. Some need more than one change to get
// to their check: the header cut at 30 bytes also moves the pixel offset to 30, so that it isn't
// refused as outside. 16384 x 16384 keeps both sides within the limit but makes 2^28 pixels. 200
// colours fit 8 bits, yet their 800 bytes aren't in a file of 66.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadBmpRejectTest,
    ::testing::Values(
        BadFile{"file header cut short", [](Bytes& b) { b.resize(10); }, "file header cut short"},
        BadFile{"pixel offset past the end", [](Bytes& b) { Set32(b, 10, 5000); }, "offset outside"},
        BadFile{"pixel offset inside the header", [](Bytes& b) { Set32(b, 10, 20); }, "overlap"},
        BadFile{"pixel offset at the info header", [](Bytes& b) { Set32(b, 10, 14); }, "overlap"},
        BadFile{"pixel offset zero", [](Bytes& b) { Set32(b, 10, 0); }, "overlap"},
        BadFile{"unknown header size", [](Bytes& b) { Set32(b, 14, 41); }, "header size 41"},
        BadFile{"info header cut short", [](Bytes& b) { b.resize(30), Set32(b, 10, 30); }, "header cut short"},
        BadFile{"two planes", [](Bytes& b) { b[26] = 2; }, "planes"},
        BadFile{"sixteen bits", [](Bytes& b) { b[28] = 16; }, "16 bits"},
        BadFile{"run-length compressed", [](Bytes& b) { b[30] = 1; }, "run-length"},
        BadFile{"unknown compression", [](Bytes& b) { b[30] = 9; }, "compression 9"},
        BadFile{"zero width", [](Bytes& b) { Set32(b, 18, 0); }, "empty image"},
        BadFile{"zero height", [](Bytes& b) { Set32(b, 22, 0); }, "empty image"},
        BadFile{"negative width", [](Bytes& b) { Set32(b, 18, 0xFFFFFFFF); }, "empty image"},
        BadFile{"too wide", [](Bytes& b) { Set32(b, 18, 16385); }, "larger than"},
        BadFile{"too many pixels", [](Bytes& b) { Set32(b, 18, 16384), Set32(b, 22, 16384); }, "2^24"},
        BadFile{"palette larger than the depth", [](Bytes& b) { Set32(b, 46, 257); }, "palette larger"},
        BadFile{"palette cut short", [](Bytes& b) { Set32(b, 46, 200); }, "palette cut short"},
        BadFile{"index beyond the palette", [](Bytes& b) { b[63] = 7; }, "beyond the palette"},
        BadFile{"pixel rows cut short", [](Bytes& b) { b.resize(64); }, "pixel data cut short"},
        BadFile{"taller than the data", [](Bytes& b) { Set32(b, 22, 100); }, "pixel data cut short"},
        BadFile{"bit fields below 32 bits", [](Bytes& b) { b[30] = 3; }, "compression 3"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in the name of a row, so "two
      // planes" becomes "two_planes".
      std::string name = info.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The masks of a 5-6-5 layout: the header is as good as in the test with the standard masks, so
// only the mask values can be the reason for the refusal. The message is compared as a whole.
TEST(ReadBmpTest, BitfieldsWithOtherMasksAreRefused) {
  Bytes dib = InfoHeader(1, 1, 32, 3, 0);
  Put32(dib, 0x0000F800);
  Put32(dib, 0x000007E0);
  Put32(dib, 0x0000001F);
  Put32(dib, 0);
  std::string error;
  EXPECT_FALSE(ReadBmp(dib, error));
  EXPECT_EQ(error, "unsupported bit-field masks");
}

// --- ICO ---------------------------------------------------------------------

// An icon image: 40-byte header with twice the height, colour rows, mask rows.
Bytes IconDib(int w, int h, int bpp, const std::vector<std::uint32_t>& palette, const Bytes& colour, const Bytes& mask) {
  // An icon's header counts the colour rows and the mask rows together, so a 2 x 2 image says
  // height 4. The colour count is 0 even when a palette follows, which leaves the reader to derive
  // its length from the depth.
  Bytes b = InfoHeader(w, 2 * h, bpp, 0, 0);
  for (std::uint32_t c : palette) Put32(b, c & 0xFFFFFF);
  b.insert(b.end(), colour.begin(), colour.end());
  b.insert(b.end(), mask.begin(), mask.end());
  return b;
}

// `sizes` runs parallel to `images` and must have at least as many entries, since it is indexed
// without a check. The sizes go into the directory only; the images carry their own.
Bytes IcoFile(const std::vector<Bytes>& images, const std::vector<std::pair<int, int>>& sizes) {
  Bytes b;
  Put16(b, 0);  // reserved
  Put16(b, 1);  // type: icon
  Put16(b, static_cast<std::uint32_t>(images.size()));
  // The images follow the directory in order and without gaps. With two of them the first starts
  // at 6 + 2 * 16 = 38, and each turn of the loop moves the offset on by the size just written.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    b.push_back(static_cast<std::uint8_t>(sizes[i].first));   // width (0: 256)
    b.push_back(static_cast<std::uint8_t>(sizes[i].second));  // height
    b.push_back(0);                                            // colour count
    b.push_back(0);                                            // reserved
    Put16(b, 1);                                               // planes
    // Says 32 for every image, also for the 1-bit one. The test that expects 1 bit there so proves
    // that the depth comes from the image's own header.
    Put16(b, 32);                                              // bit count
    Put32(b, static_cast<std::uint32_t>(images[i].size()));    // bytes in resource
    Put32(b, offset);                                          // image offset
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
  return b;
}

// 2 x 2 at 1 bit: black and white colour rows; the mask makes the top-left
// pixel transparent. 1 x 1 at 32 bits with alpha.
Bytes TwoImageIcon() {
  // Rows are bottom first. The colour bits are 0 1 (black, white) and then 1 0 (white, black) for
  // the top; the mask has its one set bit in the top row's left pixel. Header, palette, colours
  // and mask take 40 + 8 + 8 + 8 = 64 bytes.
  Bytes mono = IconDib(2, 2, 1, {0x000000, 0xFFFFFF}, {0x40, 0, 0, 0, 0x80, 0, 0, 0},
                       {0x00, 0, 0, 0, 0x80, 0, 0, 0});
  // Blue 0, green 0, red 0xFF, alpha 0x80: a half-transparent red. The mask is all 0, which alone
  // would mean opaque.
  Bytes argb = IconDib(1, 1, 32, {}, {0x00, 0x00, 0xFF, 0x80}, {0, 0, 0, 0});
  return IcoFile({mono, argb}, {{2, 2}, {1, 1}});
}

TEST(ReadIcoTest, ImagesWithTheirMasks) {
  Bytes file = TwoImageIcon();
  std::string error;
  auto images = ReadIco(file, error);
  ASSERT_TRUE(images) << error;
  ASSERT_EQ(images->size(), 2u);
  const IconImage& mono = (*images)[0];
  EXPECT_EQ(mono.width, 2);
  EXPECT_EQ(mono.height, 2);
  EXPECT_EQ(mono.bitsPerPixel, 1);
  ASSERT_TRUE(mono.dib);
  // The bitmap has no alpha of its own at 1 bit; the mask supplies it. A set mask bit gives alpha
  // 0 and leaves the colour in place, hence 0x00FFFFFF for the hidden white pixel.
  EXPECT_TRUE(mono.dib->hasAlpha);
  // Top row (second in the file): white, black; its mask row 1 0 hides the white one.
  EXPECT_EQ(mono.dib->pixels, (std::vector<std::uint32_t>{0x00FFFFFFu, 0xFF000000u, 0xFF000000u, 0xFFFFFFFFu}));
  const IconImage& argb = (*images)[1];
  ASSERT_TRUE(argb.dib);
  EXPECT_EQ(argb.dib->pixels, std::vector<std::uint32_t>{0x80FF0000u}) << "alpha kept, mask not applied";
}

// A PNG entry isn't decoded: `dib` stays empty and `png` holds the bytes as they are. The data
// ends after the header chunk's fields, 29 bytes in all, so this much is enough for the reader to
// accept it.
TEST(ReadIcoTest, PngImageHandedOutWithItsSize) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',  // signature
               0, 0, 0, 13, 'I', 'H', 'D', 'R',               // chunk length, type
               0, 0, 1, 0,                                     // width 256
               0, 0, 1, 0,                                     // height 256
               8, 6, 0, 0, 0};                                 // depth, colour type, ...
  Bytes file = IcoFile({png}, {{0, 0}});
  std::string error;
  auto images = ReadIco(file, error);
  ASSERT_TRUE(images) << error;
  ASSERT_EQ(images->size(), 1u);
  EXPECT_EQ((*images)[0].width, 256);
  EXPECT_FALSE((*images)[0].dib);
  EXPECT_EQ((*images)[0].png.size(), png.size());
  // `png` is a view into the caller's buffer, starting behind the directory at 6 + 16 = 22. The
  // file's bytes must therefore outlive the images and must not be resized while they are in use.
  EXPECT_EQ((*images)[0].png.data(), file.data() + 22);
}

class ReadIcoRejectTest : public ::testing::TestWithParam<BadFile> {};

TEST_P(ReadIcoRejectTest, Refuses) {
  Bytes file = TwoImageIcon();
  // In the first directory entry the size is at 14 and the offset at 18; in the second the size is
  // at 30. The size 0xFFFFFFF0 is chosen to wrap: added to offset 102 in 32 bits it gives 86,
  // which lies inside the 150-byte file, so the bounds check must not add that way. The short mask
  // says 60 bytes where the image needs 64.
  GetParam().damage(file);
  std::string error;
  EXPECT_FALSE(ReadIco(file, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// Offsets: directory 0..5, entries at 6 and 22, first image at 38 (its
// header), second image at 38 + 40 + 8 + 8 + 8 = 102.
INSTANTIATE_TEST_SUITE_P(
    Rows, ReadIcoRejectTest,
    ::testing::Values(
        BadFile{"too short", [](Bytes& b) { b.resize(4); }, "cut short"},
        BadFile{"cursor file", [](Bytes& b) { b[2] = 2; }, "not an icon"},
        BadFile{"reserved word set", [](Bytes& b) { b[0] = 1; }, "not an icon"},
        BadFile{"no images", [](Bytes& b) { b[4] = 0; }, "without images"},
        BadFile{"directory longer than the file", [](Bytes& b) { b[4] = 200; }, "directory cut short"},
        BadFile{"image past the end", [](Bytes& b) { Set32(b, 18, 0x10000); }, "image 0: outside"},
        BadFile{"image size zero", [](Bytes& b) { Set32(b, 14, 0); }, "image 0: outside"},
        BadFile{"size runs past the end", [](Bytes& b) { Set32(b, 30, 0xFFFFFFF0); }, "image 1: outside"},
        BadFile{"odd height", [](Bytes& b) { Set32(b, 38 + 8, 3); }, "twice the image"},
        BadFile{"core header", [](Bytes& b) { Set32(b, 38, 12); }, "40-byte header"},
        BadFile{"mask cut short", [](Bytes& b) { Set32(b, 6 + 8, 40 + 8 + 8 + 4); }, "AND mask cut short"},
        BadFile{"PNG without header chunk", [](Bytes& b) {
                  // The signature alone makes the reader treat the image as a PNG. Behind it the
                  // bytes of the old bitmap header remain, so the place of the header chunk's type
                  // holds something else.
                  const std::uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
                  std::copy(std::begin(sig), std::end(sig), b.begin() + 38);
                }, "header chunk"}),
    [](const auto& info) {
      std::string name = info.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

}  // namespace
