/*
 * Turns the bytes of bitmaps and icons into top-down 0xAARRGGBB pixels, or refuses them with a
 * text in `error`. Both entry points strip their own container, then share two steps: the info
 * header is parsed first, and the decoder relies on the size, depth and compression accepted
 * there. Icons go on to the AND mask, which begins where the decoder says the colour data ended,
 * while PNG images leave early with only their size read. No state is kept between calls.
 */
#include "platform/ui/gdi/ImageReaders.h"

#include <cstring>

namespace platform::gdi {
namespace {

constexpr int kMaxSide = 16384;
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;

// Compression values of BITMAPINFOHEADER.biCompression.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// These readers assemble single bytes, so they work at unaligned offsets and on either host byte
// order. They check no bounds: the caller must have made sure that the bytes from `at` on exist.
std::uint16_t U16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint32_t>(d[at]) | (static_cast<std::uint32_t>(d[at + 1]) << 8) |
         (static_cast<std::uint32_t>(d[at + 2]) << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}
std::uint32_t BigU32(std::span<const std::uint8_t> d, std::size_t at) {
  return (static_cast<std::uint32_t>(d[at]) << 24) | (static_cast<std::uint32_t>(d[at + 1]) << 16) |
         (static_cast<std::uint32_t>(d[at + 2]) << 8) | d[at + 3];
}

bool Fail(std::string& error, const std::string& what) {
  error = what;
  return false;
}

// The parts of an info header that decoding needs.
struct DibHeader {
  std::uint32_t headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative: top-down
  int bitsPerPixel = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t colorsUsed = 0;
  bool core = false;  // 12-byte header: 3-byte palette entries
};

// Fills `h` and refuses depths and compressions DecodeDib cannot handle. The width and height pass
// unchecked, because an icon's height covers two bitmaps; the callers work out the rows and
// CheckSize judges them.
bool ParseHeader(std::span<const std::uint8_t> d, DibHeader& h, std::string& error) {
  if (d.size() < 4) return Fail(error, "no bitmap header");
  h.headerSize = U32(d, 0);
  switch (h.headerSize) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: break;
    default: return Fail(error, "unknown bitmap header size " + std::to_string(h.headerSize));
  }
  // After this test the fields read below, up to byte 36 in the longer headers, lie inside `d`.
  if (d.size() < h.headerSize) return Fail(error, "bitmap header cut short");
  std::uint16_t planes;
  // The core header has unsigned 16-bit sizes, so it cannot be top-down, and no compression or
  // colour count: the defaults BI_RGB and 0 stay.
  if (h.headerSize == 12) {
    h.core = true;
    h.width = U16(d, 4);
    h.height = U16(d, 6);
    planes = U16(d, 8);
    h.bitsPerPixel = U16(d, 10);
  } else {
    h.width = static_cast<std::int32_t>(U32(d, 4));
    // The cast keeps the sign: 0xFFFFFFF0 becomes -16, a top-down image of 16 rows. The 64-bit
    // field lets ReadBmp negate even the smallest 32-bit value.
    h.height = static_cast<std::int32_t>(U32(d, 8));
    planes = U16(d, 12);
    h.bitsPerPixel = U16(d, 14);
    h.compression = U32(d, 16);
    h.colorsUsed = U32(d, 32);
  }
  if (planes != 1) return Fail(error, "planes must be 1");
  switch (h.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 24:
    case 32: break;
    default: return Fail(error, "unsupported depth of " + std::to_string(h.bitsPerPixel) + " bits");
  }
  if (h.compression == kBiRle8 || h.compression == kBiRle4) return Fail(error, "run-length compression");
  if (h.compression != kBiRgb && !(h.compression == kBiBitfields && h.bitsPerPixel == 32)) {
    return Fail(error, "unsupported compression " + std::to_string(h.compression));
  }
  return true;
}

bool CheckSize(std::int64_t width, std::int64_t height, std::string& error) {
  if (width < 1 || height < 1) return Fail(error, "empty image");
  if (width > kMaxSide || height > kMaxSide) return Fail(error, "image larger than 16384 pixels");
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels) {
    return Fail(error, "image of more than 2^24 pixels");
  }
  return true;
}

// Bytes per row, padded to a multiple of 4: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, so 12 bytes.
std::uint64_t Stride(std::int64_t width, int bits) {
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32 * 4;
}

