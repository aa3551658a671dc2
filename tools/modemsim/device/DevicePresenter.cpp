/*
 * Turns a card database record into a card description and plays that card's arrival and removal
 * on disk. CardFromDatabase builds the description; a DevicePresenter keeps it unchanged and works
 * the layout out from it afresh for each operation, so plugging, unplugging and address changes
 * agree on every path without storing one. USB cards go through KernelTree, while PC cards are
 * written here directly. Both kinds change the files first and send the uevents afterwards, and
 * plugged_ refuses a second plug or unplug in a row.
 */
#include "tools/modemsim/device/DevicePresenter.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "carddetect/CardDb.h"
#include "platform/devices/KernelTree.h"
#include "platform/devices/Sysfs.h"

namespace modemsim {

namespace {

namespace fs = std::filesystem;

// The card database's version family for Windows 2000 and later.
constexpr int kOsIndexXp = 5;

// Both the device's name in the tree and a part of the adapter's path in SetAdapterAddress, so the
// two places must keep using the same constant.
constexpr const char* kCard = "1-1";

// Works per UTF-16 unit: anything from 0x80 up becomes '?', so a character stored as a surrogate
// pair gives two of them.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// "USB\VID_2A5D&PID_2700..." into its two numbers.
bool ParseUsbId(const std::string& id, std::uint16_t& vendor, std::uint16_t& product) {
  unsigned v = 0;
  unsigned p = 0;
  // Both numbers must be read, and text after them is ignored, so a longer id with a revision
  // suffix still parses. The width of four limits each to what 16 bits hold.
  if (std::sscanf(id.c_str(), "USB\\VID_%4x&PID_%4x", &v, &p) != 2) return false;
  vendor = static_cast<std::uint16_t>(v);
  product = static_cast<std::uint16_t>(p);
  return true;
}

// Without a comma find gives npos and substr takes the whole text; an empty list gives an empty
// string. Spaces are kept.
std::string FirstOfList(const std::u16string& list) { return Narrow(list.substr(0, list.find(u','))); }

// "PCMCIA\WANDERHAWK-GC701-A1B2" into manufacturer, model and card id.
bool ParsePcCardId(const std::string& id, PresentedCard& card) {
  const std::string prefix = "PCMCIA\\";
  if (id.rfind(prefix, 0) != 0) return false;
  const std::string rest = id.substr(prefix.size());
  // The manufacturer ends at the first hyphen and the card id starts after the last, so hyphens in
  // between belong to the model: "A-B-C-00FF" gives "A", "B-C" and 0x00FF. A single hyphen leaves
  // no model and is refused.
  const std::size_t first = rest.find('-');
  const std::size_t last = rest.rfind('-');
  if (first == std::string::npos || last == first) return false;
  unsigned cardId = 0;
  if (std::sscanf(rest.c_str() + last + 1, "%4x", &cardId) != 1) return false;
  card.manufacturer = rest.substr(0, first);
  card.model = rest.substr(first + 1, last - first - 1);
  card.cardId = static_cast<std::uint16_t>(cardId);
  // A leading hyphen or two adjacent ones leave a part empty. The fields are already filled by
  // then, but the caller drops the whole card on false.
  return !card.manufacturer.empty() && !card.model.empty();
}

// Replaces the old content and ends the value with a newline, as sysfs attributes do. The stream
// creates no folders, so the parent directory must exist already.
void WriteFile(const fs::path& path, const std::string& value) {
  std::ofstream out(path);
  out << value << "\n";
}

}  // namespace

std::optional<PresentedCard> CardFromDatabase(std::string_view databaseText, std::string_view name) {
  std::vector<veskor::VkCardDbRecord> table;
  if (veskor::ReadCardDb(databaseText.data(), databaseText.size(), kOsIndexXp, table) != 0) return std::nullopt;
  for (const veskor::VkCardDbRecord& r : table) {
    // The first record of this name decides: every path below returns, so a later duplicate is not
    // looked at.
    if (Narrow(r.Name) != name) continue;
    const bool pcCard = r.BusType == veskor::CardBusTypePcmcia;
    // The optional fields dereferenced below without a further check are tested here; the other
    // ones are tested where they are used.
    if (!r.Supported || (r.BusType != veskor::CardBusTypeUsb && !pcCard) || !r.HardwareId || !r.ModemName ||
        !r.AppPortName) {
      return std::nullopt;
    }
    PresentedCard card;
    card.pcCard = pcCard;
    if (pcCard ? !ParsePcCardId(FirstOfList(*r.HardwareId), card)
               : !ParseUsbId(FirstOfList(*r.HardwareId), card.vendorId, card.productId)) {
      return std::nullopt;
    }
    card.product = Narrow(r.Name);
    char model[16];
    // The mask and the padding make exactly four hex digits, so a model of 0x2700 gives "2700",
    // the serial "WH27000001" and the product code "WH-2700". The buffer has room to spare.
    std::snprintf(model, sizeof model, "%04lX", static_cast<unsigned long>(r.Model) & 0xFFFFu);
    card.serial = std::string("WH") + model + "0001";
    card.productCode = std::string("WH-") + model;
    card.modemInterface = FirstOfList(*r.ModemName);
    // A control port is no tty of the tree, so for such a card applicationInterface stays empty.
    card.controlPort = pcCard && r.AppPortName->find(u"BCMWW_CTRL") != std::u16string::npos;
    if (!card.controlPort) card.applicationInterface = FirstOfList(*r.AppPortName);
    if (r.DbgPortName) card.diagnosticsInterface = FirstOfList(*r.DbgPortName);
    // A USB card counts as having an adapter only when its record names an NDIS port; a PC card
    // goes by a DriverCap bit instead. Otherwise networkInterface stays empty, which later keeps
    // the adapter out of the tree.
    const bool adapter = pcCard ? (r.DriverCap & 0x2) != 0 : r.WwanNdisPortName.has_value();
    if (r.WwanNicName && adapter) card.networkInterface = FirstOfList(*r.WwanNicName);
    card.stackType = r.StackType;
    // Functions the map does not mention keep the default numbers of PresentedCard. A map that
    // cannot be parsed rejects the card rather than falling back to them.
    if (r.LinuxInterfaces) {
      const auto map = platform::devices::ParseInterfaceLayout(*r.LinuxInterfaces);
      if (!map) return std::nullopt;
      for (const auto& [number, function] : *map) {
        if (function == platform::devices::CardFunction::kModem) card.modemNumber = number;
        if (function == platform::devices::CardFunction::kApplication) card.applicationNumber = number;
        if (function == platform::devices::CardFunction::kDiagnostics) card.diagnosticsNumber = number;
        if (function == platform::devices::CardFunction::kNetwork) card.networkNumber = number;
      }
    }
    return card;
  }
  return std::nullopt;
}

DevicePresenter::DevicePresenter(std::string sysRoot, std::string devRoot, PresentedCard card, PresentedPorts ports)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), card_(std::move(card)), ports_(std::move(ports)) {}

