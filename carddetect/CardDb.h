// The card database: a text resource ("VK_DATA" 101) with one section per
// card type, parsed into a table of card records for the running Windows
// version.
//
// Format (the database's own header comment says the same for its
// maintainers): 7-bit ASCII, lines end with CR LF or LF; empty lines are
// skipped and a "#" in the first column makes a comment. A section starts with
// "[" name "]". Every other line is key "=" value; keys are compared ignoring
// case as a prefix of the line (so a key must start in the first column and
// trailing blanks belong to the value); within a section the first
// occurrence of a key wins. Per-version keys begin with the running version's
// ID ("Nt", "98", "Me", "2k", "Xp", "Ce") or its group's ("Ga" for 98 and Me,
// "Ad" for 2000 and later); whichever comes first in the section wins.
// A section missing a required key is dropped silently; one whose numbers do
// not read is dropped with an error line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/WinError.h"
#include "platform/devices/Sysfs.h"
#include "platform/core/WinTypes.h"

namespace veskor {

// Bus types of the "BusType=" key.
enum CardBusType : LONG {
  CardBusTypeOther = 0,  // never matches a device
  CardBusTypePcmcia = 1,
  CardBusTypeUsb = 2,
  CardBusTypePci = 3,
};

using DbValue = std::optional<std::u16string>;  // absent key: nullopt

struct VkCardDbRecord {
  LONG Model = 0;
  LONG Family = 0;
  LONG StackType = 0;
  DWORD WwanCap = 0;
  DWORD WlanCap = 0;
  DWORD DriverCap = 0;
  LONG PortType = 0;
  BOOL Supported = FALSE;
  LONG BusType = CardBusTypeOther;
  BOOL NeedsSpecialHandling = FALSE;
  std::u16string Name;
  DbValue HardwareId;
  DbValue AtiKey;
  DbValue WwanNicName;
  DbValue SmartCardReader;
  DbValue ModemName;
  DbValue ModemDetect;
  DbValue AppPortName;
  DbValue AppPortDetect;
  DbValue App2PortName;
  DbValue App2PortDetect;
  DbValue DbgPortName;
  DbValue DbgPortDetect;
  DbValue WwanNdisPortName;
  DbValue WwanNdisPortDetect;
  // How the card's functions sit on its USB interfaces under Linux:
  // "Modem:00,App:01,Dbg:02,Net:03" (function, interface number in hex).
  DbValue LinuxInterfaces;
};

inline constexpr std::size_t kMaxCardDbRecords = 256;

// Windows version index: 0 CE (never produced), 1 NT 4.0 or older, 2 98,
// 3 Me, 4 2000, 5 XP or Server 2003, 6 Vista, 7 Windows 7 and later, 99 any
// other. The connection manager's build knows 1 to 5 and calls every version
// from XP on 5.
inline constexpr int kOsIndexUnknown = 99;
int VkGetOsIndex();
// The per-version key IDs of an index ("Xp"; null for 99) and its group ID
// ("Ad"; null for 99).
const char16_t* VkOsVersionId(int osIndex);
const char16_t* VkOsGroupId(int osIndex);

// How many keys there are (the size of VkMatchCardDbKey's `held`).
inline constexpr int kCardDbKeyCount = 25;

// Index 0 to 24 of the key that starts `line` for this version, or -1.
// `held[i]` marks keys that already hold a value in the current section; such
// keys (other than the section start, 0) are skipped.
int VkMatchCardDbKey(const std::u16string& line, int osIndex, const bool* held);

// Next content line from the text at `cursor` (bytes left in `left`), or
// nullopt at the end. Each byte becomes one wide character of the same value.
std::optional<std::u16string> GetNextLine(const char*& cursor, std::size_t& left);

// Parses the whole text into `table` (cleared first), for the version
// `osIndex`. Returns 0, or E_FAIL for an unknown version (index 99).
HRESULT ReadCardDb(const char* text, std::size_t length, int osIndex, std::vector<VkCardDbRecord>& table);

// The layouts the device tree reads the table's cards with: one per hardware
// id of every card, naming each function by the first item of its name list
// ("GPS Control" and "GPS Data" for the GPS ports), with the card's
// LinuxInterfaces map (a map that does not read is logged and left out; the
// card's interfaces are then told by their classes).
std::vector<platform::devices::CardLayout> VkCardLayouts(const std::vector<VkCardDbRecord>& table);

}  // namespace veskor
