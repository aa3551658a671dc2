/*
 * Finds supported cards and their subdevices in the Windows device tree through SetupAPI and the
 * Configuration Manager, and probes device paths by opening them. A detection run goes from
 * HaveCard, which yields a database index and a device node, to the subdevice searches, which take
 * that node and keep just the devices below it. Those searches share one loop, HaveSubdevice,
 * driven by a table of per-kind settings. Path probes close their handle again and hand back the
 * path, so a caller has to open the device itself.
 */
#include "carddetect/DeviceHelpers.h"

#include <memory>

#include "platform/core/CodePage.h"
#include "platform/core/Format.h"
#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/devices/CfgMgr.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/devices/IoControl.h"
#include "platform/devices/SetupApi.h"
#include "platform/devices/WhndisIoctl.h"
#include "platform/files/Files.h"
#include "support/XLog.h"
#include "support/XRegistry.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

namespace veskor {
namespace {

// Folds ASCII letters alone, so the result does not depend on the locale; other characters compare
// exactly.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// In prefix mode `a` has to be the start of `b`, so the order of the arguments matters:
// "PCI\VEN_1" against "PCI\VEN_12" matches, the reverse does not. The length test comes first and
// keeps the loop from indexing past the end of `b`.
bool EqualNoCase(const std::u16string& a, const std::u16string& b, bool prefix) {
  if (prefix ? b.size() < a.size() : a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Empty items are kept: "a,,b" gives three items and an empty list gives one empty item. Blanks
// around commas stay part of the item. Callers have to decide what an empty item means to them.
std::vector<std::u16string> Split(const std::u16string& list) {
  std::vector<std::u16string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(u',', start);
    items.push_back(list.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
    if (comma == std::u16string::npos) return items;
    start = comma + 1;
  }
}

// The Windows family cannot change while the process runs, so the first answer is kept in a local
// static.
bool IsWin9x() {
  static const bool win9x = XIsWin9x() != FALSE;
  return win9x;
}

// The mask with its "%d" replaced by n; a mask without one is taken as it
// stands. The masks come from the card database, so they never reach a
// formatter.
std::u16string FormatMask(const std::u16string& mask, int n) {
  std::u16string out = mask;
  const std::size_t at = out.find(u"%d");
  if (at != std::u16string::npos) {
    std::u16string number;
    for (char c : std::to_string(n)) number.push_back(static_cast<char16_t>(c));
    out.replace(at, 2, number);
  }
  return out;
}

// Owns a device information set for the length of a scope, which lets the search loops return from
// anywhere. It must not be copied, as both copies would destroy the same set.
struct InfoSet {
  HDEVINFO set = INVALID_HANDLE_VALUE;
  ~InfoSet() {
    if (set != INVALID_HANDLE_VALUE) {
      // Destroying the set may change the thread's last error; keeping it lets a caller still read
      // the error of the call that failed.
      platform::LastErrorKeeper keep;
      SetupDiDestroyDeviceInfoList(set);
    }
  }
};

// Reads a property as 8-bit text (REG_SZ or REG_MULTI_SZ, the strings of a
// multi-string joined by commas).
struct Property {
  DWORD type = 0;
  std::string bytes;
};

// Asks twice: first without a buffer to learn the size, then with one. `data` must come from an
// enumeration of the same `set`. A first failure that reports no size, as for a device without the
// property, gives nullopt without a log line, and the callers decide whether to log it.
std::optional<Property> GetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property) {
  DWORD type = 0;
  DWORD size = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, data, property, &type, nullptr, 0, &size)) {
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER && size == 0) {
      return std::nullopt;
    }
    // Another error that still came with a size is logged, and the read is tried anyway.
    if (error != ERROR_INSUFFICIENT_BUFFER) {
      XLogEx(XLOG_WARNING, u"Vk: GetDeviceRegistryProperty(): SetupDiGetDeviceRegistryProperty failed with 0x%x", error);
    }
  }
  // The spare bytes leave room beyond the reported size, and the zero fill keeps the text
  // terminated.
  std::string buffer(size + 33, '\0');
  if (!SetupDiGetDeviceRegistryPropertyA(set, data, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                         static_cast<DWORD>(buffer.size()), &size)) {
    return std::nullopt;
  }
  Property p;
  p.type = type;
  // The second call has rewritten `size`, so just the bytes really delivered are kept, including
  // embedded terminators that Strings needs.
  p.bytes.assign(buffer.data(), size);
  return p;
}

