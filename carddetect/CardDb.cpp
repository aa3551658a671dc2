// Card database parser: lines to keys, keys of one section to one record.
#include "carddetect/CardDb.h"

#include <algorithm>
#include <array>

#include "platform/core/Format.h"
#include "platform/core/WinError.h"
#include "support/XLog.h"
#include "support/XSystem.h"

namespace veskor {
namespace {

// Key table in lookup order. "XX" is replaced by the version ID (first
// spelling) or the group ID (second spelling).
enum Key {
  // The enumerators index kKeys, the collected values and the held flags alike, and IsRequired
  // tests ranges of them, so a new key needs the same position here and in kKeys.
  KeySection = 0,
  KeySupported,
  KeyModel,
  KeyFamily,
  KeyStackType,
  KeyBusType,
  KeyHardwareId,
  KeyAtiKey,
  KeyWwanNicName,
  KeySmartCardReader,
  KeyPortType,
  KeyDriverCap,
  KeyWwanCap,
  KeyWlanCap,
  KeyModemName,
  KeyModemDetect,
  KeyAppPortName,
  KeyAppPortDetect,
  KeyApp2PortName,
  KeyApp2PortDetect,
  KeyDbgPortName,
  KeyDbgPortDetect,
  KeyWwanNdisPortName,
  KeyWwanNdisPortDetect,
  KeyLinuxInterfaces,
  KeyCount
};
// Callers size the held array of VkMatchCardDbKey by the header's constant, so it has to grow
// together with this enum.
static_assert(KeyCount == kCardDbKeyCount);

// A list that is too short would still compile and leave null pointers at the end, from which
// Spelling would then build a string.
constexpr std::array<const char16_t*, KeyCount> kKeys = {
    u"[",
    u"Supported=",
    u"Model=",
    u"Family=",
    u"StackType=",
    u"BusType=",
    u"HardwareId=",
    u"AtiKey=",
    u"WwanNicName=",
    u"SmartCardReader=",
    u"XXPortType=",
    u"XXDriverCap=",
    u"XXWwanCap=",
    u"XXWlanCap=",
    u"XXModemName=",
    u"XXModemDetect=",
    u"XXAppPortName=",
    u"XXAppPortDetect=",
    u"XXApp2PortName=",
    u"XXApp2PortDetect=",
    u"XXDbgPortName=",
    u"XXDbgPortDetect=",
    u"XXWwanNdisPortName=",
    u"XXWwanNdisPortDetect=",
    u"LinuxInterfaces=",
};

// Covers indexes 0 to 6 and 10 to 13. ExtractCardInfo reads these values without testing them
// again, so taking a key out of these ranges means adding a test there.
bool IsRequired(int key) { return key <= KeyHardwareId || (key >= KeyPortType && key <= KeyWlanCap); }

// Folds ASCII letters only; other characters compare exactly.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool StartsWithNoCase(const std::u16string& line, const std::u16string& prefix) {
  if (line.size() < prefix.size()) {
    return false;
  }
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(line[i]) != Lower(prefix[i])) {
      return false;
    }
  }
  return true;
}

// With "Xp" the modem name key becomes "XpModemName=", with "Ad" it becomes "AdModemName=". Keys
// without the placeholder come back unchanged, whatever the ID.
std::u16string Spelling(int key, const char16_t* id) {
  std::u16string k = kKeys[static_cast<std::size_t>(key)];
  if (k.compare(0, 2, u"XX") == 0) {
    k.replace(0, 2, id);
  }
  return k;
}

std::u16string Quote(const DbValue& v) { return v ? *v : std::u16string(); }

// Values collected for the section being read.
using Values = std::array<DbValue, KeyCount>;

// The comma expression makes the result true even when the number read is 0. On an absent or
// unreadable value the output keeps what it held before.
bool ScanDecimal(const DbValue& v, LONG& out) {
  int n = 0;
  return v && swscanf(v->c_str(), u"%d", &n) == 1 && ((out = n), true);
}

bool ScanHex(const DbValue& v, DWORD& out) {
  unsigned n = 0;
  return v && swscanf(v->c_str(), u"%x", &n) == 1 && ((out = n), true);
}

bool IsEmpty(const DbValue& v) { return !v || v->empty(); }

