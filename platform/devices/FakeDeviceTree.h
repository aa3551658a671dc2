// A device tree that tests and the simulated modem build and change.
//
// While a FakeDeviceTree lives it replaces the sysfs tree for SetupAPI, the
// Configuration Manager and device notifications (one at a time per process).
// Plugging, unplugging and changing a device raise the same WM_DEVICECHANGE
// notifications the sysfs tree raises (DeviceNotify.h), queued for the
// registered windows' threads and delivered by their loops, and write the
// device keys into the registry (SetupApi.h). A whole card reads as one
// expression:
//
//   DeviceSpec card = DeviceSpec::UsbCard(0x12D1, 0x1001, u"0123456789")
//       .Modem(0, u"Wanderhawk HSPA Modem", u"COM7")
//       .Port(1, u"Wanderhawk Application Interface", u"COM8")
//       .Port(2, u"Wanderhawk Diagnostics Interface", u"COM9")
//       .NetAdapter(3, u"Wanderhawk Mobile Broadband Adapter",
//                   u"{4E0C2F43-8A52-4F7E-9F2B-1D6A3C5B7E90}")
//       .WithDriverVersion(0x00050001, 0x00000000);
//   FakeDeviceTree tree;
//   DEVINST node = tree.Plug(card);
//   tree.Unplug(node);
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/WinTypes.h"
#include "platform/devices/CfgMgr.h"
#include "platform/devices/DeviceGuids.h"

namespace platform::devices {

// One device and the devices below it, as the tree holds it (the sysfs tree
// describes what it finds in the same form). Empty strings mean "absent".
struct DeviceSpec {
  std::u16string instanceId;                // "USB\VID_12D1&PID_1001\0123456789"
  std::vector<std::u16string> hardwareIds;  // most specific first
  std::vector<std::u16string> compatibleIds;
  GUID classGuid{};                          // setup class
  std::u16string description;                // SPDRP_DEVICEDESC
  std::u16string friendlyName;               // SPDRP_FRIENDLYNAME
  std::u16string portName;                   // "PortName" of the hardware key ("COM7")
  std::u16string symbolicName;               // "SymbolicName" of the hardware key
  std::u16string netCfgInstanceId;           // "NetCfgInstanceId" of the driver key
  std::vector<GUID> interfaceClasses;        // device-interface classes it exposes
  bool hasDriver = true;                     // a driver is installed and bound
  // Without a driver: false for a function the card does not use (a vendor
  // interface Linux leaves unbound), which then stays a raw device of its bus,
  // started; true for one whose missing driver is a problem (CM_PROB_FAILED_INSTALL).
  bool needsDriver = true;
  ULONGLONG driverVersion = 0;               // four 16-bit parts, major first; 0: none listed
  std::u16string driverProvider = u"Wanderhawk";
  bool started = true;                       // DN_STARTED (with a driver)
  ULONG problem = 0;                         // CM_PROB_*; nonzero sets DN_HAS_PROBLEM
  std::vector<DeviceSpec> children;

  // A composite USB device "USB\VID_vvvv&PID_pppp\<serial>" with hardware ids
  // "USB\VID_vvvv&PID_pppp&REV_0000" and "USB\VID_vvvv&PID_pppp", class USB,
  // the USB device interface and its symbolic name in the hardware key.
  static DeviceSpec UsbCard(std::uint16_t vid, std::uint16_t pid, std::u16string serial = u"0000000001");
  // A device with just an instance id (its first hardware id is the id
  // without the instance part).
  static DeviceSpec Node(std::u16string instanceId, GUID classGuid);

  // Children for USB interface `mi` ("...&MI_nn"), built from this card's
  // VID and PID (UsbCard only): a modem (class Modem, modem and COM port
  // interfaces, port name), a serial port (class Ports, COM port interface),
  // a network adapter (class Net, NDIS LAN interface, NetCfgInstanceId) and a
  // smart card reader (its class and interface).
  DeviceSpec& Modem(int mi, std::u16string friendlyName, std::u16string portName);
  DeviceSpec& Port(int mi, std::u16string friendlyName, std::u16string portName);
  DeviceSpec& NetAdapter(int mi, std::u16string description, std::u16string netCfgInstanceId);
  DeviceSpec& SmartCardReader(int mi, std::u16string description);
  DeviceSpec& Child(DeviceSpec child);
  DeviceSpec& WithDriverVersion(DWORD ms, DWORD ls);  // this device and every child with a driver
  DeviceSpec& NotStarted(ULONG problem = CM_PROB_FAILED_START);
};

class FakeDeviceTree {
 public:
  // Installs this tree (empty but for the root). Only one at a time: a second
  // one aborts the process, since two tests cannot share the process's tree.
  FakeDeviceTree();
  // Uninstalls it without notifications; the sysfs tree is in force again.
  ~FakeDeviceTree();
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

  // Adds a device with its subtree below `parent` (0: the root) and raises
  // the arrivals. Returns its node, or 0 when an instance id is already
  // present or the parent is not.
  DEVINST Plug(const DeviceSpec& device, DEVINST parent = 0);
  // Removes a node with its subtree and raises the removals. FALSE when the
  // node is not present.
  bool Unplug(DEVINST node);
  // Changes a present node: started or not, problem number (0 none). Raises
  // DBT_DEVNODES_CHANGED. FALSE when not present.
  bool SetStarted(DEVINST node, bool started, ULONG problem = 0);
  // Queues DBT_DEVICEQUERYREMOVE with a DEV_BROADCAST_HANDLE for every
  // DBT_DEVTYP_HANDLE registration, as Windows asks the holders of open
  // handles before a device is taken away on request. Returns how many were
  // queued.
  std::size_t RequestHandleRemoval();

  // The node of a present device whose instance id contains `text`, or 0.
  DEVINST Find(const std::u16string& text) const;
};

}  // namespace platform::devices
