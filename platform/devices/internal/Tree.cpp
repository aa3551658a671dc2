// The live device tree: numbering, snapshots, publishing and device keys.
#include "platform/devices/internal/Tree.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/core/LastError.h"
#include "platform/devices/Sysfs.h"
#include "platform/devices/internal/Notify.h"
#include "platform/registry/Registry.h"

namespace platform::devices::detail {

// Keeps the process's device tree as a snapshot behind a shared pointer and replaces it as a
// whole, so a reader holding an older SnapshotPtr still sees a consistent tree. A sysfs scan goes
// through BuildSnapshot, and PublishLocked then swaps it in, records class GUIDs in the registry
// and queues the differences from the old tree. Device numbers live outside the snapshots and
// survive a device's removal. PublishLocked needs its caller to hold publishLock; where locks
// nest, publishLock comes first, then lock or writeLock.
void PublishLocked(SnapshotPtr next);

namespace {

struct TreeState {
  std::mutex lock;  // guards current and fake
  SnapshotPtr current;
  bool fake = false;
  std::mutex publishLock;  // one publish at a time, in order
  // Device keys written by this process, with what was written, for the
  // registry root they went to (tests move the root).
  std::mutex writeLock;  // guards the three below
  std::map<std::u16string, std::u16string> written;
  std::map<std::u16string, std::u16string> classWritten;
  std::string writtenRoot;
};

// Allocated once and not destroyed, so threads still running while the process exits find the
// locks and the tree intact.
TreeState& S() {
  static TreeState* s = new TreeState;
  return *s;
}

// REG_MULTI_SZ layout: a terminator after each item and one more at the end. {"A","B"} gives
// A\0B\0\0; an empty list gives a single terminator.
std::u16string MultiSz(const std::vector<std::u16string>& items) {
  std::u16string out;
  for (const auto& item : items) {
    out += item;
    out.push_back(u'\0');
  }
  out.push_back(u'\0');
  return out;
}

// Writes a string value unless it already holds exactly these bytes.
void SetIfDifferent(HKEY key, const char16_t* name, DWORD type, const std::u16string& textWithTerminators) {
  const auto* bytes = reinterpret_cast<const BYTE*>(textWithTerminators.data());
  DWORD size = static_cast<DWORD>(textWithTerminators.size() * sizeof(char16_t));
  // One character more than the new text, so a slightly longer stored value is still read and then
  // told apart by its size. A much longer one makes the query fail, which also leads to the write.
  std::u16string existing(textWithTerminators.size() + 1, u'\0');
  DWORD existingType = 0;
  DWORD existingSize = static_cast<DWORD>(existing.size() * sizeof(char16_t));
  if (RegQueryValueExW(key, name, nullptr, &existingType, reinterpret_cast<BYTE*>(existing.data()), &existingSize) ==
          ERROR_SUCCESS &&
      existingType == type && existingSize == size &&
      std::equal(bytes, bytes + size, reinterpret_cast<const BYTE*>(existing.data())))
    return;
  RegSetValueExW(key, name, 0, type, bytes, size);
}

std::u16string Sz(const std::u16string& text) { return text + u'\0'; }

std::u16string ReadString(HKEY key, const char16_t* name) {
  WCHAR buffer[512] = {};
  DWORD type = 0;
  // One WCHAR is held back: the last element of the zeroed buffer stays zero and ends the string
  // even when the value was stored without a terminator. A value too long for the buffer fails the
  // query and reads as empty.
  DWORD size = sizeof(buffer) - sizeof(WCHAR);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return std::u16string(buffer);
}

// A driver key "{class}\NNNN" that no other device's "Driver" names: the
// first number without a subkey under the class.
std::u16string NewDriverKey(const GUID& classGuid) {
  std::u16string classPath = u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + GuidText(classGuid);
  for (int n = 0; n < 10000; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", n);
    std::u16string sub(number, number + 4);
    HKEY probe = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (classPath + u"\\" + sub).c_str(), 0, KEY_READ, &probe) ==
        ERROR_SUCCESS) {
      RegCloseKey(probe);
      continue;
    }
    return GuidText(classGuid) + u"\\" + sub;
  }
  return {};
}