// Closes one section: adds its record to the table when it is complete and
// readable.
void ExtractCardInfo(Values& values, int osIndex, std::vector<VkCardDbRecord>& table) {
  // This check comes first because the code below dereferences the required values directly.
  for (int key = 0; key < KeyCount; ++key) {
    if (IsRequired(key) && !values[static_cast<std::size_t>(key)]) {
      return;
    }
  }
  // Once the table holds 256 records, further sections are dropped without a log line.
  if (table.size() >= kMaxCardDbRecords) {
    return;
  }
  const auto& v = [&](int key) -> DbValue& { return values[static_cast<std::size_t>(key)]; };
  VkCardDbRecord r;
  // Only the first character counts, so "1" and "10" both give TRUE, while " 1" gives FALSE
  // because blanks belong to the value.
  r.Supported = (!v(KeySupported)->empty() && (*v(KeySupported))[0] == u'1') ? TRUE : FALSE;
  // The model is written in hexadecimal but stored as a LONG, so it is scanned into a DWORD first.
  // "300" becomes 0x300, the form the special handling test below compares with.
  DWORD model = 0;
  if (!ScanHex(v(KeyModel), model) || !ScanDecimal(v(KeyFamily), r.Family) ||
      !ScanDecimal(v(KeyStackType), r.StackType) || !ScanDecimal(v(KeyPortType), r.PortType) ||
      !ScanHex(v(KeyDriverCap), r.DriverCap) || !ScanHex(v(KeyWwanCap), r.WwanCap) ||
      !ScanHex(v(KeyWlanCap), r.WlanCap)) {
    XLogEx(XLOG_ERROR, u"Vk: ExtractCardInfo(): invalid card information record, skipping card [%s",
           Quote(v(KeySection)).c_str());
    return;
  }
  r.Model = static_cast<LONG>(model);
  const std::u16string& bus = *v(KeyBusType);
  const std::u16string lowered = [&] {
    std::u16string s;
    for (char16_t c : bus) s.push_back(Lower(c));
    return s;
  }();
  // The whole value has to match, so "USB" is recognised but "usb " with a trailing blank becomes
  // CardBusTypeOther.
  r.BusType = lowered == u"pcmcia" ? CardBusTypePcmcia
              : lowered == u"usb"  ? CardBusTypeUsb
              : lowered == u"pci"  ? CardBusTypePci
                                   : CardBusTypeOther;
  // The section name: the text after "[" without its closing bracket; a
  // one-character rest is kept whole.
  const std::u16string& raw = *v(KeySection);
  r.Name = raw.size() > 1 ? raw.substr(0, raw.size() - 1) : raw;
  // The optional texts are moved out of the collected values, so the code below has to read them
  // from the record. The caller has to start the next section with fresh values.
  r.HardwareId = std::move(v(KeyHardwareId));
  r.AtiKey = std::move(v(KeyAtiKey));
  r.WwanNicName = std::move(v(KeyWwanNicName));
  r.SmartCardReader = std::move(v(KeySmartCardReader));
  r.ModemName = std::move(v(KeyModemName));
  r.ModemDetect = std::move(v(KeyModemDetect));
  r.AppPortName = std::move(v(KeyAppPortName));
  r.AppPortDetect = std::move(v(KeyAppPortDetect));
  r.App2PortName = std::move(v(KeyApp2PortName));
  r.App2PortDetect = std::move(v(KeyApp2PortDetect));
  r.DbgPortName = std::move(v(KeyDbgPortName));
  r.DbgPortDetect = std::move(v(KeyDbgPortDetect));
  r.WwanNdisPortName = std::move(v(KeyWwanNdisPortName));
  r.WwanNdisPortDetect = std::move(v(KeyWwanNdisPortDetect));
  r.LinuxInterfaces = std::move(v(KeyLinuxInterfaces));

  // Capability 0x40 (technology selection) follows from the data capabilities
  // whatever the database says: more than the basic classes, with 0x2 or 0x4.
  if (r.WwanCap >= 8 && (r.WwanCap & 0x6) != 0) {
    r.DriverCap |= 0x40;
  } else {
    r.DriverCap &= ~0x40u;
  }
  // Flag and name are dropped together, so a record with bit 0x2 set has a non-empty WWAN NIC
  // name. A name without the flag is left alone.
  if ((r.DriverCap & 0x2) != 0 && IsEmpty(r.WwanNicName)) {
    XLogEx(XLOG_WARNING,
           u"Vk: ExtractCardInfo(): Inconsistent card database entry for card [%s], WWAN NIC device name is empty or "
           u"not found but driver flag indicates it on this OS, removing flag...",
           r.Name.c_str());
    r.DriverCap &= ~0x2u;
    r.WwanNicName.reset();
  }
  // The port needs both its name and its detection mode; if either is missing, the other is
  // discarded too.
  if ((r.DriverCap & 0x4) != 0 && (IsEmpty(r.WwanNdisPortName) || IsEmpty(r.WwanNdisPortDetect))) {
    XLogEx(XLOG_WARNING,
           u"Vk: ExtractCardInfo(): Inconsistent card database entry for card [%s], WWAN NDIS port name a/o detection "
           u"mode is empty or not found but driver flag indicates it on this OS, removing flag...",
           r.Name.c_str());
    r.DriverCap &= ~0x4u;
    r.WwanNdisPortName.reset();
    r.WwanNdisPortDetect.reset();
  }
  // An empty reader name becomes absent here, but only when the flag had claimed a reader.
  if ((r.DriverCap & 0x8) != 0 && IsEmpty(r.SmartCardReader)) {
    XLogEx(XLOG_WARNING,
           u"Vk: ExtractCardInfo(): Inconsistent card database entry for card [%s], Smart card name is empty or not "
           u"found but driver flag indicates it on this OS, removing flag...",
           r.Name.c_str());
    r.DriverCap &= ~0x8u;
    r.SmartCardReader.reset();
  }
  // This reads bit 0x1, which none of the corrections above change. The unknown index 99 would
  // also pass the test for 4 or more, but ReadCardDb turns it away before any section is read.
  r.NeedsSpecialHandling = (osIndex >= 4 && (r.DriverCap & 0x1) != 0 &&
                            (r.Family == 1 || r.Family == 2 || r.Model == 0x300 || r.Model == 0x400))
                               ? TRUE
                               : FALSE;
  table.push_back(std::move(r));
}

}  // namespace

