/*
 * Runs the registry helpers on keys below HKEY_CURRENT_USER in a registry root that belongs to the
 * single test. The fixture points WH_REGISTRY_ROOT at a temporary folder before it creates its
 * key, so tests start without each other's values. Reading tests store raw bytes through SetRaw,
 * including forms a well-behaved writer would not produce. Writing and deleting tests go through
 * the helpers and then inspect the result, partly with the plain registry calls.
 */
#include "support/XRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/core/LastError.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/tests/TempDir.h"

namespace {

// Null outside a running test, which is why the sink checks it before adding a line.
std::vector<std::u16string>* g_registryLines = nullptr;
void CollectRegistryLine(const WCHAR* line, void*) {
  if (g_registryLines) g_registryLines->push_back(line);
}

class SupportRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    g_registryLines = &lines_;
    XSetLogCallback(&CollectRegistryLine, nullptr);
    // Creates the key, or opens it if present, with the full access that the raw writes and the
    // reads need.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Wanderhawk", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override {
    // Closed here, while the temporary root still exists: the members that restore the variable
    // and remove the folder are destroyed after TearDown.
    RegCloseKey(key_);
    XSetLogCallback(nullptr, nullptr);
    g_registryLines = nullptr;
  }
  // Stores exactly the given bytes under the given type, with no terminator added and no size
  // corrected.
  void SetRaw(LPCWSTR name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  }
  // Any failure to open counts as absent. The handle is closed at once so that it cannot stand in
  // the way of a later deletion.
  bool KeyExists(LPCWSTR path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
  }

  // Declared before root_, which takes its path from it. Destruction runs in reverse, so the
  // variable is restored before the folder is removed.
  test::TempDir dir_;
  test::ScopedEnv root_{u"WH_REGISTRY_ROOT", dir_.path().string()};
  HKEY key_ = nullptr;
  std::vector<std::u16string> lines_;
};

