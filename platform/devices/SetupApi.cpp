// SetupAPI over snapshots of the device tree.
#include "platform/devices/SetupApi.h"

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Handle.h"
#include "platform/devices/internal/Tree.h"

using platform::devices::DeviceSpec;
using platform::devices::detail::Node;

namespace {

namespace d = platform::devices::detail;

// Answers device queries from sets that hold copies of tree nodes, so a set keeps its answers
// while the device tree moves on. A set starts from a fresh tree snapshot or starts empty and
// gains members one at a time, and later calls find a member by the device number in the caller's
// record. Driver lists and pending property changes are kept per device inside the set, so a list
// must be built before it is enumerated, and parameters must be stored before the class installer
// runs. Opening a registry key and running a property change reach past the copies, to the
// registry and the live tree.
struct DriverEntry {
  std::u16string description;
  std::u16string provider;
  ULONGLONG version = 0;
};

// One mutex guards the three containers. The two maps are keyed by device number, so their entries
// do not depend on where a member sits in the vector.
class DeviceInfoSet : public platform::HandleObject {
 public:
  std::mutex lock;
  std::vector<Node> members;
  // A missing key means no list was built, and an empty vector means one was built for a device
  // without a usable driver. Enumeration answers both with ERROR_NO_MORE_ITEMS.
  std::map<DEVINST, std::vector<DriverEntry>> driverLists;
  // Holds at most one pending change per device; storing another replaces it.
  std::map<DEVINST, SP_PROPCHANGE_PARAMS> propertyChanges;

