// The sysfs tree and the kernel's uevent messages.
#include "platform/devices/Sysfs.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/devices/DeviceGuids.h"
#include "platform/devices/internal/Tree.h"

namespace platform::devices {

namespace {

namespace fs = std::filesystem;

// Reads the first line of an attribute without its trailing spaces and line ends. A missing,
// unreadable or empty file gives an empty string in each case, so callers cannot tell an absent
// attribute from a blank one.
std::string ReadLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// sysfs strings are UTF-8 (the kernel converts USB string descriptors).
std::u16string Widen(const std::string& text) {
  // The lead byte picks the sequence length and the low six bits of the following bytes are joined
  // to it; those bytes are not checked. For example E2 82 AC gives (2 << 12) | (2 << 6) | 0x2C =
  // U+20AC.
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
      // A continuation byte without a lead, or a lead that is the very last byte, becomes the
      // replacement character and takes up one byte, so reading goes on with the next.
      cp = 0xFFFD;
    }
    i += n;
    if (cp >= 0x10000) {
      // Code points past the 16-bit range need a surrogate pair. U+1F600 leaves 0xF600 here, which
      // gives 0xD83D from the upper ten bits and 0xDE00 from the lower ten.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Widens byte by byte without decoding, which is right for ASCII text alone; strings that may hold
// more, such as product names, go through Widen.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A hex field of `digits` digits, upper case; empty when the file holds none.
std::string Hex(const std::string& text, int digits) {
  // Text longer than the field is refused rather than cut, and shorter text is padded on the left:
  // "7" with two digits becomes "07". A "0x" prefix fails the digit test below, so HexOf strips it
  // first.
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
  // ReadCardIds falls back to the sysfs name when this says no. Backslash and '#' matter most: the
  // first separates the parts of an instance id, the second those of the symbolic name.
  if (serial.empty() || serial.size() > 64) return false;
  return std::all_of(serial.begin(), serial.end(), [](char c) {
    return c > ' ' && c < 0x7F && c != '\\' && c != '/' && c != '#' && c != ',';
  });
}

// FNV-1a taken over whole UTF-16 units instead of bytes, so the results differ from a bytewise
// hash of the same text. The seed is a parameter so that one hash can start from another.
std::uint64_t Fnv(const std::u16string& text, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (char16_t c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Derives a GUID from the id alone, so an adapter keeps its GUID across scans and runs as long as
// its instance id stays the same. The second hash is seeded from the first to fill 128 bits. The
// masks put the version digit 5 and the variant bits in place: low bits 0xABCD become 0x5BCD.
// Changing the constants or the layout would give existing adapters new ids.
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

// Looks at the entry itself without following a link, so a "driver" link counts as present even
// where its target does not exist. An error while looking counts as absent.
bool HasEntry(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The version of the driver bound to the device in `dir`: its module's own,
// which modules built outside the kernel carry, else the release of the
// running kernel, which the drivers built with it go by. 0 without a driver.
std::uint64_t DriverVersionOf(const fs::path& dir) {
  if (!HasEntry(dir / "driver")) return 0;
  if (std::uint64_t own = ParseDriverVersion(ReadLine(dir / "driver" / "module" / "version")); own != 0) return own;
  // The running kernel's release cannot change during the process, so it is asked for once. It
  // also serves a module whose version text holds no number, since that parses to 0 as well.
  static const std::uint64_t kernel = [] {
    struct utsname names;
    return uname(&names) == 0 ? ParseDriverVersion(names.release) : 0;
  }();
  return kernel;
}

// Directory order is unspecified, so the names are sorted to keep the result of a scan stable. The
// order is that of text: "1-10" comes before "1-2". A missing folder gives an empty list, which
// lets callers list optional folders without a check.
std::vector<std::string> Children(const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The first tty below an interface folder that the kernel's classes do not
// list (a hand-made tree without <root>/class): "ttyUSB0" beside it or
// "tty/ttyACM0".
std::string FindTty(const fs::path& interfaceDir) {
  // A plain "tty" is the class folder rather than a device, so it is passed over here and searched
  // by the second loop.
  for (const auto& name : Children(interfaceDir))
    if (name.rfind("tty", 0) == 0 && name != "tty") return name;
  for (const auto& name : Children(interfaceDir / "tty"))
    if (name.rfind("tty", 0) == 0) return name;
  return {};
}

// What the kernel's classes hold below one USB interface, PCI device or PC
// card function.
struct Ports {
  std::vector<std::string> ttys;  // device names ("ttyUSB0"), sorted
  std::vector<std::pair<std::string, fs::path>> nets;  // "wwan0" and its folder
};

bool IsPciAddress(const std::string& name) {
  // "0000:03:00.0"
  if (name.size() != 12 || name[4] != ':' || name[7] != ':' || name[10] != '.') return false;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u, 11u})
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool IsPciDevice(const fs::path& dir) {
  return IsPciAddress(dir.filename().string()) && HasEntry(dir / "vendor") && HasEntry(dir / "device");
}

// The folder a class device belongs to: the nearest USB interface, PC card
// function or PCI device above it, within `root`; empty when none.
fs::path OwnerOf(const fs::path& classDevice, const fs::path& root) {
  // The walk goes from the class device upwards and the nearest match wins, so a tty on a USB
  // interface belongs to that interface and not to the PCI host controller further up. Both paths
  // must be canonical: the entries under class are links, and the prefix test compares plain text.
  // Requiring a longer path than the root keeps the root itself from becoming an owner.
  const std::string top = root.string();
  for (fs::path dir = classDevice.parent_path(); dir.string().size() > top.size() && dir.string().rfind(top, 0) == 0;
       dir = dir.parent_path()) {
    if (HasEntry(dir / "bInterfaceNumber") || HasEntry(dir / "func_id") || IsPciDevice(dir)) return dir;
    // The parent of "/" is "/" again, so without this test the loop could stand still there.
    if (dir == dir.parent_path()) break;
  }
  return {};
}

// The device name a class device's uevent gives ("DEVNAME=ttyUSB0"), or its
// own name.
std::string DeviceName(const fs::path& dir) {
  std::ifstream in(dir / "uevent");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("DEVNAME=", 0) == 0) {
      std::string name = line.substr(8);
      const std::size_t slash = name.rfind('/');
      return slash == std::string::npos ? name : name.substr(slash + 1);
    }
  }
  return dir.filename().string();
}

// Every tty and network interface of <root>/class, by the folder that owns it.
struct ClassIndex {
  // The keys are canonical paths, so a lookup has to resolve its folder first, as PortsOf does.
  std::map<fs::path, Ports> owners;
};

ClassIndex IndexClasses(const fs::path& root) {
  ClassIndex index;
  std::error_code ec;
  // Resolved here because the class entries are resolved too and OwnerOf compares the two as
  // prefixes. A root that cannot be resolved gives an empty index, and PortsOf then relies on the
  // device folders alone.
  const fs::path top = fs::canonical(root, ec);
  if (ec) return index;
  for (const char* cls : {"tty", "net"}) {
    const fs::path base = root / "class" / cls;
    if (!fs::is_directory(base, ec)) continue;
    for (const auto& name : Children(base)) {
      const fs::path target = fs::canonical(base / name, ec);
      if (ec) continue;
      const fs::path owner = OwnerOf(target, top);
      // Virtual devices, such as the loopback interface, have no hardware folder above them and
      // are left out.
      if (owner.empty()) continue;
      Ports& ports = index.owners[owner];
      if (std::string(cls) == "tty") {
        ports.ttys.push_back(DeviceName(target));
      } else {
        ports.nets.emplace_back(name, target);
      }
    }
  }
  // The order carries meaning later: TakeFunction uses the first tty as the port name, and
  // ScanPciDevices hands out functions by position. Sorting again is needed because DEVNAME may
  // differ from the folder name by which the entries were listed.
  for (auto& [owner, ports] : index.owners) {
    std::sort(ports.ttys.begin(), ports.ttys.end());
    std::sort(ports.nets.begin(), ports.nets.end());
  }
  return index;
}

// The ports of one owner folder: from the classes, or from the folder itself.
Ports PortsOf(const fs::path& dir, const ClassIndex& index) {
  std::error_code ec;
  const fs::path key = fs::canonical(dir, ec);
  if (!ec) {
    auto it = index.owners.find(key);
    if (it != index.owners.end()) return it->second;
  }
  // Nothing of the classes below it: a hand-made tree may keep its ports in
  // the folder alone.
  Ports ports;
  if (std::string tty = FindTty(dir); !tty.empty()) ports.ttys.push_back(tty);
  for (const auto& net : Children(dir / "net")) ports.nets.emplace_back(net, dir / "net" / net);
  return ports;
}

// The mutex and the list below are allocated once and not freed, so they stay usable while other
// static objects are being destroyed.
std::mutex& LayoutLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Hands out the list itself, so the caller must hold LayoutLock for as long as it uses the
// reference.
std::vector<CardLayout>& Layouts() {
  static auto* layouts = new std::vector<CardLayout>;
  return *layouts;
}

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// The layout of the card with these hardware ids, if any.
std::optional<CardLayout> LayoutFor(const std::vector<std::u16string>& hardwareIds) {
  // Returns a copy made under the lock, so a scan can go on with it while SetCardLayouts replaces
  // the list. The layouts are the outer loop: the first layout that matches any of the ids wins,
  // even if a later one matches a more specific id.
  std::lock_guard<std::mutex> guard(LayoutLock());
  for (const CardLayout& layout : Layouts())
    for (const auto& id : hardwareIds)
      if (SameIgnoringCase(layout.hardwareId, id)) return layout;
  return std::nullopt;
}

// What an interface does when its card's layout does not say: its class,
// subclass and protocol ("02", "02", "01"; vendor-specific "ff" carries the
// function in the protocol) or the network interface it has.
std::optional<CardFunction> FunctionByClass(const std::string& cls, const std::string& sub, const std::string& protocol,
                                            const Ports& ports) {
  // A network interface outweighs the class codes. The codes are compared in upper case, as Hex
  // delivers them. Vendor-specific interfaces get a function only if the kernel gave them a tty:
  // class FF, protocol 02 with ttyUSB1 is the application port, while the same codes without a tty
  // give no function.
  if (!ports.nets.empty()) return CardFunction::kNetwork;
  if (cls == "0B") return CardFunction::kSmartCardReader;
  if (cls == "02" && sub == "02") return CardFunction::kModem;
  if (cls == "FF" && !ports.ttys.empty()) {
    if (protocol == "01") return CardFunction::kModem;
    if (protocol == "02") return CardFunction::kApplication;
    if (protocol == "03") return CardFunction::kDiagnostics;
  }
  return std::nullopt;
}

// Gives a child its class, interfaces, port or adapter id from what it does
// and what the kernel made of it.
void TakeFunction(std::optional<CardFunction> function, bool modemWithoutLayout, const Ports& ports,
                  DeviceSpec& spec) {
  // Matches the wanted function with the ports that exist. If they do not fit, for example a modem
  // function without a tty, nothing is changed, so callers set a fallback classGuid beforehand.
  // Without a function the ports decide, a tty before a network interface, and modemWithoutLayout
  // chooses between modem and plain port.
  const bool serial = function && *function != CardFunction::kNetwork && *function != CardFunction::kSmartCardReader;
  if (function == CardFunction::kSmartCardReader) {
    spec.classGuid = GUID_DEVCLASS_SMARTCARDREADER;
    spec.interfaceClasses.push_back(GUID_DEVINTERFACE_SMARTCARD_READER);
    spec.hasDriver = true;  // served from user space
  } else if (!ports.ttys.empty() && (serial || !function)) {
    const bool modem = function ? *function == CardFunction::kModem : modemWithoutLayout;
    spec.classGuid = modem ? GUID_DEVCLASS_MODEM : GUID_DEVCLASS_PORTS;
    spec.interfaceClasses.push_back(modem ? GUID_DEVINTERFACE_MODEM : GUID_DEVINTERFACE_COMPORT);
    spec.portName = Ascii(ports.ttys.front());
  } else if (!ports.nets.empty() && (!function || *function == CardFunction::kNetwork)) {
    spec.classGuid = GUID_DEVCLASS_NET;
    spec.interfaceClasses.push_back(GUID_NDIS_LAN_CLASS);
    // The instance id must be filled in before this call. It is upper-cased first so that two
    // spellings of one id give the same GUID.
    spec.netCfgInstanceId = StableGuid(detail::UpperAscii(spec.instanceId));
  }
}

// The name a function has in the layout, else `own`.
std::u16string NameFor(const std::optional<CardLayout>& layout, std::optional<CardFunction> function,
                       const std::u16string& own) {
  if (layout && function) {
    auto it = layout->names.find(*function);
    // An empty name in the layout counts as no name, and the device's own is used.
    if (it != layout->names.end() && !it->second.empty()) return it->second;
  }
  return own;
}

DeviceSpec ScanInterface(const fs::path& dir, const std::u16string& vidPid, const std::u16string& rev,
                         const std::u16string& parentSuffix, const std::optional<CardLayout>& layout,
                         const ClassIndex& index) {
  DeviceSpec spec;
  std::string number = Hex(ReadLine(dir / "bInterfaceNumber"), 2);
  if (number.empty()) number = "00";
  std::u16string mi = u"&MI_" + Ascii(number);
  // The parent's suffix keeps the interfaces of two equal cards apart. With suffix "1-2" and
  // interface 02, the id is USB\VID_2A5D&PID_2700&MI_02\1-2&0002.
  spec.instanceId = u"USB\\" + vidPid + mi + u"\\" + parentSuffix + u"&00" + Ascii(number);
  if (!rev.empty()) spec.hardwareIds.push_back(u"USB\\" + vidPid + u"&REV_" + rev + mi);
  spec.hardwareIds.push_back(u"USB\\" + vidPid + mi);
  const std::string cls = Hex(ReadLine(dir / "bInterfaceClass"), 2);
  const std::string sub = Hex(ReadLine(dir / "bInterfaceSubClass"), 2);
  const std::string protocol = Hex(ReadLine(dir / "bInterfaceProtocol"), 2);
  // The ids run from most to least specific. Without a readable class there are none, while a
  // missing subclass or protocol is written as 00.
  if (!cls.empty()) {
    spec.compatibleIds.push_back(u"USB\\Class_" + Ascii(cls) + u"&SubClass_" + Ascii(sub.empty() ? "00" : sub) +
                                 u"&Prot_" + Ascii(protocol.empty() ? "00" : protocol));
    spec.compatibleIds.push_back(u"USB\\Class_" + Ascii(cls) + u"&SubClass_" + Ascii(sub.empty() ? "00" : sub));
    spec.compatibleIds.push_back(u"USB\\Class_" + Ascii(cls));
  }
  const Ports ports = PortsOf(dir, index);
  std::optional<CardFunction> function;
  if (layout) {
    // The number is two hex digits at this point, from Hex or the "00" default, so stoi cannot
    // throw. An interface the layout does not list is judged by its class codes. Without a layout
    // the function stays empty, and TakeFunction goes by the ports alone.
    auto it = layout->interfaces.find(std::stoi(number, nullptr, 16));
    function = it != layout->interfaces.end() ? std::optional(it->second) : FunctionByClass(cls, sub, protocol, ports);
  }
  const std::u16string text = NameFor(layout, function, Widen(ReadLine(dir / "interface")));
  spec.description = text.empty() ? u"USB Interface" : text;
  if (!text.empty()) spec.friendlyName = text;
  spec.hasDriver = HasEntry(dir / "driver");
  // Linux leaves interfaces unbound that no loaded module claims (ADB, vendor
  // interfaces): only one the card uses needs its driver before the card can start.
  spec.needsDriver = !layout || function.has_value();
  spec.driverVersion = DriverVersionOf(dir);
  // The fallback class, which TakeFunction replaces when it finds a fitting function or port. It
  // has to be set first.
  spec.classGuid = GUID_DEVCLASS_USB;
  TakeFunction(function, cls == "02" && sub == "02", ports, spec);
  return spec;
}

}  // namespace

// Packs up to four numbers into 16 bits each, the first one highest, and treats whatever is not a
// digit as a separator. "5.15.0-91-generic" gives 5, 15, 0 and 91, that is 0x0005000F0000005B.
// Missing parts stay 0, further ones are ignored, and text without digits gives 0, which
// DriverVersionOf takes as no version.
std::uint64_t ParseDriverVersion(std::string_view text) {
  std::uint64_t version = 0;
  int parts = 0;
  std::size_t at = 0;
  while (parts < 4 && at < text.size()) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::uint64_t number = 0;
    // Capping after each digit, rather than at the end, keeps a long run of digits from
    // overflowing and keeps the part within its 16 bits.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
      number = std::min<std::uint64_t>(number * 10 + static_cast<std::uint64_t>(text[at] - '0'), 0xFFFF);
    version |= number << (48 - 16 * parts);
    ++parts;
  }
  return version;
}

std::string SysfsRoot() {
  const char* root = std::getenv("WH_SYSFS_ROOT");
  // A variable that is set but empty counts as unset.
  return root != nullptr && *root != '\0' ? std::string(root) : std::string("/sys");
}

// Parses items of the form "Name:number", with the number in hex: "Modem:0,Net:1a" maps 0 to the
// modem and 26 to the network function. Names are case-sensitive. One bad item rejects the whole
// text, while empty text gives an empty map, which is not a failure.
std::optional<std::map<int, CardFunction>> ParseInterfaceLayout(std::u16string_view text) {
  static const std::pair<std::u16string_view, CardFunction> kNames[] = {
      {u"Modem", CardFunction::kModem},           {u"App", CardFunction::kApplication},
      {u"App2", CardFunction::kApplication2},     {u"Dbg", CardFunction::kDiagnostics},
      {u"Net", CardFunction::kNetwork},           {u"Reader", CardFunction::kSmartCardReader},
      {u"GpsControl", CardFunction::kGpsControl}, {u"GpsData", CardFunction::kGpsData},
  };
  std::map<int, CardFunction> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(u',');
    const std::u16string_view item = text.substr(0, comma);
    text = comma == std::u16string_view::npos ? std::u16string_view() : text.substr(comma + 1);
    // A trailing comma would leave the text empty and end the loop unnoticed, so it is refused
    // here.
    if (comma != std::u16string_view::npos && text.empty()) return std::nullopt;
    const std::size_t colon = item.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view name = item.substr(0, colon);
    const std::u16string_view digits = item.substr(colon + 1);
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int number = 0;
    for (char16_t c : digits) {
      const int value = c >= u'0' && c <= u'9'   ? c - u'0'
                        : c >= u'a' && c <= u'f' ? c - u'a' + 10
                        : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                 : -1;
      if (value < 0) return std::nullopt;
      number = number * 16 + value;
    }
    const auto* found = std::find_if(std::begin(kNames), std::end(kNames), [&](const auto& n) { return n.first == name; });
    // An interface number may appear once, and the loop below asks the same of a function, so the
    // map can be read in both directions without ambiguity.
    if (found == std::end(kNames) || out.count(number) != 0) return std::nullopt;
    for (const auto& [n, f] : out)
      if (f == found->second) return std::nullopt;
    out[number] = found->second;
  }
  return out;
}

void SetCardLayouts(std::vector<CardLayout> layouts) {
  {
    std::lock_guard<std::mutex> guard(LayoutLock());
    Layouts() = std::move(layouts);
  }
  // A tree read before is read again with the layouts (the scan takes the
  // layout lock itself).
  detail::RefreshIfRead();
}

namespace {

// What a USB device's interfaces take from it for their ids.
struct CardIds {
  std::u16string vidPid;  // "VID_2A5D&PID_2700"
  std::u16string rev;
  std::u16string suffix;  // the serial, or the sysfs name
};

// Entries without a readable vendor and product id are no cards and give nothing. The revision may
// stay empty, which merely drops the ids that contain it.
std::optional<CardIds> ReadCardIds(const fs::path& dir, const std::string& name) {
  std::string vid = Hex(ReadLine(dir / "idVendor"), 4);
  std::string pid = Hex(ReadLine(dir / "idProduct"), 4);
  if (vid.empty() || pid.empty()) return std::nullopt;
  CardIds ids;
  ids.vidPid = u"VID_" + Ascii(vid) + u"&PID_" + Ascii(pid);
  ids.rev = Ascii(Hex(ReadLine(dir / "bcdDevice"), 4));
  std::string serial = ReadLine(dir / "serial");
  // The sysfs name, such as "1-2", stands for the place on the bus, so a card without a usable
  // serial gets another instance id when it is plugged in elsewhere.
  ids.suffix = UsableSerial(serial) ? Ascii(serial) : Ascii(name);
  return ids;
}

// The hardware ids of a card with these ids, most specific first.
std::vector<std::u16string> UsbHardwareIds(const CardIds& ids) {
  std::vector<std::u16string> out;
  if (!ids.rev.empty()) out.push_back(u"USB\\" + ids.vidPid + u"&REV_" + ids.rev);
  out.push_back(u"USB\\" + ids.vidPid);
  return out;
}

// The interface folders of a USB device ("1-2:1.0" below it, or beside it
// under bus/usb/devices), by interface number.
std::vector<fs::path> InterfacesOf(const fs::path& base, const std::string& name) {
  // In sysfs the same interface can be listed both below its device and beside it. Keying by
  // canonical path keeps one of the two, and as emplace does not overwrite, it is the one below
  // the device, which is searched first.
  std::map<fs::path, fs::path> found;  // canonical -> as listed
  std::error_code ec;
  auto take = [&](const fs::path& dir) {
    if (!HasEntry(dir / "bInterfaceNumber")) return;
    const fs::path key = fs::canonical(dir, ec);
    found.emplace(ec ? dir : key, dir);
  };
  // The colon belongs to the prefix: "1-2:" matches "1-2:1.0" but not "1-2.1:1.0", which is an
  // interface of another device behind a hub.
  for (const auto& child : Children(base / name))
    if (child.rfind(name + ":", 0) == 0) take(base / name / child);
  for (const auto& child : Children(base))
    if (child.rfind(name + ":", 0) == 0) take(base / child);
  std::vector<fs::path> out;
  for (const auto& [key, dir] : found) out.push_back(dir);
  // The map is ordered by path, so the interfaces are sorted by number here; the folder name
  // settles ties.
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) {
    return std::make_pair(Hex(ReadLine(a / "bInterfaceNumber"), 2), a.filename()) <
           std::make_pair(Hex(ReadLine(b / "bInterfaceNumber"), 2), b.filename());
  });
  return out;
}