std::u16string VersionText(ULONGLONG v) {
  char text[64];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(v >> 48),
                static_cast<unsigned>((v >> 32) & 0xFFFF), static_cast<unsigned>((v >> 16) & 0xFFFF),
                static_cast<unsigned>(v & 0xFFFF));
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Joins the fields WriteDeviceKeys stores, so comparing two strings tells whether the keys need
// writing. A field added there must be added here too, or a change to it would go unnoticed. The
// instance id is absent because it is the key of the map holding the fingerprints.
std::u16string Fingerprint(const DeviceSpec& s) {
  std::u16string f = MultiSz(s.hardwareIds) + u'|' + GuidText(s.classGuid) + u'|' + s.portName + u'|' +
                     s.symbolicName + u'|' + s.netCfgInstanceId + u'|' + (s.hasDriver ? u"d" : s.needsDriver ? u"-" : u"r") + u'|' +
                     VersionText(s.driverVersion) + u'|' + s.driverProvider;
  return f;
}

// The Enum key's "ClassGUID", which child searches read straight from the
// registry; the rest waits until SetupDiOpenDevRegKey asks (every registry
// write rewrites the hive file).
void WriteClassKey(const DeviceSpec& spec) {
  HKEY enumKey = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, EnumKeyPath(spec.instanceId).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &enumKey, nullptr) != ERROR_SUCCESS)
    return;
  SetIfDifferent(enumKey, u"ClassGUID", REG_SZ, Sz(GuidText(spec.classGuid)));
  RegCloseKey(enumKey);
}

void WriteDeviceKeys(const DeviceSpec& spec) {
  HKEY enumKey = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, EnumKeyPath(spec.instanceId).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &enumKey, nullptr) != ERROR_SUCCESS)
    return;
  SetIfDifferent(enumKey, u"HardwareID", REG_MULTI_SZ, MultiSz(spec.hardwareIds));
  SetIfDifferent(enumKey, u"ClassGUID", REG_SZ, Sz(GuidText(spec.classGuid)));
  if (!spec.portName.empty() || !spec.symbolicName.empty()) {
    HKEY params = nullptr;
    if (RegCreateKeyExW(enumKey, u"Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &params, nullptr) ==
        ERROR_SUCCESS) {
      if (!spec.portName.empty()) SetIfDifferent(params, u"PortName", REG_SZ, Sz(spec.portName));
      if (!spec.symbolicName.empty()) SetIfDifferent(params, u"SymbolicName", REG_SZ, Sz(spec.symbolicName));
      RegCloseKey(params);
    }
  }
  if (spec.hasDriver) {
    // A device keeps its driver key across plugs, as on Windows.
    std::u16string driver = ReadString(enumKey, u"Driver");
    // The prefix test keeps a stored driver key just while it belongs to the device's present
    // class. A missing value or one under another class gets a new number.
    if (driver.rfind(GuidText(spec.classGuid) + u"\\", 0) != 0) driver = NewDriverKey(spec.classGuid);
    // Empty when the class had no free number; the driver values are then skipped and the Enum
    // values above stay written.
    if (!driver.empty()) {
      SetIfDifferent(enumKey, u"Driver", REG_SZ, Sz(driver));
      HKEY driverKey = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver).c_str(), 0,
                          nullptr, 0, KEY_ALL_ACCESS, nullptr, &driverKey, nullptr) == ERROR_SUCCESS) {
        if (!spec.netCfgInstanceId.empty())
          SetIfDifferent(driverKey, u"NetCfgInstanceId", REG_SZ, Sz(spec.netCfgInstanceId));
        if (spec.driverVersion != 0)
          SetIfDifferent(driverKey, u"DriverVersion", REG_SZ, Sz(VersionText(spec.driverVersion)));
        if (!spec.driverProvider.empty())
          SetIfDifferent(driverKey, u"ProviderName", REG_SZ, Sz(spec.driverProvider));
        RegCloseKey(driverKey);
      }
    }
  }
  RegCloseKey(enumKey);
}