// Decodes the colour bitmap of a DIB. `d` starts at the info header; pixel
// data start at `bitsOffset` into `d` (0: right after the palette); `rows`
// is the number of rows of colour data (half the header's height in icons).
// `consumed` gets the end of the colour data.
bool DecodeDib(std::span<const std::uint8_t> d, const DibHeader& h, std::size_t bitsOffset, std::int64_t rows,
               DecodedImage& out, std::size_t& consumed, std::string& error) {
  if (!CheckSize(h.width, rows, error)) return false;
  std::size_t at = h.headerSize;
  if (h.compression == kBiBitfields) {
    // The three masks follow a 40-byte header; larger headers hold them.
    if (h.headerSize == 40) {
      if (d.size() < at + 12) return Fail(error, "bit-field masks cut short");
      at += 12;
    }
    // Red, green and blue masks sit at offset 40 in every header that has them.
    std::uint32_t r = U32(d, 40), g = U32(d, 44), b = U32(d, 48);
    if (r != 0x00FF0000u || g != 0x0000FF00u || b != 0x000000FFu) return Fail(error, "unsupported bit-field masks");
  }
  std::vector<std::uint32_t> palette;
  if (h.bitsPerPixel <= 8) {
    std::uint32_t most = 1u << h.bitsPerPixel;
    // A colour count of 0 means a full palette, such as 16 entries at 4 bits.
    std::uint32_t count = h.colorsUsed ? h.colorsUsed : most;
    if (count > most) return Fail(error, "palette larger than the depth allows");
    std::size_t entry = h.core ? 3 : 4;
    if (d.size() < at + count * entry) return Fail(error, "palette cut short");
    for (std::uint32_t i = 0; i < count; ++i) {
      std::size_t p = at + i * entry;
      // Entries are stored blue, green, red. The fourth byte of a 4-byte entry is ignored and the
      // colour made opaque.
      palette.push_back(0xFF000000u | (std::uint32_t{d[p + 2]} << 16) | (std::uint32_t{d[p + 1]} << 8) | d[p]);
    }
    at += count * entry;
  }
  if (bitsOffset == 0) bitsOffset = at;
  if (bitsOffset < at) return Fail(error, "pixel data overlap the header");
  const std::uint64_t stride = Stride(h.width, h.bitsPerPixel);
  const std::uint64_t need = stride * static_cast<std::uint64_t>(rows);
  // The offset is tested first because the unsigned subtraction would wrap otherwise. Once this
  // passes, no row read below leaves `d`.
  if (bitsOffset > d.size() || d.size() - bitsOffset < need) return Fail(error, "pixel data cut short");

  const int w = static_cast<int>(h.width), height = static_cast<int>(rows);
  const bool topDown = h.height < 0;
  out.width = w;
  out.height = height;
  out.bitsPerPixel = h.bitsPerPixel;
  out.pixels.assign(static_cast<std::size_t>(w) * height, 0);
  bool anyAlpha = false;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* src = d.data() + bitsOffset + stride * static_cast<std::uint64_t>(row);
    // Rows are stored from the bottom up unless the height is negative: with 3 rows, row 0 goes to
    // y = 2.
    int y = topDown ? row : height - 1 - row;
    std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      std::uint32_t pixel;
      switch (h.bitsPerPixel) {
        case 1:
        case 4:
        case 8: {
          int bits = h.bitsPerPixel;
          int perByte = 8 / bits;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 5 is in byte 2 with shift
          // 8 - 4 * 2 = 0, the low half.
          int shift = 8 - bits * (x % perByte + 1);
          std::uint32_t index = (src[x / perByte] >> shift) & ((1u << bits) - 1);
          if (index >= palette.size()) return Fail(error, "colour index beyond the palette");
          pixel = palette[index];
          break;
        }
        case 24:
          pixel = 0xFF000000u | (std::uint32_t{src[3 * x + 2]} << 16) | (std::uint32_t{src[3 * x + 1]} << 8) |
                  src[3 * x];
          break;
        default: {
          const std::uint8_t* p = src + 4 * x;
          pixel = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
          // Whether the alpha bytes mean anything is known only after the last row, so the pixels
          // keep them as stored until then.
          anyAlpha = anyAlpha || p[3] != 0;
          break;
        }
      }
      dst[x] = pixel;
    }
  }
  // A 32-bit image whose alpha bytes are all 0 does not use them.
  if (h.bitsPerPixel == 32 && !anyAlpha) {
    for (auto& p : out.pixels) p |= 0xFF000000u;
  }
  out.hasAlpha = h.bitsPerPixel == 32 && anyAlpha;
  // ReadIco looks for the AND mask here. The length check above keeps this within `d`, so ReadIco
  // can subtract it from the size without wrapping.
  consumed = bitsOffset + need;
  return true;
}

}  // namespace

std::optional<DecodedImage> ReadBmp(std::span<const std::uint8_t> data, std::string& error) {
  std::size_t bitsOffset = 0;
  std::span<const std::uint8_t> dib = data;
  if (data.size() >= 2 && data[0] == 'B' && data[1] == 'M') {
    if (data.size() < 14) {
      error = "file header cut short";
      return std::nullopt;
    }
    std::uint32_t offBits = U32(data, 10);
    if (offBits > data.size()) {
      error = "pixel data offset outside the file";
      return std::nullopt;
    }
    if (offBits <= 14) {
      error = "pixel data overlap the header";
      return std::nullopt;
    }
    // The file counts the offset from its start, DecodeDib from the info header 14 bytes later.
    // Since 14 itself was refused, the result is at least 1 and cannot be taken for 0, which means
    // "right after the palette".
    bitsOffset = offBits - 14;
    dib = data.subspan(14);
  }
  DibHeader h;
  if (!ParseHeader(dib, h, error)) return std::nullopt;
  if (h.height == 0) {
    error = "empty image";
    return std::nullopt;
  }
  DecodedImage out;
  std::size_t consumed = 0;
  std::int64_t rows = h.height < 0 ? -h.height : h.height;
  if (!DecodeDib(dib, h, bitsOffset, rows, out, consumed, error)) return std::nullopt;
  return out;
}

