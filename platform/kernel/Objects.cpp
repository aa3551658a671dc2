// Driver and device objects, the object name space (device names, symbolic
// links, device interfaces), the registry, counted strings.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/core/Handle.h"
#include "platform/kernel/KernelControl.h"
#include "platform/kernel/Wdm.h"
#include "platform/kernel/internal/Objects.h"

namespace platform::kernel::internal {

namespace {

// The type is stored as given and handed back by queries; it never changes how the bytes are
// treated.
struct RegistryValue {
  ULONG type;
  std::vector<BYTE> data;
};

// Everything the name space and the registry know, under one lock. The lock is not recursive, so
// code that holds it must not call helpers that take it, such as KindOf or FreeDevice.
struct KernelState {
  std::mutex lock;
  // What kind of object lives at an address. A freed device is removed, which is how
  // IoDeleteDevice recognises a dead pointer without reading through it.
  std::unordered_map<void*, ObjectKind> objects;
  std::map<std::u16string, PDEVICE_OBJECT> deviceNames;  // folded name
  std::map<std::u16string, std::u16string> links;         // folded link -> target
  std::vector<InterfaceInfo> interfaces;
  // Device and interface GUID text to the link made for them, so a repeated registration finds its
  // first link.
  std::map<std::pair<PDEVICE_OBJECT, std::u16string>, std::u16string> interfaceOf;
  std::map<std::u16string, std::map<std::u16string, RegistryValue>> keys;  // folded path, folded name
  std::map<PDEVICE_OBJECT, int> deviceKeyIds;
  // Goes up by one for each device that first needs a key, and ResetKernelState leaves it alone,
  // so numbers are not given out twice.
  int nextDeviceKey = 0;
  std::size_t liveDevices = 0;
  UCHAR wdmMajor = 1;
  UCHAR wdmMinor = 0x30;
};

KernelState& State() {
  static KernelState* state = new KernelState;
  return *state;
}

// The caller holds the state lock, since a first use adds an entry. The first device gets a path
// with DEV0, the next DEV1, and later calls for the same device return the same path. The text is
// in capitals because keys are stored under folded paths.
std::u16string DeviceKeyPath(PDEVICE_OBJECT device) {
  KernelState& s = State();
  auto it = s.deviceKeyIds.find(device);
  if (it == s.deviceKeyIds.end()) it = s.deviceKeyIds.emplace(device, s.nextDeviceKey++).first;
  std::string n = std::to_string(it->second);
  return u"\\REGISTRY\\MACHINE\\SYSTEM\\CURRENTCONTROLSET\\ENUM\\DEV" + std::u16string(n.begin(), n.end()) +
         u"\\DEVICE PARAMETERS";
}

void FreeDevice(PDEVICE_OBJECT device) {
  {
    std::lock_guard<std::mutex> guard(State().lock);
    // The address leaves the table before the memory is released. Otherwise a new object given the
    // same address could be recorded first and then erased here.
    State().objects.erase(device);
    --State().liveDevices;
  }
  // The object was built by placement new in a pool block, so the destructor is called by hand
  // before the block is freed.
  device->~DEVICE_OBJECT();
  ExFreePoolWithTag(device, kTagDevice);
}

}  // namespace

void RememberObject(void* object, ObjectKind kind) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().objects[object] = kind;
}

void ForgetObject(void* object) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().objects.erase(object);
}

ObjectKind KindOf(void* object) {
  std::lock_guard<std::mutex> guard(State().lock);
  auto it = State().objects.find(object);
  return it == State().objects.end() ? ObjectKind::None : it->second;
}

void DereferenceDevice(PDEVICE_OBJECT device) {
  // fetch_sub returns the old count, so one is taken off again to get the count that is left: an
  // old value of 1 gives 0.
  LONG left = device->ReferenceCount.fetch_sub(1) - 1;
  if (left < 0) BugCheck("device object dereferenced below zero");
  // The last reference frees the device only after IoDeleteDevice has run. Until then a count of
  // zero is the normal resting state of a live device.
  if (left == 0 && device->DeletePending) FreeDevice(device);
}

