/*
 * Implements the registry calls on one text file per hive, shared between processes. Calls that
 * touch a hive run inside Guard, which holds the process mutex and turns a thrown RegError into a
 * return code. Reads go through Snapshot, which reuses a cached tree while the file's stamp is
 * unchanged; changes go through Modify, which locks the hive, reloads it, edits a clone and
 * replaces the file by rename. A handle stands for a hive and a path, looked up afresh on each
 * use. The mutex is taken before the hive lock, and new code must keep that order.
 */
#include "platform/registry/Registry.h"

#include "platform/registry/internal/Dacl.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/LastError.h"
#include "platform/files/internal/Utf8.h"
#include "platform/registry/Hive.h"

using platform::registry::detail::Key;
using platform::registry::detail::Value;

namespace platform::registry {
namespace {

enum class HiveId { kCurrentUser, kLocalMachine, kUsers };

struct HiveInfo {
  const char* file;
  const char* rootName;
};

// The enumerator's value is the index into the table, so the rows must stay in the order of
// HiveId.
const HiveInfo& Info(HiveId id) {
  static const HiveInfo kInfo[] = {
      {"HKCU.reg", "HKEY_CURRENT_USER"},
      {"HKLM.reg", "HKEY_LOCAL_MACHINE"},
      {"HKU.reg", "HKEY_USERS"},
  };
  return kInfo[static_cast<int>(id)];
}

// Holds names and no pointer into a tree, because a change replaces the whole tree. One result is
// that a key deleted and created again under the same path is reachable through an old handle.
struct OpenKey {
  HiveId hive;
  std::vector<std::u16string> path;  // canonical names, as stored
  REGSAM access;
};

// Tells whether a hive file is still the one that was parsed. Store replaces the file, so a change
// normally shows in the inode as well as in time and size. A size of -1 stands for a file that
// does not exist.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  long long mtimeNs = 0;
  off_t size = -1;
  bool operator==(const FileStamp&) const = default;
};

// The tree is const and shared: a call can go on using one after the cache has moved on to
// another.
struct CacheEntry {
  FileStamp stamp;
  std::shared_ptr<const Key> tree;
};

struct State {
  std::mutex lock;  // the cache, the key table, and this process's writers
  std::map<std::string, CacheEntry> cache;
  std::map<UINT_PTR, OpenKey> keys;
  // Handle numbers go up by 4 and are not given out again, so a closed handle does not come to
  // mean a different key.
  UINT_PTR nextKey = 0x1000;
};

State& S() {
  static State* state = new State;  // outlives static destructors
  return *state;
}

// Carries a result code from the helpers up to Guard; it must not be thrown outside a Guard body.
class RegError {
 public:
  explicit RegError(LONG code) : code(code) {}
  LONG code;
};

void MakeDirectories(const std::string& dir);

// The root directory, made (mode 0700) when missing and checked: a real
// directory of this user in which no one else may write, so that nobody else
// can plant or replace files in it (the hives themselves are 0600, so a root
// that others may only read, as a test's temporary folder often is, is
// taken). ERROR_PATH_NOT_FOUND when there is no root (no home directory),
// ERROR_ACCESS_DENIED for one that fails the check.
std::string CheckedRoot() {
  std::string root = RootDirectory();
  if (root.empty()) throw RegError(ERROR_PATH_NOT_FOUND);
  MakeDirectories(root);
  struct stat st;
  if (::lstat(root.c_str(), &st) != 0) throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
  // 022 covers the write bits of group and others: mode 0755 passes, while 0775 leaves 020 and is
  // refused.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) throw RegError(ERROR_ACCESS_DENIED);
  return root;
}

// Creates and checks the root each time it is called, so even a first read makes the folder.
std::string HivePath(HiveId id) { return CheckedRoot() + "/" + Info(id).file; }

// A missing file counts as success and gives the default stamp. On false, errno still holds the
// cause, and Snapshot reports it.
bool Stamp(const std::string& path, FileStamp& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      out = FileStamp{};
      return true;
    }
    return false;
  }
  out.dev = st.st_dev;
  out.ino = st.st_ino;
  // Whole nanoseconds, so that two changes within the same second can be told apart.
  out.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  out.size = st.st_size;
  return true;
}

// Makes each leading part in turn: /a/b tries /a and then /a/b. Parts that already exist keep
// their mode.
void MakeDirectories(const std::string& dir) {
  std::string path;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    // The search starts one past the last slash, so a leading slash does not yield an empty first
    // part.
    pos = dir.find('/', pos + 1);
    path = dir.substr(0, pos);
    if (path.empty()) continue;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
  }
}