// One bad image fails the whole file, so a returned list has as many images as the directory says,
// at least one. PNG images are spans into `data`, whose bytes must outlive them.
std::optional<std::vector<IconImage>> ReadIco(std::span<const std::uint8_t> data, std::string& error) {
  if (data.size() < 6) {
    error = "icon directory cut short";
    return std::nullopt;
  }
  if (U16(data, 0) != 0 || U16(data, 2) != 1) {
    error = "not an icon file";
    return std::nullopt;
  }
  std::size_t count = U16(data, 4);
  if (count == 0) {
    error = "icon file without images";
    return std::nullopt;
  }
  if (data.size() < 6 + 16 * count) {
    error = "icon directory cut short";
    return std::nullopt;
  }
  std::vector<IconImage> images;
  for (std::size_t i = 0; i < count; ++i) {
    // Entries of 16 bytes follow the 6-byte directory header: image 2 has its entry at 6 + 32 =
    // 38. Only the size and offset are read from it; dimensions and depth come from the image
    // itself.
    std::size_t e = 6 + 16 * i;
    std::uint32_t size = U32(data, e + 8);
    std::uint32_t offset = U32(data, e + 12);
    std::string where = "image " + std::to_string(i) + ": ";
    if (size == 0 || offset > data.size() || data.size() - offset < size) {
      error = where + "outside the file";
      return std::nullopt;
    }
    std::span<const std::uint8_t> bytes = data.subspan(offset, size);
    IconImage image;
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) {
      // Signature, then the IHDR chunk: length, "IHDR", width, height.
      if (bytes.size() < 24 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        error = where + "PNG without its header chunk";
        return std::nullopt;
      }
      std::uint32_t w = BigU32(bytes, 16), h = BigU32(bytes, 20);
      if (!CheckSize(w, h, error)) {
        error = where + error;
        return std::nullopt;
      }
      image.width = static_cast<int>(w);
      image.height = static_cast<int>(h);
      image.bitsPerPixel = 32;
      image.png = bytes;
      images.push_back(image);
      continue;
    }
    if (bytes.size() < 4 || U32(bytes, 0) != 40) {
      error = where + "icon image needs a 40-byte header";
      return std::nullopt;
    }
    DibHeader h;
    if (!ParseHeader(bytes, h, error)) {
      error = where + error;
      return std::nullopt;
    }
    // The height counts colour rows and mask rows together, so a 32-pixel icon says 64, and an odd
    // height could not be split.
    if (h.height <= 0 || h.height % 2 != 0 || h.compression != kBiRgb) {
      error = where + "icon image height must be twice the image's, bottom-up and uncompressed";
      return std::nullopt;
    }
    DecodedImage colour;
    std::size_t end = 0;
    if (!DecodeDib(bytes, h, 0, h.height / 2, colour, end, error)) {
      error = where + error;
      return std::nullopt;
    }
    // The AND mask: 1 bit per pixel, bottom-up, 1 = transparent. A 32-bit
    // image with alpha may come without it.
    const std::uint64_t maskStride = Stride(colour.width, 1);
    // Mask rows are padded like colour rows: 48 pixels need 6 bytes but take 8, so 48 rows take
    // 384.
    const std::uint64_t maskSize = maskStride * static_cast<std::uint64_t>(colour.height);
    if (bytes.size() - end >= maskSize) {
      // An image with real alpha keeps it, and its mask is left unread.
      if (!colour.hasAlpha) {
        for (int row = 0; row < colour.height; ++row) {
          const std::uint8_t* m = bytes.data() + end + maskStride * static_cast<std::uint64_t>(row);
          std::uint32_t* dst = colour.pixels.data() + static_cast<std::size_t>(colour.height - 1 - row) * colour.width;
          for (int x = 0; x < colour.width; ++x) {
            // Bit 7 is the leftmost pixel. A set bit clears the alpha and leaves the colour, which
            // SurfaceFromImage later turns to 0 when it premultiplies.
            if ((m[x / 8] >> (7 - x % 8)) & 1) dst[x] &= 0x00FFFFFFu;
          }
        }
        colour.hasAlpha = true;
      }
    } else if (!colour.hasAlpha) {
      error = where + "AND mask cut short";
      return std::nullopt;
    }
    image.width = colour.width;
    image.height = colour.height;
    image.bitsPerPixel = colour.bitsPerPixel;
    image.dib = std::move(colour);
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace platform::gdi
