#include "platform/threads/internal/ObjectFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/core/LastError.h"

namespace platform::threads::detail {

namespace {

constexpr const char* kUserFolderName = "wanderhawk-objects";
constexpr const char* kGlobalFolder = "/run/wanderhawk-objects";
constexpr const char* kGlobalGroup = "dip";

// A runtime folder as the desktop's XDG_RUNTIME_DIR rules want it:
// the user's own, closed to everyone else.
bool IsPrivateRuntimeFolder(const std::string& path) {
  struct stat info;
  return !path.empty() && path.front() == '/' && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & 0077) == 0;
}

std::string UserFolderPath(const char* runtimeDir) {
  if (runtimeDir != nullptr && IsPrivateRuntimeFolder(runtimeDir))
    return std::string(runtimeDir) + "/" + kUserFolderName;
  std::string standard = "/run/user/" + std::to_string(geteuid());
  if (IsPrivateRuntimeFolder(standard)) return standard + "/" + kUserFolderName;
  struct stat info;
  const char* base = stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? "/dev/shm" : "/tmp";
  return std::string(base) + "/" + kUserFolderName + "-" + std::to_string(geteuid());
}

// Only root, the caller and the folder's group can make or remove files in
// it: a group that may write needs the sticky bit, or one of them could
// remove another's object and make their own under its name.
bool IsSafeSharedFolder(const struct stat& info) {
  bool owner = info.st_uid == 0 || info.st_uid == geteuid();
  bool groupWritable = (info.st_mode & S_IWGRP) != 0;
  return S_ISDIR(info.st_mode) && owner && (info.st_mode & S_IWOTH) == 0 &&
         (!groupWritable || (info.st_mode & S_ISVTX) != 0);
}

// Why Global names cannot use `path`, or nothing when they can.
std::optional<std::string> GlobalFolderProblem(const std::string& path, std::uint32_t* group) {
  const std::string remake = " (sudo scripts/install-system makes it as it should be)";
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return path + " does not exist" + remake;
  if (!IsSafeSharedFolder(info))
    return path + " is not safe: it must be a folder of root's, closed to other users, and sticky where its " +
           "group may write" + remake;
  if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return std::string("this user may not make objects in ") + path + " (users who share them are in the group " +
           kGlobalGroup + ": usermod -aG " + kGlobalGroup + " USER, then log in again)";
  *group = info.st_gid;
  return std::nullopt;
}

std::mutex g_lock;
ObjectFolders* g_folders = nullptr;  // g_lock
std::atomic<bool> g_noteTold{false};

}  // namespace

ObjectFolders ChooseObjectFolders(const char* runtimeDir, const char* globalDir) {
  ObjectFolders folders;
  folders.user.path = UserFolderPath(runtimeDir);
  std::string global = globalDir != nullptr && *globalDir != '\0' ? globalDir : kGlobalFolder;
  std::uint32_t group = 0;
  if (std::optional<std::string> problem = GlobalFolderProblem(global, &group)) {
    folders.global = folders.user;
    folders.note = "Global names are this user's alone: " + *problem + ".";
  } else {
    folders.global = ObjectFolder{global, true, group};
  }
  return folders;
}

const ObjectFolders& TheObjectFolders() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_folders == nullptr)
    g_folders = new ObjectFolders(ChooseObjectFolders(std::getenv("XDG_RUNTIME_DIR"), std::getenv("WH_GLOBAL_OBJECT_DIR")));
  return *g_folders;
}

void UseObjectFolders(ObjectFolders folders) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The old choice stays alive: a caller may still hold a reference to it.
  g_folders = new ObjectFolders(std::move(folders));
  g_noteTold = false;
}

DWORD PrepareObjectFolder(const ObjectFolder& folder) {
  if (!folder.shared && mkdir(folder.path.c_str(), 0700) != 0 && errno != EEXIST) return WinErrorFromErrno(errno);
  struct stat info;
  if (lstat(folder.path.c_str(), &info) != 0) return WinErrorFromErrno(errno);
  // Checked at each use: the folder may have been changed since it was chosen.
  bool safe = folder.shared ? IsSafeSharedFolder(info)
                            : S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0077) == 0;
  return safe ? 0 : ERROR_ACCESS_DENIED;
}

void TellObjectFoldersNote() {
  const ObjectFolders& folders = TheObjectFolders();
  if (folders.note.empty() || g_noteTold.exchange(true)) return;
  std::string line = "named objects: " + folders.note + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace platform::threads::detail
