// The fake device tree and the device descriptions it is built from.
#include "platform/devices/FakeDeviceTree.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/devices/internal/Notify.h"
#include "platform/devices/internal/Tree.h"

namespace platform::devices {

namespace {

namespace d = detail;

// Pads with zeros to `digits` upper-case hex digits: Hex(0x12D1, 4) gives "12D1" and Hex(3, 2)
// gives "03". `digits` must stay below 16, since `text` also holds the terminator.
std::u16string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return std::u16string(text, text + digits);
}

// "USB\VID_12D1&PID_1001" of a card made by UsbCard.
std::u16string VidPid(const DeviceSpec& card) {
  const std::u16string& id = card.instanceId;
  std::size_t end = id.rfind(u'\\');
  return end == std::u16string::npos ? id : id.substr(0, end);
}

// The part after the last backslash, the counterpart of VidPid; an id without a backslash has no
// serial and gives an empty string.
std::u16string Serial(const DeviceSpec& card) {
  std::size_t end = card.instanceId.rfind(u'\\');
  return end == std::u16string::npos ? std::u16string() : card.instanceId.substr(end + 1);
}

// Builds the part shared by the functions of a composite card. For card
// "USB\VID_12D1&PID_1001\0123456789" and mi 2 the id becomes
// "USB\VID_12D1&PID_1001&MI_02\0123456789&0002". The interface number in the id keeps functions of
// one card distinct, which matters because Plug refuses an instance id that is already present.
DeviceSpec Function(const DeviceSpec& card, int mi, GUID cls) {
  DeviceSpec f;
  std::u16string miText = u"&MI_" + Hex(static_cast<unsigned>(mi), 2);
  f.instanceId = VidPid(card) + miText + u"\\" + Serial(card) + u"&" + Hex(static_cast<unsigned>(mi), 4);
  f.hardwareIds = {VidPid(card) + u"&REV_0000" + miText, VidPid(card) + miText};
  f.classGuid = cls;
  // Copied at this moment; a later WithDriverVersion on the card overwrites it.
  f.driverVersion = card.driverVersion;
  return f;
}

// Guards `installed` together with the switch to or from the fake tree, so both change as one
// step.
std::mutex& InstallLock() {
  static std::mutex m;
  return m;
}
bool installed = false;

// Changes are read-modify-publish: one at a time, so two threads changing the
// tree (a test and the simulated modem) do not lose each other's change.
std::mutex& ChangeLock() {
  static std::mutex m;
  return m;
}

}  // namespace

DeviceSpec DeviceSpec::UsbCard(std::uint16_t vid, std::uint16_t pid, std::u16string serial) {
  DeviceSpec card;
  std::u16string vidPid = u"VID_" + Hex(vid, 4) + u"&PID_" + Hex(pid, 4);
  card.instanceId = u"USB\\" + vidPid + u"\\" + serial;
  card.hardwareIds = {u"USB\\" + vidPid + u"&REV_0000", u"USB\\" + vidPid};
  card.classGuid = GUID_DEVCLASS_USB;
  card.description = u"USB Composite Device";
  // The instance id with '#' for each backslash, followed by the USB device interface class, the
  // same one listed in interfaceClasses below.
  card.symbolicName = u"\\??\\USB#" + vidPid + u"#" + serial + u"#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
  card.interfaceClasses = {GUID_DEVINTERFACE_USB_DEVICE};
  return card;
}

DeviceSpec DeviceSpec::Node(std::u16string instanceId, GUID classGuid) {
  DeviceSpec node;
  std::size_t end = instanceId.rfind(u'\\');
  // Must run before the move on the next line, which empties `instanceId`.
  node.hardwareIds = {end == std::u16string::npos ? instanceId : instanceId.substr(0, end)};
  node.instanceId = std::move(instanceId);
  node.classGuid = classGuid;
  return node;
}

DeviceSpec& DeviceSpec::Modem(int mi, std::u16string friendly, std::u16string port) {
  DeviceSpec f = Function(*this, mi, GUID_DEVCLASS_MODEM);
  // Copied first, because the next line moves from `friendly`.
  f.description = friendly;
  f.friendlyName = std::move(friendly);
  f.portName = std::move(port);
  f.interfaceClasses = {GUID_DEVINTERFACE_MODEM, GUID_DEVINTERFACE_COMPORT};
  // May reallocate `children`, so pointers or references to earlier children do not survive
  // another builder call.
  children.push_back(std::move(f));
  return *this;
}

DeviceSpec& DeviceSpec::Port(int mi, std::u16string friendly, std::u16string port) {
  DeviceSpec f = Function(*this, mi, GUID_DEVCLASS_PORTS);
  f.description = friendly;
  f.friendlyName = std::move(friendly);
  f.portName = std::move(port);
  f.interfaceClasses = {GUID_DEVINTERFACE_COMPORT};
  children.push_back(std::move(f));
  return *this;
}