// An flock on "<hive>.reg.lock"; the hive file itself is replaced by rename,
// so it cannot carry the lock.
class HiveLock {
 public:
  explicit HiveLock(const std::string& hivePath) {
    // The lock file stays in place after use. Deleting it would let one process lock the old file
    // and another a new one of the same name, both believing they hold the hive. O_CLOEXEC keeps a
    // program started meanwhile from inheriting the descriptor and with it the lock.
    fd_ = ::open((hivePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        // Saved first, because close may overwrite errno.
        int err = errno;
        ::close(fd_);
        throw RegError(static_cast<LONG>(WinErrorFromErrno(err)));
      }
    }
  }
  ~HiveLock() { ::close(fd_); }  // closing releases the lock
  // A copy would close the descriptor twice and release the lock early.
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  int fd_ = -1;
};

std::string ReadWhole(const std::string& path, FileStamp& stamp) {
  // Opened without blocking: a FIFO or a device planted under the hive's name
  // would otherwise hold every call; anything but a regular file is refused.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) {
      // The default stamp's size of -1 is how LoadLocked tells a missing file from one that exists
      // and is empty, as both return no text.
      stamp = FileStamp{};
      return {};
    }
    throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
  }
  struct stat st;
  // Checked on the open descriptor, so the answer concerns the very file that is read below, even
  // if the path is given to another one meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    std::fprintf(stderr, "registry: %s is not a regular file; refused\n", path.c_str());
    throw RegError(ERROR_REGISTRY_IO_FAILED);
  }
  std::string text;
  // Taken before the contents are read and from the same descriptor, so stamp and text belong to
  // the same file.
  stamp.dev = st.st_dev;
  stamp.ino = st.st_ino;
  stamp.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  stamp.size = st.st_size;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      throw RegError(static_cast<LONG>(WinErrorFromErrno(err)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// Moves a damaged hive aside, keeping every earlier damaged copy.
void KeepAside(const std::string& path, const detail::ParseError& fault) {
  char when[32];
  std::time_t now = std::time(nullptr);
  struct tm tmv;
  gmtime_r(&now, &tmv);
  std::strftime(when, sizeof when, "%Y%m%dT%H%M%SZ", &tmv);
  std::string aside = path + ".damaged-" + when;
  // rename would silently replace an existing file, so -1, -2 and so on are tried until a name is
  // free; two faults within one second get separate copies.
  for (int n = 1; ::access(aside.c_str(), F_OK) == 0; ++n) {
    aside = path + ".damaged-" + when + "-" + std::to_string(n);
  }
  if (::rename(path.c_str(), aside.c_str()) == 0) {
    std::fprintf(stderr, "registry: %s is damaged (line %zu: %s); kept as %s, starting an empty hive\n",
                 path.c_str(), fault.line, fault.what.c_str(), aside.c_str());
  } else {
    std::fprintf(stderr, "registry: %s is damaged (line %zu: %s) and could not be moved aside: %s\n",
                 path.c_str(), fault.line, fault.what.c_str(), std::strerror(errno));
  }
}

// Reads and parses the hive; the caller holds the hive lock. A damaged file is
// moved aside and the call fails with ERROR_REGISTRY_CORRUPT.
std::shared_ptr<const Key> LoadLocked(HiveId id, const std::string& path) {
  FileStamp stamp;
  std::string text = ReadWhole(path, stamp);
  auto tree = std::make_shared<Key>();
  // A missing file is a valid empty hive. An existing file of zero length is parsed, and Parse
  // reports it as damaged.
  if (stamp.size >= 0) {
    if (auto fault = detail::Parse(text, Info(id).rootName, *tree)) {
      KeepAside(path, *fault);
      // Drops the tree kept for the earlier file. If the move succeeded, the next call finds no
      // file and starts from an empty hive.
      S().cache.erase(path);
      throw RegError(ERROR_REGISTRY_CORRUPT);
    }
  }
  S().cache[path] = CacheEntry{stamp, tree};
  return tree;
}

// The current tree of a hive, for reading. Caller holds S().lock.
std::shared_ptr<const Key> Snapshot(HiveId id) {
  std::string path = HivePath(id);
  FileStamp stamp;
  if (!Stamp(path, stamp)) throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
  auto it = S().cache.find(path);
  // The common path for reads: the file is neither opened nor locked, just compared by stamp.
  if (it != S().cache.end() && it->second.stamp == stamp) return it->second.tree;
  // No file yet: an empty tree is cached under the "missing" stamp, without creating a lock file
  // or a hive file.
  if (stamp.size < 0) {
    auto empty = std::make_shared<const Key>();
    S().cache[path] = CacheEntry{stamp, empty};
    return empty;
  }
  // The file is read and parsed under the lock so that a damaged one is moved
  // aside by exactly one reader.
  HiveLock lock(path);
  return LoadLocked(id, path);
}

// write may accept just part of the text, so the loop goes on from the bytes already taken; an
// interrupted call is repeated.
void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
    done += static_cast<std::size_t>(n);
  }
}

