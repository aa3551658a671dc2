// A sysfs-like tree written as the kernel writes it.
#include "platform/devices/KernelTree.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace platform::devices {

namespace {

namespace fs = std::filesystem;

// Both parents start with a slash because they open a DEVPATH. The methods strip it with
// relative_path() before joining to the root, since operator/ with an absolute right side would
// drop sys_ altogether.
constexpr const char* kUsbHost = "/devices/pci0000:00/0000:00:14.0/usb1";
constexpr const char* kPciBridge = "/devices/pci0000:00/0000:00:1c.0";

// `digits` is the least width, not a limit: Hex(10, 2) gives "0a", while Hex(0x0100, 1) gives
// "100" with no leading zeros, the form PRODUCT needs.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

// Makes missing parent folders, so callers can write a leaf file straight away. An existing file
// is replaced, and the final newline is added here, so multi-line uevent texts are passed without
// one.
void Write(const fs::path& file, const std::string& value) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  out << value << "\n";
}

// A relative link at `link` to `target` (both absolute), replacing one there.
void Link(const fs::path& target, const fs::path& link) {
  fs::create_directories(link.parent_path());
  std::error_code ec;
  // Creating a symlink fails when the name is taken, so an old link goes first; this is what lets
  // a device be added twice. A missing link is no error, and only the link is removed, not what it
  // leads to.
  fs::remove(link, ec);
  // Worked out from the path text alone, so the target need not exist yet. For
  // <root>/class/net/wwan0 the link's folder is two levels below the root, which gives
  // "../../devices/...".
  fs::create_directory_symlink(target.lexically_relative(link.parent_path()), link);
}

// Major numbers the kernel gives these devices.
int MajorOf(const std::string& tty) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (tty.rfind("ttyACM", 0) == 0) return 166;
  if (tty.rfind("ttyUSB", 0) == 0) return 188;
  return 4;  // ttyS
}

// Reads the decimal digits at the end of the name: "ttyUSB12" gives 12, "cdc-wdm0" gives 0, and a
// name without digits also gives 0.
int MinorOf(const std::string& name) {
  std::size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
  return digits < name.size() ? std::stoi(name.substr(digits)) : 0;
}

}  // namespace

KernelTree::KernelTree(std::string sysRoot, std::string devRoot) : sys_(std::move(sysRoot)), dev_(std::move(devRoot)) {}

std::string KernelTree::UsbDevicePath(const std::string& name) { return std::string(kUsbHost) + "/" + name; }

