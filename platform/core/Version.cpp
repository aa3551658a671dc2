/*
 * Reports a Windows version that is chosen at run time. The choice sits in one optional value
 * under a mutex: the setters fill it directly, and otherwise the first query fills it from the
 * WH_WINDOWS_VERSION environment variable, with Windows 7 SP1 as the fallback. GetVersionExW takes
 * a copy of it and writes that into the caller's structure.
 */
#include "platform/core/Version.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/LastError.h"

namespace {

struct SimulatedVersion {
  DWORD major, minor, build;
  WORD servicePack;
  BYTE productType;
  DWORD platformId = VER_PLATFORM_WIN32_NT;
};

constexpr SimulatedVersion kWindows7Sp1 = {6, 1, 7601, 1, VER_NT_WORKSTATION};

// The final build and service pack of the versions a user may name.
constexpr SimulatedVersion kKnown[] = {
    {5, 1, 2600, 3, VER_NT_WORKSTATION},   // XP SP3
    {5, 2, 3790, 2, VER_NT_SERVER},        // Server 2003 SP2
    {6, 0, 6002, 2, VER_NT_WORKSTATION},   // Vista SP2
    {6, 1, 7601, 1, VER_NT_WORKSTATION},   // 7 SP1
    {6, 2, 9200, 0, VER_NT_WORKSTATION},   // 8
    {6, 3, 9600, 0, VER_NT_WORKSTATION},   // 8.1
    {10, 0, 19045, 0, VER_NT_WORKSTATION}, // 10 22H2
};

// "major.minor" or "major.minor.build", decimal numbers only.
std::optional<SimulatedVersion> Parse(const char* text) {
  DWORD parts[3] = {0, 0, 0};
  int count = 0;
  const char* p = text;
  while (count < 3) {
    if (*p < '0' || *p > '9') return std::nullopt;
    unsigned long long v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<unsigned>(*p++ - '0');
      // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and
      // the 64-bit arithmetic cannot wrap, however long the number is.
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    parts[count++] = static_cast<DWORD>(v);
    if (*p == 0) break;
    if (*p++ != '.') return std::nullopt;
  }
  if (count < 2 || *p != 0) return std::nullopt;
  SimulatedVersion v = {parts[0], parts[1], parts[2], 0, VER_NT_WORKSTATION};
  for (const SimulatedVersion& known : kKnown) {
    if (known.major == v.major && known.minor == v.minor) {
      v.servicePack = known.servicePack;
      v.productType = known.productType;
      // A build given in the text wins over the table: "10.0" becomes 19045, while "10.0.22000"
      // keeps 22000. A pair that is not in the table, such as "7.0", stays a workstation with
      // build 0 and no service pack.
      if (count == 2) v.build = known.build;
    }
  }
  return v;
}

SimulatedVersion FromEnvironment() {
  const char* text = std::getenv("WH_WINDOWS_VERSION");
  if (text == nullptr || *text == 0) return kWindows7Sp1;
  if (std::optional<SimulatedVersion> v = Parse(text)) return *v;
  std::fprintf(stderr, "WH_WINDOWS_VERSION \"%s\" is not major.minor[.build]; reporting Windows 6.1.7601\n", text);
  return kWindows7Sp1;
}

std::mutex g_mutex;
std::optional<SimulatedVersion> g_version;  // empty until first use or after a reset

SimulatedVersion Current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The environment is read once and the result kept, so later changes to the variable show only
  // after a reset. The lock covers both the test and the fill, and callers get a copy they can use
  // without it.
  if (!g_version) g_version = FromEnvironment();
  return *g_version;
}

}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The caller must set this field before the call. It alone tells which of the two structures was
  // passed, and so whether the extended fields below may be written.
  const DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  const SimulatedVersion v = Current();
  info->dwMajorVersion = v.major;
  info->dwMinorVersion = v.minor;
  info->dwBuildNumber = v.build;
  info->dwPlatformId = v.platformId;
  std::u16string csd;
  if (v.servicePack > 0) {
    for (char c : "Service Pack " + std::to_string(v.servicePack)) csd.push_back(static_cast<char16_t>(c));
  }
  // std::copy writes no terminator, so clearing the whole array first supplies it. Without a
  // service pack the string stays empty.
  std::fill(std::begin(info->szCSDVersion), std::end(info->szCSDVersion), u'\0');
  std::copy(csd.begin(), csd.end(), info->szCSDVersion);
  if (size == sizeof(OSVERSIONINFOEXW)) {
    auto* ex = reinterpret_cast<LPOSVERSIONINFOEXW>(info);
    ex->wServicePackMajor = v.servicePack;
    ex->wServicePackMinor = 0;
    ex->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS, as a desktop Windows reports
    ex->wProductType = v.productType;
    ex->wReserved = 0;
  }
  return TRUE;
}

namespace platform {

// Replaces any earlier choice, including one already read from the environment.
void SetSimulatedWindowsVersion(DWORD major, DWORD minor, DWORD build, WORD servicePackMajor, BYTE productType) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_version = SimulatedVersion{major, minor, build, servicePackMajor, productType, VER_PLATFORM_WIN32_NT};
}

void SetSimulatedWindowsVersion(DWORD major, DWORD minor, DWORD build, DWORD platformId) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // This overload takes no product type or service pack, so it reports a workstation on the NT
  // platform, zero on others, and service pack 0.
  BYTE productType = platformId == VER_PLATFORM_WIN32_NT ? VER_NT_WORKSTATION : 0;
  g_version = SimulatedVersion{major, minor, build, 0, productType, platformId};
}

void ResetSimulatedWindowsVersion() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Nothing is read here; the next query consults the environment again.
  g_version.reset();
}

}  // namespace platform
