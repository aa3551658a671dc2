#include "tools/modemsim/device/DevicePresenter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "carddetect/CardDb.h"
#include "platform/devices/Sysfs.h"

namespace modemsim {

namespace {

namespace fs = std::filesystem;

// The card database's version family for Windows 2000 and later.
constexpr int kOsIndexXp = 5;

constexpr const char* kDevicePath = "/devices/simulated/usb1/1-1";
constexpr const char* kCard = "1-1";

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

std::string Hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

// "USB\VID_2A5D&PID_2700..." into its two numbers.
bool ParseUsbId(const std::string& id, std::uint16_t& vendor, std::uint16_t& product) {
  unsigned v = 0;
  unsigned p = 0;
  if (std::sscanf(id.c_str(), "USB\\VID_%4x&PID_%4x", &v, &p) != 2) return false;
  vendor = static_cast<std::uint16_t>(v);
  product = static_cast<std::uint16_t>(p);
  return true;
}

std::string FirstOfList(const std::u16string& list) { return Narrow(list.substr(0, list.find(u','))); }

// "PCMCIA\WANDERHAWK-GC701-A1B2" into manufacturer, model and card id.
bool ParsePcCardId(const std::string& id, PresentedCard& card) {
  const std::string prefix = "PCMCIA\\";
  if (id.rfind(prefix, 0) != 0) return false;
  const std::string rest = id.substr(prefix.size());
  const std::size_t first = rest.find('-');
  const std::size_t last = rest.rfind('-');
  if (first == std::string::npos || last == first) return false;
  unsigned cardId = 0;
  if (std::sscanf(rest.c_str() + last + 1, "%4x", &cardId) != 1) return false;
  card.manufacturer = rest.substr(0, first);
  card.model = rest.substr(first + 1, last - first - 1);
  card.cardId = static_cast<std::uint16_t>(cardId);
  return !card.manufacturer.empty() && !card.model.empty();
}

void WriteFile(const fs::path& path, const std::string& value) {
  std::ofstream out(path);
  out << value << "\n";
}

}  // namespace

std::optional<PresentedCard> CardFromDatabase(std::string_view databaseText, std::string_view name) {
  std::vector<veskor::VkCardDbRecord> table;
  if (veskor::ReadCardDb(databaseText.data(), databaseText.size(), kOsIndexXp, table) != 0) return std::nullopt;
  for (const veskor::VkCardDbRecord& r : table) {
    if (Narrow(r.Name) != name) continue;
    const bool pcCard = r.BusType == veskor::CardBusTypePcmcia;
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
    card.modemInterface = FirstOfList(*r.ModemName);
    card.controlPort = pcCard && r.AppPortName->find(u"BCMWW_CTRL") != std::u16string::npos;
    if (!card.controlPort) card.applicationInterface = FirstOfList(*r.AppPortName);
    if (r.DbgPortName) card.diagnosticsInterface = FirstOfList(*r.DbgPortName);
    const bool adapter = pcCard ? (r.DriverCap & 0x2) != 0 : r.WwanNdisPortName.has_value();
    if (r.WwanNicName && adapter) card.networkInterface = FirstOfList(*r.WwanNicName);
    card.stackType = r.StackType;
    return card;
  }
  return std::nullopt;
}

DevicePresenter::DevicePresenter(std::string sysRoot, std::string devRoot, PresentedCard card, PresentedPorts ports)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)), card_(std::move(card)), ports_(std::move(ports)) {}

std::vector<DevicePresenter::Interface> DevicePresenter::Interfaces() const {
  std::vector<Interface> list = {
      {"1-1:1.0", "00", true, card_.modemInterface, "ttyACM0", ports_.modem, "wh72ubus_mdm", ""},
      {"1-1:1.1", "01", false, card_.applicationInterface, "ttyUSB0", ports_.application, "wh72ubus_app", ""}};
  if (!card_.diagnosticsInterface.empty() && !ports_.diagnostics.empty()) {
    list.push_back(
        {"1-1:1.2", "02", false, card_.diagnosticsInterface, "ttyUSB1", ports_.diagnostics, "wh72ubus_dbg", ""});
  }
  if (!card_.networkInterface.empty()) {
    list.push_back({"1-1:1.3", "03", false, card_.networkInterface, "", "", "wh72ubus_net", "wwan0"});
  }
  return list;
}

namespace {

// The sysfs path of an interface's tty, as the kernel names it.
std::string TtyPath(const std::string& interface, bool acm, const std::string& tty) {
  return std::string(kDevicePath) + "/" + interface + (acm ? "/tty/" : "/" + tty + "/tty/") + tty;
}

std::string NetPath(const std::string& interface, const std::string& net) {
  return std::string(kDevicePath) + "/" + interface + "/net/" + net;
}

}  // namespace