// Writes the device first, then each interface with its links, driver and class devices. An event
// is appended once the object it names is written, parents before children, so a caller announcing
// the list afterwards finds the files in place.
std::vector<Uevent> KernelTree::AddUsb(const KernelUsbDevice& device) {
  const fs::path sys(sys_);
  const std::string devpath = UsbDevicePath(device.name);
  const fs::path dir = sys / fs::path(devpath).relative_path();
  const fs::path usbDrivers = sys / "bus" / "usb" / "drivers";
  std::vector<Uevent> events;
  fs::create_directories(dir);
  // The class folders are made even when no interface fills them, so they can be listed for any
  // device.
  fs::create_directories(sys / "class" / "tty");
  fs::create_directories(sys / "class" / "net");
  fs::create_directories(sys / "class" / "usbmisc");
  fs::create_directories(dev_);
  Write(dir / "idVendor", Hex(device.vendor, 4));
  Write(dir / "idProduct", Hex(device.product, 4));
  Write(dir / "bcdDevice", Hex(device.revision, 4));
  // A device without a serial number has no such file at all, rather than an empty one.
  if (!device.serial.empty()) Write(dir / "serial", device.serial);
  if (!device.productText.empty()) Write(dir / "product", device.productText);
  // The kernel prints this count two characters wide, hence the space: three interfaces read " 3".
  Write(dir / "bNumInterfaces", " " + std::to_string(device.interfaces.size()));
  // PRODUCT takes unpadded hex, unlike idVendor and idProduct: vendor 0x0abc is "abc" here and
  // "0abc" in its own file.
  Write(dir / "uevent", "MAJOR=189\nMINOR=1\nDEVNAME=bus/usb/001/002\nDEVTYPE=usb_device\nDRIVER=usb\nPRODUCT=" +
                            Hex(device.vendor, 1) + "/" + Hex(device.product, 1) + "/" + Hex(device.revision, 1));
  fs::create_directories(usbDrivers / "usb");
  Link(usbDrivers / "usb", dir / "driver");
  Link(sys / "bus" / "usb", dir / "subsystem");
  Link(dir, sys / "bus" / "usb" / "devices" / device.name);
  events.push_back({"add", devpath, "usb", "usb_device"});
  for (const KernelUsbInterface& i : device.interfaces) {
    // The configuration is fixed at 1, so device "1-2" with interface 4 becomes "1-2:1.4".
    const std::string name = device.name + ":1." + std::to_string(i.number);
    const fs::path at = dir / name;
    // Hex here but decimal in the folder name: interface 10 reads "0a" inside "1-2:1.10".
    Write(at / "bInterfaceNumber", Hex(static_cast<unsigned>(i.number), 2));
    Write(at / "bInterfaceClass", Hex(i.cls, 2));
    Write(at / "bInterfaceSubClass", Hex(i.subclass, 2));
    Write(at / "bInterfaceProtocol", Hex(i.protocol, 2));
    Write(at / "bAlternateSetting", " 0");
    if (!i.text.empty()) Write(at / "interface", i.text);
    // INTERFACE is decimal while the attribute files are hex: class 0xFF is "255" here and "ff" in
    // bInterfaceClass.
    Write(at / "uevent", "DEVTYPE=usb_interface\n" + (i.driver.empty() ? std::string() : "DRIVER=" + i.driver + "\n") +
                             "INTERFACE=" + std::to_string(i.cls) + "/" + std::to_string(i.subclass) + "/" +
                             std::to_string(i.protocol));
    Link(sys / "bus" / "usb", at / "subsystem");
    Link(at, sys / "bus" / "usb" / "devices" / name);
    events.push_back({"add", devpath + "/" + name, "usb", "usb_interface"});
    // Class devices come from a driver, so an unbound interface stops here: no driver link, no
    // bind event, and no tty, net or misc entry even when those names are set.
    if (i.driver.empty()) continue;
    fs::create_directories(usbDrivers / i.driver);
    if (!i.moduleVersion.empty()) {
      // The module folder is named after the driver and shared by all devices using it, so
      // RemoveUsb leaves it in place.
      Write(sys / "module" / i.driver / "version", i.moduleVersion);
      Link(sys / "module" / i.driver, usbDrivers / i.driver / "module");
    }
    Link(usbDrivers / i.driver, at / "driver");
    events.push_back({"bind", devpath + "/" + name, "usb", "usb_interface"});
    if (!i.tty.empty()) {
      // A ttyACM sits directly under the interface, while other ttys get a usb-serial port in
      // between with its own driver and add event. ttyDir and ttyPath name the same folder, as
      // file path and as DEVPATH, so both branches must keep the two in step.
      const bool acm = i.tty.rfind("ttyACM", 0) == 0;
      fs::path ttyDir;
      std::string ttyPath;
      if (acm) {
        ttyDir = at / "tty" / i.tty;
        ttyPath = devpath + "/" + name + "/tty/" + i.tty;
      } else {
        // The USB-serial port between the interface and its tty.
        const fs::path port = at / i.tty;
        const fs::path serialDrivers = sys / "bus" / "usb-serial" / "drivers";
        // The port's driver is the interface driver's name plus "1": "option" gives "option1".
        fs::create_directories(serialDrivers / (i.driver + "1"));
        Write(port / "port_number", "0");
        Write(port / "uevent", "DEVTYPE=usb-serial\nDRIVER=" + i.driver + "1");
        Link(serialDrivers / (i.driver + "1"), port / "driver");
        Link(sys / "bus" / "usb-serial", port / "subsystem");
        events.push_back({"add", devpath + "/" + name + "/" + i.tty, "usb-serial", ""});
        ttyDir = port / "tty" / i.tty;
        ttyPath = devpath + "/" + name + "/" + i.tty + "/tty/" + i.tty;
      }
      const std::string major = std::to_string(MajorOf(i.tty));
      const std::string minor = std::to_string(MinorOf(i.tty));
      Write(ttyDir / "dev", major + ":" + minor);
      Write(ttyDir / "uevent", "MAJOR=" + major + "\nMINOR=" + minor + "\nDEVNAME=" + i.tty);
      Link(sys / "class" / "tty", ttyDir / "subsystem");
      Link(ttyDir, sys / "class" / "tty" / i.tty);
      if (!i.node.empty()) {
        std::error_code ec;
        fs::remove(fs::path(dev_) / i.tty, ec);
        // The target is used exactly as given, not made relative as Link does.
        fs::create_symlink(i.node, fs::path(dev_) / i.tty);
      }
      events.push_back({"add", ttyPath, "tty", ""});
    }
    if (!i.net.empty()) {
      const fs::path netDir = at / "net" / i.net;
      Write(netDir / "uevent", "DEVTYPE=wwan\nINTERFACE=" + i.net + "\nIFINDEX=" + std::to_string(10 + i.number));
      Link(sys / "class" / "net", netDir / "subsystem");
      Link(netDir, sys / "class" / "net" / i.net);
      events.push_back({"add", devpath + "/" + name + "/net/" + i.net, "net", "wwan"});
    }
    if (!i.misc.empty()) {
      const fs::path miscDir = at / "usbmisc" / i.misc;
      // Minors start at 176 here, so cdc-wdm0 is 180:176 and cdc-wdm1 is 180:177. The uevent below
      // must carry the same pair.
      Write(miscDir / "dev", "180:" + std::to_string(176 + MinorOf(i.misc)));
      Write(miscDir / "uevent", "MAJOR=180\nMINOR=" + std::to_string(176 + MinorOf(i.misc)) + "\nDEVNAME=" + i.misc);
      Link(sys / "class" / "usbmisc", miscDir / "subsystem");
      Link(miscDir, sys / "class" / "usbmisc" / i.misc);
      events.push_back({"add", devpath + "/" + name + "/usbmisc/" + i.misc, "usbmisc", ""});
    }
  }
  // The device's own bind comes after all its interfaces, so a listener that waits for it finds
  // the whole device written.
  events.push_back({"bind", devpath, "usb", "usb_device"});
  return events;
}

