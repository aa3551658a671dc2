/*
 * Builds packages in memory, feeds them to the readers and checks what comes out: the index and
 * its lookups, the chained data blocks, parsed hex text, log lines and the checksum. CPckFile is
 * driven directly, with ReadIndex before any LoadImage, while the block and hex cases go through
 * CDataProvider to cover the whole path from package to image. Damaged inputs start from a good
 * package with a few bytes changed or cut, so each refusal has one cause. The fixture collects log
 * lines through a hook, and the tests search them for the expected message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "flashlib/CDataProvider.h"
#include "flashlib/CErrorLog.h"
#include "flashlib/CFileType.h"
#include "flashlib/tests/support/PackageBuilder.h"

namespace {

using flashtest::AsBytes;
using flashtest::BuildHex;
using flashtest::ImageRecord;
using flashtest::PackageBuilder;
using flashtest::Pattern;
using Bytes = std::vector<std::uint8_t>;

// Lines logged during the current test. It is a global because the hook is a plain function
// without a user argument, so it has no other way to reach the fixture.
std::vector<std::string> g_lines;
int Hook(const WCHAR* text) {
  std::string s;
  for (const WCHAR* p = text; *p; ++p) s.push_back(static_cast<char>(*p));
  g_lines.push_back(s);
  return 0;
}

class PackageReaderTest : public ::testing::Test {
 protected:
  // The log is released first, so each test hooks the instance it gets afterwards and does not
  // inherit a mode set by an earlier test. The lines are cleared last, so anything logged during
  // this setup is not counted.
  void SetUp() override {
    CErrorLog::Release();
    CErrorLog::Instance()->SetHook(&Hook);
    g_lines.clear();
  }
  void TearDown() override { CErrorLog::Release(); }
  bool Logged(const std::string& text) const {
    for (const auto& l : g_lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// Joins a block chain into one run of bytes for comparing. Only the first validLength bytes of a
// block count, since its storage may be longer than its contents. A null first block gives an
// empty result.
Bytes Concat(const CSegmentBlock* first) {
  Bytes out;
  for (const CSegmentBlock* b = first; b; b = b->next.get()) out.insert(out.end(), b->data.begin(), b->data.begin() + b->validLength);
  return out;
}

// Spells out a version 2 package by hand, without PackageBuilder, so a mistake shared by builder
// and reader would still show. The name takes 112 bytes and the header length counts itself, so
// load address and length follow at 112 + 8 = 120 and 124 within the record, and the data at 128.
TEST_F(PackageReaderTest, FieldByFieldHeaderAndRecord) {
  const Bytes pkg = {
      0x7F, 0xD9, 0xF5, 0xF6,  // magic
      0x00, 0x00, 0x00, 0x02,  // version 2
      0x00, 0x00, 0x00, 0x01,  // one record
  };
  Bytes record(112, 0);
  std::memcpy(record.data(), "boot", 4);  // name
  record.push_back(8);                    // header length: 3 fields + 5 padding
  record.push_back(1);                    // type: bootcode
  record.push_back(0);                    // format: binary
  record.insert(record.end(), 5, 0);      // padding up to the load address
  for (BYTE b : {0x00, 0x20, 0x00, 0x00}) record.push_back(b);  // load address 0x00200000
  for (BYTE b : {0x00, 0x00, 0x00, 0x03}) record.push_back(b);  // length 3
  for (BYTE b : {0xAA, 0xBB, 0xCC}) record.push_back(b);        // data
  Bytes all = pkg;
  all.insert(all.end(), record.begin(), record.end());

  CPckFile f;
  // SetSource receives a bare pointer and a size, so the bytes stay in a named local until the
  // last use of the reader.
  f.SetSource(all.data(), static_cast<DWORD>(all.size()));
  ASSERT_TRUE(f.ReadIndex());
  EXPECT_EQ(f.Version(), 2u);
  EXPECT_EQ(f.SlotOfType(1), 0);
  EXPECT_EQ(f.SlotOfType(2), CPckFile::kAbsent);
  EXPECT_EQ(f.LoadAddressOfType(1), 0x00200000u);
  ASSERT_TRUE(f.LoadImage(1));
  EXPECT_EQ(Concat(f.FirstBlock()), (Bytes{0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(f.FirstBlock()->loadAddress, 0x00200000u);
}

// Version 3 adds a 16-byte version text to each record, and type 12 a further 128-byte software
// text. Both kinds are in one package because the second record is found only if the longer header
// of the first was stepped over correctly.
TEST_F(PackageReaderTest, VersionThreeTextsAreIndexed) {
  const Bytes pkg = PackageBuilder(3)
                        .Add({12, "", Pattern(10, 1), 0, "93.60.1", "93.60.1 soft", 0, 0})
                        .Add({2, "2.12.0.0Hd (Date: Oct 29 2009, Time: 09:56:48)", Pattern(20, 2), 0, "2.12.0.0Hd", "", 0, 0})
                        .Build();
  CPckFile f;
  f.SetSource(pkg.data(), static_cast<DWORD>(pkg.size()));
  ASSERT_TRUE(f.ReadIndex());
  EXPECT_STREQ(f.RecordOfType(12)->softwareText, "93.60.1 soft");
  EXPECT_STREQ(f.RecordOfType(12)->versionText, "93.60.1");
  // Three single bytes, 16 and 128 make 147, which the builder pads to 160 for type 12.
  EXPECT_EQ(f.RecordOfType(12)->headerLength, 160u);
  EXPECT_STREQ(f.RecordOfType(2)->versionText, "2.12.0.0Hd");
  ASSERT_TRUE(f.LoadImage(2));
  EXPECT_EQ(Concat(f.FirstBlock()), Pattern(20, 2));
}

struct IndexCase {
  const char* label;
  Bytes package;
  bool ok;
  // Text that must appear in the log, or null to skip that check.
  const char* logged;
};

Bytes Truncated(Bytes b, std::size_t keep) {
  b.resize(keep);
  return b;
}
// The version is a big-endian word at offset 4, so byte 7 is its lowest byte.
Bytes WithVersion(Bytes b, BYTE v) {
  b[7] = v;
  return b;
}
// Overwrites a record's big-endian data length. It lies after the name, the h header bytes and the
// 4-byte load address: for the first record of kTwo that is 12 + 112 + 32 + 4 = 160. The data
// keeps its size, so length and contents disagree afterwards.
Bytes WithLength(Bytes b, std::size_t recordOffset, DWORD len, DWORD h) {
  const std::size_t at = recordOffset + 112 + h + 4;
  b[at] = static_cast<BYTE>(len >> 24);
  b[at + 1] = static_cast<BYTE>(len >> 16);
  b[at + 2] = static_cast<BYTE>(len >> 8);
  b[at + 3] = static_cast<BYTE>(len);
  return b;
}
// The header length byte directly follows the 112-byte name.
Bytes WithHeaderLength(Bytes b, std::size_t recordOffset, BYTE h) {
  b[recordOffset + 112] = h;
  return b;
}

// The good package which most index cases copy and then damage. Its records take 252 and 352 bytes
// after the 12-byte file header, 616 in all, with the second record starting at 264.
const Bytes kTwo = PackageBuilder(3).Add({1, "boot", Pattern(100, 1), 0, "", "", 0, 0}).Add({2, "main", Pattern(200, 2), 0, "", "", 0, 0}).Build();

class PackageIndexTest : public PackageReaderTest, public ::testing::WithParamInterface<IndexCase> {};

// A refused index must also leave LoadImage failing, so a caller who ignores the result of
// ReadIndex still gets no image. The accepted cases load type 2, the last record, which shows that
// the first was passed correctly.
TEST_P(PackageIndexTest, ReadsOrRefusesCleanly) {
  const IndexCase& c = GetParam();
  CPckFile f;
  f.SetSource(c.package.data(), static_cast<DWORD>(c.package.size()));
  EXPECT_EQ(f.ReadIndex(), c.ok);
  if (c.logged) {
    EXPECT_TRUE(Logged(c.logged)) << c.logged;
  }
  if (c.ok) {
    EXPECT_TRUE(f.LoadImage(2));
  } else {
    EXPECT_FALSE(f.LoadImage(2));
  }
}

// The two huge lengths test position arithmetic: the first record's data starts at 164, and in 32
// bits 164 + 0xFFFFFFF0 wraps to 148, which looks like a valid position inside the file. The
// header length of 5 is below the 19 bytes that the version 3 fields take. Setting byte 8 to 0xFF
// claims 0xFF000002 records, and reading must stop where the data ends.
INSTANTIATE_TEST_SUITE_P(
    Packages, PackageIndexTest,
    ::testing::Values(
        IndexCase{"two good records", kTwo, true, nullptr},
        IndexCase{"wrong magic is not checked", [] { Bytes b = kTwo; b[0] = 0; return b; }(), true, nullptr},
        IndexCase{"version one", WithVersion(kTwo, 1), false, "Package Image Version not supported"},
        IndexCase{"version five", WithVersion(kTwo, 5), false, "Package Image Version not supported"},
        IndexCase{"no records", PackageBuilder(3).Build(), false, "no Images in package file"},
        IndexCase{"header only", Truncated(kTwo, 12), false, "File seek error"},
        IndexCase{"shorter than header", Truncated(kTwo, 6), false, "File seek error"},
        IndexCase{"empty buffer", Bytes{}, false, "File seek error"},
        IndexCase{"cut inside second data", Truncated(kTwo, kTwo.size() - 1), false, "File seek error"},
        IndexCase{"length near 4 GiB", WithLength(kTwo, 12, 0xFFFFFFF0u, 32), false, "File seek error"},
        IndexCase{"length wraps position", WithLength(kTwo, 12, 0xFFFFFFFFu, 32), false, "File seek error"},
        IndexCase{"header length shorter than its fields", WithHeaderLength(kTwo, 12, 5), false, "File seek error"},
        IndexCase{"record count larger than records", [] { Bytes b = kTwo; b[11] = 3; return b; }(), false, "File seek error"},
        IndexCase{"record count near 4 G", [] { Bytes b = kTwo; b[8] = 0xFF; return b; }(), false, "File seek error"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the blanks of the label are
      // replaced.
      std::string s = info.param.label;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

// An unknown type is reported but does not fail the index. The two records of type 2 differ in
// length and seed, so the 40 bytes that come back can only be those of the first.
TEST_F(PackageReaderTest, UnknownTypeIsSkippedAndDuplicatesUseTheFirst) {
  const Bytes pkg = PackageBuilder(3)
                        .Add({71, "odd", Pattern(33, 7), 0, "", "", 0, 0})
                        .Add({2, "first", Pattern(40, 1), 0, "", "", 0, 0})
                        .Add({2, "second", Pattern(50, 2), 0, "", "", 0, 0})
                        .Build();
  CPckFile f;
  f.SetSource(pkg.data(), static_cast<DWORD>(pkg.size()));
  ASSERT_TRUE(f.ReadIndex());
  EXPECT_TRUE(Logged("Unknown image type, probably ignoring"));
  ASSERT_TRUE(f.LoadImage(2));
  EXPECT_EQ(Concat(f.FirstBlock()), Pattern(40, 1));
}

// Records of an unknown type use up places in the index as well: fourteen of them fill it. The
// fifteenth has a known type but is left out, while ReadIndex still succeeds, so its absence shows
// only in the lookups.
TEST_F(PackageReaderTest, OnlyFourteenRecordsAreIndexed) {
  PackageBuilder b(3);
  for (int i = 0; i < 14; ++i) b.Add({71, "x", Pattern(4, i), 0, "", "", 0, 0});
  b.Add({2, "fifteenth", Pattern(4, 99), 0, "", "", 0, 0});
  const Bytes pkg = b.Build();
  CPckFile f;
  f.SetSource(pkg.data(), static_cast<DWORD>(pkg.size()));
  ASSERT_TRUE(f.ReadIndex());
  EXPECT_EQ(f.SlotOfType(2), CPckFile::kAbsent);
  EXPECT_FALSE(f.LoadImage(2));
}

struct BlockCase {
  const char* label;
  std::size_t length;
  std::vector<DWORD> blockLengths;
};

class BlockSplitTest : public PackageReaderTest, public ::testing::WithParamInterface<BlockCase> {};

// Walks the chain and checks that each block starts where the one before ended. For 70000 bytes
// loaded at 0x1000 the blocks start at 0x1000, 0x9000 and 0x11000, the last holding 70000 - 65536
// = 4464 bytes.
TEST_P(BlockSplitTest, ImagesFillBlocksOf32KiB) {
  const BlockCase& c = GetParam();
  const Bytes data = Pattern(c.length, 5);
  const Bytes pkg = PackageBuilder(3).Add({2, "main", data, 0, "", "", 0x1000, 0}).Build();
  CDataProvider p;
  p.SetPackage(pkg.data(), static_cast<DWORD>(pkg.size()));
  const CDataProvider::Image* img = p.GetImage(2);
  // An image of length zero is still an image: the pointer is set and only its first block is
  // null. A null pointer would mean that there is no such image.
  ASSERT_NE(img, nullptr);
  std::vector<DWORD> lengths;
  DWORD expectAddress = 0x1000;
  for (const CSegmentBlock* b = img->first.get(); b; b = b->next.get()) {
    lengths.push_back(b->validLength);
    EXPECT_EQ(b->loadAddress, expectAddress);
    expectAddress += b->validLength;
  }
  EXPECT_EQ(lengths, c.blockLengths);
  EXPECT_EQ(img->blocks, static_cast<int>(c.blockLengths.size()));
  EXPECT_EQ(Concat(img->first.get()), data);
}

// The lengths sit on both sides of the 32768-byte limit: a full block must not be followed by an
// empty one, and one byte more must open a second.
INSTANTIATE_TEST_SUITE_P(Lengths, BlockSplitTest,
                         ::testing::Values(BlockCase{"empty image has no block", 0, {}},
                                           BlockCase{"one byte", 1, {1}},
                                           BlockCase{"exactly one block", 32768, {32768}},
                                           BlockCase{"one byte over", 32769, {32768, 1}},
                                           BlockCase{"three blocks", 70000, {32768, 32768, 4464}}),
                         [](const auto& info) {
                           std::string s = info.param.label;
                           for (char& ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

struct HexCase {
  const char* label;
  std::string text;
  bool ok;
  // Expected loadAddress of each block in order, so the count of entries is also the expected
  // count of blocks.
  std::vector<DWORD> addresses;
  std::size_t bytes;
};

class HexParseTest : public PackageReaderTest, public ::testing::WithParamInterface<HexCase> {};

// Sends the text through the package route as a record of format 1, which makes the provider parse
// it instead of taking the bytes as they are.
TEST_P(HexParseTest, LoadPassThroughPackage) {
  const HexCase& c = GetParam();
  const Bytes pkg = PackageBuilder(3).Add({0, "preloader", AsBytes(c.text), 1, "", "", 0, 0}).Build();
  CDataProvider p;
  p.SetPackage(pkg.data(), static_cast<DWORD>(pkg.size()));
  const CDataProvider::Image* img = p.GetImage(0);
  ASSERT_EQ(img != nullptr, c.ok);
  if (!img) return;
  std::vector<DWORD> addresses;
  // For hex images loadAddress holds the 16-bit value of the address record itself, not shifted
  // and without the line's offset. That is why two blocks filled under one address record both
  // show 0x0003.
  for (const CSegmentBlock* b = img->first.get(); b; b = b->next.get()) addresses.push_back(b->loadAddress);
  EXPECT_EQ(addresses, c.addresses);
  EXPECT_EQ(Concat(img->first.get()).size(), c.bytes);
}

// A text is accepted only with an end record, known record types and lines that are complete. Data
// ahead of the first address record is dropped without failing the load, and a new address record
// starts a new block even when the current one has room. A wrong line checksum is accepted on this
// route, unlike in HexFileLoadChecksEveryLine.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexParseTest,
    ::testing::Values(
        HexCase{"upper address 0x0010", BuildHex(Pattern(40, 1), 0x0010), true, {0x0010}, 40},
        HexCase{"lower case digits", ":020000040020DA\n:0400000001a2b3c4d2\n:00000001FF\n", true, {0x0020}, 4},
        HexCase{"data before address record dropped", ":0200000011223B\n:020000040001F9\n:0100000033CC\n:00000001FF\n", true,
                {0x0001}, 1},
        HexCase{"two address records", ":020000040001F9\n:0100000011EE\n:020000040002F8\n:0100000022DD\n:00000001FF\n", true,
                {0x0001, 0x0002}, 2},
        HexCase{"start records skipped", ":020000040001F9\n:0400000312345678E5\n:0100000011EE\n:00000001FF\n", true, {0x0001}, 1},
        HexCase{"bad line checksum loads through package", BuildHex(Pattern(20, 1), 0x0001, 2), true, {0x0001}, 20},
        HexCase{"block fills and continues", BuildHex(Pattern(32769, 1), 0x0003), true, {0x0003, 0x0003}, 32769},
        HexCase{"no end record", ":020000040001F9\n:0100000011EE\n", false, {}, 0},
        HexCase{"unknown record type", ":020000040001F9\n:0100000711E7\n:00000001FF\n", false, {}, 0},
        HexCase{"length beyond text", ":020000040001F9\n:FF00000011\n", false, {}, 0},
        HexCase{"not hex digits", ":0200000400G1F9\n:00000001FF\n", false, {}, 0},
        HexCase{"empty text", "", false, {}, 0}),
    [](const auto& info) {
      std::string s = info.param.label;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST_F(PackageReaderTest, HexFileLoadChecksEveryLine) {
  const Bytes text = AsBytes(BuildHex(Pattern(64, 1), 0x0010, 3));
  CHexFile f;
  f.SetSource(text.data(), static_cast<DWORD>(text.size()));
  EXPECT_FALSE(f.Load());
  EXPECT_TRUE(Logged("Checksum Error in Line 3"));
  EXPECT_TRUE(Logged("Invalid Hex File failed Checksum"));

  const Bytes good = AsBytes(BuildHex(Pattern(64, 1), 0x0010));
  CHexFile g;
  g.SetSource(good.data(), static_cast<DWORD>(good.size()));
  ASSERT_TRUE(g.Load());
  EXPECT_EQ(Concat(g.FirstBlock()), Pattern(64, 1));
}

// Calling SetCallback changes how errors are delivered, even with a null callback: an unsupported
// version, which makes ReadIndex return false elsewhere in these tests, now leaves as a
// FlashFailure with a code.
TEST_F(PackageReaderTest, ErrorsRaiseInCallbackMode) {
  CErrorLog::Instance()->SetCallback(nullptr, nullptr);
  const Bytes pkg = WithVersion(kTwo, 9);
  CPckFile f;
  f.SetSource(pkg.data(), static_cast<DWORD>(pkg.size()));
  try {
    f.ReadIndex();
    FAIL() << "no failure raised";
  } catch (const flash::FlashFailure& e) {
    EXPECT_EQ(e.code, 0x20000020u);
  }
}

// The checksum is four bytes wide, and each byte from offset 4 on is XORed into the lane of its
// position modulo 4. Here lane 0 gets 0x01 ^ 0x10 = 0x11 and lane 1 gets 0x02 ^ 0x20 = 0x22, while
// the other two see one byte each. The leading 0xFF bytes would show at once if they were
// included. No index is needed, and the buffer is no valid package.
TEST_F(PackageReaderTest, ChecksumIsXorFromOffsetFour) {
  const Bytes pkg = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x10, 0x20};
  CPckFile f;
  f.SetSource(pkg.data(), static_cast<DWORD>(pkg.size()));
  ASSERT_TRUE(f.ComputeChecksum());
  EXPECT_EQ(f.Checksum()[0], 0x11);
  EXPECT_EQ(f.Checksum()[1], 0x22);
  EXPECT_EQ(f.Checksum()[2], 0x03);
  EXPECT_EQ(f.Checksum()[3], 0x04);
}

struct CarriedCase {
  const char* label;
  std::function<void(Bytes&)> change;  // applied to a package that carries its checksum
  bool carries;
  bool matches;
};
// GoogleTest finds this by its name when it prints a parameter. Without it a failing case would be
// shown as raw bytes, because std::function has no printed form.
void PrintTo(const CarriedCase& c, std::ostream* os) { *os << c.label; }

class CarriedChecksumTest : public PackageReaderTest, public ::testing::WithParamInterface<CarriedCase> {};

// Separates two answers: whether a checksum is present, which follows from the record layout, and
// whether it agrees with the contents. The value in carried is compared only when one was found.
TEST_P(CarriedChecksumTest, FoundAfterTheLastRecordAndComparedWithTheContents) {
  Bytes pkg = PackageBuilder(3)
                  .Add({0, "preloader", AsBytes(BuildHex(Pattern(40, 1), 0x0010)), 1, "", "", 0, 0})
                  .Add({10, "main", Pattern(70000, 2), 0, "2.12.0.0Hd", "", 0, 0})
                  .CarryChecksum()
                  .Build();
  GetParam().change(pkg);
  CPckFile f;
  f.SetSource(pkg.data(), static_cast<DWORD>(pkg.size()));
  ASSERT_TRUE(f.ComputeChecksum());
  std::array<BYTE, 4> carried{};
  EXPECT_EQ(f.CarriedChecksum(carried), GetParam().carries);
  if (GetParam().carries) {
    EXPECT_EQ(carried == f.Checksum(), GetParam().matches);
  }
}

// A checksum counts as present only if exactly four bytes remain after the last record. None,
// three or five left over all mean that there is none, as does a layout that cannot be followed to
// its end. Flipping a bit in a name or in image data keeps the layout, so the checksum is still
// found but no longer matches. Offset 40000 lies inside the 70000-byte second image.
INSTANTIATE_TEST_SUITE_P(
    Packages, CarriedChecksumTest,
    ::testing::Values(
        CarriedCase{"as built", [](Bytes&) {}, true, true},
        CarriedCase{"byte flipped inside an image", [](Bytes& p) { p[40000] ^= 0x01; }, true, false},
        CarriedCase{"byte flipped in a record name", [](Bytes& p) { p[13] ^= 0x80; }, true, false},
        CarriedCase{"checksum spoilt", [](Bytes& p) { p.back() ^= 0x10; }, true, false},
        CarriedCase{"no checksum", [](Bytes& p) { p.resize(p.size() - 4); }, false, false},
        CarriedCase{"one byte more", [](Bytes& p) { p.push_back(0); }, false, false},
        CarriedCase{"cut inside the checksum", [](Bytes& p) { p.pop_back(); }, false, false},
        CarriedCase{"cut inside an image", [](Bytes& p) { p.resize(p.size() - 100); }, false, false},
        CarriedCase{"record count too high", [](Bytes& p) { p[11] += 1; }, false, false},
        CarriedCase{"header length past the end", [](Bytes& p) { p[12 + 112] = 0xFF; }, false, false}),
    [](const auto& info) {
      std::string s = info.param.label;
      // The cast matters because isalnum is undefined for negative char values.
      for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return s;
    });

// The same contents with and without the trailing four bytes must give the same result, so the
// carried checksum does not take part in its own calculation.
TEST_F(PackageReaderTest, CarriedChecksumIsLeftOutOfTheComputedOne) {
  const Bytes plain = PackageBuilder(3).Add({2, "main", Pattern(1000, 2), 0, "", "", 0, 0}).Build();
  const Bytes carrying = PackageBuilder(3).Add({2, "main", Pattern(1000, 2), 0, "", "", 0, 0}).CarryChecksum().Build();
  ASSERT_EQ(carrying.size(), plain.size() + 4);
  CPckFile a, b;
  a.SetSource(plain.data(), static_cast<DWORD>(plain.size()));
  b.SetSource(carrying.data(), static_cast<DWORD>(carrying.size()));
  ASSERT_TRUE(a.ComputeChecksum());
  ASSERT_TRUE(b.ComputeChecksum());
  EXPECT_EQ(a.Checksum(), b.Checksum());
  EXPECT_TRUE(std::equal(carrying.end() - 4, carrying.end(), a.Checksum().begin()));
}

// A data part whose header part is missing is not reported. Of parts 1, 5, 7 and 8, part 5 needs
// header 4 and part 7 needs header 6, so bits 1 and 8 remain: 0x002 + 0x100 = 0x102.
TEST_F(PackageReaderTest, PresentPartsNeedHeadersForDataParts) {
  flashtest::PartitionedOptions o;
  o.parts = 0x1A2 | 0x100;  // parts 1, 5, 7, 8 (no header 4; header 6 absent too)
  const Bytes pkg = flashtest::BuildPartitionedPackage(o);
  CDataProvider p;
  p.SetPackage(pkg.data(), static_cast<DWORD>(pkg.size()));
  DWORD mask = 0;
  ASSERT_TRUE(p.PresentParts(mask));
  EXPECT_EQ(mask, 0x102u);

  // Bits 1 to 12, which brings in the headers 4, 6, 9 and 11 for their data parts.
  o.parts = 0x1FFE;
  const Bytes full = flashtest::BuildPartitionedPackage(o);
  CDataProvider q;
  q.SetPackage(full.data(), static_cast<DWORD>(full.size()));
  ASSERT_TRUE(q.PresentParts(mask));
  EXPECT_EQ(mask, 0x1FFEu);
  // Image type 12 has no header part. Type 10 is part 7, whose header is part 6, built with 40
  // bytes.
  EXPECT_EQ(q.GetHeaderImage(12), nullptr);
  ASSERT_NE(q.GetHeaderImage(10), nullptr);
  EXPECT_EQ(q.GetHeaderImage(10)->length, 40u);
}

}  // namespace