  // Matches on DevInst alone, so ClassGuid and Reserved in the caller's record have no effect. The
  // pointer goes into the vector and may dangle once a member is added, so use it only while
  // holding the lock.
  const Node* Member(const SP_DEVINFO_DATA* data) {
    for (const auto& m : members)
      if (m.devinst == data->DevInst) return &m;
    return nullptr;
  }
};

// The returned shared pointer keeps the set alive for the rest of the call, even if another thread
// closes the handle meanwhile. On null the last error is already set, so callers just return their
// failure value.
std::shared_ptr<DeviceInfoSet> SetOf(HDEVINFO set) {
  auto object = platform::LookupHandleAs<DeviceInfoSet>(set);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Leaves cbSize alone, because the callers have already checked it. DevInst is the field that
// later calls use to find the member again.
void Describe(const Node& node, SP_DEVINFO_DATA* data) {
  data->ClassGuid = node.spec.classGuid;
  data->DevInst = node.devinst;
  data->Reserved = node.devinst;
}

// The length test comes first, so a text shorter than the prefix fails without being cut or
// converted.
bool StartsWithIgnoringCase(const std::u16string& text, const std::u16string& prefix) {
  return text.size() >= prefix.size() && d::UpperAscii(text.substr(0, prefix.size())) == d::UpperAscii(prefix);
}

// Looks up the member of `data` in `set` with the checks every call makes;
// null with the last error set.
const Node* MemberOf(const std::shared_ptr<DeviceInfoSet>& set, const SP_DEVINFO_DATA* data) {
  // The size check runs before DevInst is read, so a record the caller never initialised is
  // normally refused here. Callers hold the set's lock across this call and for as long as they
  // use the node.
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  const Node* node = set->Member(data);
  if (node == nullptr) SetLastError(ERROR_NO_SUCH_DEVINST);
  return node;
}

// A property as wide text with its terminators, or nullopt when the device
// lacks it.
bool PropertyText(const DeviceSpec& spec, DWORD property, DWORD* type, std::u16string* text) {
  // Builds a REG_MULTI_SZ value: each item gets its own terminator and one more closes the list.
  // Items "A" and "BC" give A, 0, B, C, 0, 0, which is 6 characters or 12 bytes in wide form.
  auto multi = [](const std::vector<std::u16string>& items) {
    std::u16string out;
    for (const auto& i : items) out += i + u'\0';
    return out + u'\0';
  };
  switch (property) {
    case SPDRP_DEVICEDESC:
      if (spec.description.empty()) return false;
      *type = REG_SZ;
      *text = spec.description + u'\0';
      return true;
    case SPDRP_FRIENDLYNAME:
      if (spec.friendlyName.empty()) return false;
      *type = REG_SZ;
      *text = spec.friendlyName + u'\0';
      return true;
    case SPDRP_HARDWAREID:
      if (spec.hardwareIds.empty()) return false;
      *type = REG_MULTI_SZ;
      *text = multi(spec.hardwareIds);
      return true;
    case SPDRP_COMPATIBLEIDS:
      if (spec.compatibleIds.empty()) return false;
      *type = REG_MULTI_SZ;
      *text = multi(spec.compatibleIds);
      return true;
    // The class GUID has no empty case, so this property succeeds for any member.
    case SPDRP_CLASSGUID:
      *type = REG_SZ;
      *text = d::GuidText(spec.classGuid) + u'\0';
      return true;
    default:
      return false;
  }
}

// Must list the same codes as the switch in PropertyText. It lets GetProperty tell a code nobody
// knows (ERROR_INVALID_REG_PROPERTY) from one this device has no value for (ERROR_INVALID_DATA).
bool KnownProperty(DWORD property) {
  return property == SPDRP_DEVICEDESC || property == SPDRP_FRIENDLYNAME || property == SPDRP_HARDWAREID ||
         property == SPDRP_COMPATIBLEIDS || property == SPDRP_CLASSGUID;
}

// Shared body of the W and A calls. It builds the complete value in a temporary buffer first, so
// the exact size is known before the caller's buffer is touched.
BOOL GetProperty(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type, PBYTE buffer, DWORD size,
                 PDWORD required, bool ansi) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> guard(object->lock);
  const Node* node = MemberOf(object, data);
  if (node == nullptr) return FALSE;
  if (!KnownProperty(property)) {
    SetLastError(ERROR_INVALID_REG_PROPERTY);
    return FALSE;
  }
  // A null buffer is accepted only with size 0, which is how a caller asks for the needed size.
  if (buffer == nullptr && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD valueType = 0;
  std::u16string text;
  if (!PropertyText(node->spec, property, &valueType, &text)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  std::vector<BYTE> bytes;
  if (ansi) {
    // The first call measures and the second converts. The explicit length includes the
    // terminators, so they are converted too, and a multi-string is not cut at its first one.
    int length = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(text.data()), static_cast<int>(text.size()),
                        reinterpret_cast<LPSTR>(bytes.data()), length, nullptr, nullptr);
  } else {
    bytes.resize(text.size() * sizeof(char16_t));
    std::memcpy(bytes.data(), text.data(), bytes.size());
  }
  // Type and size are written before the size test, so a caller that gets
  // ERROR_INSUFFICIENT_BUFFER can allocate and retry. A value has at least one terminator, so a
  // size of 0 always stops at that test and a null buffer never reaches the copy.
  if (type != nullptr) *type = valueType;
  if (required != nullptr) *required = static_cast<DWORD>(bytes.size());
  if (size < bytes.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, bytes.data(), bytes.size());
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Needs a field of LINE_LEN characters. Longer text is cut without an error: 300 characters become
// the first 255 plus the terminator.
void CopyText(WCHAR* field, const std::u16string& text) {
  std::size_t n = std::min<std::size_t>(text.size(), LINE_LEN - 1);
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = 0;
}

}  // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND, DWORD flags) {
  // The second test refuses any bit outside the four accepted flags, so an unsupported request
  // fails instead of being ignored.
  if ((flags & DIGCF_DEVICEINTERFACE) != 0 ||
      (flags & ~(DIGCF_DEFAULT | DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_PROFILE)) != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return INVALID_HANDLE_VALUE;
  }
  bool allClasses = (flags & DIGCF_ALLCLASSES) != 0;
  if (!allClasses && classGuid == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  d::SnapshotPtr snapshot = d::Refresh();
  auto set = std::make_shared<DeviceInfoSet>();
  // The backslash makes the match cover the whole enumerator name: "USB" becomes "USB\", which
  // does not match an id starting with "USBSTOR\".
  std::u16string prefix = enumerator != nullptr ? std::u16string(enumerator) + u"\\" : std::u16string();
  // Without an enumerator there is nothing to verify, so the flag starts true.
  bool enumeratorKnown = prefix.empty();
  for (DEVINST number : snapshot->order) {
    // The tree's root is not handed out as a device; SetupDiOpenDeviceInfoW refuses it as well.
    if (number == snapshot->root) continue;
    const Node& node = snapshot->nodes.at(number);
    if (!prefix.empty()) {
      if (!StartsWithIgnoringCase(node.spec.instanceId, prefix)) continue;
      // Set before the class filter. An enumerator that has devices, but none of the wanted class,
      // therefore gives an empty set and not an error.
      enumeratorKnown = true;
    }
    if (!allClasses && !(node.spec.classGuid == *classGuid)) continue;
    // Stores a copy of the node, so the set does not depend on the snapshot after this function
    // returns.
    set->members.push_back(node);
  }
  if (!enumeratorKnown) {
    SetLastError(ERROR_INVALID_DATA);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return platform::NewHandle(set);
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID*, HWND) {
  SetLastError(ERROR_SUCCESS);
  return platform::NewHandle(std::make_shared<DeviceInfoSet>());
}

BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, PCWSTR instanceId, HWND, DWORD flags, PSP_DEVINFO_DATA data) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return FALSE;
  }
  // Checked before the set is changed, so a call with a bad record adds nothing.
  if (data != nullptr && data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (instanceId == nullptr || *instanceId == 0) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  // Looks in a fresh snapshot, so a device that arrived after the set was made can still be added.
  d::SnapshotPtr snapshot = d::Refresh();
  const Node* node = snapshot->FindById(instanceId);
  if (node == nullptr || node->devinst == snapshot->root) {
    SetLastError(ERROR_NO_SUCH_DEVINST);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(object->lock);
  bool present = false;
  // Opening a device twice keeps one member, so enumeration does not list it twice. The member
  // already there keeps its older copy, while the caller's record is filled from the fresh node.
  for (const auto& m : object->members) present = present || m.devinst == node->devinst;
  if (!present) object->members.push_back(*node);
  if (data != nullptr) Describe(*node, data);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  // The record is output here and its DevInst may hold anything, so only its size is checked and
  // no member is looked up.
  if (data == nullptr || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(object->lock);
  if (index >= object->members.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  Describe(object->members[index], data);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  // Confirms that the handle is a device information set before closing it, so a handle of another
  // kind is refused and stays open.
  if (!SetOf(set)) return FALSE;
  return CloseHandle(set);
}

BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD size, PDWORD required) {
  return GetProperty(set, data, property, type, buffer, size, required, false);
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD size, PDWORD required) {
  return GetProperty(set, data, property, type, buffer, size, required, true);
}

BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, PWSTR buffer, DWORD size, PDWORD required) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> guard(object->lock);
  const Node* node = MemberOf(object, data);
  if (node == nullptr) return FALSE;
  if (buffer == nullptr && size != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string& id = node->spec.instanceId;
  // Counted in characters, unlike the property calls, which count bytes. An id of 10 characters
  // needs 11, and the copy below moves 22 bytes.
  auto needed = static_cast<DWORD>(id.size() + 1);
  if (required != nullptr) *required = needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, id.c_str(), needed * sizeof(WCHAR));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

HKEY SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD scope, DWORD hwProfile, DWORD keyType,
                          REGSAM access) {
  // Failure is INVALID_HANDLE_VALUE and not null, so callers must not test the result against
  // null.
  auto fail = [](DWORD error) {
    SetLastError(error);
    return static_cast<HKEY>(INVALID_HANDLE_VALUE);
  };
  auto object = SetOf(set);
  if (!object) return static_cast<HKEY>(INVALID_HANDLE_VALUE);
  DeviceSpec spec;
  {
    std::lock_guard<std::mutex> guard(object->lock);
    const Node* node = MemberOf(object, data);
    if (node == nullptr) return static_cast<HKEY>(INVALID_HANDLE_VALUE);
    // Copies the description out so that the lock is released before the registry work below.
    spec = node->spec;
  }
  const std::u16string& instanceId = spec.instanceId;
  if ((scope != DICS_FLAG_GLOBAL && scope != DICS_FLAG_CONFIGSPECIFIC) || hwProfile != 0 ||
      (keyType != DIREG_DEV && keyType != DIREG_DRV))
    return fail(ERROR_INVALID_FLAGS);
  // Must come before the open: it has the device's keys written, and a device asked for the first
  // time may not have them yet.
  d::EnsureDeviceKeys(spec);
  std::u16string path = keyType == DIREG_DEV ? d::EnumKeyPath(instanceId) + u"\\Device Parameters"
                                             : d::DriverKeyPath(instanceId);
  // Only the driver path can be empty, since the hardware path ends in a fixed suffix. This is the
  // case of a device without a driver key.
  if (path.empty()) return fail(ERROR_KEY_DOES_NOT_EXIST);
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key);
  // A key missing from the registry is reported with the same SetupAPI code as a missing path;
  // other registry errors pass through unchanged.
  if (status == ERROR_FILE_NOT_FOUND) return fail(ERROR_KEY_DOES_NOT_EXIST);
  if (status != ERROR_SUCCESS) return fail(static_cast<DWORD>(status));
  SetLastError(ERROR_SUCCESS);
  return key;
}

