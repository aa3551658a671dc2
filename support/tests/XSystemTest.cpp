/*
 * Tries the system helpers against a platform layer that the tests can steer: a simulated Windows
 * version, a hook in place of the shell, a version resource built byte by byte and files in
 * temporary folders. The fixture collects log lines and puts the real version back after each
 * test. Helpers that return a block are checked for its text and for the last error, and the block
 * is then given back with XRelease. Changes on disk are confirmed through std::filesystem, not
 * through the helpers themselves.
 */
#include "support/XSystem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"
#include "platform/files/ResourceImage.h"
#include "platform/net/Ras.h"
#include "platform/system/Com.h"
#include "platform/system/Shell.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/tests/TempDir.h"

namespace {

// Null outside a running test; the sink then drops the line.
std::vector<std::u16string>* g_systemLines = nullptr;
void CollectSystemLine(const WCHAR* line, void*) {
  if (g_systemLines) g_systemLines->push_back(line);
}

class SupportSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    g_systemLines = &lines_;
    XSetLogCallback(&CollectSystemLine, nullptr);
  }
  void TearDown() override {
    XSetLogCallback(nullptr, nullptr);
    g_systemLines = nullptr;
    // Runs for all tests of the fixture, so a version set in one cannot reach the next.
    platform::ResetSimulatedWindowsVersion();
  }
  std::vector<std::u16string> lines_;
};

// Version 4.0 is both Windows 95 and NT 4, so the platform id has to decide. Windows 10 reports
// 10.0, whose minor number is below the 1 of XP's 5.1, so the major number must be compared before
// the minor one.
TEST_F(SupportSystem, VersionPredicates) {
  struct Row {
    const char* label;
    DWORD major, minor, platformId;
    bool win9x, winNT, win98, winMe, nt4OrOlder, win2000, xpOrLater, vistaOrLater;
  } rows[] = {
      {"Windows 95", 4, 0, VER_PLATFORM_WIN32_WINDOWS, 1, 0, 0, 0, 0, 0, 0, 0},
      {"Windows 98", 4, 10, VER_PLATFORM_WIN32_WINDOWS, 1, 0, 1, 0, 0, 0, 0, 0},
      {"Windows Me", 4, 90, VER_PLATFORM_WIN32_WINDOWS, 1, 0, 0, 1, 0, 0, 0, 0},
      {"Windows NT 4", 4, 0, VER_PLATFORM_WIN32_NT, 0, 1, 0, 0, 1, 0, 0, 0},
      {"Windows 2000", 5, 0, VER_PLATFORM_WIN32_NT, 0, 1, 0, 0, 0, 1, 0, 0},
      {"Windows XP", 5, 1, VER_PLATFORM_WIN32_NT, 0, 1, 0, 0, 0, 0, 1, 0},
      {"Windows Vista", 6, 0, VER_PLATFORM_WIN32_NT, 0, 1, 0, 0, 0, 0, 1, 1},
      {"Windows 10", 10, 0, VER_PLATFORM_WIN32_NT, 0, 1, 0, 0, 0, 0, 1, 1},
  };
  for (const Row& r : rows) {
    platform::SetSimulatedWindowsVersion(r.major, r.minor, 1000, r.platformId);
    // The double negation reduces a BOOL, where any nonzero value means true, to the bool in the
    // table.
    EXPECT_EQ(!!XIsWin9x(), r.win9x) << r.label;
    EXPECT_EQ(!!XIsWinNT(), r.winNT) << r.label;
    EXPECT_EQ(!!XIsWin98(), r.win98) << r.label;
    EXPECT_EQ(!!XIsWinMe(), r.winMe) << r.label;
    EXPECT_EQ(!!XIsWinNT4OrOlder(), r.nt4OrOlder) << r.label;
    EXPECT_EQ(!!XIsWin2000(), r.win2000) << r.label;
    EXPECT_EQ(!!XIsWinXPOrLater(), r.xpOrLater) << r.label;
    EXPECT_EQ(!!XIsWinVistaOrLater(), r.vistaOrLater) << r.label;
  }
}

