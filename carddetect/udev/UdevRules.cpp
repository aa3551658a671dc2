#include "carddetect/udev/UdevRules.h"

#include <algorithm>
#include <set>
#include <tuple>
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

// "PCMCIA\WANDERHAWK-GC700-A1B2" into the CIS strings and card id that the
// kernel shows as the function's prod_id1, prod_id2 and card_id ("WANDERHAWK",
// "GC700", "a1b2"); false for any other id.
bool PcCardIdsOf(const std::u16string& id, std::string& manufacturer, std::string& product, std::string& card) {
  const std::u16string prefix = u"PCMCIA\\";
  if (id.rfind(prefix, 0) != 0) return false;
  const std::u16string rest = id.substr(prefix.size());
  const std::size_t first = rest.find(u'-');
  const std::size_t last = rest.rfind(u'-');
  if (first == std::u16string::npos || first == 0 || last == first + 1 || last + 5 != rest.size()) return false;
  auto plain = [](const std::u16string& text) {
    return std::all_of(text.begin(), text.end(), [](char16_t c) {
      return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    });
  };
  const std::u16string a = rest.substr(0, first);
  const std::u16string b = rest.substr(first + 1, last - first - 1);
  const std::u16string c = rest.substr(last + 1);
  const bool hex = std::all_of(c.begin(), c.end(), [](char16_t x) {
    return (x >= u'0' && x <= u'9') || (x >= u'A' && x <= u'F') || (x >= u'a' && x <= u'f');
  });
  if (!plain(a) || !plain(b) || !hex) return false;
  manufacturer = std::string(a.begin(), a.end());
  product = std::string(b.begin(), b.end());
  card = Lower(c);
  return true;
}

// A udev pattern that matches the text in any case: the card database keeps
// the CIS strings in capitals, the card may not.
std::string AnyCase(const std::string& text) {
  std::string out;
  for (char c : text) {
    const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    out += upper == lower ? std::string(1, c) : std::string("[") + upper + lower + "]";
  }
  return out;
}

}  // namespace

std::string MakeUdevRules(const std::vector<std::vector<VkCardDbRecord>>& tables) {
  std::set<std::pair<std::string, std::string>> usb;
  std::set<std::pair<std::string, std::string>> pci;
  std::set<std::tuple<std::string, std::string, std::string>> pcCards;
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
        std::string manufacturer, product, card;
        if (r.BusType == CardBusTypePcmcia && PcCardIdsOf(id, manufacturer, product, card))
          pcCards.insert({manufacturer, product, card});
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
  for (const auto& [manufacturer, product, id] : pcCards) {
    const std::string card = "ATTRS{prod_id1}==\"" + AnyCase(manufacturer) + "\", ATTRS{prod_id2}==\"" +
                             AnyCase(product) + "\", ATTRS{card_id}==\"0x" + id + "\"";
    out += "\n# PC card " + manufacturer + " " + product + ", card id 0x" + id + "\n";
    line("SUBSYSTEM==\"tty\", SUBSYSTEMS==\"pcmcia\", " + card + ", TAG+=\"uaccess\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
    line("SUBSYSTEM==\"net\", SUBSYSTEMS==\"pcmcia\", " + card +
         ", ENV{NM_UNMANAGED}=\"1\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
  }
  out += "\nLABEL=\"wanderhawk_end\"\n";
  return out;
}

}  // namespace veskor
