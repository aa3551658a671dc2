/*
 * Decides from spelling alone whether a name is a port, and where it leads. Parsing narrows the
 * name to ASCII, tries the COM form first and then the device, path and memory forms; COM names
 * are resolved through the caller's lookup. The lookup here asks a mutex-guarded table shared by
 * the process, then an environment variable. One helper normalises COM names for parsing, storing
 * and matching, so "com3" and "COM3" meet under one key.
 */
#include "platform/serial/internal/PortName.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace platform::serial::detail {
namespace {

bool IsWordChar(char c, bool memory) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') return true;
  return memory && (c == '-' || c == '.');
}

bool IsWord(const std::string& s, bool memory = false) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsWordChar(c, memory)) return false;
  return true;
}

// A COM port number: 1 to 999 without leading zeros.
bool IsNumber(const std::string& s) {
  if (s.empty() || s.size() > 3 || s[0] == '0') return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A pty number: decimal, no leading zero except "0" itself.
bool IsPtsNumber(const std::string& s) {
  if (s.empty() || s.size() > 6 || (s[0] == '0' && s.size() > 1)) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "COMn" in upper case when s names a COM port (1 to 999), else empty.
std::string ComName(const std::string& s) {
  // The shortest COM name, "COM1", has four characters.
  if (s.size() < 4) return {};
  std::string head = s.substr(0, 3);
  for (char& c : head) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (head != "COM" || !IsNumber(s.substr(3))) return {};
  return "COM" + s.substr(3);
}

// Keys are ComName results and paths are never empty, because SetComPort erases instead of storing
// an empty one. Hold lock for any access to paths.
struct ComTable {
  std::mutex lock;
  std::map<std::string, std::string> paths;
};

ComTable& Table() {
  static ComTable* table = new ComTable;  // lives past static destructors
  return *table;
}

}  // namespace

std::optional<PortTarget> ParsePortName(const std::u16string& wide, const ComLookup& lookup) {
  std::string name;
  for (char16_t c : wide) {
    // Refused before the cast, so narrowing loses nothing and no embedded null can cut the path
    // short when it is used as a C string.
    if (c == 0 || c >= 0x80) return std::nullopt;
    name.push_back(static_cast<char>(c));
  }
  bool device = StartsWith(name, "\\\\.\\");
  std::string rest = device ? name.substr(4) : name;
  if (std::string com = ComName(rest); !com.empty()) {
    std::optional<std::string> path = lookup(com);
    // An unmapped COM port is still a port: it yields a target with an empty path, not nullopt.
    return PortTarget{PortTarget::kTty, path.value_or(std::string())};
  }
  if (device) {
    // IsWord admits neither '/' nor '.', so a name like "tty/../x" cannot climb out of the root.
    if (StartsWith(rest, "tty") && IsWord(rest)) return PortTarget{PortTarget::kTty, DeviceNodeRoot() + "/" + rest};
    return std::nullopt;
  }
  // Dropping the five characters of "/dev/" leaves the word to check, such as "ttyS0".
  if (StartsWith(name, "/dev/tty") && IsWord(name.substr(5))) return PortTarget{PortTarget::kTty, name};
  if (StartsWith(name, "/dev/pts/") && IsPtsNumber(name.substr(9)))
    return PortTarget{PortTarget::kTty, name};
  if (StartsWith(name, "mem:") && IsWord(name.substr(4), true)) return PortTarget{PortTarget::kMemory, name.substr(4)};
  return std::nullopt;
}

std::string DeviceNodeRoot() {
  const char* root = std::getenv("WH_DEVNODE_ROOT");
  return root != nullptr && root[0] == '/' ? std::string(root) : std::string("/dev");
}

std::optional<std::string> FindComPortIn(const std::string& table, const std::string& comName) {
  std::size_t start = 0;
  // In "COM3=/a;COM4=/b" the first ';' is at 7, so the next entry starts at 8. The last one ends
  // at the size, 15, which moves start to 16 and ends the loop.
  while (start <= table.size()) {
    std::size_t end = table.find(';', start);
    if (end == std::string::npos) end = table.size();
    std::string entry = table.substr(start, end - start);
    start = end + 1;
    std::size_t eq = entry.find('=');
    if (eq == std::string::npos) continue;
    std::string path = entry.substr(eq + 1);
    // The first usable match wins; a matching entry with a relative path does not hide a later
    // good one.
    if (ComName(entry.substr(0, eq)) == comName && !path.empty() && path[0] == '/') return path;
  }
  return std::nullopt;
}

// comName must already be in ComName's upper-case form, since it is compared as given. A table
// entry overrides the environment.
std::optional<std::string> LookupComPort(const std::string& comName) {
  {
    ComTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.paths.find(comName);
    if (it != t.paths.end()) return it->second;
  }
  const char* env = std::getenv("WH_COM_PORTS");
  if (env == nullptr) return std::nullopt;
  return FindComPortIn(env, comName);
}

void SetComPort(const std::string& comName, const std::string& devicePath) {
  std::string key = ComName(comName);
  if (key.empty()) return;
  ComTable& t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  // Removing the entry lets WH_COM_PORTS decide for this port again.
  if (devicePath.empty()) t.paths.erase(key);
  else t.paths[key] = devicePath;
}

}  // namespace platform::serial::detail
