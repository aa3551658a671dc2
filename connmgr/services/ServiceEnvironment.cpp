/*
 * Supplies what the other services need from their surroundings: the time, the module that texts
 * come from, the program's folder and its title. The clock and the folder can be replaced for
 * tests and are guarded by one mutex, while the text module is a single atomic handle.
 */
#include "connmgr/services/ServiceEnvironment.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include "connmgr/services/ResourceHelper.h"
#include "platform/files/Files.h"
#include "platform/time/LocalTime.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

namespace connmgr {
namespace {

std::mutex g_mutex;
std::function<Time64()> g_wallClock;  // guarded by g_mutex
std::atomic<HMODULE> g_textModule{nullptr};
CString g_programFolder;  // guarded by g_mutex
// Kept apart from the folder text because an empty folder is a valid cached result: a failed
// lookup is not repeated. Also guarded by g_mutex.
bool g_programFolderSet = false;

}  // namespace

Time64 WallClockNow() {
  std::function<Time64()> clock;
  {
    // The clock is copied under the lock but called outside it, so it may itself use functions
    // that take g_mutex.
    std::lock_guard lock(g_mutex);
    clock = g_wallClock;
  }
  if (clock) return clock();
  return static_cast<Time64>(std::time(nullptr));
}

void SetWallClockForTests(std::function<Time64()> clock) {
  std::lock_guard lock(g_mutex);
  g_wallClock = std::move(clock);
}

LocalTime ToLocalTime(Time64 time) {
  std::time_t t = static_cast<std::time_t>(time);
  std::tm parts{};
  if (localtime_s(&parts, &t) != 0) return {};
  // std::tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  // FromLocalTime reverses this.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

bool FromLocalTime(const LocalTime& local, Time64& time) {
  // Checks each field by itself, not the day against the month; mktime carries 31 April over to 1
  // May. `time` is written only on success.
  if (local.year < 1900 || local.month < 1 || local.month > 12 || local.day < 1 || local.day > 31 ||
      local.hour < 0 || local.hour > 23 || local.minute < 0 || local.minute > 59 || local.second < 0 ||
      local.second > 59) {
    return false;
  }
  std::tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  parts.tm_isdst = -1;
  std::time_t t = std::mktime(&parts);
  if (t == static_cast<std::time_t>(-1)) return false;
  time = static_cast<Time64>(t);
  return true;
}

HMODULE GetTextModule() { return g_textModule.load(); }
void SetTextModule(HMODULE module) { g_textModule.store(module); }

CString GetModuleFolder(HMODULE module) {
  // The path as long as the system has it: a fixed buffer would lose it for a
  // deep install folder and leave every file to be looked for elsewhere.
  LPWSTR path = XGetModuleFileName(module);
  if (path == nullptr) {
    XLogEx(XLOG_ERROR, u"Dv: GetModuleFolder, GetModuleFileName: 0x%x.", XGetLastError());
    return CString();
  }
  CString folder(path);
  XRelease(path);
  int slash = folder.ReverseFind(u'\\');
  // Keeps the backslash: in "C:\App\x.exe" the last one is at index 6, so Left(7) gives "C:\App\".
  return slash >= 0 ? folder.Left(slash + 1) : CString();
}

CString GetProgramFolder() {
  std::lock_guard lock(g_mutex);
  if (!g_programFolderSet) {
    g_programFolder = GetModuleFolder(nullptr);
    g_programFolderSet = true;
  }
  return g_programFolder;
}

void SetProgramFolderForTests(LPCWSTR folder) {
  std::lock_guard lock(g_mutex);
  g_programFolder = folder;
  // Adds a missing final backslash, since callers append file names directly to the folder.
  if (!g_programFolder.IsEmpty() && g_programFolder[g_programFolder.GetLength() - 1] != u'\\') {
    g_programFolder += u'\\';
  }
  g_programFolderSet = true;
}

CString GetApplicationName() {
  CString name;
  name.LoadString(nullptr, kIdsApplicationName);
  return name;
}

}  // namespace connmgr
