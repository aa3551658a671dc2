/*
 * Produces the binary packages and hex texts that the tests feed to the library. Records are
 * gathered with Add, and Build writes the file header, each record and, if asked, a trailing
 * checksum. Image contents come from a seeded generator, so a test can produce the expected bytes
 * again instead of storing them. The two package functions at the end combine these pieces into
 * typical update packages whose first record is a hex preloader.
 */
#include "flashlib/tests/support/PackageBuilder.h"

#include <algorithm>
#include <cstdio>

namespace flashtest {
namespace {

void PutBE32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Writes exactly width bytes: longer text is cut and shorter text padded with zeros. Text that
// fills the width has no terminating NUL.
void PutText(std::vector<std::uint8_t>& out, const std::string& text, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

// The image's first bytes become the version text and a NUL (an image too
// short for them keeps its pattern).
void TellVersion(std::vector<std::uint8_t>& image, const std::string& version) {
  // Strictly longer is needed, because the NUL takes one byte after the text.
  if (image.size() <= version.size()) return;
  std::copy(version.begin(), version.end(), image.begin());
  image[version.size()] = 0;
}

}  // namespace

PackageBuilder& PackageBuilder::Add(ImageRecord record) {
  records_.push_back(std::move(record));
  return *this;
}

std::vector<std::uint8_t> PackageBuilder::Build() const {
  std::vector<std::uint8_t> out = {0x7F, 0xD9, 0xF5, 0xF6};
  PutBE32(out, version_);
  // An overridden count may disagree with the records that follow, which lets tests build
  // inconsistent packages.
  PutBE32(out, overrideCount_ ? recordCount_ : static_cast<std::uint32_t>(records_.size()));
  for (const ImageRecord& r : records_) {
    PutText(out, r.name, 112);
    // Counts the header bytes written below: length, type and format, then 16 for the version text
    // and 128 for the software text where present.
    std::size_t fields = 3;
    if (version_ >= 3) fields += 16 + (r.type == 12 ? 128 : 0);
    // A length given in the record wins, even if it is smaller than the fields; they are then
    // still written in full and the stored length disagrees with them. The defaults each leave 13
    // bytes of padding: 16 - 3, 32 - 19 and 160 - 147. The value is stored in a single byte.
    const int h = r.headerLength ? r.headerLength : (r.type == 12 && version_ >= 3 ? 160 : version_ >= 3 ? 32 : 16);
    out.push_back(static_cast<std::uint8_t>(h));
    out.push_back(static_cast<std::uint8_t>(r.type));
    out.push_back(static_cast<std::uint8_t>(r.format));
    if (version_ >= 3) {
      PutText(out, r.versionText, 16);
      if (r.type == 12) PutText(out, r.softwareText, 128);
    }
    for (std::size_t i = fields; i < static_cast<std::size_t>(h); ++i) out.push_back(0);
    PutBE32(out, r.loadAddress);
    PutBE32(out, static_cast<std::uint32_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  if (carryChecksum_) {
    std::uint8_t sum[4] = {};
    // Starts after the four magic bytes and XORs each byte into one of four lanes. The sum is
    // appended only afterwards, so it does not cover itself.
    for (std::size_t j = 4; j < out.size(); ++j) sum[(j - 4) % 4] ^= out[j];
    out.insert(out.end(), sum, sum + 4);
  }
  return out;
}

// A xorshift generator: equal seeds give equal bytes, and a shorter pattern is the beginning of a
// longer one. Zero would be a dead state that yields only zeros; the added 1 lets seed 0 start
// from 1.
std::vector<std::uint8_t> Pattern(std::size_t length, std::uint32_t seed) {
  std::vector<std::uint8_t> out(length);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

std::string BuildHex(const std::vector<std::uint8_t>& data, std::uint16_t upper16, int badChecksumLine) {
  std::string out;
  int line = 0;
  auto record = [&](int type, std::uint16_t offset, const std::uint8_t* bytes, std::size_t n) {
    ++line;
    unsigned sum = static_cast<unsigned>(n) + (offset >> 8) + (offset & 0xFF) + static_cast<unsigned>(type);
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(n), offset, static_cast<unsigned>(type));
    out += buf;
    for (std::size_t i = 0; i < n; ++i) {
      std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
      out += buf;
      sum += bytes[i];
    }
    // The checksum brings the sum of the line's bytes to 0 modulo 256. For address 0x0010 the sum
    // is 0x02 + 0x04 + 0x10 = 0x16, giving 0xEA. The outer mask turns 0x100 into 0 when the sum is
    // already a multiple of 256.
    unsigned check = (0x100 - (sum & 0xFF)) & 0xFF;
    if (line == badChecksumLine) check ^= 0x01;
    std::snprintf(buf, sizeof buf, "%02X\r\n", check);
    out += buf;
  };
  const std::uint8_t up[2] = {static_cast<std::uint8_t>(upper16 >> 8), static_cast<std::uint8_t>(upper16)};
  record(0x04, 0, up, 2);
  for (std::size_t i = 0; i < data.size(); i += 16) {
    const std::size_t n = std::min<std::size_t>(16, data.size() - i);
    // The last line carries what is left: 40 bytes make lines of 16, 16 and 8.
    record(0x00, static_cast<std::uint16_t>(i), data.data() + i, n);
  }
  record(0x01, 0, nullptr, 0);
  return out;
}

std::vector<std::uint8_t> AsBytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

std::vector<std::uint8_t> BuildPartitionedPackage(const PartitionedOptions& o) {
  // Image type for each part number. The loop starts at part 1, so entry 0 is not used there; type
  // 3 is added separately by the partitionTable option.
  static constexpr int kPartTypes[15] = {3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18};
  PackageBuilder b(3);
  b.Add({0, "preloader", AsBytes(BuildHex(Pattern(o.preloaderSize, 100), 0x0010)), 1, "", "", 0, 0});
  if (o.partitionTable) b.Add({3, "partition", Pattern(464, 3), 0, o.partVersion, "", 0, 0});
  for (int part = 1; part < 15; ++part) {
    if (!(o.parts & (1u << part))) continue;
    const int type = kPartTypes[part];
    std::string name = "part";
    if (type == 10 || type == 16) name = o.revisionLine;
    // These five are the header parts, with a fixed small size that sets them apart from the data
    // parts.
    const std::size_t size = (part == 4 || part == 6 || part == 9 || part == 11 || part == 13) ? 40 : o.imageSize;
    // Seeded with the type, so images of different types differ and a mix-up between partitions is
    // noticed.
    std::vector<std::uint8_t> data = Pattern(size, static_cast<std::uint32_t>(type));
    if (type == 10 || type == 16) TellVersion(data, o.revisionLine);
    if (type == 12) TellVersion(data, o.softwareVersion);
    // Type 12 has no name and carries the software version in both text fields; the others carry
    // partVersion.
    b.Add({type, type == 12 ? "" : name, std::move(data), 0, type == 12 ? o.softwareVersion : o.partVersion,
           type == 12 ? o.softwareVersion : "", 0, 0});
  }
  return b.CarryChecksum(o.carryChecksum).Build();
}

std::vector<std::uint8_t> BuildSinglePackage(const SingleOptions& o) {
  PackageBuilder b(3);
  b.Add({0, "preloader", AsBytes(BuildHex(Pattern(o.preloaderSize, 100), 0x0010)), 1, "", "", 0, 0});
  // Half the size of the main image, so the two also differ in length.
  if (o.bootcode) b.Add({1, "bootcode", Pattern(o.imageSize / 2, 1), 0, "", "", 0, 0});
  std::vector<std::uint8_t> main = Pattern(o.imageSize, 2);
  TellVersion(main, o.revisionLine);
  b.Add({2, o.revisionLine, std::move(main), 0, "", "", 0, 0});
  return b.CarryChecksum(o.carryChecksum).Build();
}

}  // namespace flashtest