// The converted text is a separate allocation that has to be released here; a failed conversion
// gives an empty string.
std::u16string Widen(const std::string& text) {
  LPWSTR wide = XMultiByteToWideChar(CP_OEMCP, 0, text.c_str());
  std::u16string out = wide != nullptr ? std::u16string(wide) : std::u16string();
  XRelease(wide);
  return out;
}

// The strings of a property, split at the terminators.
std::vector<std::string> Strings(const Property& p) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < p.bytes.size()) {
    const std::size_t end = p.bytes.find('\0', start);
    const std::string s = p.bytes.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty string marks the end of a multi-string, so "A\0B\0\0" gives A and B. A property
    // that starts with a terminator gives no strings at all.
    if (s.empty()) break;
    out.push_back(s);
    // A plain REG_SZ has one string; whatever follows its terminator is ignored.
    if (end == std::string::npos || p.type != REG_MULTI_SZ) break;
    start = end + 1;
  }
  return out;
}

// The text serves two purposes: HaveCard passes it to SetupAPI as the enumerator name and also
// prints it in the log. Changing it for nicer logs would break the search.
const char16_t* BusName(LONG bus) {
  switch (bus) {
    case CardBusTypePcmcia: return u"PCMCIA";
    case CardBusTypeUsb: return u"USB";
    case CardBusTypePci: return u"PCI";
    default: return u"?";
  }
}

enum class SubKind { Modem, Port, NetAdapter, Reader };

// What differs between the kinds of subdevice in HaveSubdevice. `none` is used as a format string
// with one error code, while `notFound` is passed without arguments, so their placeholders must
// stay that way.
struct SubTexts {
  const GUID* cls;
  DWORD property;
  const char16_t* what;      // "modem"
  const char16_t* function;  // "HaveModem"
  const char16_t* none;      // "Vk: No modems detected, rc=0x%x"
  const char16_t* notFound;
  const char16_t* keyPath;   // "modem registry path"
};

const SubTexts& Texts(SubKind kind) {
  static const SubTexts modem{&GUID_DEVCLASS_MODEM, SPDRP_FRIENDLYNAME, u"modem", u"HaveModem",
                              u"Vk: No modems detected, rc=0x%x", u"Vk: Modem not found!", u"modem registry path"};
  static const SubTexts port{&GUID_DEVCLASS_PORTS, SPDRP_FRIENDLYNAME, u"port", u"HavePort",
                             u"Vk: No ports detected, rc=0x%x", u"Vk: Port not found!", u"port registry path"};
  // Adapters and readers are matched by their device description, modems and ports by their
  // friendly name. VkHasChildOfClass makes the same choice by class GUID, so the two have to
  // change together.
  static const SubTexts net{&GUID_DEVCLASS_NET, SPDRP_DEVICEDESC, u"network adapter", u"HaveNetAdapter",
                            u"Vk: No network cards detected, rc=0x%x", u"Network adapter not found!",
                            u"port registry path"};
  static const SubTexts reader{&GUID_DEVCLASS_SMARTCARDREADER, SPDRP_DEVICEDESC, u"smart card reader",
                               u"HaveSmartCardReader", u"Vk: No smart card readers detected, rc=0x%x",
                               u"Smart card reader not found!", u"port registry path"};
  switch (kind) {
    case SubKind::Modem: return modem;
    case SubKind::Port: return port;
    case SubKind::NetAdapter: return net;
    case SubKind::Reader: return reader;
  }
  return modem;
}

