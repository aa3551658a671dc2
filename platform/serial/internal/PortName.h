// Port names: which names are ports and where each one leads.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace platform::serial::detail {

struct PortTarget {
  enum Kind { kTty, kMemory };
  Kind kind = kTty;
  // kTty: the device path, empty for a COM port that is mapped nowhere;
  // kMemory: the line's name.
  std::string path;
};

// Looks up the device path of "COMn" (n as written, upper case); nullopt when
// unmapped.
using ComLookup = std::function<std::optional<std::string>(const std::string& comName)>;

// The target of a port name, or nullopt when the name is not a port's:
//   "\\.\COMn", "COMn" (any case)  -> lookup("COMn")
//   "\\.\tty<word>"                 -> /dev/tty<word> (under DeviceNodeRoot)
//   "/dev/tty<word>", "/dev/pts/<n>"-> as written
//   "mem:<word>"                    -> memory line <word>
// where <word> is letters, digits and '_' (memory names also '-' and '.'),
// so that no name reaches outside /dev.
std::optional<PortTarget> ParsePortName(const std::u16string& name, const ComLookup& lookup);

// Where "\\.\tty<word>" names lead: $WH_DEVNODE_ROOT when it is an absolute
// path (the device nodes of a simulated device tree, beside $WH_SYSFS_ROOT),
// else /dev.
std::string DeviceNodeRoot();

// "COMn" through the table that MapComPort fills, then WH_COM_PORTS.
std::optional<std::string> LookupComPort(const std::string& comName);
void SetComPort(const std::string& comName, const std::string& devicePath);

// The WH_COM_PORTS form: "COM3=/dev/ttyUSB0;COM4=/dev/ttyACM0". Entries
// without '=', with a name that is not COMn or with a relative path are
// skipped.
std::optional<std::string> FindComPortIn(const std::string& table, const std::string& comName);

}  // namespace platform::serial::detail