// The older systems are told by their own tests first, and only the rest by version number.
// Version 6.1 gives 7 in the updater build and 5 in the other; version 10.0 does the same through
// the test for a major version above 6.
int VkGetOsIndex() {
  if (XIsWinNT4OrOlder()) return 1;
  if (XIsWin98()) return 2;
  if (XIsWinMe()) return 3;
  if (XIsWin2000()) return 4;
  OSVERSIONINFOW v{};
  if (!GetVersionInfo(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT) {
    return kOsIndexUnknown;
  }
  const bool xpOr2003 = v.dwMajorVersion == 5 && (v.dwMinorVersion == 1 || v.dwMinorVersion == 2);
  const bool vista = v.dwMajorVersion == 6 && v.dwMinorVersion == 0;
  const bool win7OrLater = v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion > 0);
#ifdef VK_UPDATER_BUILD
  if (xpOr2003) return 5;
  if (vista) return 6;
  if (win7OrLater) return 7;
#else
  if (xpOr2003 || vista || win7OrLater) return 5;
#endif
  return kOsIndexUnknown;
}

// Indexes 5 to 7 share one ID, so telling these versions apart does not change which keys are
// read.
const char16_t* VkOsVersionId(int osIndex) {
  switch (osIndex) {
    case 0: return u"Ce";
    case 1: return u"Nt";
    case 2: return u"98";
    case 3: return u"Me";
    case 4: return u"2k";
    case 5:
    case 6:
    case 7: return u"Xp";
    default: return nullptr;
  }
}

// Each ID here has two characters, like the version IDs. ReadCardDb relies on this when it
// measures only the version spelling of a key.
const char16_t* VkOsGroupId(int osIndex) {
  switch (osIndex) {
    case 2:
    case 3: return u"Ga";
    case 1: return u"Nt";
    case 0:
    case 4:
    case 5:
    case 6:
    case 7: return u"Ad";
    default: return nullptr;
  }
}

// Once "XpModemName=" has been taken and marked held, a later "AdModemName=" line gives -1, which
// is how the first occurrence wins. A null held array makes every key eligible.
int VkMatchCardDbKey(const std::u16string& line, int osIndex, const bool* held) {
  const char16_t* versionId = VkOsVersionId(osIndex);
  const char16_t* groupId = VkOsGroupId(osIndex);
  if (versionId == nullptr || groupId == nullptr) {
    return -1;
  }
  for (int key = 0; key < KeyCount; ++key) {
    // The section start is exempt, since otherwise the second section of the text would never be
    // recognised.
    if (key != KeySection && held != nullptr && held[key]) {
      continue;
    }
    if (StartsWithNoCase(line, Spelling(key, versionId)) || StartsWithNoCase(line, Spelling(key, groupId))) {
      return key;
    }
  }
  return -1;
}

// Cursor and count move together, so the next call resumes at the line end where this one stopped.
// Skipping runs of CR and LF handles both line endings and empty lines in one step.
std::optional<std::u16string> GetNextLine(const char*& cursor, std::size_t& left) {
  for (;;) {
    while (left > 0 && (*cursor == '\r' || *cursor == '\n')) {
      ++cursor;
      --left;
    }
    if (left == 0) {
      return std::nullopt;
    }
    const bool comment = *cursor == '#';
    std::u16string line;
    while (left > 0 && *cursor != '\r' && *cursor != '\n') {
      // The cast through unsigned char prevents sign extension where char is signed: byte 0xE9
      // becomes 0x00E9, not 0xFFE9.
      line.push_back(static_cast<char16_t>(static_cast<unsigned char>(*cursor)));
      ++cursor;
      --left;
    }
    if (!comment) {
      return line;
    }
  }
}