// Caller holds the hive lock. The new text goes to a temporary file in the same folder, so that
// rename can swap it in as one step: another process opening the hive sees the old contents or the
// new, never a half-written file.
void Store(HiveId id, const std::string& path, const Key& tree) {
  std::string text = detail::Serialize(tree, Info(id).rootName);
  // The suffix must stay purely digits, since RemoveStaleTemporaries recognises leftovers by it.
  std::string temp = path + ".tmp-" + std::to_string(::getpid());
  // Created afresh, never through a link: a file of that name is left by a
  // crashed process (we hold the hive lock), so it goes first.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temp.c_str(), kFlags, 0600);
  // The second attempt is made once, and only if the leftover could be removed. O_EXCL stays on,
  // so an existing file is still not written to.
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) fd = ::open(temp.c_str(), kFlags, 0600);
  if (fd < 0) throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
  try {
    ::fchmod(fd, 0600);
    WriteAll(fd, text);
    // Flushed before the rename; otherwise a power loss could leave the hive's name on a file
    // whose contents never reached the disk.
    if (::fsync(fd) != 0) throw RegError(static_cast<LONG>(WinErrorFromErrno(errno)));
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    // The descriptor is closed and the temporary file removed before the error goes on to Guard;
    // the hive file itself has not been touched.
    throw;
  }
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw RegError(static_cast<LONG>(WinErrorFromErrno(err)));
  }
  // Syncing the folder makes the rename itself durable. A failure here is not reported, because
  // the new hive is already in place.
  int dir = ::open(path.substr(0, path.rfind('/')).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Removes the temporary files of the hive that writers killed before their
// rename left behind. Every writer holds the hive lock from creating its
// temporary file to renaming it, so while the caller holds that lock, any
// such file is stale, whichever process left it.
void RemoveStaleTemporaries(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::string folder = path.substr(0, slash);
  std::string prefix = path.substr(slash + 1) + ".tmp-";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  // Names are collected first and removed after the scan, so the folder is not changed by this
  // function while it is being read.
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    std::string_view pid = name.substr(prefix.size());
    // Requires digits to the end: HKCU.reg.tmp-123 is stale, while HKCU.reg.tmp-12a or another
    // hive's file is left alone.
    if (pid.find_first_not_of("0123456789") == std::string_view::npos) stale.emplace_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlink((folder + "/" + name).c_str());
}

// Applies a change to the newest state of the hive and writes it through.
// `change` returns true when it changed the tree. Caller holds S().lock.
void Modify(HiveId id, const std::function<bool(Key&)>& change) {
  std::string path = HivePath(id);
  // Held until this function returns, which spans reading, changing and replacing the file; two
  // processes changing the same hive therefore take turns and neither loses the other's change.
  HiveLock lock(path);
  RemoveStaleTemporaries(path);
  // Reads the file even when the cache looks current, since the change must build on what is on
  // disk under the lock.
  auto current = LoadLocked(id, path);
  // The edit is made on a clone because the loaded tree is already in the cache. If `change`
  // declines or Store throws, the cached tree still matches the file.
  std::shared_ptr<Key> next = current->Clone();
  // Nothing changed, so the file keeps its stamp and other processes need not reload it.
  if (!change(*next)) return;
  Store(id, path, *next);
  FileStamp stamp;
  // The tree just written is cached under the new file's stamp, which spares the next read a
  // parse.
  if (Stamp(path, stamp)) S().cache[path] = CacheEntry{stamp, next};
}

// Sets `id` only when it returns true; on false the caller must not read it.
bool IsPredefined(HKEY key, HiveId& id) {
  auto v = reinterpret_cast<ULONG_PTR>(key);
  if (v == 0x80000001u) id = HiveId::kCurrentUser;
  else if (v == 0x80000002u) id = HiveId::kLocalMachine;
  else if (v == 0x80000003u) id = HiveId::kUsers;
  else return false;
  return true;
}

// Caller holds S().lock.
OpenKey Resolve(HKEY key) {
  HiveId id;
  // Predefined roots need no opening: they resolve to an empty path, which Walk takes as the
  // hive's root, with full access.
  if (IsPredefined(key, id)) return OpenKey{id, {}, static_cast<REGSAM>(KEY_ALL_ACCESS)};
  auto it = S().keys.find(reinterpret_cast<UINT_PTR>(key));
  if (it == S().keys.end()) throw RegError(ERROR_INVALID_HANDLE);
  // Returned as a copy, so callers can extend the path or change the access without altering the
  // open handle.
  return it->second;
}

// Turns generic rights into registry rights: 0x80000000 adds KEY_READ, for example. The final mask
// then drops the generic and MAXIMUM_ALLOWED bits, so Need has just specific rights to compare.
REGSAM MapAccess(REGSAM desired) {
  if (desired & MAXIMUM_ALLOWED) desired |= KEY_ALL_ACCESS;
  if (desired & 0x80000000u) desired |= KEY_READ;        // GENERIC_READ
  if (desired & 0x40000000u) desired |= KEY_WRITE;       // GENERIC_WRITE
  if (desired & 0x20000000u) desired |= KEY_EXECUTE;     // GENERIC_EXECUTE
  if (desired & 0x10000000u) desired |= KEY_ALL_ACCESS;  // GENERIC_ALL
  return desired & (KEY_ALL_ACCESS | KEY_WOW64_64KEY | KEY_WOW64_32KEY);
}

void Need(const OpenKey& k, REGSAM right) {
  // All bits of `right` must be present; holding some of them is not enough.
  if ((k.access & right) != right) throw RegError(ERROR_ACCESS_DENIED);
}

// An empty path gives the root itself, and null means that some part is missing. Find ignores
// case, so either spelling of a name works.
const Key* Walk(const Key& root, const std::vector<std::u16string>& path) {
  const Key* k = &root;
  for (const auto& part : path) {
    k = k->Find(part);
    if (!k) return nullptr;
  }
  return k;
}

Key* Walk(Key& root, const std::vector<std::u16string>& path) {
  // The cast is sound because the root arrived as non-const and the result lies in the same tree.
  return const_cast<Key*>(Walk(static_cast<const Key&>(root), path));
}

// The key behind an open handle, in a fresh snapshot.
const Key& Current(const OpenKey& k, std::shared_ptr<const Key>& holder) {
  // `holder` owns the tree that the returned reference points into, so the caller must keep it for
  // as long as it uses the key or its values.
  holder = Snapshot(k.hive);
  const Key* key = Walk(*holder, k.path);
  // The handle is valid but its path is gone, perhaps through another process, which is reported
  // differently from an unknown handle.
  if (!key) throw RegError(ERROR_KEY_DELETED);
  return *key;
}

std::vector<std::u16string> SubPath(LPCWSTR subKey) {
  // A null subkey name gives no parts and so means the key behind the handle itself.
  if (!subKey) return {};
  auto parts = detail::SplitPath(subKey);
  for (const auto& p : parts) {
    // Names are checked before they can reach a tree: Serialize later converts them to UTF-8
    // without testing the result.
    if (!detail::IsValidKeyName(p)) throw RegError(ERROR_INVALID_PARAMETER);
  }
  return parts;
}

// Caller holds S().lock. The number handed out is a table key dressed as a pointer and must not be
// dereferenced.
HKEY NewKey(OpenKey k) {
  UINT_PTR id = S().nextKey;
  S().nextKey += 4;
  S().keys.emplace(id, std::move(k));
  return reinterpret_cast<HKEY>(id);
}

// A null name becomes the empty name, which is the key's default value.
std::u16string NameOf(LPCWSTR name) { return name ? std::u16string(name) : std::u16string(); }

// Copies a name with terminator into a caller's buffer counted in characters.
LONG PutName(const std::u16string& name, LPWSTR out, LPDWORD chars) {
  if (!out || !chars) return ERROR_INVALID_PARAMETER;
  // Room for the terminator is required, but the count returned leaves it out: "Run" needs a count
  // of 4 and comes back as 3. On ERROR_MORE_DATA the count is left as it was.
  if (*chars < name.size() + 1) return ERROR_MORE_DATA;
  std::memcpy(out, name.data(), name.size() * sizeof(WCHAR));
  out[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Shared by the query and enumeration calls. With null `data` it succeeds and reports the size;
// with a short buffer it gives the type and the needed size but copies nothing.
LONG PutData(const Value& v, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (type) *type = v.type;
  DWORD needed = static_cast<DWORD>(v.data.size());
  if (data && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (data && needed) std::memcpy(data, v.data.data(), needed);
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

template <class F>
LONG Guard(F&& body) {
  try {
    // Held for the whole body. The mutex is not recursive, so a body must not call another
    // function that takes it, such as RegCloseKey or OpenKeyCount.
    std::lock_guard<std::mutex> guard(S().lock);
    return body();
  } catch (const RegError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

}  // namespace

std::string RootDirectory() {
  // Settings are tried in order, and one that is set but empty counts as unset. This one is used
  // as it stands; the others get a subfolder added.
  if (const char* root = std::getenv("WH_REGISTRY_ROOT"); root && *root) return root;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
    return std::string(data) + "/wanderhawk/registry";
  }
  std::string home;
  if (const char* set = std::getenv("HOME"); set && *set) {
    home = set;
  } else {
    // No HOME: the home directory the password database gives this user;
    // never a shared folder such as /tmp, where others could be first.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may return -1 for "no fixed limit", in which case 16384 bytes are used.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, so `found` is tested too. The strings
    // it yields lie in `buffer`, hence the copy into `home` before the buffer goes away.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
      home = found->pw_dir;
  }
  // An empty result means no root could be found; CheckedRoot turns it into ERROR_PATH_NOT_FOUND.
  if (home.empty()) return {};
  return home + "/.local/share/wanderhawk/registry";
}

LSTATUS SetDeleteProtected(HKEY key, LPCWSTR subKey, bool isProtected) {
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    auto path = k.path;
    for (auto& p : SubPath(subKey)) path.push_back(p);
    // The lambda's bool tells Modify only whether to write, so the reason for a refusal travels
    // out through this variable. The other changing calls use `fault` the same way.
    LONG result = ERROR_SUCCESS;
    Modify(k.hive, [&](Key& root) {
      Key* target = Walk(root, path);
      if (!target) {
        result = ERROR_FILE_NOT_FOUND;
        return false;
      }
      // Already in the wanted state: success without rewriting the hive.
      if (target->deleteProtected == isProtected) return false;
      target->deleteProtected = isProtected;
      return true;
    });
    return result;
  });
}

std::size_t OpenKeyCount() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().keys.size();
}

}  // namespace platform::registry

using namespace platform::registry;

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    if (options != 0) return ERROR_INVALID_PARAMETER;
    std::shared_ptr<const Key> holder;
    // Looked up even when no subkey is given, so opening through a handle whose key was deleted
    // fails.
    const Key* at = &Current(k, holder);
    for (const auto& part : SubPath(subKey)) {
      at = at->Find(part);
      if (!at) return ERROR_FILE_NOT_FOUND;
      // Stores the spelling held in the tree and not the caller's, which keeps the handle's path
      // canonical.
      k.path.push_back(at->name);
    }
    // The new handle's rights come from this request alone, not from the parent handle.
    k.access = MapAccess(desired);
    *result = NewKey(std::move(k));
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  if (!result || reserved != 0) return ERROR_INVALID_PARAMETER;
  if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    auto parts = SubPath(subKey);
    // Opening an existing key needs no write.
    std::shared_ptr<const Key> holder;
    const Key* at = &Current(k, holder);
    std::vector<std::u16string> found = k.path;
    for (const auto& part : parts) {
      // Once a part is missing, `at` stays null for the rest of the loop; the partly filled
      // `found` is then not used.
      at = at ? at->Find(part) : nullptr;
      if (at) found.push_back(at->name);
    }
    DWORD how = REG_OPENED_EXISTING_KEY;
    if (at) {
      k.path = std::move(found);
    } else {
      // The right to create is asked of the parent handle and only when something is missing, so a
      // read-only handle can still open existing keys through this call.
      Need(k, KEY_CREATE_SUB_KEY);
      std::vector<std::u16string> made;
      LONG fault = ERROR_SUCCESS;
      Modify(k.hive, [&](Key& root) {
        // Searched again from the handle's key, because another process may have changed the hive
        // between the snapshot and the lock.
        Key* cur = Walk(root, k.path);
        if (!cur) {
          fault = ERROR_KEY_DELETED;
          return false;
        }
        made = k.path;
        bool changed = false;
        for (const auto& part : parts) {
          Key* next = cur->Find(part);
          if (!next) {
            auto fresh = std::make_unique<Key>();
            fresh->name = part;
            // The raw pointer is taken before ownership moves into the map; the key stays at the
            // same address, so it remains valid.
            next = fresh.get();
            cur->subkeys.emplace(platform::detail::FoldCase(part), std::move(fresh));
            changed = true;
          }
          made.push_back(next->name);
          cur = next;
        }
        // If another process made the whole path in the meantime, nothing is created here and the
        // caller is told that the key existed.
        how = changed ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return changed;
      });
      if (fault != ERROR_SUCCESS) return fault;
      k.path = std::move(made);
    }
    k.access = MapAccess(desired);
    *result = NewKey(std::move(k));
    if (disposition) *disposition = how;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, KEY_QUERY_VALUE);
    std::shared_ptr<const Key> holder;
    // The value lies inside the tree kept by `holder`, so it stays valid until PutData has copied
    // it.
    const Value* v = Current(k, holder).FindValue(NameOf(valueName));
    if (!v) return ERROR_FILE_NOT_FOUND;
    return PutData(*v, type, data, size);
  });
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size) {
  if (reserved != 0) return ERROR_INVALID_PARAMETER;
  if (!data && size != 0) return ERROR_NOACCESS;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, KEY_SET_VALUE);
    Value fresh;
    fresh.name = NameOf(valueName);
    fresh.type = type;
    // With size 0 the value is stored with no bytes, and a null `data` is not touched.
    if (size) fresh.data.assign(data, data + size);
    LONG fault = ERROR_SUCCESS;
    Modify(k.hive, [&](Key& root) {
      Key* target = Walk(root, k.path);
      if (!target) {
        fault = ERROR_KEY_DELETED;
        return false;
      }
      if (Value* old = target->FindValue(fresh.name)) {
        // Setting what is already there succeeds without a write. Where it differs, the value
        // keeps its position and the spelling of its name, and just type and data are replaced.
        if (old->type == fresh.type && old->data == fresh.data) return false;
        old->type = fresh.type;
        // Moving out of `fresh` is fine because Modify runs the change at most once.
        old->data = std::move(fresh.data);
      } else {
        target->AddValue(std::move(fresh));
      }
      return true;
    });
    return fault;
  });
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, KEY_SET_VALUE);
    std::u16string name = NameOf(valueName);
    LONG fault = ERROR_SUCCESS;
    Modify(k.hive, [&](Key& root) {
      Key* target = Walk(root, k.path);
      if (!target) {
        fault = ERROR_KEY_DELETED;
        return false;
      }
      if (!target->RemoveValue(name)) {
        fault = ERROR_FILE_NOT_FOUND;
        return false;
      }
      return true;
    });
    return fault;
  });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    auto parts = SubPath(subKey);
    // An empty name, or one made of backslashes alone, would mean the handle's own key, which this
    // call does not delete.
    if (parts.empty()) return ERROR_INVALID_PARAMETER;
    LONG fault = ERROR_SUCCESS;
    Modify(k.hive, [&](Key& root) {
      Key* parent = Walk(root, k.path);
      if (!parent) {
        fault = ERROR_KEY_DELETED;
        return false;
      }
      // Stops one part short of the end: for A\B\C it walks A and B, leaving C to be looked up in
      // its parent, from whose map it must be erased.
      for (std::size_t i = 0; i + 1 < parts.size() && parent; ++i) parent = parent->Find(parts[i]);
      Key* target = parent ? parent->Find(parts.back()) : nullptr;
      if (!target) {
        fault = ERROR_FILE_NOT_FOUND;
        return false;
      }
      // Only a key without subkeys goes, so a delete never takes a whole branch along; protection
      // gives the same error.
      if (!target->subkeys.empty() || target->deleteProtected) {
        fault = ERROR_ACCESS_DENIED;
        return false;
      }
      // This destroys the key that `target` points to, so `target` must not be used afterwards.
      parent->subkeys.erase(platform::detail::FoldCase(parts.back()));
      return true;
    });
    return fault;
  });
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameChars, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classChars, FILETIME* lastWriteTime) {
  if (reserved || (keyClass && !classChars)) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, KEY_ENUMERATE_SUB_KEYS);
    std::shared_ptr<const Key> holder;
    const Key& at = Current(k, holder);
    if (index >= at.subkeys.size()) return ERROR_NO_MORE_ITEMS;
    // Order is that of the folded names. The index counts within the present tree, so deleting a
    // key during an enumeration moves the later ones down by one.
    auto it = at.subkeys.begin();
    std::advance(it, index);
    LONG r = PutName(it->second->name, name, nameChars);
    if (r != ERROR_SUCCESS) return r;
    // Keys store no class and no write time, so an empty class and a zero time are reported.
    if (keyClass) r = PutName(u"", keyClass, classChars);
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return r;
  });
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameChars, LPDWORD reserved,
                      LPDWORD type, LPBYTE data, LPDWORD size) {
  if (reserved) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, KEY_QUERY_VALUE);
    std::shared_ptr<const Key> holder;
    const Key& at = Current(k, holder);
    if (index >= at.Values().size()) return ERROR_NO_MORE_ITEMS;
    // Values come in creation order, unlike subkeys.
    const Value& v = at.Values()[index];
    if (data && !size) return ERROR_INVALID_PARAMETER;
    if (!valueName || !valueNameChars) return ERROR_INVALID_PARAMETER;
    if (*valueNameChars < v.name.size() + 1) return ERROR_MORE_DATA;
    // Both buffers are measured before either is filled, so a short one leaves the caller's name
    // buffer untouched.
    if (data && *size < v.data.size()) {
      if (type) *type = v.type;
      *size = static_cast<DWORD>(v.data.size());
      return ERROR_MORE_DATA;
    }
    PutName(v.name, valueName, valueNameChars);
    return PutData(v, type, data, size);
  });
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classChars, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptorSize, FILETIME* lastWriteTime) {
  if (reserved || (keyClass && !classChars)) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, KEY_QUERY_VALUE);
    std::shared_ptr<const Key> holder;
    const Key& at = Current(k, holder);
    if (keyClass) {
      LONG r = PutName(u"", keyClass, classChars);
      if (r != ERROR_SUCCESS) return r;
    } else if (classChars) {
      *classChars = 0;
    }
    // Name lengths are in characters without the terminator and data lengths in bytes; a caller
    // sizing a name buffer for the enumeration calls must add one.
    DWORD longestKey = 0, longestName = 0, longestData = 0;
    for (const auto& [folded, sub] : at.subkeys) {
      longestKey = std::max(longestKey, static_cast<DWORD>(sub->name.size()));
    }
    for (const auto& v : at.Values()) {
      longestName = std::max(longestName, static_cast<DWORD>(v.name.size()));
      longestData = std::max(longestData, static_cast<DWORD>(v.data.size()));
    }
    if (subKeys) *subKeys = static_cast<DWORD>(at.subkeys.size());
    if (maxSubKeyLen) *maxSubKeyLen = longestKey;
    if (maxClassLen) *maxClassLen = 0;
    if (values) *values = static_cast<DWORD>(at.Values().size());
    if (maxValueNameLen) *maxValueNameLen = longestName;
    if (maxValueLen) *maxValueLen = longestData;
    if (securityDescriptorSize) *securityDescriptorSize = sizeof(SECURITY_DESCRIPTOR);
    if (lastWriteTime) *lastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
  });
}

