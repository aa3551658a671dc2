// The simulated modem as another process sees a USB card: a sysfs-like tree
// under a root directory, device nodes beside it that resolve to the
// simulator's pty slaves, and kernel-style uevents when it plugs and
// unplugs.
//
// Under <sysRoot>/bus/usb/devices the card is "1-1" (idVendor, idProduct,
// bcdDevice, serial, product, a bound driver) with its interfaces: "1-1:1.0",
// a CDC ACM modem (tty/ttyACM0) named after the card's modem port,
// "1-1:1.1", a vendor-specific serial port (ttyUSB0) named after its
// application port, and, when the card has one, "1-1:1.2" (ttyUSB1) named
// after its diagnostics port, and, when the card has a network adapter, "1-1:1.3"
// (net/wwan0) named after it. Each interface is bound to the maker's driver
// for its function ("wh72ubus_mdm", "wh72ubus_app", "wh72ubus_dbg",
// "wh72ubus_net"), so the
// device layer names them as the maker's bus driver does on Windows
// ("WH72UBUS_MDM\...", "WH72UBUS_APP\..."). <devRoot>/ttyACM0, ttyUSB0 and ttyUSB1 are
// links to the pty slaves. A process whose WH_SYSFS_ROOT and WH_DEVNODE_ROOT name these two
// directories finds the card through the platform's device layer, opens its
// ports by their kernel names, and hears its arrival and removal.
//
// Not thread-safe: one owner plugs and unplugs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemsim {

struct PresentedCard {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t revision = 0x0100;
  std::string product;               // the USB product string
  std::string serial = "WH27000001";
  std::string modemInterface;        // interface strings the card database names
  std::string applicationInterface;
  std::string diagnosticsInterface;  // empty: the card has no diagnostics port
  std::string networkInterface;      // empty: the card has no network adapter
  long stackType = 0;                // the card database's chipset stack type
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
  // (platform/devices/Sysfs.h, ScanNetInterfaces). Nothing while unplugged.
  void SetAdapterAddress(const std::string& address);

  // How many listeners the last announcement reached.
  std::size_t LastReached() const { return reached_; }

 private:
  struct Interface {
    std::string name;    // "1-1:1.0"
    std::string number;  // bInterfaceNumber
    bool acm;            // a CDC ACM modem: its tty lies under "tty/"
    std::string text;    // the interface string
    std::string tty;     // "ttyACM0"
    std::string slave;   // where its device node leads
    std::string driver;  // the function driver it is bound to
    std::string net;     // a network adapter: its interface under "net/" (no tty)
  };
  std::vector<Interface> Interfaces() const;
  bool PlugPcCard();
  bool UnplugPcCard();
  void Announce(const char* action, const std::string& devpath, const char* subsystem, const char* devtype);

  std::string sysRoot_;
  std::string devRoot_;
  PresentedCard card_;
  PresentedPorts ports_;
  bool plugged_ = false;
  unsigned long long sequence_ = 0;
  std::size_t reached_ = 0;
};

}  // namespace modemsim
