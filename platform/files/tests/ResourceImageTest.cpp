/*
 * Checks the resource image format from both ends: images built from typed and named entries must
 * parse back to the same keys and bytes, while damaged ones must be refused with a message. The
 * string table and version info compilers are tested on the bytes they produce, with the version
 * record read through VerQueryValueW as a caller would do it. Sample() supplies the image for both
 * the round trip and the damage table, so its entry order and count fix the offsets patched there.
 */
#include "platform/files/ResourceImage.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/LastError.h"
#include "platform/files/ResourceCompiler.h"
#include "platform/files/Resources.h"

namespace platform::files {
namespace {

std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

// Writes v low byte first, as the image stores its 32-bit fields: 2109 is 0x083D and becomes 3D 08
// 00 00. The index is not checked, so at + 4 must not exceed the image size.
void Put32(std::vector<BYTE>& image, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) image[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Mixes the cases the format must tell apart: numeric and named types, numeric and named names,
// and an entry without data. The damage table patches entries by position, so reordering or adding
// entries here shifts its offsets.
std::vector<BYTE> Sample() {
  std::string error;
  auto image = BuildResourceImage({{WORD{10}, WORD{2109}, Bytes("firmware")},
                                   {NormalizeKey(u"vk_data"), WORD{101}, Bytes("cards")},
                                   {WORD{10}, NormalizeKey(u"Named"), {}}},
                                  error);
  EXPECT_TRUE(image) << error;
  return *image;
}

TEST(ResourceImage, RoundTripKeepsKeysAndData) {
  auto image = Sample();
  std::string error;
  auto entries = ParseResourceImage(image.data(), image.size(), error);
  ASSERT_TRUE(entries) << error;
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].type, ResourceKey(WORD{10}));
  EXPECT_EQ((*entries)[0].name, ResourceKey(WORD{2109}));
  // The offset counts from the start of the image, and the string's length comes from the recorded
  // size, not from a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data() + (*entries)[0].offset), (*entries)[0].size),
            "firmware");
  EXPECT_EQ((*entries)[0].offset % 16, 0u);
  EXPECT_EQ((*entries)[1].type, ResourceKey(std::u16string(u"VK_DATA")));
  EXPECT_EQ((*entries)[2].name, ResourceKey(std::u16string(u"NAMED")));
  EXPECT_EQ((*entries)[2].size, 0u);
}

// A # followed by digits means a numeric id if it fits 16 bits: #101 becomes 101, while 70000
// exceeds 65535 and #12a contains a letter, so both stay names. Names are turned to upper case,
// which lets keys be compared without regard to case.
TEST(ResourceImage, KeysNormalise) {
  EXPECT_EQ(NormalizeKey(u"#101"), ResourceKey(WORD{101}));
  EXPECT_EQ(NormalizeKey(u"#70000"), ResourceKey(std::u16string(u"#70000")));
  EXPECT_EQ(NormalizeKey(u"#12a"), ResourceKey(std::u16string(u"#12A")));
  EXPECT_EQ(NormalizeKey(u"Settings_Db"), ResourceKey(std::u16string(u"SETTINGS_DB")));
}

// Id 0 is not a valid name, a pair of type and name may occur once, and a name of 257 characters
// is too long.
TEST(ResourceImage, BuildRefusesBadInput) {
  std::string error;
  EXPECT_FALSE(BuildResourceImage({{WORD{10}, WORD{0}, {}}}, error));
  EXPECT_FALSE(BuildResourceImage({{WORD{10}, WORD{1}, {}}, {WORD{10}, WORD{1}, {}}}, error));
  EXPECT_EQ(error, "resource given twice");
  EXPECT_FALSE(BuildResourceImage({{std::u16string(257, u'A'), WORD{1}, {}}}, error));
}