// Returns the first device of the class that passes the name, state and ancestry tests in that
// order. The name test needs no further system call, so it comes first and spares the node queries
// for devices of no interest. `wantExtra` asks for the port path or the adapter's instance ID.
std::optional<FoundDevice> HaveSubdevice(SubKind kind, const std::optional<std::u16string>& list, DevNode card,
                                         bool wantExtra, bool checkState) {
  const SubTexts& t = Texts(kind);
  if (kind == SubKind::Reader) {
    XLogEx(XLOG_DETAIL, u"Vk: Searching for smart card reader [%s] with parent 0x%x (%s checking state)",
           list ? list->c_str() : u"<NULL>", card, checkState ? u"with" : u"without");
  } else {
    XLogEx(XLOG_DETAIL, u"Vk: Searching for %s [%s] with parent 0x%x", t.what, list ? list->c_str() : u"<NULL>", card);
  }
  // A missing list means the card has no such subdevice, which differs from an empty list: that
  // one holds an empty item and matches any name.
  if (!list) {
    return std::nullopt;
  }
  InfoSet s;
  s.set = SetupDiGetClassDevsW(t.cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
  if (s.set == INVALID_HANDLE_VALUE) {
    XLogEx(XLOG_DETAIL, t.none, GetLastError());
    XLogEx(XLOG_DETAIL, t.notFound);
    return std::nullopt;
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA data{};
    // SetupAPI checks the structure size and refuses the call if it is not set beforehand.
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInfo(s.set, index, &data)) {
      // Running out of items is the normal end of the loop; another error is logged, but also ends
      // the search as not found.
      if (GetLastError() != ERROR_NO_MORE_ITEMS) {
        XLogEx(XLOG_ERROR, u"Vk: %s(): SetupDiEnumDeviceInfo failed with 0x%x", t.function, GetLastError());
      }
      break;
    }
    const auto property = GetDeviceRegistryProperty(s.set, &data, t.property);
    if (!property) {
      XLogEx(XLOG_WARNING, u"Vk: %s(): Cannot get the device property, rc=0x%x", t.function, GetLastError());
      continue;
    }
    if (property->type != REG_SZ && property->type != REG_MULTI_SZ) {
      XLogEx(XLOG_WARNING, u"Vk: %s(): Unexpected property data type: %d", t.function, static_cast<int>(property->type));
      continue;
    }
    const auto strings = Strings(*property);
    const std::u16string name = Widen(strings.empty() ? std::string() : strings.front());
    XLogEx(XLOG_DETAIL, u"Vk: Checking %s #%d [%s]", t.what, static_cast<int>(index), name.c_str());
    if (!VkNameMatchesList(*list, name)) continue;
    // Readers can be accepted while inactive when the caller passes `checkState` false; for the
    // other kinds the flag has no effect and the node must be active.
    if ((kind != SubKind::Reader || checkState) && !IsDeviceNodeActive(data.DevInst, true)) continue;
    if (!VkIsDescendantOf(card, data.DevInst)) continue;
    FoundDevice found;
    found.name = name;
    found.node = data.DevInst;
    // Readers have no extra value to read, so they are returned with name and node alone.
    if (wantExtra && kind != SubKind::Reader) {
      const bool net = kind == SubKind::NetAdapter;
      // An adapter's NetCfgInstanceId is in the driver (software) key, while PortName is in the
      // device (hardware) key, hence the two key types.
      HKEY key = SetupDiOpenDevRegKey(s.set, &data, DICS_FLAG_GLOBAL, 0, net ? DIREG_DRV : DIREG_DEV, KEY_READ);
      // This call reports failure as INVALID_HANDLE_VALUE, not null, so both are tested.
      if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || key == nullptr) {
        XLogEx(XLOG_ERROR, u"Vk: %s(): Invalid HKEY returned for the %s (0x%x)", t.function, t.keyPath, GetLastError());
        // With no key the device still counts as found, with its path or instance ID left empty. A
        // key that lacks the value is treated differently below: that device is passed over and
        // the search goes on.
        return found;
      }
      LPWSTR value = nullptr;
      const DWORD rc = XRegQueryString(key, net ? u"NetCfgInstanceId" : u"PortName", &value, FALSE);
      XRegCloseKey(key);
      if (rc != ERROR_SUCCESS || value == nullptr) {
        XLogEx(XLOG_ERROR, u"Vk: %s(): Could not find \"%s\" regkey, rc=0x%x", t.function,
               net ? u"NetCfgInstanceId" : u"PortName", rc);
        XRelease(value);
        continue;
      }
      if (net) {
        found.netCfgInstanceId = value;
      } else {
        // The device namespace prefix makes the name usable with CreateFile for high port numbers
        // too: COM12 becomes \\.\COM12, whereas a bare COM12 would not open.
        found.path = u"\\\\.\\" + std::u16string(value);
      }
      XRelease(value);
    }
    return found;
  }
  XLogEx(XLOG_DETAIL, t.notFound);
  return std::nullopt;
}

}  // namespace

// Compares the items pairwise, with the database item as the possible prefix. One matching pair is
// enough, so a record may list several IDs and a device may report several.
bool VkMatchIdLists(const std::u16string& record, const std::u16string& device, bool prefixMode) {
  const auto deviceItems = Split(device);
  for (const auto& r : Split(record)) {
    for (const auto& d : deviceItems) {
      if (!d.empty() && EqualNoCase(r, d, prefixMode)) {
        return true;
      }
    }
  }
  return false;
}