TEST_F(SupportSystem, ShellExecuteSplitsProgramAndParameters) {
  test::TempDir dir;
  // The blank in the folder name is the point: without quotes the program would end at "Wander".
  std::filesystem::create_directories(dir.path() / "Wander hawk");
  std::ofstream(dir.path() / "Wander hawk" / "help") << "#!/bin/sh\n";
  std::filesystem::permissions(dir.path() / "Wander hawk" / "help", std::filesystem::perms::owner_all);
  std::u16string help = dir.WidePath(u"Wander hawk/help");
  std::u16string quoted = u"\"" + help + u"\" /x";
  std::vector<platform::system::ShellExecuteCall> calls;
  // Records the call and answers 42. That is above 32, so it counts as success, and the helper
  // must return it unchanged.
  platform::system::SetShellExecuteHook([&](const platform::system::ShellExecuteCall& c) {
    calls.push_back(c);
    return 42;
  });
  struct Row {
    const char* label;
    const char16_t* line;
    INT_PTR result;
    std::u16string file, parameters;
  } rows[] = {
      {"quoted program with blanks and a switch", quoted.c_str(), 42, help, u" /x"},
      {"single word", u"/usr/bin/true", 42, u"/usr/bin/true", u""},
      {"first blank splits", u"/bin/sh -c x", 42, u"/bin/sh", u" -c x"},
      {"unclosed quote", u"\"/bin/sh -c", SE_ERR_FNF, u"", u""},
      {"null line", nullptr, SE_ERR_FNF, u"", u""},
  };
  for (const Row& r : rows) {
    calls.clear();
    EXPECT_EQ(XShellExecute(nullptr, r.line, nullptr, SW_SHOW), r.result) << r.label;
    // A line that cannot be split must not reach the shell at all, so failing rows also demand
    // that no call was recorded.
    if (r.result > 32) {
      ASSERT_EQ(calls.size(), 1u) << r.label;
      EXPECT_EQ(calls[0].file, r.file) << r.label;
      // The parameters keep the blank that separated them: /bin/sh -c x gives " -c x".
      EXPECT_EQ(calls[0].parameters, r.parameters) << r.label;
      EXPECT_EQ(calls[0].verb, u"open") << r.label;
    } else {
      EXPECT_TRUE(calls.empty()) << r.label;
    }
  }
  // The hook refers to the local vector, so it is removed before the vector is destroyed.
  platform::system::SetShellExecuteHook({});
}

// COM's threading model belongs to a thread, so each case gets a new one. A thread that has
// already chosen the multithreaded model must get the error back and no link.
TEST_F(SupportSystem, ShortcutRespectsTheThreadsComModel) {
  test::TempDir dir;
  std::u16string link = dir.WidePath(u"Wanderhawk Connect.lnk");
  std::thread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    EXPECT_EQ(SHCreateShortcut(link.c_str(), u"", u"/opt/wh/connect", u"/noshow", TRUE), RPC_E_CHANGED_MODE);
    // Balances the test's own initialisation; the refused one inside the helper adds nothing to
    // undo.
    CoUninitialize();
  }).join();
  // The platform layer stores the link under the .desktop extension instead of .lnk, so that name
  // is looked for.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "Wanderhawk Connect.desktop"));
  // This thread has no COM model yet, so the helper's own initialisation succeeds.
  std::thread([&] {
    EXPECT_EQ(SHCreateShortcut(link.c_str(), u"", u"/opt/wh/connect", u"/noshow", TRUE), S_OK);
  }).join();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Wanderhawk Connect.desktop"));
}

