// The simulated modem as another process sees a USB card: a sysfs-like tree
// under a root directory written as the Linux kernel writes it
// (platform/devices/KernelTree.h), device nodes beside it that resolve to the
// simulator's pty slaves, and kernel-style uevents when it plugs and unplugs.
//
// The card is the USB device "1-1" (idVendor, idProduct, bcdDevice, serial,
// product, bound to the "usb" driver) with its interfaces numbered as the
// card database's LinuxInterfaces map says (modem 00, application 01,
// diagnostics 02, network 03 when it says nothing): the modem, application
// and, when the card has one, diagnostics port bound to the USB-serial driver
// "option", their ttys ttyUSB0, ttyUSB1, ttyUSB2 in the order of their
// interfaces, and, when the card has a network adapter, an interface bound
// to "qmi_wwan" with the network interface wwan0 and the control device
// cdc-wdm0. <devRoot>/ttyUSBn are links to the pty slaves. A process whose
// WH_SYSFS_ROOT and WH_DEVNODE_ROOT name these two directories finds the card
// through the platform's device layer, opens its ports by their kernel names,
// and hears its arrival and removal.
//
// Not thread-safe: one owner plugs and unplugs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/devices/KernelTree.h"

namespace modemsim {

struct PresentedCard {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t revision = 0x0100;
  std::string product;               // the USB product string, and the modem's model name
  // The card's own identity, the same on the bus and on the modem's line:
  // the USB serial number (and the modem's serial number), and the maker's
  // product code (what AT_OWHC? answers), both made from the card's model
  // number in the card database ("WH" + model + "0001", "WH-" + model).
  std::string serial = "WH27000001";
  std::string productCode = "WH-2700";
  std::string modemInterface;        // interface strings the card database names
  std::string applicationInterface;
  std::string diagnosticsInterface;  // empty: the card has no diagnostics port
  std::string networkInterface;      // empty: the card has no network adapter
  long stackType = 0;                // the card database's chipset stack type
  // The USB interface number of each function (the database's LinuxInterfaces).
  int modemNumber = 0;
  int applicationNumber = 1;
  int diagnosticsNumber = 2;
  int networkNumber = 3;
  // A PC card (the Broadcom-stack cards) instead of a USB device: its CIS
  // ids, and its application port is the control port "\\.\BCMWW_CTRL0"
  // (served apart, not a tty of the tree).
  bool pcCard = false;
  std::string manufacturer;          // prod_id1
  std::string model;                 // prod_id2
  std::uint16_t cardId = 0;
  bool controlPort = false;          // the application port is "\\.\BCMWW_CTRL<n>"
};

// The pty slaves the ports lead to (diagnostics: only when the card has one).
struct PresentedPorts {
  std::string modem;
  std::string application;
  std::string diagnostics;
};

// The card of that name in a card database text (the format carddetect
// reads; the names of the running Windows version family "Ad"): its USB ids
// from the first hardware id, its modem, first application and first
// diagnostics port names, and its first network adapter name when the card
// has the adapter with its NDIS port. A PC card ("PCMCIA\MAKER-MODEL-XXXX")
// takes its CIS ids from the hardware id; its application port names may be
// the Broadcom control port's masks, and its adapter needs no NDIS port.
// nullopt when there is no such supported USB or PC card or it lacks a port name.
//
// A PC card is presented under <sysRoot>/bus/pcmcia/devices as functions
// "0.0" (the modem, ttyS0), "0.1" (the diagnostics port, ttyS1, when the card
// has one) and "0.2" (the network adapter, net/wwan0, when it has one).
std::optional<PresentedCard> CardFromDatabase(std::string_view databaseText, std::string_view name);

class DevicePresenter {
 public:
  // Nothing is written before Plug.
  DevicePresenter(std::string sysRoot, std::string devRoot, PresentedCard card, PresentedPorts ports);
  // Unplugs.
  ~DevicePresenter();
  DevicePresenter(const DevicePresenter&) = delete;
  DevicePresenter& operator=(const DevicePresenter&) = delete;

  // Writes the tree and the device nodes, then announces each new node;
  // false when the card was plugged already. Throws std::filesystem's
  // filesystem_error when the roots cannot be written.
  bool Plug();
  // Takes the tree and the nodes away, then announces the removal of each
  // node (a listener that reads the tree again finds it gone); false when
  // the card was not plugged.
  bool Unplug();
  bool Plugged() const { return plugged_; }

  // The NetCfgInstanceId under which other processes see the network
  // adapter while the card is plugged (empty: none), as the adapter's driver
  // reports it for its NDIS port.
  std::u16string AdapterInstanceId() const;
  // The network adapter's IPv4 address while the card's call is up ("":
  // none), where the IP helper of a process under this root finds it
  // (platform/devices/Sysfs.h, ScanNetInterfaces), and its operational state
  // ("up" with an address, else "down"). Nothing while unplugged.
  void SetAdapterAddress(const std::string& address);

  // The tty of the port on USB interface `number` ("ttyUSB1"; empty: none).
  std::string TtyOf(int number) const;

  // How many listeners the last announcement reached.
  std::size_t LastReached() const { return reached_; }

 private:
  platform::devices::KernelUsbDevice Device() const;
  bool PlugPcCard();
  bool UnplugPcCard();
  void Announce(const char* action, const std::string& devpath, const char* subsystem, const char* devtype);
  void Announce(const platform::devices::Uevent& event);

  std::string sysRoot_;
  std::string devRoot_;
  PresentedCard card_;
  PresentedPorts ports_;
  bool plugged_ = false;
  unsigned long long sequence_ = 0;
  std::size_t reached_ = 0;
};

}  // namespace modemsim