// Undoes AddUsb from the names in `device`, not from what is on disk, so it needs the same
// description. Errors go to `ec` and are ignored: removing a device twice does not throw, but
// returns the same events again. Shared driver, module and class folders stay.
std::vector<Uevent> KernelTree::RemoveUsb(const KernelUsbDevice& device) {
  const fs::path sys(sys_);
  const std::string devpath = UsbDevicePath(device.name);
  std::vector<Uevent> events;
  std::error_code ec;
  // Interfaces go in reverse order, and within each the class devices go before the interface, so
  // children leave before their parents.
  for (auto i = device.interfaces.rbegin(); i != device.interfaces.rend(); ++i) {
    const std::string name = device.name + ":1." + std::to_string(i->number);
    if (!i->misc.empty()) {
      fs::remove(sys / "class" / "usbmisc" / i->misc, ec);
      events.push_back({"remove", devpath + "/" + name + "/usbmisc/" + i->misc, "usbmisc", ""});
    }
    if (!i->net.empty()) {
      fs::remove(sys / "class" / "net" / i->net, ec);
      events.push_back({"remove", devpath + "/" + name + "/net/" + i->net, "net", "wwan"});
    }
    if (!i->tty.empty()) {
      fs::remove(sys / "class" / "tty" / i->tty, ec);
      fs::remove(fs::path(dev_) / i->tty, ec);
      const bool acm = i->tty.rfind("ttyACM", 0) == 0;
      // Must rebuild AddUsb's ttyPath: ".../tty/ttyACM0" for one kind, ".../ttyUSB0/tty/ttyUSB0"
      // for the other.
      events.push_back({"remove", devpath + "/" + name + (acm ? "/tty/" : "/" + i->tty + "/tty/") + i->tty, "tty", ""});
      if (!acm) events.push_back({"remove", devpath + "/" + name + "/" + i->tty, "usb-serial", ""});
    }
    if (!i->driver.empty()) events.push_back({"unbind", devpath + "/" + name, "usb", "usb_interface"});
    fs::remove(sys / "bus" / "usb" / "devices" / name, ec);
    events.push_back({"remove", devpath + "/" + name, "usb", "usb_interface"});
  }
  fs::remove(sys / "bus" / "usb" / "devices" / device.name, ec);
  // remove_all does not follow symlinks, so the driver and subsystem links inside go without
  // touching the shared folders they lead to. The links and nodes outside this folder had to be
  // removed one by one above.
  fs::remove_all(sys / fs::path(devpath).relative_path(), ec);
  events.push_back({"unbind", devpath, "usb", "usb_device"});
  events.push_back({"remove", devpath, "usb", "usb_device"});
  return events;
}

