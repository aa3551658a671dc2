/*
 * Checks how Windows-style paths are turned into native ones and back, and how the calls that
 * report folders, the executable's name and expanded variables fill a caller's buffer. Many
 * results depend on process-wide state, the environment and the current directory, so helpers
 * change it for one scope or test and put it back. The buffer checks go case by case, because the
 * calls differ in whether the length they return includes the terminator.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/Handle.h"
#include "platform/core/LastError.h"
#include "platform/files/Files.h"

namespace {

namespace fs = std::filesystem;

// Widens each byte without decoding, so it is meant for ASCII text.
std::u16string PathU(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Takes its argument by value and edits that copy, so callers' paths stay in native form for the
// disk checks.
std::u16string Back(std::string s) {
  for (auto& c : s) {
    if (c == '/') c = '\\';
  }
  return PathU(s);
}

// Sets or removes an environment variable for one scope.
class EnvScope {
 public:
  // The old value is copied before the change, because the pointer from getenv may stop being
  // valid once the variable is set. A null value removes the variable.
  EnvScope(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvScope() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Borrowed, not copied: the name must outlive the scope, as string literals do.
  const char* name_;
  // Empty optional means the variable was not set, which is different from being set to an empty
  // string, and is restored by unsetting.
  std::optional<std::string> old_;
};

TEST(Paths, NativePathRules) {
  struct Row {
    const char* label;
    // In the lone surrogate row the literal is split in two, because 'b' is a hex digit and would
    // otherwise be taken into the escape before it.
    const char16_t* in;
    const char* out;  // empty: refused
    DWORD error;
  } rows[] = {
      {"drive path", u"C:\\tmp\\x.txt", "/tmp/x.txt", 0},
      {"drive with forward slashes", u"c:/tmp", "/tmp", 0},
      {"drive-relative", u"D:notes.txt", "notes.txt", 0},
      {"long-path prefix", u"\\\\?\\C:\\a\\b", "/a/b", 0},
      {"mixed separators", u"/home/ann\\data\\x", "/home/ann/data/x", 0},
      {"relative", u"a\\b", "a/b", 0},
      {"network share", u"\\\\server\\share\\x", "", ERROR_BAD_PATHNAME},
      {"device path without opener", u"\\\\.\\COM3", "", ERROR_FILE_NOT_FOUND},
      {"empty", u"", "", ERROR_PATH_NOT_FOUND},
      {"lone surrogate", u"a\xD800" "b", "", ERROR_INVALID_NAME},
  };
  for (const auto& r : rows) {
    // Cleared for each row so that the error of a refused path can't carry over into a row that
    // expects 0.
    SetLastError(0);
    EXPECT_EQ(platform::files::NativePath(r.in), r.out) << r.label;
    EXPECT_EQ(GetLastError(), r.error) << r.label;
  }
  // Null and empty are both refused with an empty result, but with different codes, so only
  // last-error tells them apart.
  EXPECT_EQ(platform::files::NativePath(nullptr), "");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Moves the whole process into a temporary directory for one test, which gives relative paths a
// known base.
class CurrentDirectory : public testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/wh-cwd-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Goes back before the directory is removed; otherwise the process would be left standing in a
    // deleted directory.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path old_;
};

TEST_F(CurrentDirectory, FullPathNames) {
  // The expected results have no drive letter, and a drive in the input is dropped: "C:\x\.\y\"
  // becomes "\x\y\".
  std::u16string cwd = Back(dir_.string());
  struct Row {
    const char* label;
    const char16_t* in;
    std::u16string out;
    // Points at the last component inside the buffer, so a path that ends in a separator has none.
    std::u16string filePart;  // empty: null
  } rows[] = {
      {"relative with dot-dot", u"a\\b\\..\\c.txt", cwd + u"\\a\\c.txt", u"c.txt"},
      {"drive path", u"C:\\x\\.\\y\\", u"\\x\\y\\", u""},
      {"root", u"/", u"\\", u""},
      {"above the root", u"\\..\\..\\z", u"\\z", u"z"},
      {"doubled separators", u"/usr//bin///prog", u"\\usr\\bin\\prog", u"prog"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    WCHAR buffer[512];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // A non-null start value, never dereferenced, so that the null check below proves the call
    // stored null.
    LPWSTR filePart = reinterpret_cast<LPWSTR>(0x1);
    // Asking with size 0 returns the room needed with the terminator, while a successful call
    // returns the length without it. For the root that is 2 and then 1.
    DWORD needed = GetFullPathNameW(r.in, 0, nullptr, nullptr);
    EXPECT_EQ(needed, r.out.size() + 1);
    DWORD n = GetFullPathNameW(r.in, 512, buffer, &filePart);
    EXPECT_EQ(n, r.out.size());
    EXPECT_EQ(std::u16string(buffer), r.out);
    if (r.filePart.empty()) {
      EXPECT_EQ(filePart, nullptr);
    } else {
      ASSERT_NE(filePart, nullptr);
      EXPECT_EQ(std::u16string(filePart), r.filePart);
    }
    // One character short: the size needed, the buffer untouched.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(GetFullPathNameW(r.in, static_cast<DWORD>(r.out.size()), buffer, nullptr), r.out.size() + 1);
    EXPECT_EQ(buffer[0], u'#');
  }
  SetLastError(0);
  // An empty path is an error and doesn't stand for the current directory.
  EXPECT_EQ(GetFullPathNameW(u"", 10, nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST(Paths, TempPathHasTrailingBackslash) {
  {
    EnvScope tmp("TMPDIR", "/var/tmp/");
    WCHAR buffer[64];
    DWORD needed = GetTempPathW(0, nullptr);
    EXPECT_EQ(needed, 10u);  // "\var\tmp\" and the terminator
    // The variable already ends in a slash and gets no second one: 9 characters, without the
    // terminator that the size query counted.
    EXPECT_EQ(GetTempPathW(64, buffer), 9u);
    EXPECT_EQ(std::u16string(buffer), u"\\var\\tmp\\");
  }
  {
    // Without the variable the folder is /tmp, and the separator missing there is added.
    EnvScope tmp("TMPDIR", nullptr);
    WCHAR buffer[64];
    EXPECT_EQ(GetTempPathW(64, buffer), 5u);
    EXPECT_EQ(std::u16string(buffer), u"\\tmp\\");
  }
}

// Two folders from one prefix are distinct, private to the user and empty;
// RemoveDirectoryW takes them away again but never a folder with content or
// a link's target.
TEST(Paths, PrivateTempFoldersAreNewAndOnlyTheUsersAndRemoveDirectoryKeepsContent) {
  // The process id keeps test programs that run at the same time out of each other's folder.
  fs::path base = fs::path(::testing::TempDir()) / ("private-" + std::to_string(::getpid()));
  fs::create_directories(base);
  EnvScope tmp("TMPDIR", base.c_str());
  std::u16string first = platform::files::CreatePrivateTempFolder(u"help-");
  std::u16string second = platform::files::CreatePrivateTempFolder(u"help-");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.back(), u'\\');
  std::string native = platform::files::NativePath(first.c_str());
  // The path ends in a separator, so the first parent_path only strips that and the second goes up
  // to the base.
  EXPECT_EQ(fs::path(native).parent_path().parent_path(), base) << native;
  EXPECT_EQ(fs::path(native).parent_path().filename().string().rfind("help-", 0), 0u);
  fs::perms perms = fs::status(native).permissions();
  // Compared over all permission bits, so any right for group or others, or a missing one for the
  // owner, fails.
  EXPECT_EQ(perms & fs::perms::all, fs::perms::owner_all);

  std::u16string file = first + u"x.pdf";
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_FALSE(RemoveDirectoryW(first.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // The link leads to a folder with content, yet the code expected is not DIR_NOT_EMPTY: the link
  // itself is judged, not what it points to.
  fs::create_directory_symlink(native, base / "link");
  EXPECT_FALSE(RemoveDirectoryW(PathU((base / "link").string()).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  // The folder can go only after its one file has.
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(first.c_str()));
  EXPECT_FALSE(fs::exists(native));
  EXPECT_TRUE(RemoveDirectoryW(second.c_str()));

  // A prefix with a separator would place the folder somewhere other than directly in the
  // temporary folder, so it is refused.
  EXPECT_TRUE(platform::files::CreatePrivateTempFolder(u"a/b").empty());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  fs::remove_all(base);
}

TEST(Paths, ExpandEnvironmentStrings) {
  EnvScope var("WH_TEST_VAR", "value");
  // Unset so that the TEMP row shows the value supplied from TMPDIR, in backslash form.
  EnvScope temp("TEMP", nullptr);
  EnvScope tmp("TMPDIR", "/scratch");
  struct Row {
    const char* label;
    const char16_t* in;
    std::u16string out;
  } rows[] = {
      {"variable", u"%WH_TEST_VAR%", u"value"},
      {"name ignores case", u"<%wh_test_var%>", u"<value>"},
      {"unknown name stays", u"%WH_NO_SUCH_VAR%\\x", u"%WH_NO_SUCH_VAR%\\x"},
      {"lone percent stays", u"100%", u"100%"},
      {"doubled percent stays", u"a%%b", u"a%%b"},
      {"trailing percent after a variable", u"a%WH_TEST_VAR%b%", u"avalueb%"},
      {"TEMP supplied when unset", u"%TEMP%\\log.txt", u"\\scratch\\log.txt"},
      {"no variables", u"plain", u"plain"},
      {"empty", u"", u""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    WCHAR one[1] = {u'#'};
    DWORD needed = ExpandEnvironmentStringsW(r.in, one, 1);
    EXPECT_EQ(needed, r.out.size() + 1);
    // The empty string needs only its terminator and fits in one character, so the buffer may
    // change for that row. For the others it must stay as it was.
    if (needed > 1) {
      EXPECT_EQ(one[0], u'#');
    }
    WCHAR buffer[128];
    // Here the terminator is counted on success too: "value" returns 6, where GetTempPathW would
    // return 5.
    EXPECT_EQ(ExpandEnvironmentStringsW(r.in, buffer, 128), r.out.size() + 1);
    EXPECT_EQ(std::u16string(buffer), r.out);
  }
}

TEST(Paths, SpecialFoldersFollowXdg) {
  char templ[] = "/tmp/wh-home-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  std::string home = templ;
  EnvScope h("HOME", home.c_str());
  WCHAR path[MAX_PATH];
  {
    EnvScope data("XDG_DATA_HOME", nullptr);
    // The XDG rules accept absolute paths only, so this value must be passed over in favour of the
    // default under HOME.
    EnvScope config("XDG_CONFIG_HOME", "relative/ignored");
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), Back(home + "/.local/share"));
    // The create flag is combined with the folder number and must be split off again; the folder
    // then has to exist, including its missing parents.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_STARTUP | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), Back(home + "/.config/autostart"));
    EXPECT_TRUE(fs::is_directory(home + "/.config/autostart"));
  }
  {
    EnvScope data("XDG_DATA_HOME", (home + "/data").c_str());
    EnvScope config("XDG_CONFIG_HOME", (home + "/conf").c_str());
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), Back(home + "/data"));
    // Without the create flag the call only reports the path and leaves the disk alone.
    EXPECT_FALSE(fs::exists(home + "/data"));
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), Back(home + "/conf"));
    WCHAR expanded[MAX_PATH];
    // The variable isn't set by the test, so its value has to follow the same folder rule as the
    // call above.
    ExpandEnvironmentStringsW(u"%LOCALAPPDATA%", expanded, MAX_PATH);
    EXPECT_EQ(std::u16string(expanded), Back(home + "/data"));
  }
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005 /* CSIDL_PERSONAL */, nullptr, 0, path), E_INVALIDARG);
  fs::remove_all(home);
}

TEST(Paths, ModuleFileNameGrowsWithTheBuffer) {
  // The kernel's own link to the running program gives the expected name independently of the
  // call.
  std::string exe = fs::read_symlink("/proc/self/exe").string();
  std::u16string expected = Back(exe);
  WCHAR buffer[1024];
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 1024), expected.size());
  EXPECT_EQ(std::u16string(buffer), expected);
  EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, 1024), expected.size());

  // Too small: cut, terminated, the buffer size returned.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  SetLastError(0);
  // Room for 5 holds 4 characters and the terminator. The return value 5 equals the buffer size,
  // which is what marks the name as cut.
  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(buffer), expected.substr(0, 4));
  // The first position past the stated size, to show that nothing was written beyond it.
  EXPECT_EQ(buffer[5], u'#');

  EXPECT_EQ(GetModuleHandleW(u"kernel32.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // A made-up handle must be rejected by comparison and not followed as a pointer.
  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1234), buffer, 1024), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
