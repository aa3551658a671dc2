/*
 * Answers questions about the machine and passes on requests to change its state. Power state
 * comes from small files in sysfs, and the system description from uname and os-release. Service
 * control runs systemctl as a child process and reads its exit status, while power-off goes to an
 * installed hook. The hook and the service runner are shared between threads, so they are set and
 * copied under one lock but called outside it.
 */
#include "platform/system/Machine.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/core/CodePage.h"
#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/system/internal/Text.h"

extern char** environ;

namespace {

std::mutex g_lock;
std::function<BOOL(UINT, DWORD)> g_powerOff;
platform::system::ServiceRunner g_runner;

// A missing or unreadable file gives an empty string, which matches none of the values the caller
// compares with.
std::string ReadFirstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Starts the program through PATH with its output discarded, waits for it and returns its exit
// status. A failed start, a failed wait or an end by signal gives -1, so callers can treat
// anything but 0 as failure.
int RunQuietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow the strings in args, which must stay unchanged until the spawn returns.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal handled during the wait is no failure; waiting again also keeps the child from
    // being left as a zombie.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The runner is copied so that g_lock is not held while a possibly slow command runs.
int Run(const std::vector<std::string>& argv) {
  platform::system::ServiceRunner runner;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    runner = g_runner;
  }
  return runner ? runner(argv) : RunQuietly(argv);
}

}  // namespace

BOOL IsUserAnAdmin() { return ::geteuid() == 0 ? TRUE : FALSE; }

BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status) {
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *status = SYSTEM_POWER_STATUS{255, 255, 255, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
  const char* root = std::getenv("WH_POWER_SUPPLY_ROOT");
  std::filesystem::path dir = root && *root ? root : "/sys/class/power_supply";
  std::error_code ec;
  bool mainsOnline = false, mainsSeen = false, battery = false;
  // Passing ec makes a directory that cannot be opened give an empty loop instead of an exception,
  // and ec then records that nothing was read.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string type = ReadFirstLine(entry.path() / "type");
    if (type == "Mains" || type == "USB") {
      mainsSeen = true;
      mainsOnline = mainsOnline || ReadFirstLine(entry.path() / "online") == "1";
    } else if (type == "Battery") {
      battery = true;
    }
  }
  // A battery with mains "online" at 1 gives 1, and with mains at 0 gives 0. A readable directory
  // without a battery gives 1 even if it is empty. If the directory cannot be opened, neither
  // branch applies and the status stays 255.
  if (mainsOnline || (!battery && !ec)) {
    status->ACLineStatus = 1;
  } else if (mainsSeen || battery) {
    status->ACLineStatus = 0;
  }
  return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason) {
  std::function<BOOL(UINT, DWORD)> hook;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    hook = g_powerOff;
  }
  if (!hook) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  return hook(flags, reason);
}

namespace platform::system {

void SetPowerOffHook(std::function<BOOL(UINT, DWORD)> hook) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_powerOff = std::move(hook);
}

void SetServiceRunner(ServiceRunner runner) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_runner = std::move(runner);
}

// Checks the name, then whether the unit exists, then whether it is active, and only then changes
// it. Each step has its own error code, so the order decides which one the caller sees: stopping
// an unknown unit reports that it does not exist, not that it is inactive.
DWORD ControlSystemService(const std::u16string& name, bool start) {
  std::string unit;
  for (char16_t c : name) {
    // Unit names are plain: anything else could read as an option or a path.
    if (!(c < 0x80 && (std::isalnum(static_cast<int>(c)) || c == '-' || c == '_' || c == '.' || c == '@')))
      return ERROR_INVALID_NAME;
    unit.push_back(static_cast<char>(c));
  }
  if (unit.empty()) return ERROR_INVALID_NAME;
  // The suffix is appended to whatever name was given, so "cups" becomes "cups.service".
  unit += ".service";
  // "systemctl cat" fails for a unit that has no file (and when there is no
  // systemctl or no systemd).
  if (Run({"systemctl", "cat", "--", unit}) != 0) return ERROR_SERVICE_DOES_NOT_EXIST;
  bool active = Run({"systemctl", "is-active", "--quiet", "--", unit}) == 0;
  if (start && active) return ERROR_SERVICE_ALREADY_RUNNING;
  if (!start && !active) return ERROR_SERVICE_NOT_ACTIVE;
  return Run({"systemctl", start ? "start" : "stop", "--", unit}) == 0 ? 0 : ERROR_ACCESS_DENIED;
}

namespace {

// A value of an os-release line: in single or double quotes or bare, with
// the shell's backslash escapes (\", \$, \` and \\ outside single quotes).
std::string OsReleaseValue(std::string_view text) {
  std::string value;
  char quote = 0;
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    quote = text.front();
    text.remove_prefix(1);
    if (!text.empty() && text.back() == quote) text.remove_suffix(1);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the backslash and keeps the next character, so a\$b becomes a$b. In single quotes, or
    // as the last character, the backslash itself is kept.
    if (text[i] == '\\' && quote != '\'' && i + 1 < text.size()) ++i;
    value += text[i];
  }
  return value;
}

}  // namespace

std::string DistributionName(std::string_view osRelease) {
  std::map<std::string, std::string> values;
  std::istringstream lines{std::string(osRelease)};
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos || equals == 0) continue;
    // emplace leaves an existing key alone, so a repeated key keeps its first value.
    values.emplace(line.substr(0, equals), OsReleaseValue(std::string_view(line).substr(equals + 1)));
  }
  // operator[] adds an empty value for a missing key, so missing and empty are treated alike.
  if (!values["PRETTY_NAME"].empty()) return values["PRETTY_NAME"];
  std::string name = values["NAME"];
  // NAME=Foo with VERSION=1 gives "Foo 1"; a version without a name is ignored.
  if (!name.empty() && !values["VERSION"].empty()) name += " " + values["VERSION"];
  return name;
}

std::u16string OperatingSystemDescription() {
  std::string text;
  struct utsname kernel {};
  if (::uname(&kernel) == 0) text = std::string(kernel.sysname) + " " + kernel.release;
  // os-release(5): /etc/os-release, else the vendor's copy.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path);
    if (!file) continue;
    std::stringstream content;
    content << file.rdbuf();
    std::string distribution = DistributionName(content.str());
    if (!distribution.empty()) text += (text.empty() ? "" : ", ") + distribution;
    // The first file that opens decides, even if it names no distribution.
    break;
  }
  std::u16string wide;
  // The first call only measures the length and the second converts. Empty text gives no length,
  // so the result stays empty.
  int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (length > 0) {
    wide.resize(static_cast<std::size_t>(length));
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  }
  return wide;
}

}  // namespace platform::system
