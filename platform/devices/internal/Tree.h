// The live device tree shared by SetupAPI, the Configuration Manager, the
// notifications and the fake tree.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/devices/CfgMgr.h"
#include "platform/devices/FakeDeviceTree.h"

namespace platform::devices::detail {

inline constexpr char16_t kRootInstanceId[] = u"HTREE\\ROOT\\0";

struct Node {
  DeviceSpec spec;  // children left empty
  DEVINST devinst = 0;
  DEVINST parent = 0;  // 0 for the root
  std::vector<DEVINST> children;

  ULONG Status() const;
  ULONG Problem() const;
  // Started with a driver and no problem: its interfaces and port exist.
  bool Active() const;
};

struct Snapshot {
  std::unordered_map<DEVINST, Node> nodes;
  std::vector<DEVINST> order;  // pre-order, root first
  DEVINST root = 0;

  const Node* Get(DEVINST devinst) const;
  const Node* FindById(const std::u16string& instanceId) const;  // ignoring case
};
using SnapshotPtr = std::shared_ptr<const Snapshot>;

// The number of an instance id (ignoring case), given once per process.
DEVINST NumberFor(const std::u16string& instanceId);
std::u16string UpperAscii(std::u16string text);
// "{4d36e978-e325-11ce-bfc1-08002be10318}"
std::u16string GuidText(const GUID& guid);

// A snapshot of the root and these top-level devices with their subtrees
// (a later duplicate of an instance id is left out with its subtree).
std::shared_ptr<Snapshot> BuildSnapshot(const std::vector<DeviceSpec>& tops);
// Adds `device` with its subtree below `parent` of `snapshot`; false when an
// id is present already or the parent is not.
bool AddSubtree(Snapshot& snapshot, const DeviceSpec& device, DEVINST parent, DEVINST* added);
void RemoveSubtree(Snapshot& snapshot, DEVINST node);

// The tree as last published (read from the source the first time).
SnapshotPtr Current();
// Reads the source again (sysfs; the fake tree is always current), publishes
// and returns the result.
SnapshotPtr Refresh();
// Refresh, when a tree read from sysfs is current (what is read changed, as
// with new card layouts); nothing while none was read or the fake is in.
void RefreshIfRead();
// Makes `next` the tree: writes the device keys of new or changed devices and
// queues the notifications of the difference.
void Publish(SnapshotPtr next);

// The fake tree: installed or not; while installed, sysfs is not read.
bool FakeInstalled();
void InstallFake(bool installed);
// Changes of an installed fake tree (FakeDeviceTree's and the class
// installer's): false when the node is not present.
bool SetFakeStarted(DEVINST node, bool started, ULONG problem);
bool UnplugFake(DEVINST node);

// Writes a device's keys (hardware key, driver key, Enum values) unless this
// process wrote the same already; publishing writes only "ClassGUID".
void EnsureDeviceKeys(const DeviceSpec& spec);

// Device keys (registry paths under HKEY_LOCAL_MACHINE).
std::u16string EnumKeyPath(const std::u16string& instanceId);
// "SYSTEM\CurrentControlSet\Control\Class\<driver>", or empty when the device
// has no "Driver" value.
std::u16string DriverKeyPath(const std::u16string& instanceId);

// Symbolic link of a device interface: "\\?\USB#VID_12D1&PID_1001#0123#{class}".
std::u16string InterfaceLink(const std::u16string& instanceId, const GUID& interfaceClass);

}  // namespace platform::devices::detail