LSTATUS RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor) {
  if (!descriptor) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, WRITE_DAC);
    BYTE revision;
    SECURITY_DESCRIPTOR_CONTROL control;
    // Revision and control sit at offsets 0 and 2 in both descriptor layouts, so they can be read
    // before it is known which one this is. memcpy makes no demand on the alignment of the
    // caller's memory.
    std::memcpy(&revision, descriptor, 1);
    std::memcpy(&control, static_cast<const BYTE*>(descriptor) + 2, sizeof control);
    if (revision != SECURITY_DESCRIPTOR_REVISION) return ERROR_INVALID_SECURITY_DESCR;
    // The comparison is exact: a request that combines the DACL with other parts is refused as a
    // whole.
    if (information != DACL_SECURITY_INFORMATION) return ERROR_NOT_SUPPORTED;
    std::optional<bool> isProtected;
    if (control & SE_SELF_RELATIVE) {
      auto* sd = static_cast<const SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
      // In this layout Dacl is a byte offset from the start of the record, and 0 means there is
      // none.
      const BYTE* acl = sd->Dacl ? static_cast<const BYTE*>(descriptor) + sd->Dacl : nullptr;
      // A self-relative record carries its ACL behind it; its own header
      // bounds how far it is read.
      ACL header{};
      if (acl) std::memcpy(&header, acl, sizeof header);
      isProtected = platform::registry::internal::ProtectionFromDacl(control, acl, acl ? header.AclSize : 0);
    } else {
      auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
      // The absolute layout holds a real pointer; the ACL may lie anywhere, and its header's
      // AclSize is passed on as the limit.
      const BYTE* acl = reinterpret_cast<const BYTE*>(sd->Dacl);
      ACL header{};
      if (acl) std::memcpy(&header, acl, sizeof header);
      isProtected = platform::registry::internal::ProtectionFromDacl(control, acl, acl ? header.AclSize : 0);
    }
    // No value means that the ACL could not be read as either protected or unprotected, so the key
    // is left as it was.
    if (!isProtected) return ERROR_INVALID_SECURITY_DESCR;
    LONG fault = ERROR_SUCCESS;
    Modify(k.hive, [&](Key& root) {
      Key* target = Walk(root, k.path);
      if (!target) {
        fault = ERROR_KEY_DELETED;
        return false;
      }
      if (target->deleteProtected == *isProtected) return false;
      target->deleteProtected = *isProtected;
      return true;
    });
    return fault;
  });
}

LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                          LPDWORD size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  return Guard([&]() -> LONG {
    OpenKey k = Resolve(key);
    Need(k, READ_CONTROL);
    if (information != DACL_SECURITY_INFORMATION) return ERROR_NOT_SUPPORTED;
    std::shared_ptr<const Key> holder;
    bool isProtected = Current(k, holder).deleteProtected;

    // A protected key: one ACE denying DELETE to Everyone; otherwise a null DACL.
    SID everyone = platform::registry::internal::EveryoneSid();
    // With the usual Windows layouts the parts take 8, 4, 4 and 12 bytes, so the ACL is 28 bytes
    // long; without protection there is none.
    DWORD aclSize = isProtected ? sizeof(ACL) + sizeof(ACE_HEADER) + sizeof(ACCESS_MASK) + GetLengthSid(&everyone) : 0;
    DWORD needed = sizeof(SECURITY_DESCRIPTOR_RELATIVE) + aclSize;
    // A null descriptor is the way to ask for the size; it gives the same error and the same
    // needed size as a short buffer.
    if (!descriptor || *size < needed) {
      *size = needed;
      return ERROR_INSUFFICIENT_BUFFER;
    }
    auto* sd = static_cast<SECURITY_DESCRIPTOR_RELATIVE*>(descriptor);
    *sd = SECURITY_DESCRIPTOR_RELATIVE{SECURITY_DESCRIPTOR_REVISION, 0,
                                       static_cast<SECURITY_DESCRIPTOR_CONTROL>(SE_SELF_RELATIVE | SE_DACL_PRESENT),
                                       0, 0, 0, 0};
    if (isProtected) {
      // The ACL starts right behind the header. Left at 0 while SE_DACL_PRESENT is set, the offset
      // denotes a null DACL.
      sd->Dacl = sizeof(SECURITY_DESCRIPTOR_RELATIVE);
      auto* acl = reinterpret_cast<PACL>(reinterpret_cast<BYTE*>(descriptor) + sd->Dacl);
      InitializeAcl(acl, aclSize, ACL_REVISION);
      AddAccessDeniedAce(acl, ACL_REVISION, DELETE, &everyone);
    }
    *size = needed;
    return ERROR_SUCCESS;
  });
}