// Folds ASCII letters only: "Dev1" becomes "DEV1", and an accented letter stays as it is. Names
// and lookups both go through it, which is what makes them match without regard to case.
std::u16string Fold(const std::u16string& s) {
  std::u16string r = s;
  for (auto& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return r;
}

std::u16string ToString(PCUNICODE_STRING s) {
  if (s == nullptr || s->Buffer == nullptr) return {};
  // Length counts bytes and the buffer need not end in a zero, so the size comes from Length
  // alone.
  return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

}  // namespace platform::kernel::internal

using namespace platform::kernel::internal;
using platform::kernel::BugCheck;

// ---- strings ----

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  SIZE_T n = 0;
  if (source != nullptr)
    while (source[n] != 0) ++n;
  // The text is not copied, so the source must live as long as the counted string. For "abc"
  // Length is 6 and MaximumLength 8, which includes the terminator; a null source gives 0 for
  // both.
  destination->Buffer = const_cast<PWSTR>(source);
  destination->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  destination->MaximumLength = static_cast<USHORT>(source != nullptr ? destination->Length + sizeof(WCHAR) : 0);
}

// For strings whose buffer came from the pool under kTagString, such as the link name from
// IoRegisterDeviceInterface. Clearing the fields makes a second call do nothing.
void RtlFreeUnicodeString(PUNICODE_STRING string) {
  if (string->Buffer != nullptr) ExFreePoolWithTag(string->Buffer, platform::kernel::kTagString);
  string->Buffer = nullptr;
  string->Length = string->MaximumLength = 0;
}

static NTSTATUS AppendChars(PUNICODE_STRING destination, const WCHAR* source, SIZE_T n) {
  SIZE_T bytes = n * sizeof(WCHAR);
  // All or nothing. With Length 4 and MaximumLength 8, two more characters fit exactly and no
  // terminator is written; three would need 10 bytes, so the string is left unchanged.
  if (destination->Length + bytes > destination->MaximumLength) return STATUS_BUFFER_TOO_SMALL;
  std::memcpy(reinterpret_cast<BYTE*>(destination->Buffer) + destination->Length, source, bytes);
  destination->Length = static_cast<USHORT>(destination->Length + bytes);
  // Terminate when there is room, as the Rtl functions do.
  if (destination->Length + sizeof(WCHAR) <= destination->MaximumLength)
    destination->Buffer[destination->Length / sizeof(WCHAR)] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source) {
  SIZE_T n = 0;
  while (source[n] != 0) ++n;
  return AppendChars(destination, source, n);
}

NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source) {
  return AppendChars(destination, source->Buffer, source->Length / sizeof(WCHAR));
}

NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string) {
  // Base 0 is taken as decimal; no other base is handled.
  if (base != 10 && base != 0) return STATUS_INVALID_PARAMETER;
  WCHAR digits[11];
  int n = 0;
  // The loop runs at least once, so 0 gives the digit "0". Digits come out lowest first: 305 is
  // collected as 5, 0, 3 and turned round below.
  do {
    digits[n++] = static_cast<WCHAR>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  WCHAR text[11];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  // Emptying the string first makes the append replace the old text. If the digits don't fit, the
  // caller gets an error and a Length of 0.
  string->Length = 0;
  return AppendChars(string, text, static_cast<SIZE_T>(n));
}

bool RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, bool caseInsensitive) {
  if (caseInsensitive) return Fold(ToString(a)) == Fold(ToString(b));
  return ToString(a) == ToString(b);
}

NTSTATUS RtlStringCchCopyW(PWSTR destination, SIZE_T cchDestination, PCWSTR source) {
  if (cchDestination == 0) return STATUS_INVALID_PARAMETER;
  // Leaves an empty string for the append below to build on, so both functions share one set of
  // limits and results.
  destination[0] = 0;
  return RtlStringCchCatW(destination, cchDestination, source);
}