platform::devices::KernelUsbDevice DevicePresenter::Device() const {
  platform::devices::KernelUsbDevice d;
  d.name = kCard;
  d.vendor = card_.vendorId;
  d.product = card_.productId;
  d.revision = card_.revision;
  d.serial = card_.serial;
  d.productText = card_.product;
  // The ports in the order of their interfaces, numbered as the kernel numbers
  // them when it binds the USB-serial driver.
  struct Port {
    int number;
    std::uint8_t protocol;  // the maker's function number
    std::string node;
  };
  // Modem and application are listed unconditionally. Diagnostics needs both an interface name and
  // a pty slave, since its node would otherwise lead nowhere.
  std::vector<Port> ports = {{card_.modemNumber, 0x01, ports_.modem}, {card_.applicationNumber, 0x02, ports_.application}};
  if (!card_.diagnosticsInterface.empty() && !ports_.diagnostics.empty()) {
    ports.push_back({card_.diagnosticsNumber, 0x03, ports_.diagnostics});
  }
  // Sorting comes before the ttys are handed out, so these follow the interface numbers: with the
  // modem on 2 and the application on 0, the application gets ttyUSB0 and the modem ttyUSB1. Gaps
  // between interfaces leave no gaps between ttys.
  std::sort(ports.begin(), ports.end(), [](const Port& a, const Port& b) { return a.number < b.number; });
  int tty = 0;
  for (const Port& p : ports) {
    platform::devices::KernelUsbInterface i;
    i.number = p.number;
    i.protocol = p.protocol;
    i.driver = "option";
    i.tty = "ttyUSB" + std::to_string(tty++);
    i.node = p.node;
    d.interfaces.push_back(i);
  }
  // The adapter uses up no ttyUSB number, whatever its place among the interfaces.
  if (!card_.networkInterface.empty()) {
    platform::devices::KernelUsbInterface i;
    i.number = card_.networkNumber;
    i.driver = "qmi_wwan";
    i.net = "wwan0";
    i.misc = "cdc-wdm0";
    d.interfaces.push_back(i);
  }
  // The adapter was appended last but may have a lower number than a port, so the finished list is
  // sorted once more.
  std::sort(d.interfaces.begin(), d.interfaces.end(),
            [](const auto& a, const auto& b) { return a.number < b.number; });
  return d;
}

