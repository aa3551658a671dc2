#include "carddetect/udev/UdevRules.h"

#include <algorithm>
#include <set>
#include <utility>

namespace veskor {

namespace {

std::string Lower(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + 'a' : c));
  return out;
}

// "USB\VID_2A5D&PID_2300..." or "PCI\VEN_2A5D&DEV_1C00..." into its two ids
// ("2a5d", "2300"); false for any other id.
bool IdsOf(const std::u16string& id, const char16_t* bus, const char16_t* first, const char16_t* second,
           std::pair<std::string, std::string>& out) {
  const std::u16string prefix = std::u16string(bus) + u"\\" + first;
  const std::u16string middle = std::u16string(u"&") + second;
  if (id.rfind(prefix, 0) != 0 || id.size() < prefix.size() + 4 + middle.size() + 4) return false;
  if (id.compare(prefix.size() + 4, middle.size(), middle) != 0) return false;
  const std::u16string a = id.substr(prefix.size(), 4);
  const std::u16string b = id.substr(prefix.size() + 4 + middle.size(), 4);
  for (char16_t c : a + b) {
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (!hex) return false;
  }
  out = {Lower(a), Lower(b)};
  return true;
}

}  // namespace

std::string MakeUdevRules(const std::vector<std::vector<VkCardDbRecord>>& tables) {
  std::set<std::pair<std::string, std::string>> usb;
  std::set<std::pair<std::string, std::string>> pci;
  for (const auto& table : tables) {
    for (const VkCardDbRecord& r : table) {
      if (!r.Supported || !r.HardwareId) continue;
      const std::u16string& list = *r.HardwareId;
      for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(u',', start);
        if (end == std::u16string::npos) end = list.size();
        const std::u16string id = list.substr(start, end - start);
        std::pair<std::string, std::string> ids;
        if (r.BusType == CardBusTypeUsb && IdsOf(id, u"USB", u"VID_", u"PID_", ids)) usb.insert(ids);
        if (r.BusType == CardBusTypePci && IdsOf(id, u"PCI", u"VEN_", u"DEV_", ids)) pci.insert(ids);
        start = end + 1;
      }
    }
  }
  std::string out =
      "# Wanderhawk Connect: the cards of its card database.\n"
      "# - The user at the seat may open a card's ports (uaccess); a user without a\n"
      "#   seat needs the group \"dialout\" instead.\n"
      "# - Other modem managers leave the card alone (ID_MM_DEVICE_IGNORE).\n"
      "# - NetworkManager leaves the card's network interface to Wanderhawk Connect\n"
      "#   (NM_UNMANAGED).\n"
      "# Made from the card database by carddetect_udev_rules; do not edit by hand.\n"
      "# Installed by scripts/install-system as /etc/udev/rules.d/70-wanderhawk.rules\n"
      "# (before 73-seat-late.rules, which turns the uaccess tag into access).\n"
      "\n"
      "ACTION==\"remove\", GOTO=\"wanderhawk_end\"\n";
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  for (const auto& [vendor, product] : usb) {
    const std::string device = "ATTRS{idVendor}==\"" + vendor + "\", ATTRS{idProduct}==\"" + product + "\"";
    out += "\n# USB " + vendor + ":" + product + "\n";
    line("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", " + device + ", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    line("SUBSYSTEM==\"tty\", SUBSYSTEMS==\"usb\", " + device + ", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    line("SUBSYSTEM==\"usbmisc\", SUBSYSTEMS==\"usb\", " + device +
         ", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    line("SUBSYSTEM==\"net\", SUBSYSTEMS==\"usb\", " + device +
         ", ENV{NM_UNMANAGED}=\"1\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
  }
  for (const auto& [vendor, device] : pci) {
    const std::string card = "ATTRS{vendor}==\"0x" + vendor + "\", ATTRS{device}==\"0x" + device + "\"";
    out += "\n# PCI " + vendor + ":" + device + "\n";
    line("SUBSYSTEM==\"tty\", SUBSYSTEMS==\"pci\", " + card + ", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    line("SUBSYSTEM==\"net\", SUBSYSTEMS==\"pci\", " + card + ", ENV{NM_UNMANAGED}=\"1\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
  }
  out += "\nLABEL=\"wanderhawk_end\"\n";
  return out;
}

}  // namespace veskor
