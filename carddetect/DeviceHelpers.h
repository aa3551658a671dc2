// Device enumeration helpers of the detection engine: find a supported card
// among the devices of a bus, find a subdevice of a class below the card,
// test device nodes, walk a node's children, read a driver version, and open
// the device paths of bus devices, Broadcom control ports and WWAN NDIS
// ports. Every helper asks the system afresh and keeps nothing between calls.
// Results come back as values; a name that is absent is empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "carddetect/CardDb.h"
#include "carddetect/Veskor.h"
#include "platform/core/WinTypes.h"

namespace veskor {

using DevNode = DWORD;

// Hardware-ID lists (comma lists): some item of `record` equals an item of
// `device` (exact) or is its prefix (prefix mode), ignoring case; empty
// device items never match.
bool VkMatchIdLists(const std::u16string& record, const std::u16string& device, bool prefixMode);
// Subdevice names: `name` contains one of the list's items (each cut to 64
// characters; an empty item matches every name), case-sensitive.
bool VkNameMatchesList(const std::u16string& list, const std::u16string& name);

struct FoundCard {
  int index = -1;                // database index, -1 none
  std::u16string hardwareId;     // the device's first hardware ID
  DevNode node = 0;
  std::optional<std::u16string> symbolicName;
};
// The first supported record of bus type `bus` that matches an active
// device of that bus's enumerator, in enumeration order.
FoundCard HaveCard(LONG bus, const std::vector<VkCardDbRecord>& table, bool wantSymbolicName);

struct FoundDevice {
  std::u16string name;   // friendly name or description
  std::u16string path;   // "\\.\<PortName>" when asked for
  std::u16string netCfgInstanceId;
  DevNode node = 0;
};
std::optional<FoundDevice> HaveModem(const std::optional<std::u16string>& list, DevNode card, bool wantPort);
std::optional<FoundDevice> HavePort(const std::optional<std::u16string>& list, DevNode card);
std::optional<FoundDevice> HaveNetAdapter(const std::optional<std::u16string>& list, DevNode card);
std::optional<FoundDevice> HaveSmartCardReader(const std::optional<std::u16string>& list, DevNode card,
                                               bool checkState);

// Whether a device of setup class `cls` (and, when `names` is given, whose
// friendly name, or description for adapters and readers, matches the list)
// lies below `card`. Logs nothing.
bool VkHasChildOfClass(DevNode card, const GUID& cls, const std::optional<std::u16string>& names = std::nullopt);

bool IsDeviceNodeActive(DevNode node, bool allowReenum, bool* ok = nullptr);
bool VkIsDescendantOf(DevNode card, DevNode node);
// 0, 87 (a null out pointer), 2 (no driver listed), or the error of the call
// that failed (the Configuration Manager's result when the node's ID cannot be
// read, else SetupAPI's); the 64-bit version split.
DWORD VkGetDriverVersion(DevNode node, DWORD* ms, DWORD* ls);
bool HasDeviceNameSubString(DevNode node, const std::u16string& text, std::u16string* id = nullptr);
// Index of the first of `count` texts (case-sensitive) that the node's device
// ID contains; -1 when none does or the ID cannot be read (logged).
int HasDeviceNameSubStrings(DevNode node, const char16_t* const* texts, int count);
bool VkHasChildDeviceId(DevNode node, const std::u16string& text, bool log, std::u16string* id = nullptr);
int VkFindChildDeviceId(DevNode node, const char16_t* a, const char16_t* b, const char16_t* c);
bool VkAreAllChildrenActive(DevNode node);
// 0 with the class GUID text, 87, 2 or the registry error.
DWORD VkGetChildClassGuid(DevNode node, const std::u16string& text, std::u16string* classGuid);
bool VkAreSubdevicesReady(DevNode card, LONG model);
std::optional<std::u16string> VkOpenBusDevice(const std::u16string& mask);
std::optional<std::u16string> VkOpenFirstDevice(const std::u16string& mask);
std::optional<std::u16string> VkOpenFirstDeviceOfList(const std::optional<std::u16string>& list);
std::optional<std::u16string> VkGetWwanNdisPortName(const VkCardInfo& info, const std::u16string& mask);

// The device instance ID of a node ("" on failure, last error set).
std::u16string DeviceInstanceId(DevNode node);

}  // namespace veskor