TEST_F(SupportSystem, CodePageBlocks) {
  // The literal is split before the e because a hex escape takes in every hex digit that follows
  // it.
  LPWSTR wide = XMultiByteToWideChar(CP_UTF8, 0, "Gr\xC3\xBC\xC3\x9F" "e");
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide), u"Grüße");
  // Neither TRUE nor FALSE, though it would count as true, so the EXPECT_FALSE below fails unless
  // the call wrote to it.
  BOOL used = 77;
  // Code page 1252 holds the euro sign at 0x80, so all the characters convert and no default is
  // used.
  LPSTR narrow = XWideCharToMultiByte(1252, 0, u"Grüße €", nullptr, &used);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(std::string(narrow), "Gr\xFC\xDF" "e \x80");
  EXPECT_FALSE(used);
  XRelease(narrow);
  // With no default character given, the omega becomes a question mark and the flag is set.
  narrow = XWideCharToMultiByte(1252, 0, u"Ω", nullptr, &used);
  EXPECT_EQ(std::string(narrow), "?");
  EXPECT_TRUE(used);  // a character the code page lacks
  XRelease(narrow);
  XRelease(wide);
  SetLastError(0);
  EXPECT_EQ(XMultiByteToWideChar(CP_UTF8, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SupportSystem, FileExistsTellsMissingFromFailure) {
  test::TempDir dir;
  std::ofstream(dir.path() / "present.txt") << "x";
  // A stale error that the missing-file checks below must not leave in place.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(XFileExists(dir.WidePath(u"present.txt").c_str()));
  EXPECT_FALSE(XFileExists(dir.WidePath(u"missing.txt").c_str()));
  EXPECT_EQ(GetLastError(), 0u);
  // Windows has separate codes for a missing file and a missing folder; both must end as FALSE
  // with last error 0.
  EXPECT_FALSE(XFileExists(dir.WidePath(u"no-folder/missing.txt").c_str()));
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_FALSE(XFileExists(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SupportSystem, DeleteFileClearsProtectingAttributes) {
  test::TempDir dir;
  std::ofstream(dir.path() / "locked.txt") << "x";
  std::u16string path = dir.WidePath(u"locked.txt");
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // The refused deletion comes first and must leave the file, or the second call would have
  // nothing to delete.
  EXPECT_FALSE(XDeleteFile(path.c_str(), FALSE));
  EXPECT_TRUE(XDeleteFile(path.c_str(), TRUE));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "locked.txt"));
}

TEST_F(SupportSystem, PathsAndEnvironment) {
  LPWSTR module = XGetModuleFileName(nullptr);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(std::u16string(module).find(u"support_tests"), std::u16string::npos);
  LPWSTR filePart = nullptr;
  // A null name means the program itself, so the result must equal the module path.
  LPWSTR full = XGetFullPathName(nullptr, &filePart);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(std::u16string(full), std::u16string(module));
  // Points into the block of full, so it is read before that block is released.
  EXPECT_EQ(std::u16string(filePart), u"support_tests");
  LPWSTR temp = XGetTempPath();
  ASSERT_NE(temp, nullptr);
  EXPECT_EQ(std::u16string(temp).back(), u'\\');
  // A known and an unknown variable, parted by a bar. The unknown one must stay as written,
  // percent signs included.
  LPWSTR expanded = XExpandEnvironmentStrings(u"%TEMP%|%NO_SUCH_VARIABLE_WH%");
  ASSERT_NE(expanded, nullptr);
  EXPECT_EQ(std::u16string(expanded).substr(0, 1), u"\\");
  EXPECT_NE(std::u16string(expanded).find(u"|%NO_SUCH_VARIABLE_WH%"), std::u16string::npos);
  for (LPVOID b : {static_cast<LPVOID>(module), static_cast<LPVOID>(full), static_cast<LPVOID>(temp),
                   static_cast<LPVOID>(expanded)})
    XRelease(b);
  EXPECT_TRUE(lines_.empty());
}

// One VS_VERSIONINFO node: length, value length, type, key, value, children,
// each part on a 4-byte boundary.
std::vector<BYTE> VersionNode(const std::u16string& key, const std::vector<BYTE>& value, WORD valueLength, bool text,
                              const std::vector<BYTE>& children = {}) {
  // Room for the three 16-bit header fields, filled in at the end because the total length is
  // known only then.
  std::vector<BYTE> out(6, 0);
  auto pad = [&out] {
    while (out.size() % 4 != 0) out.push_back(0);
  };
  // The added zero character writes the key's terminator along with it, low byte first.
  for (char16_t c : key + u'\0') {
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  pad();
  out.insert(out.end(), value.begin(), value.end());
  pad();
  out.insert(out.end(), children.begin(), children.end());
  pad();
  // The length covers the padding and the children. The innermost node below has 6 header bytes,
  // 10 for "Name" and its terminator and 6 for the value: 22, padded to 24.
  out[0] = static_cast<BYTE>(out.size() & 0xFF);
  out[1] = static_cast<BYTE>(out.size() >> 8);
  out[2] = static_cast<BYTE>(valueLength & 0xFF);
  out[3] = static_cast<BYTE>(valueLength >> 8);
  out[4] = text ? 1 : 0;
  return out;
}

// A file's version text whose stored count leaves out its terminator (the
// file is outside input) still comes back as a terminated string.
TEST_F(SupportSystem, AVersionTextWithoutTerminatorIsTerminated) {
  // Three characters and no terminator; the node's value length is given as 3 to match.
  const std::vector<BYTE> abc = {'a', 0, 'b', 0, 'c', 0};
  // Built from the inside out: name, language table, StringFileInfo, root. The 52 zero bytes fill
  // the place of a VS_FIXEDFILEINFO. The table key 040904e4 is hexadecimal for language 1033 and
  // code page 1252, the pair passed to the lookup.
  std::vector<BYTE> record = VersionNode(
      u"VS_VERSION_INFO", std::vector<BYTE>(52, 0), 52, false,
      VersionNode(u"StringFileInfo", {}, 0, true,
                  VersionNode(u"040904e4", {}, 0, true, VersionNode(u"Name", abc, 3, true))));
  std::string error;
  // Type 16 is the version resource type, and 1 is the name it is stored under.
  auto image = platform::files::BuildResourceImage({{WORD{16}, WORD{1}, record}}, error);
  ASSERT_TRUE(image) << error;
  test::TempDir dir;
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // helper opens it.
  std::ofstream(dir.path() / "lang.dll", std::ios::binary)
      .write(reinterpret_cast<const char*>(image->data()), static_cast<std::streamsize>(image->size()));
  LPWSTR text = XGetVersionInfoString(dir.WidePath(u"lang.dll").c_str(), 1033, 1252, u"Name");
  ASSERT_NE(text, nullptr) << GetLastError();
  EXPECT_EQ(std::u16string(text), u"abc");
  XRelease(text);
}

// A null file reads the version resource of the test program itself.
TEST_F(SupportSystem, VersionResource) {
  LPWSTR build = XGetVersionInfoString(nullptr, 1033, 1252, u"BuildId");
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(std::u16string(build), u"2026.12.17");
  XRelease(build);
  SetLastError(0);
  // An unknown name and a null name have different codes, so a caller can tell a missing value
  // from a bad call.
  EXPECT_EQ(XGetVersionInfoString(nullptr, 1033, 1252, u"NoSuchValue"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(XGetVersionInfoString(nullptr, 1033, 1252, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  VS_FIXEDFILEINFO info{};
  ASSERT_TRUE(XGetFixedFileInfo(nullptr, &info));
  // Each half packs two 16-bit numbers, high one first: 1.0 here and 0.7 below, together 1.0.0.7.
  EXPECT_EQ(info.dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(info.dwFileVersionLS, 0x00000007u);
}

// Strings are stored in blocks of 16, so ids 1 to 3 share the first block and 17 lies in the
// second. Id 3 exists only as an entry of length zero and must give the same error as id 300,
// whose whole block is absent.
TEST_F(SupportSystem, StringResources) {
  struct Row {
    const char* label;
    UINT id;
    const char16_t* text;  // null: no string
    DWORD error;
  } rows[] = {
      {"first entry", 1, u"Connect", 0},
      {"escaped line feed", 2, u"First line\nSecond line", 0},
      {"second block", 17, u"In the second block", 0},
      {"empty entry", 3, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"missing block", 300, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const Row& r : rows) {
    SetLastError(0);
    LPWSTR text = XLoadString(nullptr, r.id);
    if (r.text) {
      ASSERT_NE(text, nullptr) << r.label;
      EXPECT_EQ(std::u16string(text), r.text) << r.label;
      // Released only in this branch; the other one expects null.
      XRelease(text);
    } else {
      EXPECT_EQ(text, nullptr) << r.label;
      EXPECT_EQ(GetLastError(), r.error) << r.label;
    }
  }
}

// Leaves every message to the default handling, which is enough for windows that only need to
// exist and be enabled.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TEST_F(SupportSystem, EnableDialogItem) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = &PlainProc;
  wc.lpszClassName = u"WhSupportDialog";
  RegisterClassW(&wc);
  // A message-only window never appears on the screen, so the test needs no visible dialog.
  HWND dialog = CreateWindowExW(0, u"WhSupportDialog", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // For a child window the menu argument carries its id, here 1001, by which the helper finds it.
  HWND item = CreateWindowExW(0, u"WhSupportDialog", u"", WS_CHILD, 0, 0, 0, 0, dialog,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(1001)), nullptr, nullptr);
  ASSERT_NE(item, nullptr);
  // The result tells whether the item was found, not its earlier state, so disabling and enabling
  // both give TRUE.
  EXPECT_TRUE(XEnableDlgItem(dialog, 1001, FALSE));
  EXPECT_FALSE(IsWindowEnabled(item));
  EXPECT_TRUE(XEnableDlgItem(dialog, 1001, TRUE));
  EXPECT_TRUE(IsWindowEnabled(item));
  EXPECT_FALSE(XEnableDlgItem(dialog, 1002, TRUE));
  // Destroys the child item along with it.
  DestroyWindow(dialog);
}

TEST_F(SupportSystem, RasEntryThroughThePhoneBook) {
  test::TempDir dir;
  // A fresh root, so the first lookup finds no phone book. Declared after dir, so the variable is
  // restored before the folder is removed.
  test::ScopedEnv root(u"WH_REGISTRY_ROOT", dir.path().string());
  EXPECT_EQ(XGetRasEntrySize(), 5616);
  EXPECT_EQ(XRasGetEntryProperties(nullptr, u"Wanderhawk"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_OPEN_PHONEBOOK));

  auto entry = std::make_unique<RASENTRYW>();
  std::memset(entry.get(), 0, sizeof(RASENTRYW));
  // RAS calls read the structure's version from its size, so it is set after the clearing and
  // before the entry is stored.
  entry->dwSize = sizeof(RASENTRYW);
  // Nine characters: the eight of the number and the terminator.
  std::char_traits<WCHAR>::copy(entry->szLocalPhoneNumber, u"*99***1#", 9);
  ASSERT_EQ(RasSetEntryPropertiesW(nullptr, u"Wanderhawk", entry.get(), sizeof(RASENTRYW), nullptr, 0), 0u);
  auto* read = static_cast<RASENTRYW*>(XRasGetEntryProperties(nullptr, u"Wanderhawk"));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  // The block must carry its own size, which equals the one XGetRasEntrySize reports above.
  EXPECT_EQ(read->dwSize, 5616u);
  EXPECT_EQ(std::u16string(read->szLocalPhoneNumber), u"*99***1#");
  XRelease(read);
}

}  // namespace