// What a PC card's functions take from it: "PCMCIA\<prod_id1>-<prod_id2>-<card_id>"
// (manufacturer, product, the CIS card id in four hex digits).
std::optional<std::u16string> PcCardId(const fs::path& functionDir) {
  const std::string manufacturer = ReadLine(functionDir / "prod_id1");
  const std::string product = ReadLine(functionDir / "prod_id2");
  std::string cardId = ReadLine(functionDir / "card_id");  // "0xa1b2"
  if (cardId.rfind("0x", 0) == 0) cardId.erase(0, 2);
  const std::string card = Hex(cardId, 4);
  // The hyphen joins the three parts of the id, so it is not allowed inside one, and neither are
  // spaces. A card whose names fail this test gets no id, and ScanPcCards leaves it out.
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
                              const std::string& function, const std::optional<CardLayout>& layout,
                              const ClassIndex& index) {
  DeviceSpec spec;
  const std::u16string mf = u"&MF_" + Ascii(function.size() == 1 ? "0" + function : function);
  // The function number appears on both sides of the last backslash. Function 1 in socket 0 ends
  // in &MF_01\0&MF_01.
  spec.instanceId = cardId + mf + u"\\" + Ascii(socket) + mf;
  spec.hardwareIds.push_back(cardId + mf);
  const Ports ports = PortsOf(dir, index);
  const std::string functionId = ReadLine(dir / "func_id");
  const bool serialFunction = functionId == "0x02" || functionId == "2";
  std::optional<CardFunction> role;
  if (layout) {
    // The caller has checked that the function consists of digits and that the folder name has at
    // most eight characters, so the number fits an int. It is read as decimal here, unlike the
    // interface numbers of USB.
    auto it = layout->interfaces.find(std::stoi(function));
    if (it != layout->interfaces.end()) {
      role = it->second;
    } else if (!ports.nets.empty() || functionId == "0x06" || functionId == "6") {
      // The layout has the first word; after it a network interface or the network function id
      // counts before the serial id. Without a layout the role stays empty and serialFunction
      // merely tells TakeFunction whether a tty is a modem.
      role = CardFunction::kNetwork;
    } else if (serialFunction) {
      role = CardFunction::kModem;
    }
  }
  const std::u16string name = NameFor(layout, role, {});
  spec.description = name.empty() ? u"PC Card function" : name;
  if (!name.empty()) spec.friendlyName = name;
  spec.hasDriver = HasEntry(dir / "driver");
  spec.driverVersion = DriverVersionOf(dir);
  spec.classGuid = GUID_DEVCLASS_MULTIFUNCTION;
  TakeFunction(role, serialFunction, ports, spec);
  return spec;
}

