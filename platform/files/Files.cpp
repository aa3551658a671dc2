// Disk files, attributes, folders, directory search and device openers.
#include "platform/files/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/files/internal/Utf8.h"

namespace platform::files {
namespace {

// Name of the extended attribute that keeps, as decimal text, the Windows flags with no
// counterpart in a POSIX mode. Renaming it would orphan the flags already stored on disk.
constexpr const char* kAttributeName = "user.wanderhawk.attributes";
// The flags that go through the extended attribute. READONLY and DIRECTORY stay out because
// AttributesOf derives them from the file mode, so a stored copy could contradict it.
constexpr DWORD kStoredAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Takes the errno value as an argument so that it is captured at the call, before another library
// call can overwrite it.
BOOL FailErrno(int err) {
  platform::SetLastErrorFromErrno(err);
  return FALSE;
}

// ENOENT means a missing file when the folder exists, else a missing path.
DWORD MissingError(const std::string& path) {
  // The parent is cut from the text alone: "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt"
  // gives "/x". If "/x" is a folder the result is ERROR_FILE_NOT_FOUND, otherwise
  // ERROR_PATH_NOT_FOUND.
  std::size_t slash = path.rfind('/');
  std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat st;
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

// Only ENOENT needs a second look at the disk. ENOTDIR already says that a component before the
// last one is no folder, which Windows reports as a missing path.
DWORD ErrorForPath(int err, const std::string& path) {
  if (err == ENOENT) return MissingError(path);
  if (err == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  return platform::WinErrorFromErrno(err);
}

DWORD StoredAttributes(const std::string& path) {
  char buf[16];
  // One byte is held back for the terminator that strtoul needs. A missing, empty, unreadable or
  // longer value counts as no flags, so reading attributes never fails because of it.
  ssize_t n = ::getxattr(path.c_str(), kAttributeName, buf, sizeof buf - 1);
  if (n <= 0) return 0;
  buf[n] = 0;
  // The mask drops bits that other programs may have written. The text "34", for example, yields
  // HIDDEN (2) plus ARCHIVE (32).
  return static_cast<DWORD>(std::strtoul(buf, nullptr, 10)) & kStoredAttributes;
}

// 0 or the errno of a file system that cannot keep them.
int StoreAttributes(const std::string& path, DWORD attributes) {
  attributes &= kStoredAttributes;
  if (attributes == 0) {
    // No flags means no attribute, so having nothing to remove is success. ENOTSUP passes too: a
    // file system that cannot keep flags already holds the requested empty set, and only a
    // non-empty set fails there.
    if (::removexattr(path.c_str(), kAttributeName) != 0 && errno != ENODATA && errno != ENOTSUP) return errno;
    return 0;
  }
  std::string text = std::to_string(attributes);
  return ::setxattr(path.c_str(), kAttributeName, text.data(), text.size(), 0) == 0 ? 0 : errno;
}

// Windows keeps READONLY on folders without effect on their contents; here
// only regular files carry it, so a folder never loses its write bits.
bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

DWORD AttributesOf(const std::string& path, const struct stat& st) {
  DWORD a = StoredAttributes(path);
  if (S_ISDIR(st.st_mode)) a |= FILE_ATTRIBUTE_DIRECTORY;
  if (IsReadOnly(st)) a |= FILE_ATTRIBUTE_READONLY;
  // NORMAL is reported only when no other flag applies, since Windows defines it as valid only
  // alone.
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// The sum is unsigned, yet times before 1970 still work because the wrap cancels out: tv_sec = -1
// becomes 11644473599 seconds after 1601. The Unix epoch itself gives 116444736000000000, split
// into low 0xD53E8000 and high 0x019DB1DE.
FILETIME ToFileTime(const struct timespec& ts) {
  // 100-ns intervals since 1601-01-01.
  ULONGLONG t = (static_cast<ULONGLONG>(ts.tv_sec) + 11644473600ULL) * 10000000ULL +
                static_cast<ULONGLONG>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// Share modes between the handles of this process.
struct OpenInfo {
  bool read;
  bool write;
  DWORD share;
};

// Open disk files by device and inode, so different spellings of a path and hard links to one file
// meet in the same entries. Each open adds an entry of its own, tagged with its DiskFile's address
// so that exactly that one can be removed.
struct ShareTable {
  std::mutex lock;
  std::multimap<std::pair<dev_t, ino_t>, std::pair<const void*, OpenInfo>> open;
};

// The table is allocated once and never destroyed, so a DiskFile released during static
// destruction can still lock it.
ShareTable& Shares() {
  static ShareTable* table = new ShareTable;
  return *table;
}

// The test is symmetric: each side's access must be allowed by the other's share mode. An open
// reader that shares only FILE_SHARE_READ therefore blocks a new writer, even if that writer
// shares everything.
bool Conflicts(const OpenInfo& a, const OpenInfo& b) {
  return (a.read && !(b.share & FILE_SHARE_READ)) || (a.write && !(b.share & FILE_SHARE_WRITE)) ||
         (b.read && !(a.share & FILE_SHARE_READ)) || (b.write && !(a.share & FILE_SHARE_WRITE));
}

class DiskFile : public FileLike {
 public:
  // Takes ownership of fd. The creator must add the matching share table entry while it holds the
  // table's lock, because shared_ starts out true.
  DiskFile(int fd, bool canRead, bool canWrite, dev_t dev, ino_t ino)
      : fd_(fd), canRead_(canRead), canWrite_(canWrite), key_(dev, ino) {}
  // The descriptor is closed only with the last reference, which a ReadFile or
  // WriteFile in flight holds: closing it under that call would make the call
  // fail halfway, or go on in whatever file is opened next under its number.
  ~DiskFile() override {
    ReleaseShare();
    ::close(fd_);
  }

  // The handle's sharing ends with CloseHandle, as on Windows.
  void OnClose() override { ReleaseShare(); }

  BOOL Read(void* buffer, DWORD toRead, DWORD* done, OVERLAPPED* overlapped) override {
    // The done pointer is mandatory because these calls are synchronous only; overlapped requests
    // are refused before anything is touched.
    if (overlapped || !done) return Fail(ERROR_INVALID_PARAMETER);
    *done = 0;
    // Checked here and not left to the kernel, because a file truncated on opening has a
    // descriptor with more access than the handle was given.
    if (!canRead_) return Fail(ERROR_ACCESS_DENIED);
    if (toRead && !buffer) return Fail(ERROR_NOACCESS);
    auto* p = static_cast<char*>(buffer);
    // A short read is retried until the buffer is full or the file ends. Asking for 100 bytes with
    // 30 left returns TRUE with *done = 30, and the next call returns TRUE with 0, which is how
    // callers see the end. After an error *done still counts the bytes already read.
    while (*done < toRead) {
      ssize_t n = ::read(fd_, p + *done, toRead - *done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FailErrno(errno);
      if (n == 0) break;
      *done += static_cast<DWORD>(n);
    }
    return TRUE;
  }

  BOOL Write(const void* data, DWORD toWrite, DWORD* done, OVERLAPPED* overlapped) override {
    if (overlapped || !done) return Fail(ERROR_INVALID_PARAMETER);
    *done = 0;
    if (!canWrite_) return Fail(ERROR_ACCESS_DENIED);
    if (toWrite && !data) return Fail(ERROR_NOACCESS);
    auto* p = static_cast<const char*>(data);
    // The kernel may accept only part of the data, so the rest is sent from where it stopped. On
    // failure, such as a full disk, *done tells how much was written before it.
    while (*done < toWrite) {
      ssize_t n = ::write(fd_, p + *done, toWrite - *done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return FailErrno(errno);
      *done += static_cast<DWORD>(n);
    }
    return TRUE;
  }

  BOOL Flush() override {
    if (!canWrite_) return Fail(ERROR_ACCESS_DENIED);
    if (::fsync(fd_) != 0) return FailErrno(errno);
    return TRUE;
  }

  int fd() const { return fd_; }

 private:
  // Runs from OnClose and again from the destructor; shared_ makes the second run do nothing. It
  // takes the table's lock, which is not recursive, so the last reference to a DiskFile must not
  // be dropped while that lock is held.
  void ReleaseShare() {
    std::lock_guard<std::mutex> guard(Shares().lock);
    if (!shared_) return;
    shared_ = false;
    auto range = Shares().open.equal_range(key_);
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second.first == this) {
        Shares().open.erase(it);
        break;
      }
    }
  }

  const int fd_;
  bool canRead_;
  bool canWrite_;
  // Kept from the time of opening because the path may since have been renamed or deleted. The
  // open descriptor keeps the inode number from being reused.
  std::pair<dev_t, ino_t> key_;
  bool shared_ = true;  // in the share table (its lock)
};

struct Opener {
  int id;
  DevicePathMatcher matches;
  DeviceOpener open;
};

struct OpenerTable {
  std::mutex lock;
  std::vector<Opener> openers;
  // Ids only grow and are not reused, so unregistering an old id cannot remove a newer opener.
  int nextId = 1;
};

OpenerTable& Openers() {
  static OpenerTable* table = new OpenerTable;
  return *table;
}

// Wildcard match ignoring case: '*' any run, '?' one unit.
bool Matches(std::u16string_view pattern, std::u16string_view name) {
  // star is the position of the last '*' passed and mark is where the name continues after the
  // text it has swallowed. Remembering only the latest star is enough, since giving an earlier one
  // more text cannot help a later part to match.
  std::size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' ||
                               platform::detail::FoldCase(pattern[p]) == platform::detail::FoldCase(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      mark = n;
    } else if (star != std::u16string_view::npos) {
      // On a mismatch the last star swallows one more unit and the rest of the pattern starts
      // again. For "a*c" against "abcbc", the first 'c' matches too early, the star then grows to
      // "bcb", and the final 'c' ends both strings.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so what remains of the pattern may only be stars, which match nothing at
  // all.
  return p == pattern.size();
}

// A search is a snapshot: FindFirstFileW fills matches completely and FindNextFileW only moves
// next. The lock keeps two threads sharing a handle from getting the same entry or skipping one.
class FindHandle : public HandleObject {
 public:
  std::vector<WIN32_FIND_DATAW> matches;
  std::size_t next = 0;
  std::mutex lock;
};

}  // namespace

int RegisterDeviceOpener(DevicePathMatcher matches, DeviceOpener open) {
  OpenerTable& t = Openers();
  std::lock_guard<std::mutex> guard(t.lock);
  int id = t.nextId++;
  t.openers.push_back(Opener{id, std::move(matches), std::move(open)});
  return id;
}

void UnregisterDeviceOpener(int id) {
  OpenerTable& t = Openers();
  std::lock_guard<std::mutex> guard(t.lock);
  // A CreateFileW call that has already copied the list may still run this opener after the
  // function returns, so whatever its callbacks use must outlive such calls.
  std::erase_if(t.openers, [id](const Opener& o) { return o.id == id; });
}

}  // namespace platform::files

using namespace platform::files;

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD flags, HANDLE templateFile) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string wide(path);
  {
    std::vector<Opener> openers;
    {
      std::lock_guard<std::mutex> guard(Openers().lock);
      // The list is copied so that callbacks run without the lock; an opener may then register or
      // unregister openers, or open another file, without deadlock.
      openers = Openers().openers;
    }
    // The latest registration wins. The first match decides alone: if its opener fails, that
    // result is returned and the path is not tried as a disk file.
    for (auto it = openers.rbegin(); it != openers.rend(); ++it) {
      if (it->matches(wide)) return it->open(wide, access, share, security, creation, flags);
    }
  }
  std::string native = NativePath(path);
  if (native.empty()) return INVALID_HANDLE_VALUE;
  bool wantRead = access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA);
  bool wantWrite = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  // Creation values run from CREATE_NEW (1) to TRUNCATE_EXISTING (5), so 0 is refused. These
  // checks follow the device openers on purpose: a device family may accept overlapped handles,
  // while disk files do not.
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING || (creation == TRUNCATE_EXISTING && !wantWrite) ||
      (flags & FILE_FLAG_OVERLAPPED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (templateFile) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  // With neither read nor write access the file is opened by O_PATH, which needs no permission on
  // the file itself and still serves fstat in GetFileSize.
  int mode = wantRead && wantWrite ? O_RDWR : wantWrite ? O_WRONLY : wantRead ? O_RDONLY : O_PATH;
  mode |= O_CLOEXEC;
  if (flags & FILE_FLAG_WRITE_THROUGH) mode |= O_DSYNC;
  OpenInfo info{wantRead, wantWrite, share};

  // Held from the first stat until the entry is added; otherwise two threads could both find no
  // conflict and both open the file. It covers this process only, so changes by others are handled
  // by trying again.
  std::lock_guard<std::mutex> guard(Shares().lock);
  for (int attempt = 0; attempt < 16; ++attempt) {
    struct stat st;
    if (::stat(native.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      if (creation == CREATE_NEW) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      bool truncate = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
      // Tested explicitly because a process running as root could open the file for writing
      // despite its mode.
      if (IsReadOnly(st) && (wantWrite || truncate)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
      }
      // The conflict check comes before the open because O_TRUNC would already have emptied a file
      // that another handle refuses to share.
      auto range = Shares().open.equal_range({st.st_dev, st.st_ino});
      for (auto it = range.first; it != range.second; ++it) {
        if (Conflicts(it->second.second, info)) {
          SetLastError(ERROR_SHARING_VIOLATION);
          return INVALID_HANDLE_VALUE;
        }
      }
      int openMode = mode;
      // Truncating needs a descriptor that can write, even for a handle that asked only to read.
      // CREATE_ALWAYS with GENERIC_READ opens O_RDWR, while canWrite_ stays false and WriteFile is
      // still refused.
      if (truncate) openMode = (openMode & ~O_PATH & ~O_RDONLY) | (wantRead ? O_RDWR : O_WRONLY) | O_TRUNC;
      // Non-blocking so that a FIFO cannot hold the open (and the share table)
      // waiting for a peer; regular files ignore the flag, which is cleared.
      int fd = ::open(native.c_str(), openMode | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile: decide again
      if (fd < 0) {
        SetLastError(ErrorForPath(errno, native));
        return INVALID_HANDLE_VALUE;
      }
      // O_PATH descriptors are left out, since fcntl cannot change their status flags.
      if (!(openMode & O_PATH)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      auto file = std::make_shared<DiskFile>(fd, wantRead, wantWrite, st.st_dev, st.st_ino);
      Shares().open.emplace(std::make_pair(st.st_dev, st.st_ino), std::make_pair(file.get(), info));
      HANDLE h = platform::NewHandle(file);
      // Success also sets the last error: callers of CREATE_ALWAYS and OPEN_ALWAYS read it to
      // learn whether the file was there before. It is set last so that no earlier step can
      // overwrite it.
      SetLastError(creation == CREATE_ALWAYS || creation == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
      return h;
    }
    if (errno != ENOENT) {
      SetLastError(ErrorForPath(errno, native));
      return INVALID_HANDLE_VALUE;
    }
    if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
      SetLastError(MissingError(native));
      return INVALID_HANDLE_VALUE;
    }
    mode_t perms = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // O_PATH has to go because the kernel ignores O_CREAT beside it. O_EXCL makes sure that the
    // file is really new, so one that appeared after the stat goes through the checks for existing
    // files.
    int createMode = (mode & ~O_PATH) | O_CREAT | O_EXCL;
    if (!wantRead && !wantWrite) createMode |= O_RDONLY;
    int fd = ::open(native.c_str(), createMode, perms);
    if (fd < 0 && errno == EEXIST) continue;  // created meanwhile: decide again
    if (fd < 0) {
      SetLastError(ErrorForPath(errno, native));
      return INVALID_HANDLE_VALUE;
    }
    // If the requested flags cannot be kept, the new file is removed again, so a failed call
    // leaves nothing behind.
    if (int err = StoreAttributes(native, flags & kStoredAttributes)) {
      ::close(fd);
      ::unlink(native.c_str());
      SetLastError(err == ENOTSUP ? ERROR_NOT_SUPPORTED : platform::WinErrorFromErrno(err));
      return INVALID_HANDLE_VALUE;
    }
    ::fstat(fd, &st);
    auto file = std::make_shared<DiskFile>(fd, wantRead, wantWrite, st.st_dev, st.st_ino);
    Shares().open.emplace(std::make_pair(st.st_dev, st.st_ino), std::make_pair(file.get(), info));
    HANDLE h = platform::NewHandle(file);
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  SetLastError(ERROR_SHARING_VIOLATION);  // the file kept appearing and vanishing
  return INVALID_HANDLE_VALUE;
}

// Creates or empties a file that only its owner can read or write, and returns a handle for
// writing only. Device openers are not consulted.
HANDLE CreatePrivateFileW(LPCWSTR path, DWORD share) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string native = NativePath(path);
  if (native.empty()) return INVALID_HANDLE_VALUE;
  OpenInfo info{false, true, share};
  std::lock_guard<std::mutex> guard(Shares().lock);
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool created = true;
    // Creation is tried first, with mode 0600 from the start, so a new file never exists with
    // wider permissions. Whether it succeeds decides how strict the later checks are.
    int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
      created = false;
      // Non-blocking so that a FIFO planted at the name cannot hold the open.
      fd = ::open(native.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile: decide again
    }
    if (fd < 0) {
      // ELOOP: a symbolic link at the name; ENXIO: a FIFO nobody reads.
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) {
        SetLastError(ERROR_ACCESS_DENIED);
      } else {
        SetLastError(ErrorForPath(errno, native));
      }
      return INVALID_HANDLE_VALUE;
    }
    // The checks use the descriptor and not the path, so they describe the very file that will be
    // written, even if the name is changed meanwhile. A link count other than 1 means the contents
    // would also appear under another name.
    struct stat st;
    // A file of another user stays theirs: writing into it would hand them
    // what is written.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (!created && (st.st_nlink != 1 || st.st_uid != ::geteuid()))) {
      ::close(fd);
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    auto range = Shares().open.equal_range({st.st_dev, st.st_ino});
    for (auto it = range.first; it != range.second; ++it) {
      if (Conflicts(it->second.second, info)) {
        ::close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
    }
    if (!created) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      // Permissions are narrowed before the file is emptied, and both happen only after the
      // ownership and sharing checks have passed.
      if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, 0) != 0) {
        // Saved first because close may change errno.
        int err = errno;
        ::close(fd);
        SetLastError(platform::WinErrorFromErrno(err));
        return INVALID_HANDLE_VALUE;
      }
    }
    auto file = std::make_shared<DiskFile>(fd, false, true, st.st_dev, st.st_ino);
    Shares().open.emplace(std::make_pair(st.st_dev, st.st_ino), std::make_pair(file.get(), info));
    HANDLE h = platform::NewHandle(file);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
  }
  SetLastError(ERROR_SHARING_VIOLATION);  // the file kept appearing and vanishing
  return INVALID_HANDLE_VALUE;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  // The lookup returns a counted reference that lasts for the whole call, so a CloseHandle on
  // another thread cannot destroy the object midway.
  auto f = platform::LookupHandleAs<FileLike>(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  return f->Read(buffer, toRead, read, overlapped);
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  auto f = platform::LookupHandleAs<FileLike>(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  return f->Write(data, toWrite, written, overlapped);
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = platform::LookupHandleAs<FileLike>(file);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  return f->Flush();
}

DWORD GetFileSize(HANDLE file, LPDWORD high) {
  // Only disk files have a size here; any other handle, devices included, gets
  // ERROR_INVALID_HANDLE.
  auto f = platform::LookupHandleAs<DiskFile>(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  struct stat st;
  if (::fstat(f->fd(), &st) != 0) {
    platform::SetLastErrorFromErrno(errno);
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<ULONGLONG>(st.st_size);
  // A file of 0x1FFFFFFFF bytes gives high 1 and returns 0xFFFFFFFF, the same value as a failure.
  // Without the high pointer the upper half is silently lost.
  if (high) *high = static_cast<DWORD>(size >> 32);
  // A size whose low part is INVALID_FILE_SIZE is told apart by last error 0.
  if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string native = NativePath(path);
  if (native.empty()) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) {
    SetLastError(ErrorForPath(errno, native));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(native, st);
}

BOOL SetFileAttributesW(LPCWSTR path, DWORD attributes) {
  std::string native = NativePath(path);
  if (native.empty()) return FALSE;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return Fail(ErrorForPath(errno, native));
  if (int err = StoreAttributes(native, attributes)) {
    return Fail(err == ENOTSUP ? ERROR_NOT_SUPPORTED : platform::WinErrorFromErrno(err));
  }
  if (!S_ISREG(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  // The two directions are not mirror images: setting READONLY turns 0666 into 0444, while
  // clearing it adds only the owner's bit, turning 0444 into 0644.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  if (mode != (st.st_mode & 07777) && ::chmod(native.c_str(), mode) != 0) return FailErrno(errno);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string native = NativePath(path);
  if (native.empty()) return FALSE;
  struct stat st;
  // lstat looks at the name itself, so a symbolic link is judged and removed as a link, even when
  // its target is a folder or is missing.
  if (::lstat(native.c_str(), &st) != 0) return Fail(ErrorForPath(errno, native));
  if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  // Held through the unlink so that CreateFileW cannot add a handle without FILE_SHARE_DELETE
  // between the check and the removal.
  std::lock_guard<std::mutex> guard(Shares().lock);
  auto range = Shares().open.equal_range({st.st_dev, st.st_ino});
  for (auto it = range.first; it != range.second; ++it) {
    if (!(it->second.second.share & FILE_SHARE_DELETE)) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (::unlink(native.c_str()) != 0) return Fail(ErrorForPath(errno, native));
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingPath, LPCWSTR newPath, DWORD flags) {
  if ((flags & ~MOVEFILE_REPLACE_EXISTING) != 0) return Fail(ERROR_INVALID_PARAMETER);
  std::string from = NativePath(existingPath);
  if (from.empty()) return FALSE;
  std::string to = NativePath(newPath);
  if (to.empty()) return FALSE;
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0) return Fail(ErrorForPath(errno, from));
  // lstat also finds a symbolic link whose target is missing, which rename would otherwise replace
  // without MOVEFILE_REPLACE_EXISTING.
  if (::lstat(to.c_str(), &st) == 0) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return Fail(ERROR_ALREADY_EXISTS);
    if (S_ISDIR(st.st_mode) || IsReadOnly(st)) return Fail(ERROR_ACCESS_DENIED);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) return Fail(ErrorForPath(errno, from));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  std::string native = NativePath(path);
  if (native.empty()) return FALSE;
  if (::mkdir(native.c_str(), 0777) != 0) {
    // For mkdir a missing name is the normal case, so ENOENT can only concern the path leading to
    // it.
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return Fail(ErrorForPath(errno, native));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string native = NativePath(path);
  if (native.empty()) return FALSE;
  struct stat st;
  if (::lstat(native.c_str(), &st) != 0) return Fail(ErrorForPath(errno, native));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (::rmdir(native.c_str()) != 0) {
    // POSIX lets rmdir report a folder with contents by either code.
    if (errno == ENOTEMPTY || errno == EEXIST) return Fail(ERROR_DIR_NOT_EMPTY);
    return Fail(ErrorForPath(errno, native));
  }
  return TRUE;
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view p(pattern);
  std::size_t sep = p.find_last_of(u"\\/");
  std::u16string dir = sep == std::u16string_view::npos ? u"." : std::u16string(p.substr(0, sep + 1));
  std::u16string namePattern(sep == std::u16string_view::npos ? p : p.substr(sep + 1));
  if (dir.size() == 2 && dir[1] == u':') dir += u'.';  // "C:pattern"
  if (namePattern.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // In Windows "*.*" also finds names without a dot, which a literal match would leave out.
  if (namePattern == u"*.*") namePattern = u"*";
  std::string nativeDir = NativePath(dir.c_str());
  if (nativeDir.empty()) return INVALID_HANDLE_VALUE;
  DIR* d = ::opendir(nativeDir.c_str());
  if (!d) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : platform::WinErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<FindHandle>();
  std::vector<std::pair<std::u16string, WIN32_FIND_DATAW>> found;
  while (dirent* e = ::readdir(d)) {
    std::u16string name = platform::detail::FromUtf8Lenient(e->d_name);
    // Names of MAX_PATH units or more are skipped because cFileName must also hold the terminator,
    // which the memset below provides.
    if (!Matches(namePattern, name) || name.size() >= MAX_PATH) continue;
    std::string full = nativeDir + "/" + e->d_name;
    struct stat st;
    // stat describes the target of a link; lstat steps in when that target is missing. If both
    // fail, the entry vanished after readdir and is left out.
    if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
    WIN32_FIND_DATAW fd;
    std::memset(&fd, 0, sizeof fd);
    fd.dwFileAttributes = AttributesOf(full, st);
    fd.ftCreationTime = ToFileTime(st.st_ctim);
    fd.ftLastAccessTime = ToFileTime(st.st_atim);
    fd.ftLastWriteTime = ToFileTime(st.st_mtim);
    // Folders keep size 0, as their st_size says nothing about their contents.
    if (!S_ISDIR(st.st_mode)) {
      fd.nFileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(st.st_size) >> 32);
      fd.nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    std::memcpy(fd.cFileName, name.data(), name.size() * sizeof(WCHAR));
    found.emplace_back(platform::detail::FoldCase(name), fd);
  }
  ::closedir(d);
  if (found.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // readdir returns names in no set order, so sorting by the folded name gives callers a stable,
  // case-blind order such as "a", "B", "c".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& f : found) find->matches.push_back(f.second);
  *data = find->matches[0];
  // Entry 0 has just been handed out, so FindNextFileW goes on with entry 1.
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return platform::NewHandle(find);
}

BOOL FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto find = platform::LookupHandleAs<FindHandle>(handle);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  std::lock_guard<std::mutex> guard(find->lock);
  // The end is reported as a failure with ERROR_NO_MORE_FILES and next stays put, so further calls
  // give the same answer.
  if (find->next >= find->matches.size()) return Fail(ERROR_NO_MORE_FILES);
  *data = find->matches[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  // The type is checked first because CloseHandle accepts other kinds of handles, and a file
  // handle passed here by mistake must stay open.
  if (!platform::LookupHandleAs<FindHandle>(handle)) return Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(handle);
}
