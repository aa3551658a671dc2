#include "platform/threads/internal/SharedObject.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/core/LastError.h"
#include "platform/threads/internal/ObjectFolders.h"

namespace platform::threads::detail {

namespace {

constexpr std::uint32_t kMagic = 0x31424f57;  // "WOB1": layout version 1
constexpr std::size_t kMaxHolders = 128;
constexpr std::size_t kMaxNameUnits = MAX_PATH;
// A per-user name is the user's alone; a Global name is shared with the
// folder's group, never with every user.
constexpr mode_t kUserMode = 0600;
constexpr mode_t kGlobalMode = 0660;

mode_t ModeIn(const ObjectFolder& folder) { return folder.shared ? kGlobalMode : kUserMode; }

struct Holder {
  std::int32_t pid;
  std::uint32_t count;
  std::uint64_t start;  // process start time, so that a reused pid is not taken for the holder
};

}  // namespace

struct Segment {
  // Under flock on the segment.
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint32_t dead;  // removed by its last holder: openers that still reached it start over
  std::uint32_t nameLength;
  char16_t name[kMaxNameUnits];
  Holder holders[kMaxHolders];
  // Event: under `state`; `seq` changes with every Set and is the futex word watchers wait on.
  pthread_mutex_t state;
  std::uint32_t seq;
  std::uint32_t manualReset;
  std::uint32_t signalled;
  // Mutex: `held` is locked by the owning thread; `abandoned` is read and written under it.
  pthread_mutex_t held;
  std::uint32_t abandoned;
};

struct Mapping {
  int fd = -1;
  Segment* segment = nullptr;
  ~Mapping() {
    if (segment != nullptr) munmap(segment, sizeof(Segment));
    if (fd >= 0) close(fd);
  }
};

struct MutexWatch {
  std::mutex lock;
  std::condition_variable cv;
  std::uint64_t wanted = 0;  // bumped each time a waiter of this process found the mutex taken
  bool stop = false;
  std::shared_ptr<Mapping> mapping;
};

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<SharedObject>> objects;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { flock(fd_, LOCK_UN); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

void RobustLock(pthread_mutex_t* mutex) {
  // The state is a few words written whole; a holder that died mid-way left
  // nothing half done worth undoing.
  if (pthread_mutex_lock(mutex) == EOWNERDEAD) pthread_mutex_consistent(mutex);
}

void FutexWakeAll(std::uint32_t* word) {
  syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void FutexWait(std::uint32_t* word, std::uint32_t expected) {
  syscall(SYS_futex, word, FUTEX_WAIT, expected, nullptr, nullptr, 0);
}

struct ProcessState {
  bool readable = false;
  bool zombie = false;
  std::uint64_t start = 0;
};

// State and start time (field 22) from /proc/<pid>/stat.
ProcessState ReadProcess(int pid) {
  ProcessState state;
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/stat", pid);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return state;
  char buffer[1024];
  ssize_t n = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  if (n <= 0) return state;
  buffer[n] = '\0';
  const char* p = std::strrchr(buffer, ')');  // the command name may hold anything
  if (p == nullptr) return state;
  p += 2;  // ") " then field 3, the state
  state.zombie = *p == 'Z' || *p == 'X';
  for (int field = 3; field < 22 && *p != '\0'; ++p)
    if (*p == ' ') ++field;
  state.start = std::strtoull(p, nullptr, 10);
  state.readable = true;
  return state;
}

std::uint64_t OwnStartTime() {
  static int pid = 0;
  static std::uint64_t start = 0;
  if (pid != getpid()) {
    pid = getpid();
    start = ReadProcess(pid).start;
  }
  return start;
}

bool HolderAlive(const Holder& holder) {
  if (kill(holder.pid, 0) != 0 && errno == ESRCH) return false;
  ProcessState state = ReadProcess(holder.pid);
  if (!state.readable) return true;  // believe kill()
  if (state.zombie) return false;
  return state.start == holder.start;
}

// Flock held for all the holder functions.
void PruneHolders(Segment* segment) {
  for (Holder& holder : segment->holders)
    if (holder.count != 0 && !HolderAlive(holder)) holder = Holder{};
}

std::uint64_t TotalHolders(const Segment* segment) {
  std::uint64_t total = 0;
  for (const Holder& holder : segment->holders) total += holder.count;
  return total;
}

bool AddHolder(Segment* segment) {
  int pid = getpid();
  std::uint64_t start = OwnStartTime();
  for (int round = 0; round < 2; ++round) {
    for (Holder& holder : segment->holders) {
      if (holder.count != 0 && holder.pid == pid && holder.start == start) {
        ++holder.count;
        return true;
      }
    }
    for (Holder& holder : segment->holders) {
      if (holder.count == 0) {
        holder = Holder{pid, 1, start};
        return true;
      }
    }
    PruneHolders(segment);
  }
  return false;
}

void RemoveHolder(Segment* segment) {
  int pid = getpid();
  std::uint64_t start = OwnStartTime();
  for (Holder& holder : segment->holders) {
    if (holder.count != 0 && holder.pid == pid && holder.start == start) {
      if (--holder.count == 0) holder = Holder{};
      return;
    }
  }
}

void InitSegment(Segment* segment, std::u16string_view name, SharedObject::Kind kind, bool manualReset,
                 bool initialState) {
  std::memset(static_cast<void*>(segment), 0, sizeof(Segment));
  segment->kind = static_cast<std::uint32_t>(kind);
  segment->nameLength = static_cast<std::uint32_t>(name.size());
  std::copy(name.begin(), name.end(), segment->name);
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&segment->state, &attributes);
  pthread_mutex_init(&segment->held, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (kind == SharedObject::Kind::kEvent) {
    segment->manualReset = manualReset ? 1 : 0;
    segment->signalled = initialState ? 1 : 0;
  }
  // Last: a creator killed before this point leaves a segment that the next
  // creator initialises again.
  __atomic_store_n(&segment->magic, kMagic, __ATOMIC_RELEASE);
}

bool SameName(const Segment* segment, std::u16string_view name) {
  return segment->nameLength == name.size() && std::equal(name.begin(), name.end(), segment->name);
}

void EventWatchLoop(std::shared_ptr<Mapping> mapping, std::shared_ptr<std::atomic<bool>> stop, std::uint32_t last) {
  std::uint32_t* seq = &mapping->segment->seq;
  while (!stop->load()) {
    std::uint32_t now = __atomic_load_n(seq, __ATOMIC_SEQ_CST);
    if (now != last) {
      last = now;
      NotifyChanged();
      continue;
    }
    FutexWait(seq, now);
  }
}

// Waits for the mutex to come free whenever a waiter of this process found it
// taken, and wakes the hub. Blocking in pthread_mutex_lock is what lets the
// kernel tell us that the owner died (EOWNERDEAD).
void MutexWatchLoop(std::shared_ptr<MutexWatch> watch) {
  std::uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(watch->lock);
      watch->cv.wait(lock, [&] { return watch->stop || watch->wanted != seen; });
      if (watch->stop) return;
      seen = watch->wanted;
    }
    Segment* segment = watch->mapping->segment;
    int result = pthread_mutex_lock(&segment->held);
    if (result == EOWNERDEAD) {
      pthread_mutex_consistent(&segment->held);
      segment->abandoned = 1;  // the next taker reports it
    }
    if (result == 0 || result == EOWNERDEAD) pthread_mutex_unlock(&segment->held);
    NotifyChanged();
  }
}

// Opens the object's file: a new one exclusively, so that nobody else's file
// is taken for ours; an existing one only when it is a plain file of this
// user's (in a Global folder also one of the folder's group, but never one
// open to every user). -1 with *error set on failure; *created tells which it
// was.
int OpenSegment(const ObjectFolder& folder, const std::string& path, bool create, bool* created, DWORD* error) {
  *created = false;
  if (DWORD prepared = PrepareObjectFolder(folder); prepared != 0) {
    *error = prepared;
    return -1;
  }
  auto fail = [&](int fd, int code) {
    if (fd >= 0) close(fd);
    *error = code == ENOENT ? ERROR_FILE_NOT_FOUND
             : code == EACCES || code == EPERM || code == ELOOP ? ERROR_ACCESS_DENIED
                                                                : WinErrorFromErrno(code);
    return -1;
  };
  for (;;) {
    if (create) {
      int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, ModeIn(folder));
      if (fd >= 0) {
        *created = true;
        return fd;
      }
      if (errno != EEXIST) return fail(-1, errno);
    }
    // Not blocking: someone who may write the folder could have left a FIFO.
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT && create) continue;  // removed since: create it after all
      return fail(-1, errno);
    }
    struct stat info;
    if (fstat(fd, &info) != 0) return fail(fd, errno);
    bool ours = S_ISREG(info.st_mode) && info.st_nlink == 1;  // a hard link could be someone's other file
    if (folder.shared)
      ours = ours && (info.st_uid == geteuid() || info.st_gid == folder.group) && (info.st_mode & 0007) == 0;
    else
      ours = ours && info.st_uid == geteuid() && (info.st_mode & 0077) == 0;
    if (!ours) return fail(fd, EACCES);
    return fd;
  }
}