// The PC cards under <root>/bus/pcmcia/devices: each socket's functions
// ("<socket>.<function>") as one card with a child per function; `onNet` is
// told each network interface and the NetCfgInstanceId of its function.
using NetSink = std::function<void(const std::string&, const fs::path&, const std::u16string&)>;

void ReportNets(const Ports& ports, const DeviceSpec& spec, const NetSink& onNet) {
  // TakeFunction sets the id only on a network adapter, so a network interface beside a function
  // of another kind is not reported.
  if (!onNet || spec.netCfgInstanceId.empty()) return;
  for (const auto& [net, folder] : ports.nets) onNet(net, folder, spec.netCfgInstanceId);
}

std::vector<DeviceSpec> ScanPcCards(const fs::path& root, const ClassIndex& index, const NetSink& onNet) {
  std::vector<DeviceSpec> cards;
  const fs::path base = root / "bus" / "pcmcia" / "devices";
  std::map<std::string, std::vector<std::string>> sockets;
  for (const auto& name : Children(base)) {
    const std::size_t dot = name.find('.');
    // Keeps names like "0.1", with digits on both sides of the dot. The length limit also bounds
    // the function number that ScanPcCardFunction converts.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size() || name.size() > 8) continue;
    const std::string socket = name.substr(0, dot);
    const std::string function = name.substr(dot + 1);
    if (!std::all_of(socket.begin(), socket.end(), ::isdigit) || !std::all_of(function.begin(), function.end(), ::isdigit))
      continue;
    sockets[socket].push_back(function);
  }
  for (const auto& [socket, functions] : sockets) {
    // The first function speaks for the whole card: its id becomes the base of the ids of the
    // other functions, and if it has none the socket is skipped.
    const auto id = PcCardId(base / (socket + "." + functions.front()));
    if (!id) continue;
    DeviceSpec card;
    card.instanceId = *id + u"\\" + Ascii(socket);
    card.hardwareIds.push_back(*id);
    card.description = Widen(ReadLine(base / (socket + "." + functions.front()) / "prod_id2"));
    card.classGuid = GUID_DEVCLASS_MULTIFUNCTION;
    // The card as a whole has no folder here whose driver link could be tested; its functions
    // carry their own driver state.
    card.hasDriver = true;
    const auto layout = LayoutFor(card.hardwareIds);
    for (const auto& function : functions) {
      const fs::path dir = base / (socket + "." + function);
      card.children.push_back(ScanPcCardFunction(dir, *id, socket, function, layout, index));
      ReportNets(PortsOf(dir, index), card.children.back(), onNet);
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

// PCI attributes are written with a prefix, which Hex would refuse: "0x1a2b" becomes "1A2B".
std::string HexOf(const fs::path& file, int digits) {
  std::string text = ReadLine(file);
  if (text.rfind("0x", 0) == 0) text.erase(0, 2);
  return Hex(text, digits);
}

// The PCI devices that own a tty or a network interface.
std::vector<DeviceSpec> ScanPciDevices(const ClassIndex& index, const NetSink& onNet) {
  std::vector<DeviceSpec> cards;
  // Starts from the class index instead of the bus folder, so a PCI device without a tty or
  // network interface is not considered, and a tree without class links yields no PCI cards.
  for (const auto& [dir, ports] : index.owners) {
    if (!IsPciDevice(dir)) continue;
    const std::string vendor = HexOf(dir / "vendor", 4);
    const std::string device = HexOf(dir / "device", 4);
    if (vendor.empty() || device.empty()) continue;
    // The subsystem id has the device half before the vendor half. If either is unreadable the
    // length is not 8, and the ids that use it are left out instead of being built from one half.
    const std::string subsystem = HexOf(dir / "subsystem_device", 4) + HexOf(dir / "subsystem_vendor", 4);
    const std::string revision = HexOf(dir / "revision", 2);
    const std::u16string id = u"PCI\\VEN_" + Ascii(vendor) + u"&DEV_" + Ascii(device);
    std::string address = dir.filename().string();
    std::replace(address.begin(), address.end(), ':', '_');
    DeviceSpec card;
    if (subsystem.size() == 8) {
      if (!revision.empty()) card.hardwareIds.push_back(id + u"&SUBSYS_" + Ascii(subsystem) + u"&REV_" + Ascii(revision));
      card.hardwareIds.push_back(id + u"&SUBSYS_" + Ascii(subsystem));
    }
    if (!revision.empty()) card.hardwareIds.push_back(id + u"&REV_" + Ascii(revision));
    card.hardwareIds.push_back(id);
    // The most specific id available forms the instance id. The address tells equal cards apart,
    // so 0000:03:00.0 ends up as 0000_03_00.0.
    card.instanceId = card.hardwareIds.front() + u"\\" + Ascii(address);
    card.description = u"PCI Device";
    card.classGuid = GUID_DEVCLASS_MULTIFUNCTION;
    card.hasDriver = HasEntry(dir / "driver");
    card.driverVersion = DriverVersionOf(dir);
    const auto layout = LayoutFor(card.hardwareIds);
    if (!layout) continue;  // a PCI device of no card (a network card, a serial card)
    // Its ports in turn: the ttys, then the network interfaces.
    static const CardFunction kSerialOrder[] = {CardFunction::kModem, CardFunction::kApplication,
                                                CardFunction::kDiagnostics};
    // PCI ports have no interface numbers, so they are counted across both loops below: two ttys
    // and one network interface become MI_00, MI_01 and MI_02. The numbers in a layout refer to
    // these positions, so the order of the loops must not change.
    int number = 0;
    auto child = [&](const Ports& one, std::optional<CardFunction> fallback) {
      DeviceSpec spec;
      char nn[3];
      std::snprintf(nn, sizeof nn, "%02X", static_cast<unsigned>(number & 0xFF));
      spec.instanceId = id + u"&MI_" + Ascii(nn) + u"\\" + Ascii(address) + u"&00" + Ascii(nn);
      spec.hardwareIds.push_back(id + u"&MI_" + Ascii(nn));
      std::optional<CardFunction> function;
      if (layout) {
        auto it = layout->interfaces.find(number);
        function = it != layout->interfaces.end() ? std::optional(it->second) : fallback;
      }
      // The loops below pass exactly one port at a time, either a tty or a network interface, so
      // one of the two lists has a front element.
      const std::u16string name =
          NameFor(layout, function, Ascii(one.ttys.empty() ? one.nets.front().first : one.ttys.front()));
      spec.description = name;
      spec.friendlyName = name;
      spec.hasDriver = card.hasDriver;
      spec.driverVersion = card.driverVersion;
      spec.classGuid = GUID_DEVCLASS_USB;
      TakeFunction(function, number == 0, one, spec);
      ReportNets(one, spec, onNet);
      card.children.push_back(std::move(spec));
      ++number;
    };
    for (std::size_t i = 0; i < ports.ttys.size(); ++i) {
      Ports one;
      one.ttys.push_back(ports.ttys[i]);
      // The first three ttys have a default function, which applies where the layout does not list
      // their number. Later ones have none and become plain ports unless the layout names them.
      child(one, i < std::size(kSerialOrder) ? std::optional(kSerialOrder[i]) : std::nullopt);
    }
    for (const auto& net : ports.nets) {
      Ports one;
      one.nets.push_back(net);
      child(one, CardFunction::kNetwork);
    }
    cards.push_back(std::move(card));
  }
  return cards;
}

// The whole tree; `onNet` hears every network interface of a network adapter.
std::vector<DeviceSpec> Scan(const std::string& root, const NetSink& onNet) {
  std::vector<DeviceSpec> devices;
  // The class folders are read once per scan, and the USB, PCI and PC card parts share the result.
  const ClassIndex index = IndexClasses(root);
  const fs::path base = fs::path(root) / "bus" / "usb" / "devices";
  for (const auto& name : Children(base)) {
    // Names with a colon are interfaces; InterfacesOf collects them for the device they belong to.
    if (name.find(':') != std::string::npos) continue;
    const fs::path dir = base / name;
    const auto ids = ReadCardIds(dir, name);
    if (!ids) continue;
    DeviceSpec card;
    card.instanceId = u"USB\\" + ids->vidPid + u"\\" + ids->suffix;
    card.hardwareIds = UsbHardwareIds(*ids);
    std::u16string product = Widen(ReadLine(dir / "product"));
    card.description = product.empty() ? u"USB Device" : product;
    card.classGuid = GUID_DEVCLASS_USB;
    card.interfaceClasses.push_back(GUID_DEVINTERFACE_USB_DEVICE);
    // The same vendor, product and suffix as in the instance id, with '#' where that has a
    // backslash.
    card.symbolicName = u"\\??\\USB#" + ids->vidPid + u"#" + ids->suffix + u"#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    card.hasDriver = HasEntry(dir / "driver");
    card.driverVersion = DriverVersionOf(dir);
    const auto layout = LayoutFor(card.hardwareIds);
    for (const fs::path& interface : InterfacesOf(base, name)) {
      card.children.push_back(ScanInterface(interface, ids->vidPid, ids->rev, ids->suffix, layout, index));
      // Reported after ScanInterface, because the id the sink receives is set while the child is
      // built.
      ReportNets(PortsOf(interface, index), card.children.back(), onNet);
    }
    devices.push_back(std::move(card));
  }
  for (DeviceSpec& card : ScanPciDevices(index, onNet)) devices.push_back(std::move(card));
  for (DeviceSpec& card : ScanPcCards(root, index, onNet)) devices.push_back(std::move(card));
  return devices;
}

}  // namespace

std::vector<NetInterfaceOwner> ScanNetInterfaces(const std::string& root) {
  // Runs the complete scan and keeps what the sink hears, so the ids equal those ScanSysfs gives
  // the same adapters under the same layouts. The address is empty if the folder has no
  // ipv4_address file.
  std::vector<NetInterfaceOwner> out;
  Scan(root, [&out](const std::string& name, const fs::path& folder, const std::u16string& id) {
    out.push_back({name, id, ReadLine(folder / "ipv4_address")});
  });
  return out;
}

// An empty sink is allowed: ReportNets tests it before calling.
std::vector<DeviceSpec> ScanSysfs(const std::string& root) { return Scan(root, {}); }

std::optional<Uevent> ParseUevent(std::string_view message) {
  // Expects a header and then KEY=value fields, separated by NUL: "add@/devices/x", "ACTION=add",
  // "DEVPATH=/devices/x", "SUBSYSTEM=tty". The fields are views into the message, and take copies
  // what the event keeps, so the result does not depend on the caller's buffer.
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
  // Both sides of the '@' must hold something. A message without such a header is not taken for a
  // uevent.
  if (at == std::string_view::npos || at == 0 || at + 1 >= header.size()) return std::nullopt;
  Uevent event;
  std::map<std::string_view, std::string_view> values;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    std::size_t eq = fields[i].find('=');
    // One field without a key or '=' rejects the whole message. The split is at the first '=', so
    // a value may contain more of them, and of a repeated key the last value counts.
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
  // The header repeats the action and path of the fields. If they disagree, the message is dropped
  // rather than one of them being believed.
  if (header.substr(0, at) != *action || header.substr(at + 1) != *devpath) return std::nullopt;
  event.action = *action;
  event.devpath = *devpath;
  event.subsystem = *subsystem;
  event.devtype = take("DEVTYPE").value_or(std::string());
  return event;
}

bool UeventChangesTree(const Uevent& event) {
  // Both lists must match, and by exact name. A "change" event is not listed, so it does not count
  // as altering the tree, and neither does an "add" from a subsystem outside the second list.
  static const char* const kActions[] = {"add", "remove", "bind", "unbind", "move"};
  static const char* const kSubsystems[] = {"usb", "tty", "net", "usb-serial", "usbmisc", "pcmcia", "pci"};
  bool action = std::any_of(std::begin(kActions), std::end(kActions), [&](const char* a) { return event.action == a; });
  bool subsystem =
      std::any_of(std::begin(kSubsystems), std::end(kSubsystems), [&](const char* s) { return event.subsystem == s; });
  return action && subsystem;
}

}  // namespace platform::devices