// The reported size is the stored one, even where the block holds more. "ABC" stored in 6 bytes
// reports 6, yet the block reads as a terminated string.
TEST_F(SupportRegistry, QueryValueTerminatesStrings) {
  SetRaw(u"Empty", REG_SZ, u"", 2);
  SetRaw(u"Unterminated", REG_SZ, u"ABC", 6);  // no terminator stored
  // A size that ends inside a character (the registry file is outside
  // input): the half character is completed with a zero byte.
  const BYTE odd[] = {'A', 0, 'B'};
  // Three bytes hold A and the low half of B. The added zero byte completes B, and the size still
  // reports 3.
  SetRaw(u"Odd", REG_SZ, odd, 3);
  // The same array cut to its first byte, which must read as A.
  SetRaw(u"OddOne", REG_SZ, odd, 1);
  const BYTE blob[] = {1, 2, 3};
  SetRaw(u"Blob", REG_BINARY, blob, 3);
  struct Row {
    const char* label;
    const char16_t* name;
    DWORD type, bytes;
    std::u16string text;  // for string types
  } rows[] = {
      {"empty string is a terminator only", u"Empty", REG_SZ, 2, u""},
      {"unterminated string is still terminated", u"Unterminated", REG_SZ, 6, u"ABC"},
      {"odd size ends in a whole character", u"Odd", REG_SZ, 3, u"AB"},
      {"one byte only", u"OddOne", REG_SZ, 1, u"A"},
      {"binary is exact", u"Blob", REG_BINARY, 3, u""},
  };
  for (const Row& r : rows) {
    LPVOID block = nullptr;
    DWORD type = 0, bytes = 0;
    ASSERT_EQ(XRegQueryValue(key_, r.name, &block, &type, &bytes), 0u) << r.label;
    EXPECT_EQ(type, r.type) << r.label;
    EXPECT_EQ(bytes, r.bytes) << r.label;
    if (r.type == REG_SZ) EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(block)), r.text) << r.label;
    else EXPECT_EQ(std::memcmp(block, blob, 3), 0) << r.label;
    XRelease(block);
  }
  LPVOID block = nullptr;
  // The type and size pointers may be null, but the block pointer may not, since the result would
  // have nowhere to go.
  EXPECT_EQ(XRegQueryValue(key_, u"Missing", &block, nullptr, nullptr), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(XRegQueryValue(key_, u"Blob", nullptr, nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(SupportRegistry, BufferAndTypedReads) {
  const BYTE ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  SetRaw(u"Ten", REG_BINARY, ten, 10);
  // "7" and its terminator take 4 bytes, just the size of a DWORD, so only the type can tell it
  // from a number.
  SetRaw(u"Text", REG_SZ, u"7", 4);
  DWORD number = 42;
  SetRaw(u"Number", REG_DWORD, &number, 4);

  // Marker values: a 10-byte value does not fit into 2 bytes, and the refusal must leave both the
  // buffer and the type as they were.
  BYTE small[2] = {0xA5, 0xA5};
  DWORD bytes = 2, type = 0x5A5A;
  EXPECT_EQ(XRegQueryValueBuffer(key_, u"Ten", small, &type, &bytes), static_cast<DWORD>(ERROR_MORE_DATA));
  EXPECT_EQ(small[0], 0xA5);
  EXPECT_EQ(type, 0x5A5Au);

  DWORD value = 0x5A5A;
  EXPECT_EQ(XRegQueryDword(key_, u"Text", &value), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(value, 0x5A5Au);
  EXPECT_EQ(XRegQueryDword(key_, u"Number", &value), 0u);
  EXPECT_EQ(value, 42u);
  // The same read by key path, with the helper opening the key itself.
  EXPECT_EQ(XRegQueryKeyDword(HKEY_CURRENT_USER, u"Software\\Wanderhawk", u"Number", &value), 0u);
  EXPECT_EQ(XRegQueryDword(key_, u"Number", nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Only a REG_DWORD of 4 bytes is read as a number; any other value (the
// registry file is outside input) is invalid data whatever its length, and
// the out value keeps what it held.
TEST_F(SupportRegistry, DwordReadRefusesEveryOtherTypeWhateverItsLength) {
  // Each row breaks the type, the length or both. Values longer than 4 bytes must also end as
  // ERROR_INVALID_DATA, not as the ERROR_MORE_DATA that a short buffer gives in
  // XRegQueryValueBuffer.
  const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  const BYTE two[2] = {1, 0};
  struct Row {
    const char* label;
    DWORD type;
    const void* data;
    DWORD bytes;
  } rows[] = {
      {"string of 4 bytes", REG_SZ, u"7", 4},
      {"string of 12 bytes", REG_SZ, u"12345", 12},
      {"expandable string longer than 4 bytes", REG_EXPAND_SZ, u"%TEMP%", 14},
      {"qword", REG_QWORD, eight, 8},
      {"binary of 8 bytes", REG_BINARY, eight, 8},
      {"binary of 2 bytes", REG_BINARY, two, 2},
      {"empty binary", REG_BINARY, nullptr, 0},
      {"dword of 8 bytes", REG_DWORD, eight, 8},
      {"dword of 2 bytes", REG_DWORD, two, 2},
  };
  for (const Row& r : rows) {
    // Every row overwrites the same value, so type and length change together.
    SetRaw(u"Value", r.type, r.data, r.bytes);
    DWORD value = 0x5A5A;
    EXPECT_EQ(XRegQueryDword(key_, u"Value", &value), static_cast<DWORD>(ERROR_INVALID_DATA)) << r.label;
    EXPECT_EQ(value, 0x5A5Au) << r.label;
    EXPECT_EQ(XRegQueryKeyDword(HKEY_CURRENT_USER, u"Software\\Wanderhawk", u"Value", &value),
              static_cast<DWORD>(ERROR_INVALID_DATA))
        << r.label;
  }
  DWORD value = 0x5A5A;
  // A missing value keeps its own code, so a caller can tell it from one of the wrong type.
  EXPECT_EQ(XRegQueryDword(key_, u"Missing", &value), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(value, 0x5A5Au);
}

TEST_F(SupportRegistry, StringsExpandOnlyWhenAsked) {
  const char16_t expand[] = u"%TEMP%";
  // sizeof counts the terminator: 7 characters, 14 bytes.
  SetRaw(u"Path", REG_EXPAND_SZ, expand, sizeof(expand));
  DWORD number = 1;
  SetRaw(u"Number", REG_DWORD, &number, 4);
  LPWSTR raw = XRegGetString(key_, u"Path", FALSE);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::u16string(raw), u"%TEMP%");
  LPWSTR expanded = XRegGetString(key_, u"Path", TRUE);
  ASSERT_NE(expanded, nullptr);
  EXPECT_NE(std::u16string(expanded), u"%TEMP%");
  EXPECT_EQ(std::u16string(expanded).front(), u'\\');  // a folder path as the layer gives it
  XRelease(raw);
  XRelease(expanded);
  // A number is not turned into text; the result is null with ERROR_INVALID_DATA.
  EXPECT_EQ(XRegGetString(key_, u"Number", FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_EQ(XRegGetKeyString(HKEY_CURRENT_USER, u"Software\\Missing", u"Path", FALSE), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SupportRegistry, WritesCreateKeysOnlyWhenAsked) {
  // Neither New nor Deep exists. The refused write must come first, because the second one creates
  // both levels and would hide the difference.
  EXPECT_EQ(XRegSetString(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\New\\Deep", u"Name", u"x", FALSE),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(XRegSetString(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\New\\Deep", u"Name", u"x", TRUE), 0u);
  DWORD bytes = 0;
  LPVOID block = nullptr;
  HKEY deep = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\New\\Deep", 0, KEY_READ, &deep), ERROR_SUCCESS);
  ASSERT_EQ(XRegQueryValue(deep, u"Name", &block, nullptr, &bytes), 0u);
  EXPECT_EQ(bytes, 4u);  // terminator included
  XRelease(block);
  RegCloseKey(deep);
  // The key is already there, so the write succeeds without permission to create.
  EXPECT_EQ(XRegSetDword(HKEY_CURRENT_USER, u"Software\\Wanderhawk", u"Count", 3, FALSE), 0u);
  EXPECT_EQ(XRegSetString(HKEY_CURRENT_USER, u"Software\\Wanderhawk", u"Name", nullptr, TRUE),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Null data with a size of 1 promises a byte that does not exist.
  EXPECT_EQ(XRegSetBinary(HKEY_CURRENT_USER, u"Software\\Wanderhawk", u"Blob", nullptr, 1, TRUE),
            static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SupportRegistry, RecursiveDeletionOfAThreeLevelTree) {
  // Two branches of different depth: the deletion has to go below a child and also move on to its
  // sibling.
  ASSERT_EQ(XRegSetDword(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Tree\\A\\B", u"V", 1, TRUE), 0u);
  ASSERT_EQ(XRegSetDword(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Tree\\C", u"V", 1, TRUE), 0u);
  // Without the recursive flag a key with subkeys is refused, and the deepest key is checked to
  // show that nothing was removed on the way.
  EXPECT_EQ(XRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Tree", FALSE),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(KeyExists(u"Software\\Wanderhawk\\Tree\\A\\B"));
  EXPECT_EQ(XRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Tree", TRUE), 0u);
  EXPECT_FALSE(KeyExists(u"Software\\Wanderhawk\\Tree"));
}

TEST_F(SupportRegistry, ProtectedKeyIsOpenedForTheDeletionOnly) {
  ASSERT_EQ(XRegSetDword(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded", u"V", 1, TRUE), 0u);
  // With this mark a plain deletion is refused. XRegDeleteKey has to lift the protection and try
  // again.
  ASSERT_EQ(platform::registry::SetDeleteProtected(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded", true), 0);
  EXPECT_EQ(XRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded", TRUE), 0u);
  EXPECT_FALSE(KeyExists(u"Software\\Wanderhawk\\Guarded"));
  // The one line logged shows that the key went by way of the lifted protection, not at the first
  // attempt.
  EXPECT_EQ(lines_, std::vector<std::u16string>{u"RegDeleteKey, RegRemoveKeyDacl: OK."});
}

TEST_F(SupportRegistry, ProtectionComesBackWhenTheDeletionStillFails) {
  // A protected key with a subkey: without the recursive flag the second
  // deletion fails too, and the key must be protected again afterwards.
  ASSERT_EQ(XRegSetDword(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded\\Child", u"V", 1, TRUE), 0u);
  // Set after the child is created, so that the protection lies on a key that already has a
  // subkey.
  ASSERT_EQ(platform::registry::SetDeleteProtected(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded", true), 0);
  EXPECT_EQ(XRegDeleteKey(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded", FALSE),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // The child is removed first. Otherwise the refusal at the end could come from the subkey and
  // would prove nothing about the protection.
  HKEY guarded = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded", 0, KEY_READ, &guarded), ERROR_SUCCESS);
  ASSERT_EQ(XRegDeleteSubKeys(guarded, FALSE), 0u);
  RegCloseKey(guarded);
  // No subkeys left, but the protection is back: a plain deletion is refused.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\Wanderhawk\\Guarded"), ERROR_ACCESS_DENIED);
}

}  // namespace