char HexDigit(unsigned value) { return "0123456789abcdef"[value & 15]; }

}  // namespace

namespace {
constexpr std::u16string_view kGlobal = u"Global\\";
constexpr std::u16string_view kLocal = u"Local\\";
}  // namespace

const ObjectFolder& SharedObject::FolderOf(std::u16string_view name) {
  const ObjectFolders& folders = TheObjectFolders();
  return name.starts_with(kGlobal) ? folders.global : folders.user;
}

std::string SharedObject::FilePath(std::u16string_view name) { return FolderOf(name).path + "/" + FileName(name); }

std::string SharedObject::FileName(std::u16string_view name) {
  // The scope stays in the file name: where Global names have no folder of
  // their own, "Global\\X" and "Local\\X" are still two objects.
  std::string scope;
  if (name.starts_with(kGlobal)) {
    scope = "g";
    name.remove_prefix(kGlobal.size());
  } else {
    if (name.starts_with(kLocal)) name.remove_prefix(kLocal.size());
    scope = "u";
  }
  std::string encoded;
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the UTF-16 units
  for (char16_t c : name) {
    hash = (hash ^ c) * 0x100000001b3ull;
    bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                 c == u'_' || c == u'.' || c == u'{' || c == u'}';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      for (int shift = 12; shift >= 0; shift -= 4) encoded += HexDigit(static_cast<unsigned>(c) >> shift);
    }
  }
  // NAME_MAX is 255: long names keep a readable head and a hash of the whole;
  // the segment keeps the full name, so a collision is detected, not shared.
  if (encoded.size() > 200) {
    encoded.resize(150);
    encoded += '~';
    for (int shift = 60; shift >= 0; shift -= 4) encoded += HexDigit(static_cast<unsigned>(hash >> shift));
  }
  // A namespace (set for each test process) keeps apart programs that would
  // otherwise meet under one name; it is read once, before any object exists.
  static const std::string space = [] {
    const char* set = std::getenv("WH_OBJECT_NAMESPACE");
    std::string kept;
    for (const char* c = set; c && *c && kept.size() < 16; ++c) {
      if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9')) kept += *c;
    }
    return kept.empty() ? kept : kept + ".";
  }();
  return scope + "." + space + encoded;
}

