// The sysfs side of the device tree and the kernel's uevent messages.
//
// On Linux the tree is read from sysfs: the root is $WH_SYSFS_ROOT when set,
// else /sys. Arrivals and removals come from the kernel's uevents for /sys,
// and from a simulated device's datagrams for a moved root (SendUevent). Under <root>/bus/usb/devices:
// - a USB device ("1-2", with idVendor and idProduct) becomes a card node
//   "USB\VID_vvvv&PID_pppp\<serial>" (the sysfs name when the serial is
//   missing or holds a space, '\', '/', '#' or ','; so a card with a serial
//   keeps its instance id on any port) with hardware ids
//   "USB\VID_vvvv&PID_pppp&REV_rrrr" and "USB\VID_vvvv&PID_pppp", its
//   "product" string as description, class USB, the USB device interface and
//   a symbolic name;
// - each of its interfaces ("1-2:1.3", with bInterfaceNumber nn) becomes a
//   child "USB\VID_vvvv&PID_pppp&MI_nn\<card's instance part>&00nn" with
//   hardware ids
//   "...&REV_rrrr&MI_nn" and "...&MI_nn" and its "interface" string as
//   friendly name and description. An interface with a tty child ("ttyUSB0",
//   or under "tty/") is a port, class Ports, PortName the tty's name (opened
//   as "\\.\ttyUSB0"); a CDC ACM interface (class 02, subclass 02) with a tty
//   is a modem instead. An interface with a network child (under "net/") is a
//   network adapter, class Net, whose NetCfgInstanceId is a GUID derived from
//   its instance id, so it is the same at every plug. Any other interface is
//   class USB. An interface bound to one of the maker's function drivers
//   (a driver named "wh...bus_<function>", as the maker's bus drivers name
//   the functions they enumerate on Windows; the simulated card binds them)
//   takes the driver's name, upper-cased, as its enumerator in place of
//   "USB": "WH72UBUS_APP\VID_vvvv&PID_pppp&MI_nn\...".
// - a device or interface whose "driver" link exists is started; without one
//   it has DN_HAS_PROBLEM with CM_PROB_FAILED_INSTALL.
// Under <root>/bus/pcmcia/devices, a PC card's functions "<socket>.<function>"
// (prod_id1, prod_id2 and card_id of the card's CIS, func_id of the function)
// become one card node "PCMCIA\<PROD_ID1>-<PROD_ID2>-<CARD_ID>\<socket>" (its
// hardware id without the instance part; ids of letters, digits and '_'
// only), class MultiFunction, with a child "...&MF_nn\<socket>&MF_nn" per
// function, named by the function's "function_name" (what the maker's driver
// calls it): a function with a tty is a port, a modem when it is the card's
// serial function (func_id 2); one with a network interface is a network
// adapter. The Broadcom-stack cards are such PC cards.
// A missing or unreadable tree gives no devices (not an error).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/FakeDeviceTree.h"

namespace platform::devices {

// $WH_SYSFS_ROOT or "/sys".
std::string SysfsRoot();

// The devices under `root` as top-level nodes with their children, sorted by
// sysfs name.
std::vector<DeviceSpec> ScanSysfs(const std::string& root);

// The network interfaces of the USB functions under `root` (the "net/"
// children of their interfaces): each interface's name ("wwan0"), the
// NetCfgInstanceId that ScanSysfs gives the function that owns it, and the
// folder of the interface. A moved root is a simulated device whose
// interfaces the system does not have: there the simulator writes an
// interface's IPv4 address, while it has one, to the file "ipv4_address" in
// that folder (address, read by the IP helper).
struct NetInterfaceOwner {
  std::string name;
  std::u16string netCfgInstanceId;
  std::string address;  // from "ipv4_address", empty when there is none
};
std::vector<NetInterfaceOwner> ScanNetInterfaces(const std::string& root);

// One kernel uevent ("add@/devices/...\0ACTION=add\0DEVPATH=...\0...").
struct Uevent {
  std::string action;     // "add", "remove", "bind", "unbind", "change", ...
  std::string devpath;    // "/devices/pci0000:00/.../1-2:1.0"
  std::string subsystem;  // "usb", "tty", "net", ...
  std::string devtype;    // "usb_device", "usb_interface", ... (may be empty)
};

// Parses a kernel uevent datagram. nullopt for a message that is not one: a
// udev daemon message ("libudev" header), a header without '@', a header whose
// action or path disagree with ACTION= or DEVPATH=, a missing ACTION,
// DEVPATH or SUBSYSTEM, or a field without '='.
std::optional<Uevent> ParseUevent(std::string_view message);

// TRUE for the events after which the USB part of the tree may look different.
bool UeventChangesTree(const Uevent& event);

// A kernel-style uevent datagram for `event` ("add@/devices/...\0ACTION=add\0
// DEVPATH=...\0SUBSYSTEM=...\0[DEVTYPE=...\0]SEQNUM=n\0"), as ParseUevent
// reads it.
std::string FormatUevent(const Uevent& event, unsigned long long sequence);

// For a simulated device under a moved root: sends the message to every
// listener of that root (the device layer of each process that watches the
// tree while $WH_SYSFS_ROOT names `root`). Returns how many it reached; a
// listener whose process is gone is removed.
std::size_t SendUevent(const std::string& root, std::string_view message);

}  // namespace platform::devices
