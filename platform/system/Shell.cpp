/*
 * Turns a ShellExecuteW request into an argument vector, then passes it to the test hook if one is
 * set and to posix_spawn otherwise. The verb and file are checked first; a name that is no URL
 * becomes an absolute path, and what is found there decides between running it and giving it to
 * xdg-open. Because these checks come before the hook, a hooked call can still return an error
 * without the hook being called. The hook is the state shared between threads, guarded by g_lock.
 * Errors and success alike travel as small integers cast to HINSTANCE.
 */
#include "platform/system/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/Files.h"
#include "platform/system/internal/Text.h"

extern char** environ;

namespace {

std::mutex g_lock;
std::function<int(const platform::system::ShellExecuteCall&)> g_hook;

// A null pointer becomes an empty string here, since constructing a u16string from null is
// undefined.
std::u16string Text(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(); }

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Doubles the buffer while getcwd reports ERANGE; any other failure gives an empty string, which
// ShellExecuteW turns into SE_ERR_PNF.
std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// Every result is below 33, so a caller testing for "above 32" sees a failure even for an errno
// not listed.
int ErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return SE_ERR_FNF;
    case ENOTDIR: return SE_ERR_PNF;
    case EACCES:
    case EPERM: return SE_ERR_ACCESSDENIED;
    case ENOMEM: return SE_ERR_OOM;
    default: return SE_ERR_FNF;
  }
}

int Spawn(const platform::system::ShellExecuteCall& call) {
  std::vector<char*> argv;
  // The pointers borrow from the strings in call.argv, so call must stay unchanged until the spawn
  // returns.
  for (const std::string& a : call.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string dir = platform::system::internal::Utf8(call.directory);
  // The directory change happens in the child only; this process keeps its own.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  // A program is the absolute path ShellExecuteW checked; only a bare tool
  // name (xdg-open) is looked up on PATH.
  bool bare = call.argv[0].find('/') == std::string::npos;
  int err = bare ? posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (err != 0) return ErrorFromErrno(err);
  // The thread outlives this call, so it takes pid by value.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 42;
}

}  // namespace

HINSTANCE ShellExecuteW(HWND, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show) {
  auto result = [](int value) { return reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(value)); };
  std::u16string v = Text(verb);
  if (!v.empty() && v != u"open") return result(SE_ERR_NOASSOC);
  if (file == nullptr || *file == 0) return result(SE_ERR_FNF);

  platform::system::ShellExecuteCall call{v, file, Text(parameters), Text(directory), show, {}};
  std::string program = platform::system::internal::Utf8(call.file);
  bool isUrl = program.find("://") != std::string::npos || program.rfind("mailto:", 0) == 0;
  if (!isUrl) {
    // A path in the form the layer hands out ("\\tmp\\x.pdf") is the Linux one.
    program = platform::files::NativePath(file);
    if (program.empty()) return result(SE_ERR_FNF);
  }
  if (!isUrl && !program.empty() && program[0] != '/') {
    // Resolved once, against the current directory where it is checked: the
    // program must not become another file by a PATH search or by the
    // change to the working directory before it starts.
    std::string cwd = CurrentDirectory();
    if (cwd.empty()) return result(SE_ERR_PNF);
    program = cwd + "/" + program;
  }
  if (IsExecutableFile(program)) {
    call.argv.push_back(program);
    for (const std::u16string& arg : platform::system::internal::SplitArguments(call.parameters))
      call.argv.push_back(platform::system::internal::Utf8(arg));
  } else {
    struct stat st {};
    if (!isUrl && ::stat(program.c_str(), &st) != 0) return result(ErrorFromErrno(errno));
    call.argv = {"xdg-open", program};
  }

  // The hook is copied under the lock and called after it is released, so a hook that calls
  // SetShellExecuteHook does not deadlock.
  std::function<int(const platform::system::ShellExecuteCall&)> hook;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    hook = g_hook;
  }
  return result(hook ? hook(call) : Spawn(call));
}

namespace platform::system {

void SetShellExecuteHook(std::function<int(const ShellExecuteCall&)> hook) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_hook = std::move(hook);
}

}  // namespace platform::system