SharedObject::SharedObject(std::string path, Kind kind, std::shared_ptr<Mapping> mapping)
    : path_(std::move(path)), kind_(kind), pid_(CurrentPid()), mapping_(std::move(mapping)) {}

SharedObject::~SharedObject() {
  if (pid_ != CurrentPid()) {
    // A copy made by fork: its watcher thread does not exist here.
    if (eventWatcher_.joinable()) new std::thread(std::move(eventWatcher_));
    return;
  }
  if (eventWatcher_.joinable()) {
    stopEventWatcher_->store(true);
    __atomic_add_fetch(&mapping_->segment->seq, 1, __ATOMIC_SEQ_CST);
    FutexWakeAll(&mapping_->segment->seq);
    eventWatcher_.join();
  }
  if (mutexWatch_ != nullptr) {
    // The watcher may sit in pthread_mutex_lock for as long as another process
    // holds the mutex; it owns what it uses and ends when it next looks.
    std::lock_guard<std::mutex> guard(mutexWatch_->lock);
    mutexWatch_->stop = true;
    mutexWatch_->cv.notify_all();
  }
}

SharedObject::OpenResult SharedObject::Open(std::u16string_view name, Kind kind, bool create, bool manualReset,
                                            bool initialState) {
  OpenResult result;
  if (name.size() > kMaxNameUnits) {
    result.error = ERROR_FILENAME_EXCED_RANGE;
    return result;
  }
  const ObjectFolder& folder = FolderOf(name);
  if (name.starts_with(kGlobal)) TellObjectFoldersNote();
  std::string path = folder.path + "/" + FileName(name);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::erase_if(registry.objects, [](const auto& entry) { return entry.second.expired(); });

  auto known = registry.objects.find(path);
  if (known != registry.objects.end()) {
    std::shared_ptr<SharedObject> existing = known->second.lock();
    if (existing != nullptr && existing->pid_ == CurrentPid() && !existing->unlinked_) {
      if (existing->kind_ != kind) {
        result.error = ERROR_INVALID_HANDLE;
        return result;
      }
      FileLock lock(existing->mapping_->fd);
      if (existing->mapping_->segment->dead) {
        // Another process closed the last handle while only an owning thread
        // kept ours: that object is gone and its name may already be another's.
        existing->unlinked_ = true;
      } else {
        if (!AddHolder(existing->mapping_->segment)) {
          result.error = ERROR_NO_SYSTEM_RESOURCES;
          return result;
        }
        ++existing->handles_;
        result.object = existing;
        result.existed = true;
        return result;
      }
    }
  }

  // A segment removed by its last holder while we opened it is marked dead:
  // start over, which creates a new one. Bounded, since that takes a close.
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto mapping = std::make_shared<Mapping>();
    bool created = false;
    mapping->fd = OpenSegment(folder, path, create, &created, &result.error);
    if (mapping->fd < 0) return result;
    FileLock lock(mapping->fd);
    struct stat info;
    if (fstat(mapping->fd, &info) != 0) {
      result.error = WinErrorFromErrno(errno);
      return result;
    }
    bool fresh = info.st_size == 0;
    if (fresh) {
      if (!create) {  // another process is creating it right now
        result.error = ERROR_FILE_NOT_FOUND;
        return result;
      }
      // open's mode passes through the umask; the group must be able to write.
      if ((created && fchmod(mapping->fd, ModeIn(folder)) != 0) || ftruncate(mapping->fd, sizeof(Segment)) != 0) {
        result.error = WinErrorFromErrno(errno);
        return result;
      }
    } else if (info.st_size != static_cast<off_t>(sizeof(Segment))) {
      result.error = ERROR_INVALID_HANDLE;  // the name belongs to something else
      return result;
    }
    void* address = mmap(nullptr, sizeof(Segment), PROT_READ | PROT_WRITE, MAP_SHARED, mapping->fd, 0);
    if (address == MAP_FAILED) {
      result.error = WinErrorFromErrno(errno);
      return result;
    }
    Segment* segment = static_cast<Segment*>(address);
    mapping->segment = segment;
    if (!fresh && segment->magic == 0) {  // its creator died before it was ready
      if (!create) {
        result.error = ERROR_FILE_NOT_FOUND;
        return result;
      }
      fresh = true;
    }
    if (!fresh) {
      if (segment->magic != kMagic || !SameName(segment, name)) {
        result.error = ERROR_INVALID_HANDLE;
        return result;
      }
      if (segment->dead) continue;
      PruneHolders(segment);
      if (TotalHolders(segment) == 0) {
        // Every process that held it died: it is gone, as it would be on Windows.
        if (!create) {
          segment->dead = 1;
          unlink(path.c_str());
          result.error = ERROR_FILE_NOT_FOUND;
          return result;
        }
        fresh = true;
      } else if (segment->kind != static_cast<std::uint32_t>(kind)) {
        result.error = ERROR_INVALID_HANDLE;
        return result;
      }
    }
    if (fresh) InitSegment(segment, name, kind, manualReset, initialState);
    if (!AddHolder(segment)) {
      result.error = ERROR_NO_SYSTEM_RESOURCES;
      return result;
    }
    std::shared_ptr<SharedObject> object(new SharedObject(path, kind, mapping));
    object->handles_ = 1;
    if (fresh && kind == Kind::kMutex && initialState) {
      // Taken before the flock goes, so no other process can take it first;
      // just initialised, so the attempt cannot fail.
      pthread_mutex_trylock(&segment->held);
      ThreadRecord::Current().ownedNamed[object.get()] = ThreadRecord::NamedOwnership{object, 1};
    }
    registry.objects[path] = object;
    result.object = std::move(object);
    result.existed = !fresh;
    return result;
  }
  result.error = ERROR_GEN_FAILURE;
  return result;
}