bool VkNameMatchesList(const std::u16string& list, const std::u16string& name) {
  for (auto item : Split(list)) {
    // The cut applies to the list item alone; the device name is searched in full.
    if (item.size() > 64) item.resize(64);
    if (name.find(item) != std::u16string::npos) {
      return true;
    }
  }
  return false;
}

// One character of the buffer is held back from the call, and the array starts zeroed, so the text
// is terminated.
std::u16string DeviceInstanceId(DevNode node) {
  WCHAR buffer[MAX_DEVICE_ID_LEN + 64] = {};
  if (CM_Get_Device_IDW(node, buffer, static_cast<ULONG>(std::size(buffer) - 1), 0) != CR_SUCCESS) {
    return {};
  }
  return buffer;
}

// Walks the present devices of one bus and, for each, the table from the top. The order of devices
// therefore counts before the order of records: if the first device matches record 7 and the
// second record 2, the result is 7. Failure leaves the default result with index -1.
FoundCard HaveCard(LONG bus, const std::vector<VkCardDbRecord>& table, bool wantSymbolicName) {
  FoundCard result;
  // The range test relies on the bus type values lying between the PCMCIA and PCI constants. An
  // empty table could match nothing, so it is refused before the devices are enumerated.
  if (bus < CardBusTypePcmcia || bus > CardBusTypePci || table.empty()) {
    XLogEx(XLOG_ERROR, u"Vk: HaveCard: Invalid parameters! (%d/0x%x/%d/0x%x/0x%x)", static_cast<int>(bus), 0,
           static_cast<int>(table.size()), 0, 0);
    return result;
  }
  InfoSet s;
  // No class GUID is given, so DIGCF_ALLCLASSES is needed; the enumerator name then limits the set
  // to this bus.
  s.set = SetupDiGetClassDevsW(nullptr, BusName(bus), nullptr, DIGCF_PRESENT | DIGCF_PROFILE | DIGCF_ALLCLASSES);
  if (s.set == INVALID_HANDLE_VALUE) {
    XLogEx(XLOG_DETAIL, u"Vk: No %s cards detected, rc=0x%x", BusName(bus), GetLastError());
    return result;
  }
  // PCI hardware IDs can go on with subsystem and revision parts, so a record may give just the
  // leading part. On other buses the IDs have to be equal, except on Windows 9x.
  const bool prefixMode = bus == CardBusTypePci || IsWin9x();
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInfo(s.set, index, &data)) {
      if (GetLastError() != ERROR_NO_MORE_ITEMS) {
        XLogEx(XLOG_ERROR, u"Vk: HaveCard(%s): SetupDiEnumDeviceInfo failed with 0x%x", BusName(bus), GetLastError());
      }
      return result;
    }
    const auto property = GetDeviceRegistryProperty(s.set, &data, SPDRP_HARDWAREID);
    if (!property) {
      XLogEx(XLOG_WARNING, u"Vk: HaveCard(): Cannot get the device property, rc=0x%x", GetLastError());
      continue;
    }
    if (property->type != REG_SZ && property->type != REG_MULTI_SZ) {
      XLogEx(XLOG_WARNING, u"Vk: HaveCard(): Unexpected property data type: %d", static_cast<int>(property->type));
      continue;
    }
    const auto strings = Strings(*property);
    if (strings.empty()) continue;
    // Kept apart from `list`, which may be replaced below, so the caller receives the first ID as
    // SetupAPI reported it.
    const std::u16string firstId = Widen(strings.front());
    std::u16string list;
    for (const auto& s8 : strings) {
      // The strings are joined by commas because VkMatchIdLists splits its arguments at commas.
      if (!list.empty()) list += u',';
      list += Widen(s8);
    }
    if (bus == CardBusTypePcmcia && IsWin9x()) {
      // Windows 9x keeps the card's own IDs under its enumerator key.
      LPWSTR ids = nullptr;
      const std::u16string key = u"Enum\\" + list + u"\\0";
      if (XRegQueryKeyString(HKEY_LOCAL_MACHINE, key.c_str(), u"HardwareID", &ids, FALSE) != ERROR_SUCCESS ||
          ids == nullptr) {
        XRelease(ids);
        continue;
      }
      list = ids;
      XRelease(ids);
    }
    XLogEx(XLOG_DETAIL, u"Vk: Found %s device with hardware ID [%s], checking it...", BusName(bus), list.c_str());
    for (std::size_t i = 0; i < table.size(); ++i) {
      const VkCardDbRecord& r = table[i];
      if (!r.Supported || r.BusType != bus || !r.HardwareId || !VkMatchIdLists(*r.HardwareId, list, prefixMode)) {
        continue;
      }
      // Tested after the ID match, so nodes are queried, and their status logged, just for devices
      // that a record supports.
      if (!IsDeviceNodeActive(data.DevInst, true)) {
        continue;
      }
      result.index = static_cast<int>(i);
      result.hardwareId = firstId;
      result.node = data.DevInst;
      // The symbolic name is optional: if its key or value cannot be read, the error is logged and
      // the card is still returned, with symbolicName unset.
      if (wantSymbolicName) {
        HKEY key = SetupDiOpenDevRegKey(s.set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE) || key == nullptr) {
          XLogEx(XLOG_ERROR, u"Vk: HaveCard(): Invalid HKEY returned for the device registry path (0x%x)",
                 GetLastError());
        } else {
          LPWSTR value = nullptr;
          const DWORD rc = XRegQueryString(key, u"SymbolicName", &value, FALSE);
          XRegCloseKey(key);
          if (rc == ERROR_SUCCESS && value != nullptr) {
            result.symbolicName = std::u16string(value);
          } else {
            XLogEx(XLOG_ERROR, u"Vk: HaveCard(): Could not find \"SymbolicName\" regkey, rc=0x%x", rc);
          }
          XRelease(value);
        }
      }
      return result;
    }
  }
}