// Answers from the description, not from the disk, so the result does not depend on whether the
// card is plugged.
std::string DevicePresenter::TtyOf(int number) const {
  for (const auto& i : Device().interfaces)
    if (i.number == number) return i.tty;
  return {};
}

DevicePresenter::~DevicePresenter() {
  // An exception leaving a destructor would end the process. After an explicit Unplug this call
  // returns false at once and touches nothing.
  try {
    Unplug();
  } catch (const fs::filesystem_error&) {
    // Leaving: what could not be removed stays.
  }
}

// A PC card's functions: "0.0" the modem, "0.1" the diagnostics port, "0.2"
// the network adapter, each its own device under the socket.
namespace {
constexpr const char* kPcCardPath = "/devices/simulated/pcmcia_socket0";
// An entry has either tty and slave or net, never both; the code below tests which one is empty to
// tell a port from the adapter.
struct PcFunction {
  std::string name;    // "0.0"
  std::string funcId;  // the CIS function id: 0x02 serial, 0x06 network, 0xfe vendor
  std::string text;
  std::string tty;     // "ttyS0"
  std::string slave;
  std::string net;     // "wwan0"
};
std::string PcTtyPath(const PcFunction& f) { return std::string(kPcCardPath) + "/" + f.name + "/tty/" + f.tty; }
std::string PcNetPath(const PcFunction& f) { return std::string(kPcCardPath) + "/" + f.name + "/net/" + f.net; }
// Plugging, unplugging and address changes all call this with the same members and so get the same
// list. Names are fixed per function: without a diagnostics port the adapter is still "0.2".
std::vector<PcFunction> PcFunctions(const PresentedCard& card, const PresentedPorts& ports) {
  std::vector<PcFunction> list = {{"0.0", "0x02", card.modemInterface, "ttyS0", ports.modem, ""}};
  if (!card.diagnosticsInterface.empty() && !ports.diagnostics.empty()) {
    list.push_back({"0.1", "0xfe", card.diagnosticsInterface, "ttyS1", ports.diagnostics, ""});
  }
  if (!card.networkInterface.empty()) list.push_back({"0.2", "0x06", card.networkInterface, "", "", "wwan0"});
  return list;
}
}  // namespace

bool DevicePresenter::PlugPcCard() {
  const fs::path sys(sysRoot_);
  const fs::path links = sys / "bus" / "pcmcia" / "devices";
  const fs::path driver = sys / "bus" / "pcmcia" / "drivers" / "simulated";
  fs::create_directories(links);
  fs::create_directories(driver);
  fs::create_directories(devRoot_);
  char cardId[8];
  std::snprintf(cardId, sizeof cardId, "0x%04x", card_.cardId);
  const std::vector<PcFunction> functions = PcFunctions(card_, ports_);
  for (const PcFunction& f : functions) {
    // relative_path drops the leading slash that the uevent paths need; joining an absolute path
    // would throw sysRoot_ away.
    const fs::path dir = sys / fs::path(kPcCardPath).relative_path() / f.name;
    // Also creates the function's own directory, which the files and links below rely on.
    fs::create_directories(f.net.empty() ? dir / "tty" / f.tty : dir / "net" / f.net);
    WriteFile(dir / "prod_id1", card_.manufacturer);
    WriteFile(dir / "prod_id2", card_.model);
    WriteFile(dir / "card_id", cardId);
    WriteFile(dir / "func_id", f.funcId);
    // Creating a link throws when one of that name exists, so plugging again depends on
    // UnplugPcCard having removed the old ones.
    fs::create_directory_symlink(driver, dir / "driver");
    fs::create_directory_symlink(dir, links / f.name);
    if (!f.tty.empty()) fs::create_symlink(f.slave, fs::path(devRoot_) / f.tty);
  }
  // Set only when the whole tree stands: if a step above throws, the card counts as not plugged
  // and nothing has been announced.
  plugged_ = true;
  reached_ = 0;
  // Parents come before children: with all three functions the order is 0.0, 0.1, 0.2, then ttyS0,
  // ttyS1, wwan0. A listener that reads the tree at the first event already finds it complete.
  for (const PcFunction& f : functions) Announce("add", std::string(kPcCardPath) + "/" + f.name, "pcmcia", "");
  for (const PcFunction& f : functions) {
    if (f.net.empty()) {
      Announce("add", PcTtyPath(f), "tty", "");
    } else {
      Announce("add", PcNetPath(f), "net", "wwan");
    }
  }
  return true;
}