void SharedObject::CloseHandleRef() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (pid_ != CurrentPid()) return;  // a handle copied by fork is not this process's to count
  --handles_;
  FileLock lock(mapping_->fd);
  Segment* segment = mapping_->segment;
  RemoveHolder(segment);
  PruneHolders(segment);
  // A dead segment was unlinked by whoever marked it: the name may now
  // belong to a new object.
  if (segment->dead) unlinked_ = true;
  if (TotalHolders(segment) == 0 && !unlinked_) {
    segment->dead = 1;
    unlink(path_.c_str());
    unlinked_ = true;
  }
}

std::vector<DWORD> SharedObject::OtherHolders() {
  FileLock lock(mapping_->fd);
  Segment* segment = mapping_->segment;
  PruneHolders(segment);
  std::vector<DWORD> pids;
  for (const Holder& holder : segment->holders)
    if (holder.count != 0 && holder.pid != CurrentPid()) pids.push_back(static_cast<DWORD>(holder.pid));
  std::sort(pids.begin(), pids.end());
  return pids;
}

bool SharedObject::EventSignalled() {
  Segment* segment = mapping_->segment;
  RobustLock(&segment->state);
  observedSeq_ = segment->seq;
  bool signalled = segment->signalled != 0;
  pthread_mutex_unlock(&segment->state);
  return signalled;
}