DeviceSpec& DeviceSpec::NetAdapter(int mi, std::u16string description, std::u16string netCfgInstanceIdText) {
  DeviceSpec f = Function(*this, mi, GUID_DEVCLASS_NET);
  f.description = std::move(description);
  f.netCfgInstanceId = std::move(netCfgInstanceIdText);
  f.interfaceClasses = {GUID_NDIS_LAN_CLASS};
  children.push_back(std::move(f));
  return *this;
}

DeviceSpec& DeviceSpec::SmartCardReader(int mi, std::u16string description) {
  DeviceSpec f = Function(*this, mi, GUID_DEVCLASS_SMARTCARDREADER);
  f.description = std::move(description);
  f.interfaceClasses = {GUID_DEVINTERFACE_SMARTCARD_READER};
  children.push_back(std::move(f));
  return *this;
}

DeviceSpec& DeviceSpec::Child(DeviceSpec child) {
  children.push_back(std::move(child));
  return *this;
}

DeviceSpec& DeviceSpec::WithDriverVersion(DWORD ms, DWORD ls) {
  // `ms` holds the two major parts: 0x00050001 and 0 give 0x0005000100000000, version 5.1.0.0.
  ULONGLONG version = (static_cast<ULONGLONG>(ms) << 32) | ls;
  // Walks the subtree with an explicit stack. The raw pointers stay valid because no `children`
  // vector changes during the walk.
  std::vector<DeviceSpec*> pending{this};
  while (!pending.empty()) {
    DeviceSpec* d = pending.back();
    pending.pop_back();
    // A device without a driver keeps its version, but its children are still visited.
    if (d->hasDriver) d->driverVersion = version;
    for (auto& c : d->children) pending.push_back(&c);
  }
  return *this;
}

DeviceSpec& DeviceSpec::NotStarted(ULONG problemNumber) {
  started = false;
  problem = problemNumber;
  return *this;
}

FakeDeviceTree::FakeDeviceTree() {
  std::lock_guard<std::mutex> guard(InstallLock());
  if (installed) {
    std::fputs("FakeDeviceTree: a second tree while one is installed\n", stderr);
    std::abort();
  }
  installed = true;
  d::InstallFake(true);
}

FakeDeviceTree::~FakeDeviceTree() {
  std::lock_guard<std::mutex> guard(InstallLock());
  d::InstallFake(false);
  installed = false;
}

// Works on a copy of the current snapshot and publishes it only once AddSubtree succeeds, so a
// refused device leaves the visible tree unchanged and raises nothing.
DEVINST FakeDeviceTree::Plug(const DeviceSpec& device, DEVINST parent) {
  std::lock_guard<std::mutex> guard(ChangeLock());
  auto next = std::make_shared<d::Snapshot>(*d::Current());
  DEVINST added = 0;
  if (!d::AddSubtree(*next, device, parent == 0 ? next->root : parent, &added)) return 0;
  d::Publish(next);
  return added;
}

bool FakeDeviceTree::Unplug(DEVINST node) { return d::UnplugFake(node); }

bool FakeDeviceTree::SetStarted(DEVINST node, bool started, ULONG problem) {
  return d::SetFakeStarted(node, started, problem);
}

// Shares ChangeLock with Plug and SetFakeStarted, and needs no FakeDeviceTree object. The root is
// refused, as later Plug calls use it as the default parent.
bool detail::UnplugFake(DEVINST node) {
  std::lock_guard<std::mutex> guard(ChangeLock());
  auto next = std::make_shared<d::Snapshot>(*d::Current());
  if (next->Get(node) == nullptr || node == next->root) return false;
  d::RemoveSubtree(*next, node);
  d::Publish(next);
  return true;
}

// Replaces both values and publishes even when they equal the old ones.
bool detail::SetFakeStarted(DEVINST node, bool started, ULONG problem) {
  std::lock_guard<std::mutex> guard(ChangeLock());
  auto next = std::make_shared<d::Snapshot>(*d::Current());
  auto it = next->nodes.find(node);
  if (it == next->nodes.end()) return false;
  it->second.spec.started = started;
  it->second.spec.problem = problem;
  d::Publish(next);
  return true;
}

std::size_t FakeDeviceTree::RequestHandleRemoval() { return d::QueueHandleQueryRemove(); }

// Returns the first match in the snapshot's order; the comparison is case-sensitive. Every number
// in `order` must have an entry in `nodes`, or at() throws.
DEVINST FakeDeviceTree::Find(const std::u16string& text) const {
  d::SnapshotPtr tree = d::Current();
  for (DEVINST number : tree->order)
    if (tree->nodes.at(number).spec.instanceId.find(text) != std::u16string::npos) return number;
  return 0;
}

}  // namespace platform::devices
