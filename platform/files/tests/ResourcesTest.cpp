/*
 * Exercises the Windows resource calls against two sources: the resources of the test program
 * itself and a language file loaded as a data-only module. Lookups go from a module handle and a
 * key to the data, strings and version blocks are read through their own calls, and failures are
 * checked by the last error code. The LanguageLibrary fixture gives its tests a temporary
 * directory, used for deliberately bad files and as a working directory without the library.
 */
#include "platform/files/Resources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/CString.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/files/ResourceCompiler.h"

namespace {

namespace fs = std::filesystem;

// Widens char by char, which is right for ASCII only; the paths and names passed here must stay
// within it.
std::u16string ResU(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Goes through the full sequence of find, load, lock and size. The length comes from
// SizeofResource because resource data need not end in a terminator. A miss gives a marker text,
// so a failed comparison shows it plainly.
std::string Resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return "<not found>";
  HGLOBAL loaded = LoadResource(module, found);
  auto* data = static_cast<const char*>(LockResource(loaded));
  return std::string(data, SizeofResource(module, found));
}

TEST(Resources, ProgramResourcesByTypeAndName) {
  const std::string cards = "VID_1234&PID_5678,Test card\r\nVID_ABCD&PID_0001,Other card\r\n";
  // A null module and the program's own handle reach the same resources, the string #101 stands
  // for the numeric id 101, and type names match in any case.
  EXPECT_EQ(Resource(nullptr, MAKEINTRESOURCEW(101), u"VK_DATA"), cards);
  EXPECT_EQ(Resource(GetModuleHandleW(nullptr), u"#101", u"vk_data"), cards);
  EXPECT_EQ(Resource(nullptr, MAKEINTRESOURCEW(172), u"Settings_DB"), cards);

  HRSRC blob = FindResourceW(nullptr, MAKEINTRESOURCEW(2109), RT_RCDATA);
  ASSERT_NE(blob, nullptr);
  ASSERT_EQ(SizeofResource(nullptr, blob), 70000u);
  auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, blob)));
  EXPECT_EQ(reinterpret_cast<ULONG_PTR>(bytes) % 16, 0u);
  bool same = true;
  // The expected byte is i * 7 + 3 cut to 8 bits: 3 at index 0, 255 at 36 and, after wrapping, 6
  // at 37. Results are gathered in one flag, so a mismatch gives one failure instead of thousands.
  for (std::size_t i = 0; i < 70000; ++i) same = same && bytes[i] == static_cast<BYTE>(i * 7 + 3);
  EXPECT_TRUE(same);

  // The error tells which part of the key was missing: the type is reported when nothing of that
  // type exists, the name when the type exists but the entry does not.
  struct Row {
    const char* label;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } misses[] = {
      {"unknown type", MAKEINTRESOURCEW(101), u"NO_SUCH_TYPE", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"unknown id", MAKEINTRESOURCEW(102), u"VK_DATA", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"name where an id is", u"CARDS", u"VK_DATA", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"bitmap type absent", MAKEINTRESOURCEW(1), RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
  };
  for (const auto& r : misses) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(nullptr, r.name, r.type), nullptr) << r.label;
    EXPECT_EQ(GetLastError(), r.error) << r.label;
  }
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x4321), MAKEINTRESOURCEW(1), RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A string id selects block id / 16 + 1, so 17 is in the second block while 3 and 5 share the
// first with 1 and 2. An entry with no text counts as not found. Id 0x10001 must fail and not be
// cut to 16 bits, which would give id 1 and load "Connect".
TEST(Resources, LoadString) {
  struct Row {
    const char* label;
    UINT id;
    std::u16string text;  // empty: not loaded
    DWORD error;
  } rows[] = {
      {"plain", 1, u"Connect", 0},
      {"escaped newline", 2, u"First line\nSecond line", 0},
      {"second block", 17, u"In the second block", 0},
      {"Cyrillic", 100, u"\u041f\u043e\u0434\u043a\u043b\u044e\u0447\u0438\u0442\u044c", 0},
      {"high id", 0xE000, u"Wanderhawk Connect", 0},
      {"empty entry", 5, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"absent entry in a present block", 3, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"absent block", 999, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"id above 16 bits", 0x10001, u"", ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    WCHAR buffer[64];
    // The filler shows how far the call wrote: the text and its terminator may change, but the
    // unit after them must still be #. For a failed load this means an empty string in the first
    // unit and nothing more.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    SetLastError(0);
    int n = LoadStringW(nullptr, r.id, buffer, 64);
    EXPECT_EQ(n, static_cast<int>(r.text.size()));
    EXPECT_EQ(std::u16string(buffer), r.text);
    EXPECT_EQ(buffer[r.text.size() + 1], u'#');
    if (r.error) {
      EXPECT_EQ(GetLastError(), r.error);
    }
  }
  // Cut to the buffer.
  WCHAR small[4];
  // The size includes the terminator, so 4 units leave room for 3 characters, and the result is
  // the count actually copied.
  EXPECT_EQ(LoadStringW(nullptr, 1, small, 4), 3);
  EXPECT_EQ(std::u16string(small), u"Con");
  // Size 0: a pointer to the text in the resource, not terminated.
  LPWSTR text = nullptr;
  // With size 0 the buffer argument is taken as the address of a pointer, hence the cast. The
  // returned 7 is the only source of the length.
  EXPECT_EQ(LoadStringW(nullptr, 1, reinterpret_cast<LPWSTR>(&text), 0), 7);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, 7), u"Connect");
  EXPECT_EQ(LoadStringW(nullptr, 1, nullptr, 10), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Resources, CStringLoadsThroughTheResources) {
  CString text;
  EXPECT_TRUE(text.LoadString(0xE000));
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(text)), u"Wanderhawk Connect");
  EXPECT_FALSE(text.LoadString(5));  // an empty entry
  EXPECT_FALSE(text.LoadString(999));
}