DevicePresenter::~DevicePresenter() {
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
    const fs::path dir = sys / fs::path(kPcCardPath).relative_path() / f.name;
    fs::create_directories(f.net.empty() ? dir / "tty" / f.tty : dir / "net" / f.net);
    WriteFile(dir / "prod_id1", card_.manufacturer);
    WriteFile(dir / "prod_id2", card_.model);
    WriteFile(dir / "card_id", cardId);
    WriteFile(dir / "func_id", f.funcId);
    WriteFile(dir / "function_name", f.text);
    fs::create_directory_symlink(driver, dir / "driver");
    fs::create_directory_symlink(dir, links / f.name);
    if (!f.tty.empty()) fs::create_symlink(f.slave, fs::path(devRoot_) / f.tty);
  }
  plugged_ = true;
  reached_ = 0;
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
    fs::remove(links / f.name, ec);
    if (!f.tty.empty()) fs::remove(fs::path(devRoot_) / f.tty, ec);
  }
  fs::remove_all(sys / fs::path(kPcCardPath).relative_path(), ec);
  reached_ = 0;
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
  const fs::path sys(sysRoot_);
  const fs::path device = sys / fs::path(kDevicePath).relative_path();
  const fs::path links = sys / "bus" / "usb" / "devices";
  const fs::path drivers = sys / "bus" / "usb" / "drivers";
  const fs::path driver = drivers / "simulated";
  fs::create_directories(links);
  fs::create_directories(driver);
  fs::create_directories(device);
  fs::create_directories(devRoot_);

  WriteFile(device / "idVendor", Hex4(card_.vendorId));
  WriteFile(device / "idProduct", Hex4(card_.productId));
  WriteFile(device / "bcdDevice", Hex4(card_.revision));
  WriteFile(device / "serial", card_.serial);
  WriteFile(device / "product", card_.product);
  fs::create_directory_symlink(driver, device / "driver");

  const std::vector<Interface> interfaces = Interfaces();
  for (const Interface& i : interfaces) {
    const fs::path dir = device / i.name;
    if (!i.net.empty()) {
      fs::create_directories(dir / "net" / i.net);
    } else {
      fs::create_directories(i.acm ? dir / "tty" / i.tty : dir / i.tty);
    }
    WriteFile(dir / "bInterfaceNumber", i.number);
    WriteFile(dir / "bInterfaceClass", i.acm ? "02" : "ff");
    WriteFile(dir / "bInterfaceSubClass", i.acm ? "02" : "ff");
    WriteFile(dir / "interface", i.text);
    fs::create_directories(drivers / i.driver);
    fs::create_directory_symlink(drivers / i.driver, dir / "driver");
    fs::create_directory_symlink(dir, links / i.name);
    if (!i.tty.empty()) fs::create_symlink(i.slave, fs::path(devRoot_) / i.tty);
  }
  fs::create_directory_symlink(device, links / kCard);
  plugged_ = true;

  reached_ = 0;
  Announce("add", kDevicePath, "usb", "usb_device");
  for (const Interface& i : interfaces) Announce("add", std::string(kDevicePath) + "/" + i.name, "usb", "usb_interface");
  for (const Interface& i : interfaces) {
    if (i.net.empty()) {
      Announce("add", TtyPath(i.name, i.acm, i.tty), "tty", "");
    } else {
      Announce("add", NetPath(i.name, i.net), "net", "wwan");
    }
  }
  return true;
}

bool DevicePresenter::Unplug() {
  if (!plugged_) return false;
  if (card_.pcCard) return UnplugPcCard();
  plugged_ = false;
  const fs::path sys(sysRoot_);
  const fs::path links = sys / "bus" / "usb" / "devices";
  const std::vector<Interface> interfaces = Interfaces();
  std::error_code ec;
  fs::remove(links / kCard, ec);
  for (const Interface& i : interfaces) {
    fs::remove(links / i.name, ec);
    if (!i.tty.empty()) fs::remove(fs::path(devRoot_) / i.tty, ec);
  }
  fs::remove_all(sys / fs::path(kDevicePath).relative_path(), ec);

  reached_ = 0;
  for (auto i = interfaces.rbegin(); i != interfaces.rend(); ++i) {
    if (i->net.empty()) {
      Announce("remove", TtyPath(i->name, i->acm, i->tty), "tty", "");
    } else {
      Announce("remove", NetPath(i->name, i->net), "net", "wwan");
    }
  }
  for (auto i = interfaces.rbegin(); i != interfaces.rend(); ++i) {
    Announce("remove", std::string(kDevicePath) + "/" + i->name, "usb", "usb_interface");
  }
  Announce("remove", kDevicePath, "usb", "usb_device");
  return true;
}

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
    for (const Interface& i : Interfaces())
      if (!i.net.empty()) folders.push_back(NetPath(i.name, i.net));
  }
  for (const std::string& folder : folders) {
    const fs::path file = fs::path(sysRoot_) / fs::path(folder).relative_path() / "ipv4_address";
    std::error_code ec;
    if (address.empty()) {
      fs::remove(file, ec);
    } else {
      WriteFile(file, address);
    }
  }
}

void DevicePresenter::Announce(const char* action, const std::string& devpath, const char* subsystem,
                               const char* devtype) {
  const platform::devices::Uevent event{action, devpath, subsystem, devtype};
  reached_ = std::max(reached_, platform::devices::SendUevent(sysRoot_, platform::devices::FormatUevent(event, ++sequence_)));
}

}  // namespace modemsim