bool DevicePresenter::UnplugPcCard() {
  plugged_ = false;
  const fs::path sys(sysRoot_);
  const fs::path links = sys / "bus" / "pcmcia" / "devices";
  const std::vector<PcFunction> functions = PcFunctions(card_, ports_);
  std::error_code ec;
  for (const PcFunction& f : functions) {
    // Removes the link itself, not the directory it points to. The error_code overload lets the
    // cleanup go on when an entry is already gone.
    fs::remove(links / f.name, ec);
    if (!f.tty.empty()) fs::remove(fs::path(devRoot_) / f.tty, ec);
  }
  // remove_all does not follow symlinks, so the shared driver directory survives for the next
  // plug.
  fs::remove_all(sys / fs::path(kPcCardPath).relative_path(), ec);
  reached_ = 0;
  // The exact reverse of plugging: wwan0, ttyS1, ttyS0, then 0.2, 0.1, 0.0, so each child goes
  // before its parent.
  for (auto f = functions.rbegin(); f != functions.rend(); ++f) {
    if (f->net.empty()) {
      Announce("remove", PcTtyPath(*f), "tty", "");
    } else {
      Announce("remove", PcNetPath(*f), "net", "wwan");
    }
  }
  for (auto f = functions.rbegin(); f != functions.rend(); ++f) {
    Announce("remove", std::string(kPcCardPath) + "/" + f->name, "pcmcia", "");
  }
  return true;
}

bool DevicePresenter::Plug() {
  if (plugged_) return false;
  if (card_.pcCard) return PlugPcCard();
  // A temporary is enough here and in Unplug: what the two must agree on lies in the tree on disk
  // and in Device().
  platform::devices::KernelTree tree(sysRoot_, devRoot_);
  const auto events = tree.AddUsb(Device());
  plugged_ = true;
  reached_ = 0;
  for (const auto& e : events) Announce(e);
  return true;
}

bool DevicePresenter::Unplug() {
  if (!plugged_) return false;
  if (card_.pcCard) return UnplugPcCard();
  plugged_ = false;
  platform::devices::KernelTree tree(sysRoot_, devRoot_);
  const auto events = tree.RemoveUsb(Device());
  reached_ = 0;
  for (const auto& e : events) Announce(e);
  return true;
}

// Reads the id back through the scan that other processes use instead of computing it, so both
// sides see the same value. The first child with an id wins.
std::u16string DevicePresenter::AdapterInstanceId() const {
  if (!plugged_) return {};
  for (const platform::devices::DeviceSpec& card : platform::devices::ScanSysfs(sysRoot_)) {
    for (const platform::devices::DeviceSpec& child : card.children) {
      if (!child.netCfgInstanceId.empty()) return child.netCfgInstanceId;
    }
  }
  return {};
}

void DevicePresenter::SetAdapterAddress(const std::string& address) {
  if (!plugged_) return;
  std::vector<std::string> folders;
  if (card_.pcCard) {
    for (const PcFunction& f : PcFunctions(card_, ports_))
      if (!f.net.empty()) folders.push_back(PcNetPath(f));
  } else {
    for (const auto& i : Device().interfaces)
      if (!i.net.empty()) {
        // Must name the directory KernelTree made for the interface; with the adapter on interface
        // 3 it ends in "1-1:1.3/net/wwan0".
        folders.push_back(platform::devices::KernelTree::UsbDevicePath(kCard) + "/" + kCard + ":1." +
                          std::to_string(i.number) + "/net/" + i.net);
      }
  }
  for (const std::string& folder : folders) {
    const fs::path file = fs::path(sysRoot_) / fs::path(folder).relative_path() / "ipv4_address";
    std::error_code ec;
    // No address is shown by a missing file, not an empty one. The error code is ignored because
    // the file may not exist yet.
    if (address.empty()) {
      fs::remove(file, ec);
    } else {
      WriteFile(file, address);
    }
    // The adapter is up while its link has an address, as the kernel tells
    // an interface's state (so a program that counts the interfaces up sees
    // the connection).
    WriteFile(file.parent_path() / "operstate", address.empty() ? "down" : "up");
  }
}

void DevicePresenter::Announce(const char* action, const std::string& devpath, const char* subsystem,
                               const char* devtype) {
  Announce(platform::devices::Uevent{action, devpath, subsystem, devtype});
}

void DevicePresenter::Announce(const platform::devices::Uevent& event) {
  // Keeps the largest count for a single event since the caller reset reached_, not the sum: six
  // events heard by one listener give 1. The sequence number starts at 1 and runs on across plugs
  // and unplugs.
  reached_ = std::max(reached_, platform::devices::SendUevent(sysRoot_, platform::devices::FormatUevent(event, ++sequence_)));
}

}  // namespace modemsim