// `wantPort` false skips the registry read, so a modem without a PortName value can still be
// found.
std::optional<FoundDevice> HaveModem(const std::optional<std::u16string>& list, DevNode card, bool wantPort) {
  return HaveSubdevice(SubKind::Modem, list, card, wantPort, true);
}
std::optional<FoundDevice> HavePort(const std::optional<std::u16string>& list, DevNode card) {
  return HaveSubdevice(SubKind::Port, list, card, true, true);
}
std::optional<FoundDevice> HaveNetAdapter(const std::optional<std::u16string>& list, DevNode card) {
  return HaveSubdevice(SubKind::NetAdapter, list, card, true, true);
}
std::optional<FoundDevice> HaveSmartCardReader(const std::optional<std::u16string>& list, DevNode card,
                                               bool checkState) {
  return HaveSubdevice(SubKind::Reader, list, card, false, checkState);
}

// A quiet yes-or-no variant of the subdevice search. It does not test whether the device is
// active, so a true result does not mean that HaveModem or its siblings would find it.
bool VkHasChildOfClass(DevNode card, const GUID& cls, const std::optional<std::u16string>& names) {
  InfoSet s;
  s.set = SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
  if (s.set == INVALID_HANDLE_VALUE) return false;
  const DWORD property = cls == GUID_DEVCLASS_NET || cls == GUID_DEVCLASS_SMARTCARDREADER ? SPDRP_DEVICEDESC
                                                                                          : SPDRP_FRIENDLYNAME;
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiEnumDeviceInfo(s.set, index, &data)) return false;
    // VkIsDescendantOf counts a node as its own descendant, so the card itself has to be excluded
    // here.
    if (data.DevInst == card || !VkIsDescendantOf(card, data.DevInst)) continue;
    if (!names) return true;
    const auto value = GetDeviceRegistryProperty(s.set, &data, property);
    if (!value || (value->type != REG_SZ && value->type != REG_MULTI_SZ)) continue;
    const auto strings = Strings(*value);
    if (!strings.empty() && VkNameMatchesList(*names, Widen(strings.front()))) return true;
  }
}