TEST(Resources, ProgramVersion) {
  WCHAR self[1024];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, 1024), 0u);
  // A nonzero start value proves that the call sets the handle to 0.
  DWORD handle = 0xDEAD;
  DWORD size = GetFileVersionInfoSizeW(self, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  SetLastError(0);
  // A buffer one byte too small is refused outright instead of receiving a shortened block.
  EXPECT_FALSE(GetFileVersionInfoW(self, 0, size - 1, block.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, block.data()));
  LPVOID value;
  UINT length;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904e4\\BuildId", &value, &length));
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(value)), u"4711");
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904e4\\ProductName", &value, &length));
  EXPECT_EQ(std::u16string(static_cast<LPCWSTR>(value)), u"Wanderhawk Connect");
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  VS_FIXEDFILEINFO fixed;
  // Copied out because a byte vector's contents need not be aligned for the structure's DWORD
  // members.
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
  EXPECT_EQ(fixed.dwProductVersionLS, 0x00070008u);

  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"/no/such/file.dll", &handle), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

class LanguageLibrary : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char templ[] = "/tmp/wh-lang-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(LanguageLibrary, LoadedAsDataAndFreed) {
  std::u16string path = ResU(WH_TEST_LANGUAGE_FILE);
  HMODULE lang = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(lang, nullptr);
  // The loaded file gets a handle of its own, so its strings and the program's stay separate: id 1
  // is "Verbinden" here and still the 7 letters of "Connect" there.
  EXPECT_NE(lang, GetModuleHandleW(nullptr));
  WCHAR buffer[64];
  EXPECT_EQ(LoadStringW(lang, 1, buffer, 64), 9);
  EXPECT_EQ(std::u16string(buffer), u"Verbinden");
  EXPECT_EQ(LoadStringW(lang, 100, buffer, 64), 0);  // only the program has it
  EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 64), 7);  // the program's own stays
  EXPECT_EQ(FindResourceW(lang, MAKEINTRESOURCEW(101), u"VK_DATA"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

  WCHAR name[1024];
  DWORD n = GetModuleFileNameW(lang, name, 1024);
  // Module names are reported with backslashes even though the file was opened with forward
  // slashes.
  std::u16string expected = path;
  for (auto& c : expected) {
    if (c == u'/') c = u'\\';
  }
  EXPECT_EQ(std::u16string(name, n), expected);

  // Its version block is read from the file.
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  LPVOID value;
  UINT length;
  EXPECT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040704b0\\ProductName", &value, &length));

  // The first call ends the handle's life; a second free and any lookup through it must then fail
  // with an invalid handle error. Freeing the program's own handle reports success.
  EXPECT_TRUE(FreeLibrary(lang));
  EXPECT_FALSE(FreeLibrary(lang));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(FindResourceW(lang, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_TRUE(FreeLibrary(GetModuleHandleW(nullptr)));
}

TEST_F(LanguageLibrary, BareNameIsFoundBesideTheProgram) {
  fs::path old = fs::current_path();
  // Moves to the empty temporary directory, so the library cannot be found through the working
  // directory.
  fs::current_path(dir_);
  HMODULE lang = LoadLibraryW(u"WhLangDE.dll");
  // Restored before the assertion, since a failure there leaves the test at once and TearDown
  // removes the directory.
  fs::current_path(old);
  ASSERT_NE(lang, nullptr);
  FreeLibrary(lang);
}

// The strings are named variables because the table keeps only their pointers. The last row uses a
// file that is no resource image but expects a parameter error, so the flags must be judged before
// the content.
TEST_F(LanguageLibrary, FailuresOfLoading) {
  std::ofstream(dir_ / "text.dll") << "MZ this is not a resource file";
  std::u16string text = ResU((dir_ / "text.dll").string());
  std::u16string missing = ResU((dir_ / "missing.dll").string());
  std::u16string folder = ResU(dir_.string());
  struct Row {
    const char* label;
    LPCWSTR path;
    DWORD flags;
    DWORD error;
  } rows[] = {
      {"missing file", missing.c_str(), 0, ERROR_MOD_NOT_FOUND},
      {"not a resource image", text.c_str(), LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {"a folder", folder.c_str(), 0, ERROR_BAD_EXE_FORMAT},
      {"flags asking for code", text.c_str(), 0x00000008 /* LOAD_WITH_ALTERED_SEARCH_PATH */,
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& r : rows) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(r.path, nullptr, r.flags), nullptr) << r.label;
    EXPECT_EQ(GetLastError(), r.error) << r.label;
  }
  EXPECT_EQ(GetFileVersionInfoSizeW(text.c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

  // A resource file whose version record claims more bytes than it has.
  std::string error;
  auto record = platform::files::CompileVersionInfo("FILEVERSION 1.0.0.0\nPRODUCTVERSION 1.0.0.0\n", error);
  ASSERT_TRUE(record) << error;
  // The cut is made before the image is built, so the image itself is well formed and only the
  // length inside the version record is too large. The error therefore comes from checking the
  // record.
  record->resize(record->size() - 8);
  auto image = platform::files::BuildResourceImage({{WORD{16}, WORD{1}, *record}}, error);
  ASSERT_TRUE(image) << error;
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // read back.
  std::ofstream(dir_ / "cut.dll", std::ios::binary)
      .write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
  std::u16string cut = ResU((dir_ / "cut.dll").string());
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(cut.c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
}

}  // namespace