// Inserts the device before its children, because each child is linked through its parent's entry
// and `nodes.at(parent)` throws if that is absent. The spec's own child list is cleared, as the
// links between nodes are device numbers. Does not update `order`; callers run Reorder afterwards.
void AddNode(Snapshot& snapshot, const DeviceSpec& device, DEVINST parent, DEVINST* added) {
  Node node;
  node.spec = device;
  node.spec.children.clear();
  node.devinst = NumberFor(device.instanceId);
  node.parent = parent;
  DEVINST number = node.devinst;
  snapshot.nodes.emplace(number, std::move(node));
  if (parent != 0) snapshot.nodes.at(parent).children.push_back(number);
  if (added) *added = number;
  for (const auto& child : device.children) {
    // A child whose id is in the snapshot already, or is empty, is left out together with
    // everything below it.
    if (snapshot.FindById(child.instanceId) != nullptr || child.instanceId.empty()) continue;
    AddNode(snapshot, child, number, nullptr);
  }
}

void Order(Snapshot& snapshot, DEVINST node) {
  snapshot.order.push_back(node);
  for (DEVINST child : snapshot.nodes.at(node).children) Order(snapshot, child);
}

// Rebuilds the whole pre-order list from the root, so a parent comes before its children and
// siblings keep the order they were added in.
void Reorder(Snapshot& snapshot) {
  snapshot.order.clear();
  Order(snapshot, snapshot.root);
}

// Call with writeLock held. What was written under one registry root says nothing about another,
// so after a move the keys count as unwritten and are stored again.
void ForgetWritesOfOldRootLocked() {
  if (std::string root = platform::registry::RootDirectory(); root != S().writtenRoot) {
    S().written.clear();
    S().classWritten.clear();
    S().writtenRoot = root;
  }
}

SnapshotPtr ReadSource() {
  return BuildSnapshot(ScanSysfs(SysfsRoot()));
}

}  // namespace

// A device that needs a driver and has none reports DN_HAS_PROBLEM alone, whatever its started
// flag says. One that needs none counts as loaded. DN_STARTED is withheld while a problem code is
// set, so the two flags do not appear together.
ULONG Node::Status() const {
  if (!spec.hasDriver && spec.needsDriver) return DN_HAS_PROBLEM;
  ULONG status = DN_DRIVER_LOADED;
  if (spec.started && spec.problem == 0) status |= DN_STARTED;
  if (spec.problem != 0) status |= DN_HAS_PROBLEM;
  if (parent == 0) status |= DN_ROOT_ENUMERATED;
  return status;
}

// Nonzero exactly when Status reports DN_HAS_PROBLEM. The device's own code wins over the
// CM_PROB_FAILED_INSTALL derived from a missing driver.
ULONG Node::Problem() const {
  if (spec.problem != 0) return spec.problem;
  return spec.hasDriver || !spec.needsDriver ? 0 : CM_PROB_FAILED_INSTALL;
}

bool Node::Active() const { return (Status() & (DN_STARTED | DN_HAS_PROBLEM)) == DN_STARTED; }

// The pointer leads into this snapshot's map: it is valid while the snapshot lives and the node is
// not erased.
const Node* Snapshot::Get(DEVINST devinst) const {
  auto it = nodes.find(devinst);
  return it == nodes.end() ? nullptr : &it->second;
}

// Goes through the id's number, so looking up an id not seen before also assigns it one.
const Node* Snapshot::FindById(const std::u16string& instanceId) const { return Get(NumberFor(instanceId)); }