// `ok` separates the two meanings of false: it is set to false when the status could not be read
// and to true when the node was read and judged.
bool IsDeviceNodeActive(DevNode node, bool allowReenum, bool* ok) {
  ULONG status = 0;
  ULONG problem = 0;
  const CONFIGRET rc = CM_Get_DevNode_Status(&status, &problem, node, 0);
  if (rc != CR_SUCCESS) {
    XLogEx(XLOG_DETAIL, u"Vk: IsDeviceNodeActive(): CM_Get_DevNode_Status for devnode 0x%x failed with 0x%x", node, rc);
    if (ok != nullptr) *ok = false;
    return false;
  }
  if (ok != nullptr) *ok = true;
  const bool loaded = (status & DN_DRIVER_LOADED) != 0;
  const bool started = (status & DN_STARTED) != 0;
  const bool needsEnum = (status & DN_NEED_TO_ENUM) != 0;
  const bool trouble = (status & (DN_HAS_PROBLEM | DN_WILL_BE_REMOVED)) != 0;
  // A node needs a loaded driver, a started device and no problem or pending removal. On Windows
  // 9x a node waiting for enumeration passes in place of a started one, if `allowReenum` is set.
  // With `allowReenum` false, a pending enumeration makes a node inactive. For example, status
  // 0x2A (loaded, started, needs enumeration) is active with the flag and inactive without it, and
  // 0x40A (loaded, started, problem) is inactive either way.
  const bool active = loaded && (started || (IsWin9x() && allowReenum && needsEnum)) && !trouble &&
                      (allowReenum || !needsEnum);
  XLogEx(XLOG_DETAIL, u"Vk: DevNode 0x%x status is 0x%x, problem# is %d (%s)", node, status,
         static_cast<int>(problem),
         allowReenum ? (active ? u"active" : u"inactive") : (active ? u"active w/o reenum" : u"inactive w/o reenum"));
  return active;
}

// Climbs from `node` towards the root and compares four nodes: the node itself, its parent,
// grandparent and great-grandparent. A device more than three levels below the card is therefore
// not recognised, and equal nodes give true.
bool VkIsDescendantOf(DevNode card, DevNode node) {
  DevNode current = node;
  for (int depth = 0; depth < 4; ++depth) {
    if (current == card) return true;
    DevNode parent = 0;
    if (CM_Get_Parent(&parent, current, 0) != CR_SUCCESS) return false;
    current = parent;
  }
  return false;
}

DWORD VkGetDriverVersion(DevNode node, DWORD* ms, DWORD* ls) {
  if (ms == nullptr || ls == nullptr) return ERROR_INVALID_PARAMETER;
  WCHAR id[257] = {};
  const CONFIGRET rc = CM_Get_Device_IDW(node, id, 256, 0);
  if (rc != CR_SUCCESS) return rc;
  InfoSet s;
  s.set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (s.set == INVALID_HANDLE_VALUE) return XGetLastError();
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof(data);
  if (!SetupDiOpenDeviceInfoW(s.set, id, nullptr, 0, &data)) return XGetLastError();
  if (!SetupDiBuildDriverInfoList(s.set, &data, SPDIT_COMPATDRIVER)) return XGetLastError();
  SP_DRVINFO_DATA_W driver{};
  driver.cbSize = sizeof(driver);
  DWORD result = ERROR_SUCCESS;
  if (!SetupDiEnumDriverInfoW(s.set, &data, SPDIT_COMPATDRIVER, 0, &driver)) {
    // An empty driver list is reported as "file not found", so callers can tell it from a failing
    // call. The code is saved before the cleanup below, which may change the last error.
    result = GetLastError() == ERROR_NO_MORE_ITEMS ? ERROR_FILE_NOT_FOUND : XGetLastError();
  } else {
    *ms = static_cast<DWORD>(driver.DriverVersion >> 32);
    *ls = static_cast<DWORD>(driver.DriverVersion & 0xFFFFFFFFu);
  }
  // The driver list belongs to the set and device, so it is released before `s` destroys the set
  // at the end of the scope.
  SetupDiDestroyDriverInfoList(s.set, &data, SPDIT_COMPATDRIVER);
  return result;
}

// The search is case-sensitive. `id` is written on a match alone, so a caller's earlier text
// survives a miss.
bool HasDeviceNameSubString(DevNode node, const std::u16string& text, std::u16string* id) {
  WCHAR buffer[262] = {};
  const CONFIGRET rc = CM_Get_Device_IDW(node, buffer, 261, 0);
  if (rc != CR_SUCCESS) {
    XLogEx(XLOG_ERROR, u"HasDeviceNameSubString(): CM_Get_Device_ID failed with 0x%x", rc);
    return false;
  }
  const std::u16string deviceId = buffer;
  if (deviceId.find(text) == std::u16string::npos) return false;
  if (id != nullptr) *id = deviceId;
  return true;
}

// Reads the device ID once and tries the texts in array order, so the lowest matching index wins,
// wherever in the ID the text stands. Null entries are skipped but keep their index.
int HasDeviceNameSubStrings(DevNode node, const char16_t* const* texts, int count) {
  WCHAR buffer[262] = {};
  const CONFIGRET rc = CM_Get_Device_IDW(node, buffer, 261, 0);
  if (rc != CR_SUCCESS) {
    XLogEx(XLOG_ERROR, u"HasDeviceNameSubStrings(): CM_Get_Device_ID failed with 0x%x", rc);
    return -1;
  }
  const std::u16string deviceId = buffer;
  for (int i = 0; i < count; ++i) {
    if (texts[i] != nullptr && deviceId.find(texts[i]) != std::u16string::npos) return i;
  }
  return -1;
}