// An entry takes 16 bytes: type, name, data offset and data size, four bytes each. With the table
// at 16, entry 0 has its data offset at 24 and its size at 28, entry 1 starts at 32 and entry 2 at
// 48. The top bit of a key marks a name, whose record offset is in the lower bits. The last row
// gives entry 2 the type 10 and name 2109 of entry 0.
TEST(ResourceImage, DamagedImagesAreRefused) {
  const auto good = Sample();
  // The first entry's fields start at 16; the name record of VK_DATA follows the table.
  struct Row {
    const char* label;
    std::function<void(std::vector<BYTE>&)> damage;
  } rows[] = {
      {"empty", [](std::vector<BYTE>& i) { i.clear(); }},
      {"header cut", [](std::vector<BYTE>& i) { i.resize(12); }},
      {"wrong magic", [](std::vector<BYTE>& i) { i[0] = 'X'; }},
      {"truncated by one byte", [](std::vector<BYTE>& i) { i.pop_back(); }},
      {"size field larger than the file", [](std::vector<BYTE>& i) { Put32(i, 12, static_cast<std::uint32_t>(i.size() + 1)); }},
      {"count beyond the table", [](std::vector<BYTE>& i) { Put32(i, 8, 0x10000000); }},
      {"id zero", [](std::vector<BYTE>& i) { Put32(i, 16, 0); }},
      {"id above 16 bits", [](std::vector<BYTE>& i) { Put32(i, 16, 0x10000); }},
      {"name offset past the end", [](std::vector<BYTE>& i) { Put32(i, 32, 0x80000000u | 0x00FFFFFFu); }},
      {"name record of length zero",
       [](std::vector<BYTE>& i) {
         std::size_t at = 16 + 3 * 16;  // first name record, right after the table
         // The record starts with its length in two bytes; clearing both gives an empty name,
         // which is refused.
         i[at] = 0;
         i[at + 1] = 0;
       }},
      {"data offset past the end", [](std::vector<BYTE>& i) { Put32(i, 24, 0xFFFFFFF0u); }},
      {"data size past the end", [](std::vector<BYTE>& i) { Put32(i, 28, 0x7FFFFFFFu); }},
      {"same pair twice", [](std::vector<BYTE>& i) { Put32(i, 52, 2109); Put32(i, 48, 10); }},
  };
  for (const auto& r : rows) {
    // Every row works on its own copy, so a refusal can be put down to that row's damage alone.
    auto image = good;
    r.damage(image);
    std::string error;
    EXPECT_FALSE(ParseResourceImage(image.data(), image.size(), error)) << r.label;
    EXPECT_FALSE(error.empty()) << r.label;
  }
}

// An id maps to block id / 16 + 1 and entry id % 16, so 17 lands in block 2 at entry 1. Each entry
// is a 16-bit count followed by that many UTF-16 units. Id 3 is given without text and so gets a
// zero count, just like the ids not given at all.
TEST(StringTable, BlocksHaveTheWindowsLayout) {
  std::string error;
  auto blocks = CompileStringTable("# c\n1 Hi\n17 x\\ty\n3\n", error);
  ASSERT_TRUE(blocks) << error;
  ASSERT_EQ(blocks->size(), 2u);
  const auto& first = (*blocks)[0];
  EXPECT_EQ(first.type, ResourceKey(WORD{6}));
  EXPECT_EQ(first.name, ResourceKey(WORD{1}));  // ids 0..15
  // Entry 0: empty; entry 1: count 2, "Hi"; entries 2..15 empty.
  std::vector<BYTE> expected = {0, 0, 2, 0, 'H', 0, 'i', 0};
  for (int i = 2; i < 16; ++i) expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(first.data, expected);
  const auto& second = (*blocks)[1];
  EXPECT_EQ(second.name, ResourceKey(WORD{2}));  // ids 16..31
  // Entry 0 takes bytes 0 and 1 for its zero count, so entry 1 has its count at 2 and its
  // characters at 4, 6 and 8.
  EXPECT_EQ(second.data[2], 3);                  // entry 1 (id 17): "x\ty"
  EXPECT_EQ(second.data[6], '\t');
}

