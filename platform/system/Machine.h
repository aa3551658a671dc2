// The machine around a program: administrator rights, mains power, switching
// the machine off and the system's services.
//
// On Linux:
// - IsUserAnAdmin: the effective user is root (uid 0). Privileges do not
//   exist; nothing here enables any.
// - GetSystemPowerStatus: ACLineStatus from /sys/class/power_supply (the
//   root moves with WH_POWER_SUPPLY_ROOT): 1 when any supply of type "Mains"
//   is online, or when the machine has no battery at all (a desktop), 0 when
//   it runs on battery, 255 when neither can be read. The other fields are
//   "unknown" (255, -1).
// - ExitWindowsEx with EWX_POWEROFF: never switches the machine off by
//   itself; it calls the hook a program or test installs (SetPowerOffHook)
//   and, without one, fails with ERROR_NOT_SUPPORTED.
// - ControlSystemService: a service is a systemd unit "<name>.service",
//   started or stopped with `systemctl` run without a shell. Results are the
//   Windows service errors: ERROR_SERVICE_DOES_NOT_EXIST (1060) when the
//   unit is unknown or systemctl is missing, ERROR_SERVICE_NOT_ACTIVE (1062)
//   when stopping a unit that does not run, ERROR_SERVICE_ALREADY_RUNNING
//   (1056) when starting one that runs, ERROR_ACCESS_DENIED when systemctl
//   refuses otherwise, ERROR_INVALID_NAME for a name that is not a plain
//   unit name.
//   Tests replace the runner (SetServiceRunner), never running systemctl.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/WinTypes.h"

struct SYSTEM_POWER_STATUS {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE SystemStatusFlag;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
};
using LPSYSTEM_POWER_STATUS = SYSTEM_POWER_STATUS*;

#define EWX_LOGOFF 0x00000000u
#define EWX_SHUTDOWN 0x00000001u
#define EWX_REBOOT 0x00000002u
#define EWX_POWEROFF 0x00000008u

BOOL IsUserAnAdmin();
BOOL GetSystemPowerStatus(LPSYSTEM_POWER_STATUS status);
BOOL ExitWindowsEx(UINT flags, DWORD reason);

namespace platform::system {

// Called by ExitWindowsEx with its flags and reason; its result is the call's.
void SetPowerOffHook(std::function<BOOL(UINT flags, DWORD reason)> hook);

// Starts (start true) or stops a service: 0 or a Windows error (top).
DWORD ControlSystemService(const std::u16string& name, bool start);

// Runs a program by argument vector and gives its exit status (-1 when it
// could not run). Replaced by tests; empty restores running systemctl.
using ServiceRunner = std::function<int(const std::vector<std::string>& argv)>;
void SetServiceRunner(ServiceRunner runner);

// The system the program really runs on, for a log header: the kernel's name
// and release (uname) and the distribution's name from /etc/os-release, for
// example "Linux 6.1.0-18-amd64, Debian GNU/Linux 12 (bookworm)". Without a
// readable os-release file the kernel alone. (GetVersionExW keeps answering
// the Windows version the layer simulates, platform/core/Version.h.)
std::u16string OperatingSystemDescription();

// The distribution's name in the text of an os-release file: PRETTY_NAME,
// else NAME with VERSION; values unquoted and unescaped as os-release(5)
// says. Empty when the text names none.
std::string DistributionName(std::string_view osRelease);

}  // namespace platform::system