namespace {

// Searches depth first through `first`, its later siblings and everything below them, and stops at
// the first match. Because siblings are included, the start has to be a first child; starting at a
// card would also search its neighbours.
bool SearchSubtree(DevNode first, const std::u16string& text, std::u16string* id) {
  for (DevNode node = first; node != 0;) {
    if (HasDeviceNameSubString(node, text, id)) return true;
    DevNode child = 0;
    if (CM_Get_Child(&child, node, 0) == CR_SUCCESS && SearchSubtree(child, text, id)) return true;
    DevNode next = 0;
    if (CM_Get_Sibling(&next, node, 0) != CR_SUCCESS) break;
    node = next;
  }
  return false;
}

}  // namespace

// Starts at the first child, so the ID of `node` itself is never tested. Unlike VkIsDescendantOf,
// the search has no depth limit.
bool VkHasChildDeviceId(DevNode node, const std::u16string& text, bool log, std::u16string* id) {
  DevNode child = 0;
  const CONFIGRET rc = CM_Get_Child(&child, node, 0);
  if (rc != CR_SUCCESS) {
    if (log) XLogEx(XLOG_WARNING, u"Vk: Device 0x%x has no children at all (err 0x%x)", node, rc);
    return false;
  }
  return SearchSubtree(child, text, id);
}

// Looks at direct children alone and returns 1, 2 or 3 for `a`, `b` or `c`, or 0 for none. The
// order of children counts first: if the first child contains `c` and the second contains `a`, the
// result is 3.
int VkFindChildDeviceId(DevNode node, const char16_t* a, const char16_t* b, const char16_t* c) {
  DevNode child = 0;
  const CONFIGRET rc = CM_Get_Child(&child, node, 0);
  if (rc != CR_SUCCESS) {
    XLogEx(XLOG_WARNING, u"Vk: Device 0x%x has no children at all (err 0x%x)", node, rc);
    return 0;
  }
  const char16_t* texts[] = {a, b, c};
  while (child != 0) {
    for (int i = 0; i < 3; ++i) {
      if (texts[i] != nullptr && HasDeviceNameSubString(child, texts[i])) return i + 1;
    }
    DevNode next = 0;
    if (CM_Get_Sibling(&next, child, 0) != CR_SUCCESS) break;
    child = next;
  }
  return 0;
}

// A node without children gives false, so a card whose subdevices have not appeared yet is not
// taken as ready. Grandchildren are not checked, and a child whose status cannot be read counts as
// inactive.
bool VkAreAllChildrenActive(DevNode node) {
  DevNode child = 0;
  if (CM_Get_Child(&child, node, 0) != CR_SUCCESS) return false;
  while (child != 0) {
    bool ok = true;
    if (!IsDeviceNodeActive(child, true, &ok)) return false;
    DevNode next = 0;
    if (CM_Get_Sibling(&next, child, 0) != CR_SUCCESS) break;
    child = next;
  }
  XLogEx(XLOG_DETAIL, u"Vk: All subdevices are active");
  return true;
}

// Finds the first device below `node` whose ID contains `text` and reads ClassGUID from its Enum
// key. `classGuid` may be null when just the result code matters, as in VkAreSubdevicesReady.
DWORD VkGetChildClassGuid(DevNode node, const std::u16string& text, std::u16string* classGuid) {
  if (text.empty()) return ERROR_INVALID_PARAMETER;
  std::u16string id;
  if (!VkHasChildDeviceId(node, text, false, &id)) return ERROR_FILE_NOT_FOUND;
  if (id.size() > 127) id.resize(127);
  LPWSTR value = nullptr;
  const std::u16string key = u"SYSTEM\\CurrentControlSet\\Enum\\" + id;
  const DWORD rc = XRegQueryKeyString(HKEY_LOCAL_MACHINE, key.c_str(), u"ClassGUID", &value, FALSE);
  if (rc == ERROR_SUCCESS && value != nullptr && classGuid != nullptr) *classGuid = value;
  XRelease(value);
  return rc;
}