// Collects the values of one section at a time and hands them to ExtractCardInfo when the next
// section starts or the text ends. The result is S_OK even if no section gave a record.
HRESULT ReadCardDb(const char* text, std::size_t length, int osIndex, std::vector<VkCardDbRecord>& table) {
  table.clear();
  const char16_t* versionId = VkOsVersionId(osIndex);
  const char16_t* groupId = VkOsGroupId(osIndex);
  if (versionId == nullptr || groupId == nullptr) {
    XLogEx(XLOG_ERROR, u"Vk: ReadCardDb(): Could not determine OS type (?)");
    return E_FAIL;
  }
  std::array<std::size_t, KeyCount> lengths{};
  for (int key = 0; key < KeyCount; ++key) {
    // The length marks where the value starts: "XpDriverCap=" has 12 characters, so
    // "AdDriverCap=2" yields "2".
    lengths[static_cast<std::size_t>(key)] = Spelling(key, versionId).size();
  }
  Values values;
  bool held[KeyCount] = {};
  bool inSection = false;
  const char* cursor = text;
  // A null text is read as an empty one, whatever length was passed.
  std::size_t left = text == nullptr ? 0 : length;
  while (auto line = GetNextLine(cursor, left)) {
    const int key = VkMatchCardDbKey(*line, osIndex, held);
    if (key < 0) {
      continue;  // unknown key, or a key already set in this section
    }
    if (key == KeySection) {
      // A section has no end mark of its own, so the next header closes it.
      if (inSection) {
        ExtractCardInfo(values, osIndex, table);
      }
      // Values and held flags are reset together, so nothing carries over from the previous card
      // and its keys can be matched again.
      values = Values{};
      std::fill(std::begin(held), std::end(held), false);
      inSection = true;
    } else if (!inSection) {
      continue;  // keys before the first section
    }
    // The version and group IDs have the same length, so both spellings of a
    // key are as long as each other.
    values[static_cast<std::size_t>(key)] = line->substr(lengths[static_cast<std::size_t>(key)]);
    held[key] = true;
  }
  if (inSection) {
    // No header follows the last section, so it is closed here.
    ExtractCardInfo(values, osIndex, table);
  }
  XLogEx(XLOG_INFO, u"Vk: Successfully loaded information for %d cards", static_cast<int>(table.size()));
  return S_OK;
}

std::vector<platform::devices::CardLayout> VkCardLayouts(const std::vector<VkCardDbRecord>& table) {
  using platform::devices::CardFunction;
  // Without a comma, find returns npos and substr keeps the whole text. An absent list gives an
  // empty name.
  auto first = [](const DbValue& list) -> std::u16string {
    if (!list) return {};
    return list->substr(0, list->find(u','));
  };
  std::vector<platform::devices::CardLayout> layouts;
  for (const VkCardDbRecord& r : table) {
    if (!r.HardwareId) continue;
    platform::devices::CardLayout layout;
    if (r.LinuxInterfaces) {
      // If the map does not parse, the interfaces stay empty but the card still gets its layouts.
      if (auto map = platform::devices::ParseInterfaceLayout(*r.LinuxInterfaces)) {
        layout.interfaces = std::move(*map);
      } else {
        XLogEx(XLOG_ERROR, u"Vk: Card [%s] has an unreadable LinuxInterfaces value [%s], its interfaces are told by "
                           u"their classes", r.Name.c_str(), r.LinuxInterfaces->c_str());
      }
    }
    const std::pair<CardFunction, std::u16string> names[] = {
        {CardFunction::kModem, first(r.ModemName)},
        {CardFunction::kApplication, first(r.AppPortName)},
        {CardFunction::kApplication2, first(r.App2PortName)},
        {CardFunction::kDiagnostics, first(r.DbgPortName)},
        {CardFunction::kNetwork, first(r.WwanNicName)},
        {CardFunction::kSmartCardReader, first(r.SmartCardReader)},
        {CardFunction::kGpsControl, u"GPS Control"},
        {CardFunction::kGpsData, u"GPS Data"},
    };
    // A function without a name gets no map entry. The two GPS names are fixed, so every layout
    // has them.
    for (const auto& [function, name] : names)
      if (!name.empty()) layout.names[function] = name;
    std::u16string ids = *r.HardwareId;
    for (std::size_t start = 0; start <= ids.size();) {
      // The end of the text stands in for a missing comma. Otherwise npos + 1 would wrap to 0 and
      // the loop would start over forever.
      const std::size_t comma = std::min(ids.find(u',', start), ids.size());
      layout.hardwareId = ids.substr(start, comma - start);
      // Each id gets its own copy with the same names and interfaces. For "A,,B" the empty middle
      // item is skipped and two layouts are added.
      if (!layout.hardwareId.empty()) layouts.push_back(layout);
      start = comma + 1;
    }
  }
  return layouts;
}

}  // namespace veskor