LSTATUS RegCloseKey(HKEY key) {
  HiveId id;
  // The fixed roots are not in the table; closing one succeeds and changes nothing.
  if (IsPredefined(key, id)) return ERROR_SUCCESS;
  std::lock_guard<std::mutex> guard(S().lock);
  // erase returns how many entries went, so closing a handle twice gives ERROR_INVALID_HANDLE the
  // second time.
  return S().keys.erase(reinterpret_cast<UINT_PTR>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
  if (!descriptor) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_UNKNOWN_REVISION);
    return FALSE;
  }
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  *sd = SECURITY_DESCRIPTOR{};
  // Everything else stays zero, so the new descriptor has no DACL until SetSecurityDescriptorDacl
  // adds one.
  sd->Revision = SECURITY_DESCRIPTOR_REVISION;
  return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl,
                               BOOL daclDefaulted) {
  auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
  // The revision shows that the record was initialised; this must come after
  // InitializeSecurityDescriptor.
  if (!sd || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return FALSE;
  }
  // Both flags are cleared first so that nothing from an earlier call on the same descriptor
  // remains.
  sd->Control = static_cast<WORD>(sd->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
  if (daclPresent) {
    sd->Control |= SE_DACL_PRESENT;
    // Just the pointer is kept, so the ACL must live as long as the descriptor is in use. Null
    // with the present flag set is a null DACL, which differs from having none.
    sd->Dacl = dacl;
    if (daclDefaulted) sd->Control |= SE_DACL_DEFAULTED;
  } else {
    sd->Dacl = nullptr;
  }
  return TRUE;
}