bool VkAreSubdevicesReady(DevNode card, LONG model) {
  // These two models lie inside the range tested below, so they have to be handled first. For them
  // it is enough that one of the two devices exists, or has a class registered, whatever its
  // state.
  if (model == 0x900 || model == 0xA00) {
    return VkHasChildDeviceId(card, u"_FF_NET", false) || VkGetChildClassGuid(card, u"MI_00", nullptr) == 0;
  }
  if ((model >= 0x800 && model <= 0x7FFF) || model == 0x8400 || model == 0x8401) {
    return VkAreAllChildrenActive(card);
  }
  // Other models, such as 0x700, have no readiness condition and count as ready without a look at
  // the device tree.
  return true;
}

// Tries the numbers 0 to 19 and returns the first path that exists. Opening with no access rights
// and full read and write sharing lets the probe succeed while another program is using the
// device.
std::optional<std::u16string> VkOpenBusDevice(const std::u16string& mask) {
  for (int n = 0; n < 20; ++n) {
    const std::u16string path = FormatMask(mask, n);
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
    // A refusal still proves that the device exists, so the path is returned as found.
    if (GetLastError() == ERROR_ACCESS_DENIED) {
      XLogEx(XLOG_WARNING, u"Vk: Bus device found but could not be opened");
      return path;
    }
  }
  return std::nullopt;
}

// Stricter than VkOpenBusDevice: read and write access without sharing means the device must be
// free right now, and a refusal moves on to the next number. The numbers run from 0 to 20, both
// included.
std::optional<std::u16string> VkOpenFirstDevice(const std::u16string& mask) {
  if (mask.empty()) return std::nullopt;
  for (int n = 0; n <= 20; ++n) {
    const std::u16string path = FormatMask(mask, n);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return path;
    }
  }
  return std::nullopt;
}

// List order is priority: all numbers of one mask are tried before the next mask. Empty items are
// skipped, since VkOpenFirstDevice refuses an empty mask.
std::optional<std::u16string> VkOpenFirstDeviceOfList(const std::optional<std::u16string>& list) {
  if (!list) return std::nullopt;
  for (auto item : Split(*list)) {
    if (item.size() > 259) item.resize(259);
    if (auto path = VkOpenFirstDevice(item)) return path;
  }
  return std::nullopt;
}

// Finds the numbered NDIS port that belongs to the card's own network adapter, by comparing the
// instance ID the driver reports with the one in `info`. WwanNicNetCfgInstanceId therefore has to
// be filled in before the call, except for models above 0x7FFF.
std::optional<std::u16string> VkGetWwanNdisPortName(const VkCardInfo& info, const std::u16string& mask) {
  if ((info.cardDriverCapabilities & CardDriverCapabilitiesWwanNdisPort) == 0) return std::nullopt;
  // Stack types 5 to 7 qualify with any model; other stack types need a model of at least 0xB00.
  if (!(info.StackType >= 5 && info.StackType <= 7) && info.Model < 0xB00) return std::nullopt;
  for (int n = 0; n < 20; ++n) {
    const std::u16string path = FormatMask(mask, n);
    HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    // For these models the first port that opens is taken without asking the driver for its ID.
    if (info.Model > 0x7FFF) {
      CloseHandle(h);
      return path;
    }
    // The extra zeroed character ends the text, because the driver is offered room for the ID
    // alone.
    WCHAR answer[whndis::kInstanceIdChars + 1] = {};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, whndis::IOCTL_WH_NDIS_GET_INSTANCE_ID, nullptr, 0, answer,
                                    static_cast<DWORD>(whndis::kInstanceIdBytes), &returned, nullptr);
    // Taken before CloseHandle, which could overwrite the last error.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    if (!ok || returned == 0) {
      XLogEx(XLOG_WARNING,
             u"Vk: WHNDISx NetCfgInstanceId could not be queried (rc=0x%x), old driver? Assuming \\\\.\\WHNDIS0 as "
             u"WWAN NDIS port name.",
             error);
      // The fallback is number 0, not the port that was opened: if number 2 is the first to open
      // and its query fails, the path for 0 is returned and no further ports are tried.
      return FormatMask(mask, 0);
    }
    // wcsncmp over the first 48 characters: the answer carries no terminator.
    if (std::u16string(answer).substr(0, whndis::kInstanceIdChars) ==
        std::u16string(info.WwanNicNetCfgInstanceId).substr(0, whndis::kInstanceIdChars)) {
      return path;
    }
  }
  return std::nullopt;
}

}  // namespace veskor