// Lines count from 1, and a repeated id is reported at its second use. The last row also shows
// that 7 and 0x7 are the same id and that lines may end in CRLF.
TEST(StringTable, MalformedLinesNameTheirLine) {
  struct Row {
    const char* label;
    const char* text;
    const char* error;
  } rows[] = {
      {"id not a number", "1 ok\nabc text\n", "line 2: bad string id"},
      {"id too large", "65536 x\n", "line 1: bad string id"},
      {"negative id", "-1 x\n", "line 1: bad string id"},
      {"unknown escape", "1 a\\qb\n", "line 1: bad text (escape or UTF-8)"},
      {"short unicode escape", "1 \\u12\n", "line 1: bad text (escape or UTF-8)"},
      {"invalid UTF-8", "1 \xC3\n", "line 1: bad text (escape or UTF-8)"},
      {"id twice", "7 a\r\n0x7 b\r\n", "line 2: string id given twice"},
  };
  for (const auto& r : rows) {
    std::string error;
    EXPECT_FALSE(CompileStringTable(r.text, error)) << r.label;
    EXPECT_EQ(error, r.error) << r.label;
  }
}

TEST(VersionInfo, CompiledRecordAnswersQueries) {
  std::string error;
  auto record = CompileVersionInfo(
      "FILEVERSION 1.2.3.4\nPRODUCTVERSION 5.6.7.8\nFILETYPE 2\nVALUE BuildId 4711\nVALUE Empty\n", error);
  ASSERT_TRUE(record) << error;
  // Copy to a buffer aligned as a caller's allocation would be.
  std::vector<DWORD> block((record->size() + 3) / 4);
  std::memcpy(block.data(), record->data(), record->size());

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, 52u);
  auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // Two version parts share a DWORD, the earlier one in the high word: 1.2 gives 0x00010002 and
  // 3.4 gives 0x00030004.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00070008u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);
  EXPECT_EQ(fixed->dwFileOS, VOS_NT_WINDOWS32);

  // The path differs in case from the compiled block and value names on purpose: lookups ignore
  // case.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904E4\\buildid", &value, &length));
  EXPECT_EQ(length, 5u);  // characters with the terminator
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), u"4711");
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904e4\\Empty", &value, &length));
  EXPECT_EQ(length, 1u);
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(static_cast<const WORD*>(value)[0], 0x0409);
  EXPECT_EQ(static_cast<const WORD*>(value)[1], 0x04e4);

  value = reinterpret_cast<LPVOID>(0x1);
  // Cleared first, so that the code checked below must come from this query and not from an
  // earlier call.
  SetLastError(0);
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904e4\\Missing", &value, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\04070000\\BuildId", &value, &length));

  // A record whose length runs past its children is damage, not a crash.
  std::vector<BYTE> cut(*record);
  // The first two bytes hold the record's total length, low byte first. A length of 8 cannot even
  // cover the 52 bytes of fixed information.
  cut[0] = 8;
  cut[1] = 0;
  EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\", &value, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST(VersionInfo, MalformedStatements) {
  struct Row {
    const char* label;
    const char* text;
  } rows[] = {
      {"missing product version", "FILEVERSION 1.2.3.4\n"},
      {"three parts", "FILEVERSION 1.2.3\nPRODUCTVERSION 1.2.3.4\n"},
      {"part above 16 bits", "FILEVERSION 1.2.3.65536\nPRODUCTVERSION 1.2.3.4\n"},
      {"unknown statement", "FILEVERSION 1.2.3.4\nPRODUCTVERSION 1.2.3.4\nCOMPANY x\n"},
      {"block not eight hex digits", "FILEVERSION 1.2.3.4\nPRODUCTVERSION 1.2.3.4\nBLOCK 0409\n"},
      {"value without name", "FILEVERSION 1.2.3.4\nPRODUCTVERSION 1.2.3.4\nVALUE\n"},
  };
  for (const auto& r : rows) {
    std::string error;
    EXPECT_FALSE(CompileVersionInfo(r.text, error)) << r.label;
    EXPECT_FALSE(error.empty()) << r.label;
  }
}

}  // namespace
}  // namespace platform::files