std::u16string UpperAscii(std::u16string text) {
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// Entries are not removed, so a device plugged in again gets its earlier number back and a number
// is not reused for another id. It has its own lock and may be called with the tree's locks held.
DEVINST NumberFor(const std::u16string& instanceId) {
  static std::mutex lock;
  static auto* numbers = new std::map<std::u16string, DEVINST>;
  std::lock_guard<std::mutex> guard(lock);
  // The entry is inserted before size() is read, so the first id gets 1, the second 2. Zero is
  // never given out, which lets it mean "no node".
  auto [it, added] = numbers->emplace(UpperAscii(instanceId), 0);
  // Numbers start above the root's and look like Windows devnode values.
  if (added) it->second = static_cast<DEVINST>(numbers->size());
  return it->second;
}

std::u16string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", static_cast<unsigned>(g.Data1),
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  // 38 characters: 32 hex digits, four hyphens and two braces.
  return std::u16string(text, text + 38);
}

std::shared_ptr<Snapshot> BuildSnapshot(const std::vector<DeviceSpec>& tops) {
  auto snapshot = std::make_shared<Snapshot>();
  DeviceSpec root;
  root.instanceId = kRootInstanceId;
  root.description = u"Root";
  // The root goes in first: the devices below need its number as their parent, and a device
  // repeating its id is then recognised as a duplicate.
  AddNode(*snapshot, root, 0, &snapshot->root);
  for (const auto& top : tops) {
    if (top.instanceId.empty() || snapshot->FindById(top.instanceId) != nullptr) continue;
    AddNode(*snapshot, top, snapshot->root, nullptr);
  }
  Reorder(*snapshot);
  return snapshot;
}

bool AddSubtree(Snapshot& snapshot, const DeviceSpec& device, DEVINST parent, DEVINST* added) {
  if (snapshot.Get(parent) == nullptr || device.instanceId.empty()) return false;
  // Every id of the subtree must be new.
  std::vector<const DeviceSpec*> pending{&device};
  // The whole subtree is checked before anything is inserted, so a refusal leaves the snapshot
  // unchanged. AddNode alone would silently skip the clashing child and add the rest.
  while (!pending.empty()) {
    const DeviceSpec* d = pending.back();
    pending.pop_back();
    if (snapshot.FindById(d->instanceId) != nullptr) return false;
    for (const auto& c : d->children) pending.push_back(&c);
  }
  AddNode(snapshot, device, parent, added);
  Reorder(snapshot);
  return true;
}

void RemoveSubtree(Snapshot& snapshot, DEVINST node) {
  const Node* n = snapshot.Get(node);
  if (n == nullptr || node == snapshot.root) return;
  // A copy, because each recursive call erases its node from this node's child list. `n` itself
  // stays valid, since erasing other entries of an unordered_map does not move it.
  std::vector<DEVINST> children = n->children;
  for (DEVINST child : children) RemoveSubtree(snapshot, child);
  DEVINST parent = n->parent;
  snapshot.nodes.erase(node);
  // The parent's link must go before Reorder runs, which would otherwise follow it to an erased
  // node and throw.
  if (auto it = snapshot.nodes.find(parent); it != snapshot.nodes.end()) std::erase(it->second.children, node);
  Reorder(snapshot);
}

SnapshotPtr Current() {
  {
    // The lock is released before Refresh, which takes it again; std::mutex may not be locked
    // twice by one thread.
    std::lock_guard<std::mutex> guard(S().lock);
    if (S().current) return S().current;
  }
  return Refresh();
}

SnapshotPtr Refresh() {
  // Held from the read to the end of publishing, so a slower, older scan cannot replace the result
  // of a newer one. `lock` is not held during the scan, and readers of an existing tree do not
  // wait for it.
  std::lock_guard<std::mutex> publishing(S().publishLock);
  {
    std::lock_guard<std::mutex> guard(S().lock);
    if (S().fake) {
      if (!S().current) S().current = BuildSnapshot({});
      return S().current;
    }
  }
  SnapshotPtr next = ReadSource();
  PublishLocked(next);
  return next;
}

