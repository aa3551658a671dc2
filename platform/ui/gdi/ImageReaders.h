// Readers of Windows bitmap (BMP) and icon (ICO) files: pure codecs over
// bytes, with no drawing and no I/O, in their own library
// (platform_ui_gdi_codecs) so that tests and fuzzers link them alone.
//
// BMP: a file (BITMAPFILEHEADER, "BM") or a bare DIB (an info header
// first, as in a resource or an icon); info headers of 12 (core), 40, 52,
// 56, 108 (V4) and 124 (V5) bytes; 1, 4 and 8 bits per pixel with a
// palette, 24 and 32 bits; uncompressed (BI_RGB), or BI_BITFIELDS at 32 bits
// with the standard masks; bottom-up or top-down rows. Run-length
// compression, 16-bit pixels and other masks are refused.
//
// ICO: an icon directory (type 1) of one or more images, each a DIB (XOR
// colour bitmap followed by the 1-bit AND mask, the info header giving twice
// the height) or a PNG stream, which is handed out undecoded.
//
// Every size, offset and count is checked against the data before it is
// used; images are limited to 16384 pixels on a side and 2^24 pixels in all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::gdi {

struct DecodedImage {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // as stored in the file
  // True when the pixels carry transparency: a 32-bit image with a real
  // alpha channel, or an icon whose AND mask was applied.
  bool hasAlpha = false;
  // Top-down rows of 0xAARRGGBB, straight (not premultiplied) alpha; 0xFF
  // alpha where the file has none.
  std::vector<std::uint32_t> pixels;
};

// A BMP file or bare DIB; nullopt with `error` saying what is wrong.
std::optional<DecodedImage> ReadBmp(std::span<const std::uint8_t> data, std::string& error);

struct IconImage {
  int width = 0;  // from the image itself (a DIB's header, a PNG's IHDR)
  int height = 0;
  int bitsPerPixel = 0;           // 32 for PNG images
  std::optional<DecodedImage> dib;  // a DIB image, decoded with its mask
  std::span<const std::uint8_t> png;  // a PNG image: its bytes, inside `data`
};

// An ICO file's images in directory order; nullopt with `error` when the
// directory or any image is damaged.
std::optional<std::vector<IconImage>> ReadIco(std::span<const std::uint8_t> data, std::string& error);

}  // namespace platform::gdi
