/*
 * Drives the Win32-style file calls against real files in a temporary Linux directory and checks
 * both what each call returns and the last-error code it leaves. The tests share a fixture that
 * makes a fresh directory, hands paths to the calls in backslash form, and then looks at the disk
 * through std::filesystem, so the result is judged by a route other than the calls themselves.
 * Last-error is shared state between calls, so it has to be read right after the call it belongs
 * to. The fixture also compares the live handle count before and after, so a test must close what
 * it opens.
 */
#include "platform/files/Files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <atomic>

#include "platform/core/LastError.h"

namespace {

namespace fs = std::filesystem;

// The offsets pin the binary layout of the find record: 4 bytes of attributes and two 8-byte times
// put the last write time at 4 + 16 = 20. Reordering fields or letting the compiler pad them for
// 8-byte alignment would stop the build here.
static_assert(offsetof(WIN32_FIND_DATAW, ftLastWriteTime) == 20);
static_assert(offsetof(WIN32_FIND_DATAW, nFileSizeHigh) == 28);
static_assert(offsetof(WIN32_FIND_DATAW, cFileName) == 44);
// The name field starts at 44 and takes 260 characters of two bytes, 44 + 520 = 564. With a
// four-byte character type this would not hold.
static_assert(offsetof(WIN32_FIND_DATAW, cAlternateFileName) == 564);

// Widens byte by byte without decoding, which is right for ASCII only. A UTF-8 name with
// multi-byte characters would come out as several wrong units, so names in these tests stay ASCII.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A missing file and an empty file both give an empty string, so a test that cares about the
// difference must also ask whether the file exists.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own directory and a handle count to return to. SetUp runs before the test
// body and TearDown after it, also when an assertion in the body ended it early.
class Files : public testing::Test {
 protected:
  void SetUp() override {
    // Must be a writable array, not a pointer to a literal, because mkdtemp replaces the X
    // characters in place with the name it picked.
    char templ[] = "/tmp/wh-files-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    handlesBefore_ = platform::LiveHandleCount();
  }
  void TearDown() override {
    // Compares with the count from SetUp rather than with zero, so handles that lived before the
    // test don't count against it.
    EXPECT_EQ(platform::LiveHandleCount(), handlesBefore_) << "handles leaked";
    // remove_all needs write and search permission on the directory, so the owner's bits are put
    // back first in case a test took them away.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  // The path in Windows form with backslashes.
  std::u16string W(const std::string& name) const {
    // A name may already contain backslashes. To a POSIX path they are ordinary characters, so
    // "missing\f.txt" is joined as one component and the loop only has to turn the slashes around
    // it. The result has no drive letter: "\tmp\wh-files-...\missing\f.txt".
    std::u16string p = U((dir_ / name).string());
    for (auto& c : p) {
      if (c == u'/') c = u'\\';
    }
    return p;
  }
  // The stream is a temporary that closes at the end of the statement, so the content has been
  // written out before the next line runs. Existing content is replaced.
  void Write(const std::string& name, const std::string& content) { std::ofstream(dir_ / name) << content; }

  fs::path dir_;
  // Taken once the directory exists and before the test body opens anything.
  std::size_t handlesBefore_ = 0;
};

// Walks a table of what is at the name, the access asked for and the disposition. Each row checks
// four things: whether a handle came back, the last-error code, the content left behind, and that
// a refused call didn't damage an existing file.
TEST_F(Files, CreateDispositionsFollowWindows) {
  enum Existing { kNone, kFile, kReadOnly, kFolder, kNoParent };
  struct Row {
    const char* label;
    // What is put at the name before the call. kNoParent leaves the name empty and points the call
    // into a folder that does not exist, to tell a missing path from a missing file.
    Existing existing;
    DWORD access;
    DWORD creation;
    bool opens;
    // Checked on success too. CREATE_ALWAYS and OPEN_ALWAYS succeed with ERROR_ALREADY_EXISTS when
    // the file was there, which is how a caller learns whether it was created. The other
    // successful rows expect zero.
    DWORD lastError;
    const char* contentAfter;  // null: no file afterwards
  } rows[] = {
      {"create new on nothing", kNone, GENERIC_WRITE, CREATE_NEW, true, ERROR_SUCCESS, ""},
      {"create new on a file", kFile, GENERIC_WRITE, CREATE_NEW, false, ERROR_FILE_EXISTS, "old"},
      {"create always on nothing", kNone, GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_SUCCESS, ""},
      {"create always truncates", kFile, GENERIC_WRITE, CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {"open existing on nothing", kNone, GENERIC_READ, OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {"open existing keeps content", kFile, GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {"open existing with missing folder", kNoParent, GENERIC_READ, OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND,
       nullptr},
      {"open always on nothing", kNone, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, true, ERROR_SUCCESS, ""},
      {"open always on a file", kFile, GENERIC_READ, OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {"truncate existing", kFile, GENERIC_WRITE, TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
      {"truncate existing needs write access", kFile, GENERIC_READ, TRUNCATE_EXISTING, false,
       ERROR_INVALID_PARAMETER, "old"},
      {"truncate existing on nothing", kNone, GENERIC_WRITE, TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND,
       nullptr},
      {"read-only file refuses writing", kReadOnly, GENERIC_WRITE, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, "old"},
      {"read-only file can be read", kReadOnly, GENERIC_READ, OPEN_EXISTING, true, ERROR_SUCCESS, "old"},
      {"read-only file refuses create always", kReadOnly, GENERIC_READ, CREATE_ALWAYS, false, ERROR_ACCESS_DENIED,
       "old"},
      {"a folder", kFolder, GENERIC_READ, OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr},
      {"unknown disposition", kFile, GENERIC_READ, 9, false, ERROR_INVALID_PARAMETER, "old"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    fs::path p = dir_ / "f.txt";
    std::u16string path = W("f.txt");
    // Rows share one name, so whatever the previous row left, file or folder, has to go before
    // this one is set up.
    fs::remove_all(dir_ / "f.txt");
    if (r.existing == kFile || r.existing == kReadOnly) Write("f.txt", "old");
    // Read-only is expressed by leaving out the write bits. When the tests run as root the kernel
    // ignores those bits, so the refusals these rows expect can't then come from the kernel's
    // permission check alone.
    if (r.existing == kReadOnly) fs::permissions(p, fs::perms::owner_read | fs::perms::group_read);
    if (r.existing == kFolder) fs::create_directory(p);
    if (r.existing == kNoParent) path = W("missing\\f.txt");
    // A value none of the rows expects. A successful open that left last-error alone would show up
    // as 0xDEAD instead of ERROR_SUCCESS.
    SetLastError(0xDEAD);
    HANDLE h = CreateFileW(path.c_str(), r.access, FILE_SHARE_READ, nullptr, r.creation, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    EXPECT_EQ(GetLastError(), r.lastError);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, r.opens);
    // Closed before the content is looked at, and before the next row removes the file and opens
    // the same name again.
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    if (r.contentAfter) {
      // Reads the original path, not the one passed to the call; they differ only for kNoParent,
      // which has no content to compare.
      EXPECT_EQ(Slurp(p), r.contentAfter);
    } else if (r.existing != kFolder) {
      // The folder row also has a null content but is left out here, since the folder itself still
      // exists at that path.
      EXPECT_FALSE(fs::exists(p));
    }
    // The existence check is needed because fs::permissions throws on a path that isn't there, as
    // after the rows that create nothing.
    if (fs::exists(p)) fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
  }
}

// A file that another user may have prepared at the name (a log root writes
// in a user's folder): created 0600 when new, an existing regular file is
// emptied and made 0600, and nothing else at the name is opened or touched.
TEST_F(Files, PrivateFileNeverGoesThroughWhatIsPlantedAtItsName) {
  Write("target", "precious");
  // 0644 differs from the 0600 a private file gets, so a mode change that reached the target
  // through a link would be visible at the end.
  fs::permissions(dir_ / "target", fs::perms(0644));
  // fs::status follows symbolic links, so this reports the mode of what a name leads to. The mask
  // leaves just the nine permission bits for comparison with an octal number.
  auto mode = [&](const std::string& name) { return static_cast<int>(fs::status(dir_ / name).permissions()) & 0777; };
  // Returns the last-error code of a refused open, or success after writing three bytes. The cast
  // on the last return keeps both return types equal, as a lambda with a deduced type requires.
  auto write = [&](const std::string& name) {
    HANDLE h = CreatePrivateFileW(W(name).c_str(), FILE_SHARE_READ);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, "log", 3, &done, nullptr));
    CloseHandle(h);
    return static_cast<DWORD>(ERROR_SUCCESS);
  };

  EXPECT_EQ(write("new.log"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Slurp(dir_ / "new.log"), "log");
  // Exactly 0600: neither group nor others get a bit.
  EXPECT_EQ(mode("new.log"), 0600);

  // Longer than the "log" written over it, 22 bytes against 3, so the tail would remain if the
  // file were opened without being emptied.
  Write("old.log", "an earlier run's lines");
  fs::permissions(dir_ / "old.log", fs::perms(0644));
  EXPECT_EQ(write("old.log"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(Slurp(dir_ / "old.log"), "log");
  EXPECT_EQ(mode("old.log"), 0600);

  fs::create_symlink(dir_ / "target", dir_ / "link.log");
  fs::create_symlink(dir_ / "absent", dir_ / "dangling.log");
  // A hard link is itself a regular file that shares the target's inode. Refusing symbolic links
  // or checking the file type would not keep it out, and emptying it would empty the target.
  fs::create_hard_link(dir_ / "target", dir_ / "hard.log");
  fs::create_directory(dir_ / "folder.log");
  // Nothing reads from this FIFO, and a plain blocking open for writing waits for a reader, so
  // such an open would hang the test instead of failing.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.log").c_str(), 0600), 0);
  for (const char* name : {"link.log", "dangling.log", "hard.log", "folder.log", "fifo.log"})
    EXPECT_EQ(write(name), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << name;
  // The refusals alone don't prove enough: an open that truncated or changed the mode first and
  // then failed would return the same error. These checks show the target kept both content and
  // mode.
  EXPECT_EQ(Slurp(dir_ / "target"), "precious");
  EXPECT_EQ(mode("target"), 0644);
  // Creating through the dangling link would have made this file.
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

// A regular file that another user put at the name stays theirs: written
// into, it would show them what the program writes (root's log).
TEST_F(Files, PrivateFileIsNeverAnotherUsersFile) {
  // Only root may give a file away, so for other users the case can't be set up and is reported as
  // skipped rather than passed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to a second uid";
  Write("theirs.log", "planted");
  // Writable by everyone, so permission bits can't be the reason for the refusal; what is left is
  // the owner.
  fs::permissions(dir_ / "theirs.log", fs::perms(0666));
  ASSERT_EQ(::chown((dir_ / "theirs.log").c_str(), 65534, 65534), 0);
  EXPECT_EQ(CreatePrivateFileW(W("theirs.log").c_str(), FILE_SHARE_READ), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Slurp(dir_ / "theirs.log"), "planted");
  // Content, owner and mode are all compared, since taking the file over by chown or chmod would
  // be as wrong as writing into it.
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "theirs.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
}

// Writes through one handle, reads back through a second, then uses that handle in ways it doesn't
// allow, and finally after it is closed. The order matters, because the last part depends on the
// stale value in h.
TEST_F(Files, ReadWriteAndSize) {
  std::u16string path = W("data.bin");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_FLAG_WRITE_THROUGH, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const char text[] = "hello, file";
  DWORD done = 0xDEAD;
  // The size minus one leaves out the literal's terminator: 12 - 1 = 11 bytes.
  ASSERT_TRUE(WriteFile(h, text, sizeof text - 1, &done, nullptr));
  EXPECT_EQ(done, sizeof text - 1);
  EXPECT_TRUE(FlushFileBuffers(h));
  // Starts non-zero so that the check for 0 proves the call stored the upper half of the size.
  DWORD high = 0xDEAD;
  EXPECT_EQ(GetFileSize(h, &high), sizeof text - 1);
  EXPECT_EQ(high, 0u);
  CloseHandle(h);

  h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[64];
  // A known fill shows where the read stopped. 64 bytes are asked for and 11 arrive, so buffer[11]
  // must still be 0xCD; a terminator or padding added by the call would change it.
  std::memset(buffer, 0xCD, sizeof buffer);
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, sizeof text - 1);
  EXPECT_EQ(std::string(buffer, done), "hello, file");
  EXPECT_EQ(static_cast<unsigned char>(buffer[done]), 0xCD);
  // At the end: success with nothing read.
  done = 0xDEAD;
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  // Success with a count of zero is the end-of-file signal, so a reading loop has to test the
  // count and not just the return value.
  EXPECT_EQ(done, 0u);
  // Writing through a read handle, flushing it.
  SetLastError(0);
  EXPECT_FALSE(WriteFile(h, text, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The count is reset on failure as well, so a caller can't mistake an earlier count for this
  // write's.
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(FlushFileBuffers(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);

  // A closed handle.
  EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // INVALID_FILE_SIZE is also a possible low half of a real size, which is why the last-error
  // check goes with it.
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Overlapped disk files are refused.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Sharing is checked both ways: a new open must be allowed by the handles already there, and its
// own share mode must allow the access they hold. The steps try one violation of each kind, then
// show that closing lifts the restriction.
TEST_F(Files, ShareModesBetweenHandles) {
  std::u16string path = W("log.txt");
  // The log file: written by one handle, shared for reading.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // Has to share writing, although it only reads, because the writer is already open.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  // This open shares everything needed itself; it fails because the first writer shared reading
  // but not writing.
  HANDLE second = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // A reader that does not share writing conflicts with the open writer.
  HANDLE strict = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(strict, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Neither open handle shared deletion, so the name can't be removed yet. A plain unlink would
  // succeed here on Linux.
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
  CloseHandle(writer);
  // Share mode 0 tolerates no other handle, so this works only if both closes above gave up their
  // claims on the file.
  second = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  CloseHandle(second);
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST_F(Files, AttributesAndDeletion) {
  Write("plain.txt", "x");
  fs::create_directory(dir_ / "sub");
  std::u16string plain = W("plain.txt");
  // NORMAL stands for no other attribute and is reported alone, not combined with other bits.
  EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(W("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  SetLastError(0);
  // The two failing lookups differ in where the path breaks: a missing last part gives
  // FILE_NOT_FOUND, a missing folder before it PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(W("nope.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(W("nodir\\nope.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  // A read-only hidden file with the archive bit, as a shortcut left behind.
  ASSERT_TRUE(SetFileAttributesW(plain.c_str(),
                                 FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesW(plain.c_str()),
            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  // On Linux, unlinking depends on the directory's permissions and not on the file's, so this
  // refusal has to come from the attribute and not from the file system.
  EXPECT_FALSE(DeleteFileW(plain.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(fs::exists(dir_ / "plain.txt"));
  // Clearing read-only and hidden keeps the archive bit; then it goes.
  DWORD kept = GetFileAttributesW(plain.c_str()) &
               ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // With the values set above this is 0x23 & ~0x07 = 0x20, the archive bit alone.
  ASSERT_TRUE(SetFileAttributesW(plain.c_str(), kept));
  EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(DeleteFileW(plain.c_str()));
  EXPECT_FALSE(fs::exists(dir_ / "plain.txt"));

  EXPECT_FALSE(DeleteFileW(plain.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A folder is refused with ACCESS_DENIED rather than FILE_NOT_FOUND, so callers can tell it from
  // a missing name.
  EXPECT_FALSE(DeleteFileW(W("sub").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A folder marked read-only keeps its write bits: files can still be made in it.
  std::u16string sub = W("sub");
  EXPECT_TRUE(SetFileAttributesW(sub.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Hidden is remembered for the folder, while read-only is accepted but not reported back.
  EXPECT_EQ(GetFileAttributesW(sub.c_str()), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  HANDLE inside = CreateFileW(W("sub\\new.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_NE(inside, INVALID_HANDLE_VALUE);
  CloseHandle(inside);

  EXPECT_FALSE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, CreateDirectoryErrors) {
  std::u16string sub = W("made");
  EXPECT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_TRUE(fs::is_directory(dir_ / "made"));
  EXPECT_FALSE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Just the last component is made. The missing parent "no" is an error and is not created on the
  // way.
  EXPECT_FALSE(CreateDirectoryW(W("no\\such").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Files, FindMatchesIgnoringCaseInNameOrder) {
  // The names mix upper and lower case so that both matching and order show whether case is
  // ignored. By raw code units the lower-case name would sort after "Other.bin".
  Write("ConnectionHistory_2009_06.bin", "12345");
  Write("connectionhistory_2009_05.BIN", "1");
  Write("ConnectionHistory.txt", "");
  Write("Other.bin", "");
  fs::create_directory(dir_ / "sub");

  struct Row {
    const char* label;
    const char* pattern;
    // In the order the calls must return them. '.' sorts before '_', so "ConnectionHistory.txt"
    // precedes both history files.
    std::vector<std::string> names;
    DWORD error;  // when no names
  } rows[] = {
      {"prefix and extension", "ConnectionHistory*.bin",
       {"connectionhistory_2009_05.BIN", "ConnectionHistory_2009_06.bin"}, 0},
      {"question marks", "ConnectionHistory_200?_0?.bin",
       {"connectionhistory_2009_05.BIN", "ConnectionHistory_2009_06.bin"}, 0},
      {"star dot star is everything", "*.*",
       {".", "..", "ConnectionHistory.txt", "connectionhistory_2009_05.BIN", "ConnectionHistory_2009_06.bin",
        "Other.bin", "sub"},
       0},
      {"exact name", "other.BIN", {"Other.bin"}, 0},
      {"no match", "*.dll", {}, ERROR_FILE_NOT_FOUND},
      {"missing folder", "nodir\\*", {}, ERROR_PATH_NOT_FOUND},
      {"pattern ending in a separator", "sub\\", {}, ERROR_FILE_NOT_FOUND},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    WIN32_FIND_DATAW data;
    // Garbage in the whole record, so a field the call forgot to fill, such as the empty alternate
    // name, fails its check below.
    std::memset(&data, 0xCD, sizeof data);
    std::u16string pattern = W(r.pattern);
    SetLastError(0xDEAD);
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    // A search without matches fails at the first call and gives no handle, so there is nothing to
    // close.
    if (r.names.empty()) {
      EXPECT_EQ(find, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), r.error);
      continue;
    }
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::string> names;
    // The first call already delivers an entry, so the record is used before asking for the next
    // one.
    do {
      std::u16string name(data.cFileName);
      names.emplace_back(name.begin(), name.end());
      if (name == u"ConnectionHistory_2009_06.bin") {
        EXPECT_EQ(data.nFileSizeLow, 5u);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(data.cAlternateFileName[0], 0);
        // The upper half advances about every 429 seconds counted from 1601, so it is non-zero for
        // any file made today.
        EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
      }
      if (name == u"sub") {
        EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
      }
    } while (FindNextFileW(find, &data));
    // A false return ends the loop both at the end and on an error; this code tells that the
    // listing was complete.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_EQ(names, r.names);
    EXPECT_TRUE(FindClose(find));
    // A second close must fail cleanly, which shows the first one removed the handle.
    EXPECT_FALSE(FindClose(find));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

// A device that records what the calls hand it.
class FakeDevice : public platform::files::FileLike {
 public:
  BOOL Read(void* buffer, DWORD toRead, DWORD* done, OVERLAPPED*) override {
    // Gives at most two bytes, so asking for 8 reports 2 and the test sees the device's count
    // passed on. OK has no terminator in the caller's buffer.
    DWORD n = std::min<DWORD>(toRead, 2);
    std::memcpy(buffer, "OK", n);
    *done = n;
    return TRUE;
  }
  BOOL Write(const void* data, DWORD toWrite, DWORD* done, OVERLAPPED*) override {
    written.append(static_cast<const char*>(data), toWrite);
    *done = toWrite;
    return TRUE;
  }
  BOOL Flush() override {
    ++flushes;
    return TRUE;
  }
  std::string written;
  int flushes = 0;
};

TEST_F(Files, DeviceOpenersClaimTheirPaths) {
  // The test keeps its own reference, so the record can still be inspected whatever happens to the
  // handle.
  auto device = std::make_shared<FakeDevice>();
  DWORD seenFlags = 0;
  // Registers a pair: the first function decides whether a path is claimed, the second makes the
  // handle. Both are tried through CreateFileW, and the returned id is needed to remove them.
  int id = platform::files::RegisterDeviceOpener(
      [](const std::u16string& path) { return path == u"\\\\.\\FAKE1"; },
      [&](const std::u16string&, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD flags) {
        seenFlags = flags;
        return platform::NewHandle(device);
      });
  HANDLE h = CreateFileW(u"\\\\.\\FAKE1", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Overlapped access is refused for disk files but must reach an opener unchanged, since the
  // device decides what it supports.
  EXPECT_EQ(seenFlags, FILE_FLAG_OVERLAPPED);
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, "AT\r", 3, &done, nullptr));
  char buffer[8];
  EXPECT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "OK");
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_EQ(device->written, "AT\r");
  EXPECT_EQ(device->flushes, 1);
  // Not a disk file: no size.
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
  CloseHandle(h);

  // The opener captures locals by reference, so it has to be removed before they go out of scope.
  // Afterwards the same path must be unclaimed.
  platform::files::UnregisterDeviceOpener(id);
  EXPECT_EQ(CreateFileW(u"\\\\.\\FAKE1", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace

// True once the thread sits in the system call `number` (bounded real wait:
// the thread is about to get there).
bool WaitUntilInSyscall(pid_t tid, long number) {
  // The first field of this file is the number of the system call the thread is blocked in. While
  // the thread is running it holds a word instead, so reading a number fails and the loop tries
  // again.
  std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (int i = 0; i < 100000; ++i) {
    std::ifstream in(path);
    long current = -1;
    if (in >> current && current == number) return true;
    std::this_thread::yield();
  }
  // Reached also when the file can't be read at all, so a caller has to treat false as not known
  // to be waiting.
  return false;
}

// Closing a handle while another thread reads through it leaves that read on
// the file it started on: the descriptor goes only when the read is done, so
// it can neither fail halfway nor go on in a file opened meanwhile.
TEST_F(Files, CloseDuringAReadLeavesTheReadOnItsFile) {
  fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // read-write: neither open waits
  ASSERT_GE(writer, 0);
  HANDLE h = CreateFileW(U(fifo.string()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  char buffer[8] = {};
  DWORD done = 0;
  BOOL ok = FALSE;
  // Atomic because it is read while the thread runs. The plain variables ok, done and buffer are
  // looked at only after join.
  std::atomic<pid_t> readerTid{0};
  std::thread reader([&] {
    readerTid = ::gettid();
    ok = ReadFile(h, buffer, sizeof buffer, &done, nullptr);
  });
  while (readerTid == 0) std::this_thread::yield();
  // Closing sooner could let ReadFile start on a handle that is already gone, which would test a
  // different case.
  ASSERT_TRUE(WaitUntilInSyscall(readerTid, SYS_read));
  EXPECT_TRUE(CloseHandle(h));
  // A file opened now may get the descriptor number the handle had.
  fs::path other = dir_ / "other";
  std::ofstream(other) << "OTHERFILE";
  HANDLE reopened = CreateFileW(U(other.string()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_EQ(::write(writer, "fifo", 4), 4);  // the read gets half and reads on
  // FIONREAD reports the bytes still unread in the FIFO. Waiting until it drops from 4 to 0
  // ensures the reader took the first half, so the second must come from another read after the
  // close.
  int queued = 4;
  for (int i = 0; i < 100000 && queued != 0 && ::ioctl(writer, FIONREAD, &queued) == 0; ++i) std::this_thread::yield();
  ASSERT_EQ(queued, 0);
  ASSERT_EQ(::write(writer, "data", 4), 4);
  reader.join();
  EXPECT_TRUE(ok) << GetLastError();
  EXPECT_EQ(done, 8u);
  // Had the remainder been read through a reused descriptor number, the second half would be from
  // "OTHERFILE".
  EXPECT_EQ(std::string(buffer, done), "fifodata");
  CloseHandle(reopened);
  ::close(writer);
}

TEST_F(Files, MoveFileReplacesInOneStepOnlyWhenAsked) {
  struct Row {
    const char* label;
    bool targetExists;
    bool targetReadOnly;
    DWORD flags;
    BOOL result;
    // Success must leave last-error as it was, hence 0xDEAD, unlike the opens above that reset it.
    DWORD lastError;
    const char* targetAfter;
  } rows[] = {
      {"to a new name", false, false, 0, TRUE, 0xDEAD, "new"},
      {"over a file without the flag", true, false, 0, FALSE, ERROR_ALREADY_EXISTS, "old"},
      {"over a file with the flag", true, false, MOVEFILE_REPLACE_EXISTING, TRUE, 0xDEAD, "new"},
      {"over a read-only file", true, true, MOVEFILE_REPLACE_EXISTING, FALSE, ERROR_ACCESS_DENIED, "old"},
      {"unknown flag", false, false, 0x8, FALSE, ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    fs::remove_all(dir_ / "target");
    // Written anew for each row, since a successful move takes it away and a refused one leaves
    // it.
    Write("source", "new");
    if (r.targetExists) Write("target", "old");
    // rename on Linux replaces a read-only target without complaint, so the expected refusal
    // depends on a check made before it.
    if (r.targetReadOnly) fs::permissions(dir_ / "target", fs::perms::owner_read);
    SetLastError(0xDEAD);
    EXPECT_EQ(MoveFileExW(W("source").c_str(), W("target").c_str(), r.flags), r.result);
    EXPECT_EQ(GetLastError(), r.lastError);
    if (r.targetAfter != nullptr) {
      EXPECT_EQ(Slurp(dir_ / "target"), r.targetAfter);
    } else {
      EXPECT_FALSE(fs::exists(dir_ / "target"));
    }
    if (r.targetReadOnly) fs::permissions(dir_ / "target", fs::perms::owner_all);
  }
  SetLastError(0xDEAD);
  // The last row's refusal leaves "source" in place, so a name that was never created is used
  // here.
  EXPECT_FALSE(MoveFileExW(W("missing").c_str(), W("target").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