// Works like AddUsb without the interface level: ttys and nets sit directly under the device. They
// are written whether or not a driver is named; an empty driver only drops the driver link and the
// bind event.
std::vector<Uevent> KernelTree::AddPci(const KernelPciDevice& device) {
  const fs::path sys(sys_);
  const std::string devpath = std::string(kPciBridge) + "/" + device.address;
  const fs::path dir = sys / fs::path(devpath).relative_path();
  std::vector<Uevent> events;
  fs::create_directories(sys / "class" / "tty");
  fs::create_directories(sys / "class" / "net");
  fs::create_directories(dev_);
  Write(dir / "vendor", "0x" + Hex(device.vendor, 4));
  Write(dir / "device", "0x" + Hex(device.device, 4));
  Write(dir / "subsystem_vendor", "0x" + Hex(device.subsystemVendor, 4));
  Write(dir / "subsystem_device", "0x" + Hex(device.subsystemDevice, 4));
  Write(dir / "revision", "0x" + Hex(device.revision, 2));
  Write(dir / "uevent", (device.driver.empty() ? std::string() : "DRIVER=" + device.driver + "\n") +
                            "PCI_ID=" + Hex(device.vendor, 4) + ":" + Hex(device.device, 4));
  Link(sys / "bus" / "pci", dir / "subsystem");
  Link(dir, sys / "bus" / "pci" / "devices" / device.address);
  events.push_back({"add", devpath, "pci", ""});
  if (!device.driver.empty()) {
    fs::create_directories(sys / "bus" / "pci" / "drivers" / device.driver);
    Link(sys / "bus" / "pci" / "drivers" / device.driver, dir / "driver");
    events.push_back({"bind", devpath, "pci", ""});
  }
  for (std::size_t n = 0; n < device.ttys.size(); ++n) {
    const std::string& tty = device.ttys[n];
    const fs::path ttyDir = dir / "tty" / tty;
    const std::string major = std::to_string(MajorOf(tty));
    const std::string minor = std::to_string(MinorOf(tty));
    Write(ttyDir / "dev", major + ":" + minor);
    Write(ttyDir / "uevent", "MAJOR=" + major + "\nMINOR=" + minor + "\nDEVNAME=" + tty);
    Link(sys / "class" / "tty", ttyDir / "subsystem");
    Link(ttyDir, sys / "class" / "tty" / tty);
    // Nodes pair with ttys by index. With ttys ttyS4 and ttyS5 but one node, only ttyS4 gets a
    // link in dev_.
    if (n < device.nodes.size() && !device.nodes[n].empty()) {
      std::error_code ec;
      fs::remove(fs::path(dev_) / tty, ec);
      fs::create_symlink(device.nodes[n], fs::path(dev_) / tty);
    }
    events.push_back({"add", devpath + "/tty/" + tty, "tty", ""});
  }
  for (const std::string& net : device.nets) {
    const fs::path netDir = dir / "net" / net;
    Write(netDir / "uevent", "DEVTYPE=wwan\nINTERFACE=" + net);
    Link(sys / "class" / "net", netDir / "subsystem");
    Link(netDir, sys / "class" / "net" / net);
    events.push_back({"add", devpath + "/net/" + net, "net", "wwan"});
  }
  return events;
}

// Rebuilds the paths from `device` as RemoveUsb does, so it too needs the description given to
// AddPci. Class links and nodes lie outside the device folder and go one by one, before the folder
// itself.
std::vector<Uevent> KernelTree::RemovePci(const KernelPciDevice& device) {
  const fs::path sys(sys_);
  const std::string devpath = std::string(kPciBridge) + "/" + device.address;
  std::vector<Uevent> events;
  std::error_code ec;
  for (const std::string& net : device.nets) {
    fs::remove(sys / "class" / "net" / net, ec);
    events.push_back({"remove", devpath + "/net/" + net, "net", "wwan"});
  }
  for (const std::string& tty : device.ttys) {
    fs::remove(sys / "class" / "tty" / tty, ec);
    fs::remove(fs::path(dev_) / tty, ec);
    events.push_back({"remove", devpath + "/tty/" + tty, "tty", ""});
  }
  fs::remove(sys / "bus" / "pci" / "devices" / device.address, ec);
  fs::remove_all(sys / fs::path(devpath).relative_path(), ec);
  if (!device.driver.empty()) events.push_back({"unbind", devpath, "pci", ""});
  events.push_back({"remove", devpath, "pci", ""});
  return events;
}

}  // namespace platform::devices