BOOL SetupDiBuildDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  // A null record is tested here, so it gives ERROR_INVALID_PARAMETER; MemberOf would answer
  // ERROR_INVALID_USER_BUFFER.
  if (driverType != SPDIT_COMPATDRIVER || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(object->lock);
  const Node* node = MemberOf(object, data);
  if (node == nullptr) return FALSE;
  std::vector<DriverEntry> list;
  // A driver with version 0 is treated as no driver, and the list stays empty.
  if (node->spec.hasDriver && node->spec.driverVersion != 0) {
    DriverEntry entry;
    // The friendly name is preferred as the driver's description, with the device description as
    // the fallback.
    entry.description = node->spec.friendlyName.empty() ? node->spec.description : node->spec.friendlyName;
    entry.provider = node->spec.driverProvider;
    entry.version = node->spec.driverVersion;
    list.push_back(entry);
  }
  // Replaces a list built earlier, and stores an empty one too, so building succeeds even for a
  // device without a driver.
  object->driverLists[node->devinst] = std::move(list);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupDiEnumDriverInfoW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType, DWORD index,
                            PSP_DRVINFO_DATA_W info) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  if (driverType != SPDIT_COMPATDRIVER || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pointer type is the V2 record, but cbSize tells which version the caller really allocated,
  // so both sizes are accepted.
  if (info == nullptr ||
      (info->cbSize != sizeof(SP_DRVINFO_DATA_V2_W) && info->cbSize != sizeof(SP_DRVINFO_DATA_V1_W))) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(object->lock);
  const Node* node = MemberOf(object, data);
  if (node == nullptr) return FALSE;
  auto it = object->driverLists.find(node->devinst);
  if (it == object->driverLists.end() || index >= it->second.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  const DriverEntry& entry = it->second[index];
  info->DriverType = SPDIT_COMPATDRIVER;
  info->Reserved = index + 1;
  CopyText(info->Description, entry.description);
  // The tree gives one provider name, which fills both the manufacturer and the provider field.
  CopyText(info->MfgName, entry.provider);
  CopyText(info->ProviderName, entry.provider);
  // A V1 record is 1552 bytes and a V2 record 1568. Writing the date and version into a V1 record
  // would run 16 bytes past its end. The date is left at zero because a driver entry carries none.
  if (info->cbSize == sizeof(SP_DRVINFO_DATA_V2_W)) {
    info->DriverDate = FILETIME{};
    info->DriverVersion = entry.version;
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  if (driverType != SPDIT_COMPATDRIVER) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(object->lock);
  // A null record drops the lists of the whole set, unlike the build and enumerate calls, which
  // refuse null.
  if (data == nullptr) {
    object->driverLists.clear();
  } else {
    const Node* node = MemberOf(object, data);
    if (node == nullptr) return FALSE;
    object->driverLists.erase(node->devinst);
  }
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupDiSetClassInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER header,
                                   DWORD size) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  std::lock_guard<std::mutex> guard(object->lock);
  const Node* node = MemberOf(object, data);
  if (node == nullptr) return FALSE;
  // Handled before the size checks, so clearing works with any value of size.
  if (header == nullptr) {
    object->propertyChanges.erase(node->devinst);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  // The header is checked before the total size, because InstallFunction decides which structure
  // should follow it. A call that fails any check leaves previously stored parameters in place.
  if (header->cbSize != sizeof(SP_CLASSINSTALL_HEADER)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  if (header->InstallFunction != DIF_PROPERTYCHANGE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (size != sizeof(SP_PROPCHANGE_PARAMS)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  SP_PROPCHANGE_PARAMS params;
  // The size test above guarantees that the caller claims a full SP_PROPCHANGE_PARAMS behind the
  // header, so the copy may read past the header itself.
  std::memcpy(&params, header, sizeof params);
  // The range test relies on the DICS codes being consecutive, 1 to 5. SetupDiCallClassInstaller
  // depends on it, since its default branch takes what is left to be DICS_PROPCHANGE.
  if (params.StateChange < DICS_ENABLE || params.StateChange > DICS_STOP ||
      (params.Scope != DICS_FLAG_GLOBAL && params.Scope != DICS_FLAG_CONFIGSPECIFIC) || params.HwProfile != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  object->propertyChanges[node->devinst] = params;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data) {
  auto object = SetOf(set);
  if (!object) return FALSE;
  DEVINST devinst = 0;
  SP_PROPCHANGE_PARAMS params{};
  {
    // Copies the device number and parameters out under the lock and releases it before the tree
    // is changed. The stored parameters are not erased, so a second call repeats the same change.
    std::lock_guard<std::mutex> guard(object->lock);
    const Node* node = MemberOf(object, data);
    if (node == nullptr) return FALSE;
    auto it = object->propertyChanges.find(node->devinst);
    if (function != DIF_PROPERTYCHANGE || it == object->propertyChanges.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    devinst = node->devinst;
    params = it->second;
  }
  // Tested after the member and parameter checks, so those errors are reported on either kind of
  // tree.
  if (!d::FakeInstalled()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  bool done = false;
  switch (params.StateChange) {
    case DICS_ENABLE:
    case DICS_START:
      done = d::SetFakeStarted(devinst, true, 0);
      break;
    case DICS_DISABLE:
      done = d::SetFakeStarted(devinst, false, CM_PROB_DISABLED);
      break;
    case DICS_STOP:
      done = d::SetFakeStarted(devinst, false, 0);
      break;
    default:  // DICS_PROPCHANGE
      // The start runs only if the stop succeeded, so a device that has gone fails at the first
      // step.
      done = d::SetFakeStarted(devinst, false, 0) && d::SetFakeStarted(devinst, true, 0);
      break;
  }
  // A failed change is reported as a missing device: the set still holds its copy, but the live
  // tree did not accept the number.
  SetLastError(done ? ERROR_SUCCESS : ERROR_NO_SUCH_DEVINST);
  return done ? TRUE : FALSE;
}