Take SharedObject::TakeEvent() {
  Segment* segment = mapping_->segment;
  RobustLock(&segment->state);
  observedSeq_ = segment->seq;
  Take taken = Take::kNo;
  if (segment->signalled) {
    if (!segment->manualReset) segment->signalled = 0;
    taken = Take::kYes;
  }
  pthread_mutex_unlock(&segment->state);
  return taken;
}

void SharedObject::GiveBackEvent() {
  Segment* segment = mapping_->segment;
  RobustLock(&segment->state);
  bool changed = !segment->manualReset && !segment->signalled;
  if (changed) {
    segment->signalled = 1;
    __atomic_add_fetch(&segment->seq, 1, __ATOMIC_SEQ_CST);
  }
  pthread_mutex_unlock(&segment->state);
  if (changed) {
    FutexWakeAll(&segment->seq);
    NotifyChangedLocked();
  }
}

void SharedObject::SetEvent() {
  Segment* segment = mapping_->segment;
  RobustLock(&segment->state);
  segment->signalled = 1;
  __atomic_add_fetch(&segment->seq, 1, __ATOMIC_SEQ_CST);
  pthread_mutex_unlock(&segment->state);
  FutexWakeAll(&segment->seq);
  NotifyChanged();  // waiters of this process need not wait for the watcher
}

void SharedObject::ResetEvent() {
  Segment* segment = mapping_->segment;
  RobustLock(&segment->state);
  segment->signalled = 0;
  pthread_mutex_unlock(&segment->state);
}

Take SharedObject::TakeMutex(ThreadRecord& self, const std::shared_ptr<SharedObject>& me) {
  auto owned = self.ownedNamed.find(this);
  if (owned != self.ownedNamed.end()) {
    ++owned->second.count;
    return Take::kYes;
  }
  Segment* segment = mapping_->segment;
  int result = pthread_mutex_trylock(&segment->held);
  bool abandoned = false;
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(&segment->held);
    abandoned = true;
  } else if (result != 0) {
    return Take::kNo;
  }
  if (segment->abandoned) {
    segment->abandoned = 0;
    abandoned = true;
  }
  self.ownedNamed[this] = ThreadRecord::NamedOwnership{me, 1};
  return abandoned ? Take::kAbandoned : Take::kYes;
}

void SharedObject::GiveBackMutex(ThreadRecord& self, Take taken) {
  auto owned = self.ownedNamed.find(this);
  if (taken == Take::kNo || owned == self.ownedNamed.end()) return;
  if (--owned->second.count > 0) return;
  std::shared_ptr<SharedObject> keep = std::move(owned->second.object);
  self.ownedNamed.erase(owned);
  if (taken == Take::kAbandoned) mapping_->segment->abandoned = 1;
  pthread_mutex_unlock(&mapping_->segment->held);
}

bool SharedObject::ReleaseMutex(ThreadRecord& self) {
  auto owned = self.ownedNamed.find(this);
  if (owned == self.ownedNamed.end()) return false;
  if (--owned->second.count > 0) return true;
  std::shared_ptr<SharedObject> keep = std::move(owned->second.object);
  self.ownedNamed.erase(owned);
  pthread_mutex_unlock(&mapping_->segment->held);
  return true;
}

void SharedObject::AbandonHeld() {
  mapping_->segment->abandoned = 1;
  pthread_mutex_unlock(&mapping_->segment->held);
}

void SharedObject::WatchForChange() {
  if (kind_ == Kind::kEvent) {
    if (!eventWatcher_.joinable()) {
      stopEventWatcher_ = std::make_shared<std::atomic<bool>>(false);
      eventWatcher_ = std::thread(EventWatchLoop, mapping_, stopEventWatcher_, observedSeq_);
    }
    return;
  }
  if (mutexWatch_ == nullptr) {
    mutexWatch_ = std::make_shared<MutexWatch>();
    mutexWatch_->mapping = mapping_;
    std::thread(MutexWatchLoop, mutexWatch_).detach();
  }
  std::lock_guard<std::mutex> guard(mutexWatch_->lock);
  ++mutexWatch_->wanted;
  mutexWatch_->cv.notify_all();
}

}  // namespace platform::threads::detail
