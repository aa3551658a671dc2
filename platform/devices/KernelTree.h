// Writes devices into a sysfs-like tree under a root folder the way the Linux
// kernel lays them out, for the simulated modem and for tests:
//
//   <root>/devices/pci0000:00/0000:00:14.0/usb1/1-2            the USB device
//     idVendor idProduct bcdDevice serial product uevent
//     driver -> <root>/bus/usb/drivers/usb
//     1-2:1.0/ bInterfaceNumber bInterfaceClass ... uevent, driver -> .../option
//       (<root>/bus/usb/drivers/option/module -> <root>/module/option, with
//       its "version", when the module has one)
//       ttyUSB0/ driver -> <root>/bus/usb-serial/drivers/option1
//         tty/ttyUSB0/ uevent (MAJOR, MINOR, DEVNAME)
//     1-2:1.2/ driver -> .../cdc_acm   tty/ttyACM0/
//     1-2:1.4/ driver -> .../qmi_wwan  net/wwan0/  usbmisc/cdc-wdm0/
//   <root>/bus/usb/devices/1-2, 1-2:1.0, ...  links to the folders above
//   <root>/class/tty/ttyUSB0, class/net/wwan0, class/usbmisc/cdc-wdm0  links
//
// PCI devices go under <root>/devices/pci0000:00/0000:00:1c.0/<address>
// with their ttys ("tty/ttyS4") and network interfaces ("net/wwan0").
// Every link is relative, so the tree can move. A port's device node is a
// link <devRoot>/<name> to the given target; a port without a target gets no
// node (as before udev has made it). Each call returns the uevents the kernel
// sends for what it did, in the kernel's order; the caller announces them.
//
// Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/devices/Sysfs.h"

namespace platform::devices {

struct KernelUsbInterface {
  int number = 0;
  std::uint8_t cls = 0xFF;       // bInterfaceClass
  std::uint8_t subclass = 0xFF;  // bInterfaceSubClass
  std::uint8_t protocol = 0xFF;  // bInterfaceProtocol
  std::string driver;            // "option", "cdc_acm", "qmi_wwan", "usb-storage"; empty: none bound
  std::string moduleVersion;     // the driver module's "version"; empty: none (as most in-tree modules)
  std::string text;              // the interface string; empty: none
  std::string tty;               // "ttyUSB0" (under the USB-serial port) or "ttyACM0" (under tty/)
  std::string net;               // "wwan0"
  std::string misc;              // "cdc-wdm0"
  std::string node;              // where the tty's device node leads; empty: no node
};

struct KernelUsbDevice {
  std::string name = "1-2";  // the sysfs name: bus-port
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  std::uint16_t revision = 0x0100;
  std::string serial;
  std::string productText;
  std::vector<KernelUsbInterface> interfaces;
};

struct KernelPciDevice {
  std::string address = "0000:03:00.0";
  std::uint16_t vendor = 0;
  std::uint16_t device = 0;
  std::uint16_t subsystemVendor = 0;
  std::uint16_t subsystemDevice = 0;
  std::uint8_t revision = 0;
  std::string driver;                // empty: none bound
  std::vector<std::string> ttys;     // "ttyS4"
  std::vector<std::string> nodes;    // each tty's node target (may be shorter: no node)
  std::vector<std::string> nets;     // "wwan0"
};

class KernelTree {
 public:
  KernelTree(std::string sysRoot, std::string devRoot);

  // Writes the device with its interfaces and class devices. Throws
  // std::filesystem's filesystem_error when the roots cannot be written.
  std::vector<Uevent> AddUsb(const KernelUsbDevice& device);
  // Takes away what AddUsb wrote for the device of that name (and its nodes).
  std::vector<Uevent> RemoveUsb(const KernelUsbDevice& device);
  std::vector<Uevent> AddPci(const KernelPciDevice& device);
  std::vector<Uevent> RemovePci(const KernelPciDevice& device);

  // The folder of a device, an interface or a class device, under the root
  // ("/devices/pci0000:00/0000:00:14.0/usb1/1-2"): its uevent DEVPATH.
  static std::string UsbDevicePath(const std::string& name);

 private:
  std::string sys_;
  std::string dev_;
};

}  // namespace platform::devices
