// The sysfs side of the device tree and the kernel's uevent messages.
//
// On Linux the tree is read from sysfs: the root is $WH_SYSFS_ROOT when set,
// else /sys. It is read as the kernel lays it out: the class devices under
// <root>/class/tty ("ttyUSB0" under a USB-serial port, "ttyACM0" under a
// CDC ACM interface), <root>/class/net and <root>/class/usbmisc are followed
// to where they live and walked up to the USB interface (the folder with
// "bInterfaceNumber") and the USB device above it, or to the PCI device
// ("0000:03:00.0", with "vendor" and "device"), so each card's ports are
// grouped under it. Under <root>/bus/usb/devices:
// - a USB device ("1-2", with idVendor and idProduct) becomes a card node
//   "USB\VID_vvvv&PID_pppp\<serial>" (the sysfs name when the serial is
//   missing or holds a space, '\', '/', '#' or ','; so a card with a serial
//   keeps its instance id on any port) with hardware ids
//   "USB\VID_vvvv&PID_pppp&REV_rrrr" and "USB\VID_vvvv&PID_pppp", its
//   "product" string as description, class USB, the USB device interface and
//   a symbolic name;
// - each of its interfaces ("1-2:1.3", with bInterfaceNumber nn) becomes a
//   child "USB\VID_vvvv&PID_pppp&MI_nn\<card's instance part>&00nn" with
//   hardware ids "...&REV_rrrr&MI_nn" and "...&MI_nn". What the interface is
//   comes from the card's layout (SetCardLayouts): the function its number
//   has there, or else the one its class, subclass and protocol tell
//   (CDC ACM 02/02 a modem; vendor-specific ff/xx/01 a modem, /02 an
//   application port, /03 a diagnostics port; a network interface the
//   network adapter; 0b a smart card reader). Its friendly name and
//   description are the name the layout gives that function (what the
//   maker's Windows driver calls it). A function with a tty is a modem
//   (class Modem) or a port (class Ports), PortName the tty's device name
//   (opened as "\\.\ttyUSB0"); the network adapter with a network interface
//   is class Net, whose NetCfgInstanceId is a GUID derived from its instance
//   id, so it is the same at every plug; a smart card reader is class
//   SmartCardReader and counts as started (its driver is a daemon, not the
//   kernel's). A card without a layout keeps its interfaces' own strings as
//   names, and only a CDC ACM interface is a modem. Any other interface is
//   class USB.
// - a device or interface whose "driver" link exists is started; without one
//   it has DN_HAS_PROBLEM with CM_PROB_FAILED_INSTALL, unless it is an
//   interface of a card with a layout that neither the layout nor its class
//   gives a function (a vendor or ADB interface no loaded module claims):
//   that one is a raw device of its bus, started, and never holds the card.
// - a device with a driver lists one compatible driver whose version is the
//   version of its module ("version" under <root>/module/<name>, reached
//   through the driver's "module" link), else the running kernel's release
//   (uname), read as ParseDriverVersion reads it; a device without a driver
//   lists none.
// A PCI device of a card with a layout that has a tty or a network interface
// below it becomes a card node
// "PCI\VEN_vvvv&DEV_dddd&SUBSYS_ssssssss&REV_rr\<address>" (hardware ids
// from the most to the least specific), class MultiFunction, whose ports,
// ttys in name order then network interfaces, are children "...&MI_nn"
// numbered in that order and named as a USB card's interfaces are (without a
// layout entry: the network interface the adapter, the ttys the modem, the
// application and the diagnostics port in turn).
// Under <root>/bus/pcmcia/devices, a PC card's functions "<socket>.<function>"
// (prod_id1, prod_id2 and card_id of the card's CIS, func_id of the function)
// become one card node "PCMCIA\<PROD_ID1>-<PROD_ID2>-<CARD_ID>\<socket>" (its
// hardware id without the instance part; ids of letters, digits and '_'
// only), class MultiFunction, with a child "...&MF_nn\<socket>&MF_nn" per
// function, named from the card's layout by function number, or by its CIS
// function id (2 serial: the modem; 6 network: the adapter): a function with
// a tty is a port, a modem when it is the modem function; one with a network
// interface is a network adapter. The Broadcom-stack cards are such PC cards.
// A missing or unreadable tree gives no devices (not an error).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/FakeDeviceTree.h"

namespace platform::devices {

// $WH_SYSFS_ROOT or "/sys".
std::string SysfsRoot();

// What a card's function is.
enum class CardFunction {
  kModem,
  kApplication,
  kApplication2,
  kDiagnostics,
  kNetwork,
  kSmartCardReader,
  kGpsControl,
  kGpsData,
};

// How a card's interfaces map to its functions under Linux, and the names
// its Windows driver gives those functions.
struct CardLayout {
  std::u16string hardwareId;                 // "USB\VID_2A5D&PID_2300", compared ignoring case
  std::map<int, CardFunction> interfaces;    // interface number -> function
  std::map<CardFunction, std::u16string> names;
};

// Reads "Modem:00,App:01,Dbg:02,Net:03" (function names Modem, App, App2,
// Dbg, Net, Reader, GpsControl, GpsData, case as written; numbers in hex,
// 00 to FF). nullopt for an unknown function, a bad number, or a number or a
// function given twice.
std::optional<std::map<int, CardFunction>> ParseInterfaceLayout(std::u16string_view text);

// A driver version of four 16-bit parts, major first, from the first four
// numbers of a module version or kernel release ("6.1.0-18-amd64": 6.1.0.18,
// "2.0k": 2.0.0.0; a number above 65535 is cut to 65535); 0 when the text has
// no number or its numbers are all 0.
std::uint64_t ParseDriverVersion(std::string_view text);

// The layouts the tree's cards are read with (replacing any given before;
// empty: none). Thread-safe.
void SetCardLayouts(std::vector<CardLayout> layouts);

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