// cchDestination is the whole buffer in characters, terminator included, not the room that is
// left.
NTSTATUS RtlStringCchCatW(PWSTR destination, SIZE_T cchDestination, PCWSTR source) {
  SIZE_T n = 0;
  while (n < cchDestination && destination[n] != 0) ++n;
  // No terminator inside the buffer means there is no valid string to append to, and nothing is
  // written.
  if (n == cchDestination) return STATUS_INVALID_PARAMETER;
  SIZE_T i = 0;
  while (source[i] != 0) {
    // Keeps one place for the terminator. Appending "cd" to "ab" in a buffer of 4 leaves "abc" and
    // returns STATUS_BUFFER_OVERFLOW, which NT_SUCCESS counts as a failure.
    if (n + 1 >= cchDestination) {
      destination[n] = 0;
      return STATUS_BUFFER_OVERFLOW;
    }
    destination[n++] = source[i++];
  }
  destination[n] = 0;
  return STATUS_SUCCESS;
}

void RtlCopyMemory(void* destination, const void* source, SIZE_T n) {
  // memmove allows the two areas to overlap, and the test keeps null pointers with a zero length
  // out of it.
  if (n != 0) std::memmove(destination, source, n);
}

// ---- devices ----

BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor) {
  KernelState& s = State();
  // True for the set version and all before it. With the default 1.0x30, a query for 1.0x10
  // succeeds and one for 1.0x51 fails.
  return (major < s.wdmMajor || (major == s.wdmMajor && minor <= s.wdmMinor)) ? TRUE : FALSE;
}

// Device, extension and name are laid out in one pool block, so freeing the device frees all
// three. The device enters the tables only after its fields are filled in.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, ULONG type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device) {
  (void)exclusive;
  *device = nullptr;
  std::u16string folded = name != nullptr ? Fold(ToString(name)) : std::u16string();
  {
    std::lock_guard<std::mutex> guard(State().lock);
    // An early test that saves the allocation when the name is taken. It is no reservation,
    // because the lock is released before the block is built.
    if (!folded.empty() && State().deviceNames.count(folded) != 0) return STATUS_OBJECT_NAME_COLLISION;
  }
  SIZE_T nameBytes = name != nullptr ? name->Length + sizeof(WCHAR) : 0;
  SIZE_T extensionOffset = (sizeof(DEVICE_OBJECT) + 15) & ~SIZE_T{15};
  // Both offsets are multiples of 16, so the extension is aligned for whatever the driver puts in
  // it: an extension of 20 bytes takes up 32, and the name follows.
  SIZE_T nameOffset = extensionOffset + ((extensionSize + 15) & ~SIZE_T{15});
  void* block = ExAllocatePoolWithTag(NonPagedPool, nameOffset + nameBytes, platform::kernel::kTagDevice);
  if (block == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  auto* d = new (block) DEVICE_OBJECT{};
  d->Type = 3;
  // Counts the extension but not the padding or the name behind it.
  d->Size = static_cast<USHORT>(sizeof(DEVICE_OBJECT) + extensionSize);
  d->ReferenceCount = 0;
  d->DriverObject = driver;
  d->Flags = DO_DEVICE_INITIALIZING;
  d->Characteristics = characteristics;
  d->DeviceType = type;
  d->StackSize = 1;
  // Null when no extension was asked for, so a driver must not use the pointer in that case.
  d->DeviceExtension = extensionSize != 0 ? static_cast<BYTE*>(block) + extensionOffset : nullptr;
  if (extensionSize != 0) std::memset(d->DeviceExtension, 0, extensionSize);
  if (name != nullptr) {
    d->Name.Buffer = reinterpret_cast<PWSTR>(static_cast<BYTE*>(block) + nameOffset);
    std::memcpy(d->Name.Buffer, name->Buffer, name->Length);
    d->Name.Buffer[name->Length / sizeof(WCHAR)] = 0;
    d->Name.Length = name->Length;
    d->Name.MaximumLength = static_cast<USHORT>(nameBytes);
  }
  {
    std::lock_guard<std::mutex> guard(State().lock);
    if (!folded.empty()) {
      // Tested again because another thread may have taken the name since the first look. Test and
      // insert now share one hold of the lock, so one creator wins and the other gives its block
      // back.
      if (State().deviceNames.count(folded) != 0) {
        d->~DEVICE_OBJECT();
        ExFreePoolWithTag(block, platform::kernel::kTagDevice);
        return STATUS_OBJECT_NAME_COLLISION;
      }
      State().deviceNames[folded] = d;
    }
    State().objects[d] = ObjectKind::Device;
    ++State().liveDevices;
  }
  // New devices go to the head of the driver's list, so walking it meets the newest first.
  d->NextDevice = driver != nullptr ? driver->DeviceObject : nullptr;
  if (driver != nullptr) driver->DeviceObject = d;
  *device = d;
  return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT device) {
  // KindOf is asked first: for an address that is not a live device the second test is skipped,
  // and freed memory is not read.
  if (KindOf(device) != ObjectKind::Device || device->DeletePending) BugCheck("IoDeleteDevice of a dead device");
  if (device->AttachedTo != nullptr) BugCheck("IoDeleteDevice of a device still attached");
  {
    std::lock_guard<std::mutex> guard(State().lock);
    // The name is free from here on, even if open references keep the device itself alive for
    // longer.
    if (device->Name.Buffer != nullptr) State().deviceNames.erase(Fold(ToString(&device->Name)));
  }
  PDRIVER_OBJECT driver = device->DriverObject;
  if (driver != nullptr) {
    // Walks the links, not the devices, so taking out the first device needs no special case: the
    // link is then the driver's own DeviceObject field.
    PDEVICE_OBJECT* link = &driver->DeviceObject;
    while (*link != nullptr && *link != device) link = &(*link)->NextDevice;
    if (*link == device) *link = device->NextDevice;
  }
  // Set before the count is read. With references left, the last DereferenceDevice sees the flag
  // and frees the device; with none it is freed here, so the caller must not use the pointer
  // afterwards.
  device->DeletePending = true;
  if (device->ReferenceCount.load() == 0) FreeDevice(device);
}

PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device) {
  while (device->AttachedDevice != nullptr) device = device->AttachedDevice;
  return device;
}

// Puts source above the whole stack, not straight above target, and returns the device that was on
// top: the one to which source should pass its IRPs.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target) {
  if (target == nullptr || target->DeletePending) return nullptr;
  PDEVICE_OBJECT top = IoGetAttachedDevice(target);
  top->AttachedDevice = source;
  source->AttachedTo = top;
  // One location more than the device below needs. A lone device has 1, a filter on it 2 and a
  // second filter 3, so an IRP sized from the top device has a location for each.
  source->StackSize = static_cast<CCHAR>(top->StackSize + 1);
  return top;
}

// Takes the lower device of the pair, the one IoAttachDeviceToDeviceStack returned, and clears the
// link on both sides.
void IoDetachDevice(PDEVICE_OBJECT target) {
  PDEVICE_OBJECT above = target->AttachedDevice;
  if (above == nullptr) BugCheck("IoDetachDevice with nothing attached");
  above->AttachedTo = nullptr;
  target->AttachedDevice = nullptr;
}

NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::u16string folded = Fold(ToString(link));
  // Links and devices share one name space, so a link may not take a device's name.
  if (State().links.count(folded) != 0 || State().deviceNames.count(folded) != 0)
    return STATUS_OBJECT_NAME_COLLISION;
  // The target is kept as written and need not exist yet; only the link name is folded.
  State().links[folded] = ToString(target);
  return STATUS_SUCCESS;
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link) {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().links.erase(Fold(ToString(link))) != 0 ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDevice, const GUID* guid, PUNICODE_STRING reference,
                                   PUNICODE_STRING linkName) {
  (void)reference;
  char text[64];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid->Data1, guid->Data2,
                guid->Data3, guid->Data4[0], guid->Data4[1], guid->Data4[2], guid->Data4[3], guid->Data4[4],
                guid->Data4[5], guid->Data4[6], guid->Data4[7]);
  std::u16string link;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    // The GUID text is part of the key, so one device can have an interface of each class.
    auto key = std::make_pair(physicalDevice, std::u16string(text, text + std::strlen(text)));
    auto it = State().interfaceOf.find(key);
    if (it == State().interfaceOf.end()) {
      // The number of pairs known so far keeps links of different devices apart: the first
      // registration gets 0, the second 1.
      std::string n = std::to_string(State().interfaceOf.size());
      std::u16string name = u"\\??\\ROOT#WHQDS#" + std::u16string(n.begin(), n.end()) + u"#" + key.second;
      it = State().interfaceOf.emplace(key, name).first;
      // Starts disabled; IoSetDeviceInterfaceState switches it on.
      State().interfaces.push_back({name, false});
    }
    link = it->second;
  }
  SIZE_T bytes = (link.size() + 1) * sizeof(WCHAR);
  auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, bytes, platform::kernel::kTagString));
  // The interface stays registered when the copy can't be allocated, so another try finds the same
  // link. On success the caller owns the buffer and gives it back with RtlFreeUnicodeString.
  if (buffer == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  std::memcpy(buffer, link.c_str(), bytes);
  linkName->Buffer = buffer;
  linkName->Length = static_cast<USHORT>(bytes - sizeof(WCHAR));
  linkName->MaximumLength = static_cast<USHORT>(bytes);
  return STATUS_SUCCESS;
}

NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING linkName, BOOLEAN enable) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::u16string folded = Fold(ToString(linkName));
  // Links are stored as they were made, so both sides are folded for the comparison.
  for (auto& i : State().interfaces)
    if (Fold(i.link) == folded) {
      i.enabled = enable != 0;
      return STATUS_SUCCESS;
    }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

// ---- registry ----

namespace {

// A handle holds just the folded path, not the values. A query therefore sees values set after the
// key was opened.
class RegistryKey : public platform::HandleObject {
 public:
  explicit RegistryKey(std::u16string path) : path(std::move(path)) {}
  std::u16string path;
};

}  // namespace

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ACCESS_MASK access, PHANDLE key) {
  (void)access;
  if (keyType != PLUGPLAY_REGKEY_DEVICE) return STATUS_INVALID_PARAMETER;
  std::u16string path;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    path = DeviceKeyPath(device);
    // The lookup itself creates an empty key, so the open succeeds for a device that has had no
    // value set.
    State().keys[path];
  }
  *key = platform::NewHandle(std::make_shared<RegistryKey>(path));
  return STATUS_SUCCESS;
}

NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes) {
  (void)access;
  std::u16string path = Fold(ToString(attributes->ObjectName));
  {
    std::lock_guard<std::mutex> guard(State().lock);
    // Unlike the device key, a key opened by path must exist already, which here means that a
    // value was set under it or that it was opened as a device key.
    if (State().keys.count(path) == 0) return STATUS_OBJECT_NAME_NOT_FOUND;
  }
  *key = platform::NewHandle(std::make_shared<RegistryKey>(path));
  return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS cls, PVOID info,
                         ULONG length, PULONG resultLength) {
  auto k = platform::LookupHandleAs<RegistryKey>(key);
  if (k == nullptr) return STATUS_INVALID_HANDLE;
  // The value is copied under the lock, so the caller's buffer can be filled after it is released
  // without another thread changing the bytes.
  RegistryValue value;
  std::u16string name = ToString(valueName);
  {
    std::lock_guard<std::mutex> guard(State().lock);
    auto& values = State().keys[k->path];
    auto it = values.find(Fold(name));
    if (it == values.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    value = it->second;
  }
  auto dataLength = static_cast<ULONG>(value.data.size());
  if (cls == KeyValueFullInformation) {
    ULONG nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    ULONG fixed = offsetof(KEY_VALUE_FULL_INFORMATION, Name);
    // The name comes right after the fixed part, and the data starts at the next multiple of 8: an
    // end at 30 puts the data at 32.
    ULONG dataOffset = (fixed + nameBytes + 7) & ~7u;
    *resultLength = dataOffset + dataLength;
    // The needed size is already stored, so a caller may ask with length 0, allocate that much and
    // ask again.
    if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
    auto* full = static_cast<KEY_VALUE_FULL_INFORMATION*>(info);
    full->TitleIndex = 0;
    full->Type = value.type;
    full->DataOffset = dataOffset;
    full->DataLength = dataLength;
    full->NameLength = nameBytes;
    // The fixed fields are filled in by now, so a short buffer still tells the type and sizes.
    // Neither name nor data is copied in part.
    if (length < *resultLength) return STATUS_BUFFER_OVERFLOW;
    std::memcpy(static_cast<BYTE*>(info) + fixed, name.data(), nameBytes);
    if (dataLength != 0) std::memcpy(static_cast<BYTE*>(info) + dataOffset, value.data.data(), dataLength);
    return STATUS_SUCCESS;
  }
  if (cls == KeyValuePartialInformation) {
    ULONG fixed = offsetof(KEY_VALUE_PARTIAL_INFORMATION, Data);
    *resultLength = fixed + dataLength;
    if (length < fixed) return STATUS_BUFFER_TOO_SMALL;
    auto* partial = static_cast<KEY_VALUE_PARTIAL_INFORMATION*>(info);
    partial->TitleIndex = 0;
    partial->Type = value.type;
    partial->DataLength = dataLength;
    // The same steps as above: type and length are given even when the data doesn't fit, and the
    // data is copied whole or not at all.
    if (length < *resultLength) return STATUS_BUFFER_OVERFLOW;
    if (dataLength != 0) std::memcpy(partial->Data, value.data.data(), dataLength);
    return STATUS_SUCCESS;
  }
  return STATUS_INVALID_PARAMETER;
}

// ---- controls ----

namespace platform::kernel {

bool ObjectNameExists(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(State().lock);
  std::u16string folded = Fold(name);
  return State().deviceNames.count(folded) != 0 || State().links.count(folded) != 0;
}

std::u16string SymbolicLinkTarget(const std::u16string& link) {
  std::lock_guard<std::mutex> guard(State().lock);
  auto it = State().links.find(Fold(link));
  return it == State().links.end() ? std::u16string() : it->second;
}

// Gives the folded names in sorted order, so a link made in lower case comes back in capitals.
std::vector<std::u16string> SymbolicLinks() {
  std::lock_guard<std::mutex> guard(State().lock);
  std::vector<std::u16string> r;
  for (auto& [k, v] : State().links) r.push_back(k);
  return r;
}

std::vector<InterfaceInfo> DeviceInterfaces() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().interfaces;
}

std::size_t LiveDeviceObjects() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().liveDevices;
}

