// The sysfs tree and the kernel's uevent messages.
#include "platform/devices/Sysfs.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/devices/DeviceGuids.h"
#include "platform/devices/internal/Tree.h"

namespace platform::devices {

namespace {

namespace fs = std::filesystem;

std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// sysfs strings are UTF-8 (the kernel converts USB string descriptors).
std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::uint32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    } else if (c >= 0x80) {
      cp = 0xFFFD;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A hex field of `digits` digits, upper case; empty when the file holds none.
std::string Hex(const std::string& text, int digits) {
  if (text.empty() || text.size() > static_cast<std::size_t>(digits)) return {};
  std::string out(static_cast<std::size_t>(digits) - text.size(), '0');
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    out.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  }
  return out;
}

// A serial number usable as the instance part: printable ASCII without
// separators, as Windows requires before it uses one.
bool UsableSerial(const std::string& serial) {
  if (serial.empty() || serial.size() > 64) return false;
  return std::all_of(serial.begin(), serial.end(), [](char c) {
    return c > ' ' && c < 0x7F && c != '\\' && c != '/' && c != '#' && c != ',';
  });
}

std::uint64_t Fnv(const std::u16string& text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (char16_t c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::u16string StableGuid(const std::u16string& instanceId) {
  std::uint64_t a = Fnv(instanceId, 14695981039346656037ull);
  std::uint64_t b = Fnv(instanceId, a ^ 0x9E3779B97F4A7C15ull);
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>((a & 0x0FFF) | 0x5000),
                static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return Ascii(text);
}

bool HasEntry(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

std::vector<std::string> Children(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first tty below an interface: "ttyUSB0" beside it or "tty/ttyACM0".
std::string FindTty(const fs::path& interfaceDir) {
  for (const auto& name : Children(interfaceDir))
    if (name.rfind("tty", 0) == 0 && name != "tty") return name;
  for (const auto& name : Children(interfaceDir / "tty"))
    if (name.rfind("tty", 0) == 0) return name;
  return {};
}

bool HasNet(const fs::path& interfaceDir) { return !Children(interfaceDir / "net").empty(); }

// The enumerator of an interface: "USB", or the upper-cased name of the
// maker's function driver it is bound to ("wh72ubus_app" -> "WH72UBUS_APP").
std::u16string Enumerator(const fs::path& interfaceDir) {
  std::error_code ec;
  const std::string driver = fs::read_symlink(interfaceDir / "driver", ec).filename().string();
  const bool named = std::all_of(driver.begin(), driver.end(),
                                 [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
  if (ec || !named || driver.size() > 32 || driver.rfind("wh", 0) != 0 || driver.find("bus_") == std::string::npos) {
    return u"USB";
  }
  std::u16string name;
  for (char c : driver) name.push_back(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c))));
  return name;
}

// A function with a tty is a modem (when isModem says so) or a port; one with
// a network interface is a network adapter; anything else keeps its class.
template <typename IsModem>
void TakeSerialOrNetwork(const fs::path& dir, IsModem isModem, DeviceSpec& spec) {
  if (std::string tty = FindTty(dir); !tty.empty()) {
    const bool modem = isModem();
    spec.classGuid = modem ? GUID_DEVCLASS_MODEM : GUID_DEVCLASS_PORTS;
    spec.interfaceClasses.push_back(modem ? GUID_DEVINTERFACE_MODEM : GUID_DEVINTERFACE_COMPORT);
    spec.portName = Ascii(tty);
  } else if (HasNet(dir)) {
    spec.classGuid = GUID_DEVCLASS_NET;
    spec.interfaceClasses.push_back(GUID_NDIS_LAN_CLASS);
    spec.netCfgInstanceId = StableGuid(detail::UpperAscii(spec.instanceId));
  }
}

DeviceSpec ScanInterface(const fs::path& dir, const std::u16string& vidPid,
                         const std::u16string& rev, const std::u16string& parentSuffix) {
  DeviceSpec spec;
  std::string number = Hex(ReadLine(dir / "bInterfaceNumber"), 2);
  if (number.empty()) number = "00";
  std::u16string mi = u"&MI_" + Ascii(number);
  const std::u16string enumerator = Enumerator(dir) + u"\\";
  spec.instanceId = enumerator + vidPid + mi + u"\\" + parentSuffix + u"&00" + Ascii(number);
  if (!rev.empty()) spec.hardwareIds.push_back(enumerator + vidPid + u"&REV_" + rev + mi);
  spec.hardwareIds.push_back(enumerator + vidPid + mi);
  std::string cls = Hex(ReadLine(dir / "bInterfaceClass"), 2);
  std::string sub = Hex(ReadLine(dir / "bInterfaceSubClass"), 2);
  if (!cls.empty()) {
    spec.compatibleIds.push_back(u"USB\\Class_" + Ascii(cls) + u"&SubClass_" + Ascii(sub.empty() ? "00" : sub));
    spec.compatibleIds.push_back(u"USB\\Class_" + Ascii(cls));
  }
  std::u16string text = Widen(ReadLine(dir / "interface"));
  spec.description = text.empty() ? u"USB Interface" : text;
  if (!text.empty()) spec.friendlyName = text;
  spec.hasDriver = HasEntry(dir / "driver");
  spec.classGuid = GUID_DEVCLASS_USB;
  // A CDC ACM interface is the modem.
  TakeSerialOrNetwork(dir, [&] { return cls == "02" && sub == "02"; }, spec);
  return spec;
}

}  // namespace

std::string SysfsRoot() {
  const char* root = std::getenv("WH_SYSFS_ROOT");
  return root != nullptr && *root != '\0' ? std::string(root) : std::string("/sys");
}

namespace {

// What a USB device's interfaces take from it for their ids.
struct CardIds {
  std::u16string vidPid;  // "VID_2A5D&PID_2700"
  std::u16string rev;
  std::u16string suffix;  // the serial, or the sysfs name
};

std::optional<CardIds> ReadCardIds(const fs::path& dir, const std::string& name) {
  std::string vid = Hex(ReadLine(dir / "idVendor"), 4);
  std::string pid = Hex(ReadLine(dir / "idProduct"), 4);
  if (vid.empty() || pid.empty()) return std::nullopt;
  CardIds ids;
  ids.vidPid = u"VID_" + Ascii(vid) + u"&PID_" + Ascii(pid);
  ids.rev = Ascii(Hex(ReadLine(dir / "bcdDevice"), 4));
  std::string serial = ReadLine(dir / "serial");
  ids.suffix = UsableSerial(serial) ? Ascii(serial) : Ascii(name);
  return ids;
}

}  // namespace

namespace {

// What a PC card's functions take from it: "PCMCIA\<prod_id1>-<prod_id2>-<card_id>"
// (manufacturer, product, the CIS card id in four hex digits).
std::optional<std::u16string> PcCardId(const fs::path& functionDir) {
  const std::string manufacturer = ReadLine(functionDir / "prod_id1");
  const std::string product = ReadLine(functionDir / "prod_id2");
  std::string cardId = ReadLine(functionDir / "card_id");  // "0xa1b2"
  if (cardId.rfind("0x", 0) == 0) cardId.erase(0, 2);
  const std::string card = Hex(cardId, 4);
  auto plain = [](const std::string& text) {
    return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
  };
  if (!plain(manufacturer) || !plain(product) || card.empty()) return std::nullopt;
  std::u16string id = u"PCMCIA\\" + Ascii(manufacturer) + u"-" + Ascii(product) + u"-" + Ascii(card);
  for (char16_t& c : id) c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - 32 : c);
  return id;
}

// One function of a PC card ("0.1": socket 0, function 1).
DeviceSpec ScanPcCardFunction(const fs::path& dir, const std::u16string& cardId, const std::string& socket,
                              const std::string& function) {
  DeviceSpec spec;
  const std::u16string mf = u"&MF_" + Ascii(function.size() == 1 ? "0" + function : function);
  spec.instanceId = cardId + mf + u"\\" + Ascii(socket) + mf;
  spec.hardwareIds.push_back(cardId + mf);
  const std::u16string name = Widen(ReadLine(dir / "function_name"));
  spec.description = name.empty() ? u"PC Card function" : name;
  if (!name.empty()) spec.friendlyName = name;
  spec.hasDriver = HasEntry(dir / "driver");
  spec.classGuid = GUID_DEVCLASS_MULTIFUNCTION;
  // A serial function (CIS function id 2) is the card's modem.
  TakeSerialOrNetwork(dir, [&] {
    const std::string functionId = ReadLine(dir / "func_id");
    return functionId == "0x02" || functionId == "2";
  }, spec);
  return spec;
}

// The PC cards under <root>/bus/pcmcia/devices: each socket's functions
// ("<socket>.<function>") as one card with a child per function; `onNet` is
// told each network function's folder and its NetCfgInstanceId.
std::vector<DeviceSpec> ScanPcCards(const fs::path& root,
                                    const std::function<void(const fs::path&, const std::u16string&)>& onNet = {}) {
  std::vector<DeviceSpec> cards;
  const fs::path base = root / "bus" / "pcmcia" / "devices";
  std::map<std::string, std::vector<std::string>> sockets;
  for (const auto& name : Children(base)) {
    const std::size_t dot = name.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.size() > 8) continue;
    const std::string socket = name.substr(0, dot);
    const std::string function = name.substr(dot + 1);
    if (!std::all_of(socket.begin(), socket.end(), ::isdigit) || !std::all_of(function.begin(), function.end(), ::isdigit))
      continue;
    sockets[socket].push_back(function);
  }
  for (const auto& [socket, functions] : sockets) {
    const auto id = PcCardId(base / (socket + "." + functions.front()));
    if (!id) continue;
    DeviceSpec card;
    card.instanceId = *id + u"\\" + Ascii(socket);
    card.hardwareIds.push_back(*id);
    card.description = Widen(ReadLine(base / (socket + "." + functions.front()) / "prod_id2"));
    card.classGuid = GUID_DEVCLASS_MULTIFUNCTION;
    card.hasDriver = true;
    for (const auto& function : functions) {
      const fs::path dir = base / (socket + "." + function);
      card.children.push_back(ScanPcCardFunction(dir, *id, socket, function));
      if (onNet && !card.children.back().netCfgInstanceId.empty()) onNet(dir, card.children.back().netCfgInstanceId);
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace

std::vector<NetInterfaceOwner> ScanNetInterfaces(const std::string& root) {
  std::vector<NetInterfaceOwner> out;
  const fs::path base = fs::path(root) / "bus" / "usb" / "devices";
  for (const auto& name : Children(base)) {
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos || !HasNet(base / name)) continue;
    const std::string cardName = name.substr(0, colon);
    const auto ids = ReadCardIds(base / cardName, cardName);
    if (!ids) continue;
    const DeviceSpec spec = ScanInterface(base / name, ids->vidPid, ids->rev, ids->suffix);
    for (const auto& net : Children(base / name / "net")) {
      out.push_back({net, spec.netCfgInstanceId, ReadLine(base / name / "net" / net / "ipv4_address")});
    }
  }
  ScanPcCards(root, [&out](const fs::path& dir, const std::u16string& id) {
    for (const auto& net : Children(dir / "net")) out.push_back({net, id, ReadLine(dir / "net" / net / "ipv4_address")});
  });
  return out;
}

std::vector<DeviceSpec> ScanSysfs(const std::string& root) {
  std::vector<DeviceSpec> devices;
  fs::path base = fs::path(root) / "bus" / "usb" / "devices";
  std::vector<std::string> names = Children(base);
  for (const auto& name : names) {
    if (name.find(':') != std::string::npos) continue;
    fs::path dir = base / name;
    const auto ids = ReadCardIds(dir, name);
    if (!ids) continue;
    const std::u16string& vidPid = ids->vidPid;
    const std::u16string& rev = ids->rev;
    const std::u16string& suffix = ids->suffix;
    DeviceSpec card;
    card.instanceId = u"USB\\" + vidPid + u"\\" + suffix;
    if (!rev.empty()) card.hardwareIds.push_back(u"USB\\" + vidPid + u"&REV_" + rev);
    card.hardwareIds.push_back(u"USB\\" + vidPid);
    std::u16string product = Widen(ReadLine(dir / "product"));
    card.description = product.empty() ? u"USB Device" : product;
    card.classGuid = GUID_DEVCLASS_USB;
    card.interfaceClasses.push_back(GUID_DEVINTERFACE_USB_DEVICE);
    card.symbolicName = u"\\??\\USB#" + vidPid + u"#" + suffix + u"#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    card.hasDriver = HasEntry(dir / "driver");
    for (const auto& child : names) {
      if (child.rfind(name + ":", 0) != 0) continue;
      card.children.push_back(ScanInterface(base / child, vidPid, rev, suffix));
    }
    devices.push_back(std::move(card));
  }
  for (DeviceSpec& card : ScanPcCards(root)) devices.push_back(std::move(card));
  return devices;
}

std::optional<Uevent> ParseUevent(std::string_view message) {
  std::vector<std::string_view> fields;
  while (!message.empty()) {
    std::size_t end = message.find('\0');
    std::string_view field = message.substr(0, end);
    if (!field.empty()) fields.push_back(field);
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  if (fields.empty()) return std::nullopt;
  std::string_view header = fields.front();
  std::size_t at = header.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= header.size()) return std::nullopt;
  Uevent event;
  std::map<std::string_view, std::string_view> values;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    std::size_t eq = fields[i].find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    values[fields[i].substr(0, eq)] = fields[i].substr(eq + 1);
  }
  auto take = [&](std::string_view key) -> std::optional<std::string> {
    auto it = values.find(key);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return std::string(it->second);
  };
  auto action = take("ACTION");
  auto devpath = take("DEVPATH");
  auto subsystem = take("SUBSYSTEM");
  if (!action || !devpath || !subsystem) return std::nullopt;
  if (header.substr(0, at) != *action || header.substr(at + 1) != *devpath) return std::nullopt;
  event.action = *action;
  event.devpath = *devpath;
  event.subsystem = *subsystem;
  event.devtype = take("DEVTYPE").value_or(std::string());
  return event;
}

bool UeventChangesTree(const Uevent& event) {
  static const char* const kActions[] = {"add", "remove", "bind", "unbind", "move"};
  static const char* const kSubsystems[] = {"usb", "tty", "net", "usb-serial", "pcmcia"};
  bool action = std::any_of(std::begin(kActions), std::end(kActions), [&](const char* a) { return event.action == a; });
  bool subsystem =
      std::any_of(std::begin(kSubsystems), std::end(kSubsystems), [&](const char* s) { return event.subsystem == s; });
  return action && subsystem;
}

}  // namespace platform::devices