void RefreshIfRead() {
  {
    std::lock_guard<std::mutex> guard(S().lock);
    if (S().fake || !S().current) return;
  }
  Refresh();
}

void Publish(SnapshotPtr next) {
  std::lock_guard<std::mutex> publishing(S().publishLock);
  PublishLocked(std::move(next));
}

// The new tree is in place before notifications are queued, so whoever handles one finds the tree
// it speaks of. `old` keeps the previous snapshot alive for the comparison. `next` must not be
// null.
void PublishLocked(SnapshotPtr next) {
  SnapshotPtr old;
  {
    std::lock_guard<std::mutex> guard(S().lock);
    old = S().current;
    S().current = next;
  }
  LastErrorKeeper keep;
  {
    std::lock_guard<std::mutex> guard(S().writeLock);
    ForgetWritesOfOldRootLocked();
    for (DEVINST number : next->order) {
      const Node& node = next->nodes.at(number);
      if (number == next->root) continue;
      // Instance ids compare without regard to case, so the maps use the upper-case form.
      std::u16string key = UpperAscii(node.spec.instanceId);
      std::u16string print = GuidText(node.spec.classGuid);
      if (S().classWritten[key] == print || S().written[key] == Fingerprint(node.spec)) continue;
      WriteClassKey(node.spec);
      S().classWritten[key] = print;
    }
  }
  QueueTreeChanges(old.get(), *next);
}

void EnsureDeviceKeys(const DeviceSpec& spec) {
  LastErrorKeeper keep;
  // Held across the writes too: choosing a free driver number and creating its key must not
  // interleave with another thread's, or two devices could get the same number.
  std::lock_guard<std::mutex> guard(S().writeLock);
  ForgetWritesOfOldRootLocked();
  std::u16string key = UpperAscii(spec.instanceId);
  std::u16string print = Fingerprint(spec);
  if (S().written[key] == print) return;
  WriteDeviceKeys(spec);
  S().written[key] = print;
  S().classWritten[key] = GuidText(spec.classGuid);
}

bool FakeInstalled() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().fake;
}

void InstallFake(bool installed) {
  // Waits for a refresh under way, so its sysfs tree cannot be put over the fake one afterwards.
  // Removing the fake leaves no current tree, and the next Current() reads sysfs.
  std::lock_guard<std::mutex> publishing(S().publishLock);
  std::lock_guard<std::mutex> guard(S().lock);
  S().fake = installed;
  // The next reader starts from the new source without notifications.
  S().current = installed ? SnapshotPtr(BuildSnapshot({})) : SnapshotPtr();
}

std::u16string EnumKeyPath(const std::u16string& instanceId) {
  return u"SYSTEM\\CurrentControlSet\\Enum\\" + instanceId;
}

// Reads what the registry holds now. Publishing does not store "Driver"; WriteDeviceKeys does,
// through EnsureDeviceKeys.
std::u16string DriverKeyPath(const std::u16string& instanceId) {
  HKEY enumKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, EnumKeyPath(instanceId).c_str(), 0, KEY_READ, &enumKey) != ERROR_SUCCESS)
    return {};
  std::u16string driver = ReadString(enumKey, u"Driver");
  RegCloseKey(enumKey);
  return driver.empty() ? driver : u"SYSTEM\\CurrentControlSet\\Control\\Class\\" + driver;
}

std::u16string InterfaceLink(const std::u16string& instanceId, const GUID& interfaceClass) {
  std::u16string link = u"\\\\?\\";
  // Backslashes become '#', so "USB\VID_12D1&PID_1001\42" turns into "USB#VID_12D1&PID_1001#42"
  // between the prefix and the class GUID.
  for (char16_t c : instanceId) link.push_back(c == u'\\' ? u'#' : c);
  return link + u"#" + GuidText(interfaceClass);
}

}  // namespace platform::devices::detail