void SetDeviceRegistryValue(PDEVICE_OBJECT device, const std::u16string& name, ULONG type,
                            const std::vector<BYTE>& data) {
  std::lock_guard<std::mutex> guard(State().lock);
  // Goes through the same path helper as IoOpenDeviceRegistryKey, so a value set before the driver
  // opens its key is found there. Setting a name again replaces both type and data.
  State().keys[DeviceKeyPath(device)][Fold(name)] = {type, data};
}

void SetRegistryValue(const std::u16string& keyPath, const std::u16string& name, ULONG type,
                      const std::vector<BYTE>& data) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().keys[Fold(keyPath)][Fold(name)] = {type, data};
}

// The object table and the live count stay, because devices may outlive the reset and are taken
// off when they are freed. Deleting such a device later is harmless to the emptied name table, as
// erasing a missing name does nothing.
void ResetKernelState() {
  std::lock_guard<std::mutex> guard(State().lock);
  KernelState& s = State();
  s.deviceNames.clear();
  s.links.clear();
  s.interfaces.clear();
  s.interfaceOf.clear();
  s.keys.clear();
  s.deviceKeyIds.clear();
  s.wdmMajor = 1;
  s.wdmMinor = 0x30;
}

void SetWdmVersion(UCHAR major, UCHAR minor) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().wdmMajor = major;
  State().wdmMinor = minor;
}

}  // namespace platform::kernel
