// Simulated Plug and Play manager.
#include "platform/kernel/PnpManager.h"

#include <algorithm>

#include "platform/kernel/KernelControl.h"

namespace platform::kernel {

namespace {

// Builds the Plug and Play and power IRPs a bus driver receives, sends them, and keeps the list of
// child devices the driver reports. Each request goes through SendIrp, which passes it to the top
// of a device stack and blocks until it completes. The constructor runs the driver's entry routine
// first, because AddDevice calls the callback found in the driver extension. AddDevice must come
// before the bus operations, since they find the stack through physical_. Enumerate compares each
// bus relations report with children_, interrogating new devices and releasing absent ones.
constexpr unsigned kIrpLimitMs = 10000;

// The IRP points at an event and a result block in this stack frame, so the function must not
// return before completion. That is why a timeout ends the process instead of returning an error.
IO_STATUS_BLOCK SendIrp(PDEVICE_OBJECT device, UCHAR major, UCHAR minor,
                        const std::function<void(PIO_STACK_LOCATION)>& setup, ULONG_PTR information,
                        bool* nextPowerStarted = nullptr) {
  PDEVICE_OBJECT top = IoGetAttachedDevice(device);
  // Sized from the top device, because each driver down the stack needs its own stack location.
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  if (irp == nullptr) return {STATUS_INSUFFICIENT_RESOURCES, 0};
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IO_STATUS_BLOCK result{};
  irp->DriverAllocated = false;
  irp->UserEvent = &done;
  irp->UserIosb = &result;
  // A Plug and Play IRP that no driver handles keeps this failure status, so callers can tell it
  // from a handled one.
  irp->IoStatus.Status = major == IRP_MJ_PNP ? STATUS_NOT_SUPPORTED : STATUS_SUCCESS;
  irp->IoStatus.Information = information;
  PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
  stack->MajorFunction = major;
  stack->MinorFunction = minor;
  if (setup) setup(stack);
  NTSTATUS returned = IoCallDriver(top, irp);
  // Any status but STATUS_PENDING promises that the IRP is already complete. Reading a
  // notification event does not reset it, so the wait below still sees it signalled.
  if (returned != STATUS_PENDING && KeReadStateEvent(&done) == 0)
    BugCheck("a dispatch routine returned without pending an IRP it did not complete");
  if (!WaitEventFor(&done, kIrpLimitMs)) BugCheck("a Plug and Play or power IRP never completed");
  // Checked only after the wait, because result is filled in at completion.
  if (returned != STATUS_PENDING && returned != result.Status)
    BugCheck("a dispatch routine returned a status other than the IRP's");
  if (nextPowerStarted != nullptr) *nextPowerStarted = irp->NextPowerStarted;
  IoFreeIrp(irp);
  return result;
}

}  // namespace

// For A, 0, B, 0, 0 the loop takes A, steps two characters to B, takes it and stops at the final
// zero. Null or an immediate terminator gives an empty list.
std::vector<std::u16string> SplitMultiString(const WCHAR* text) {
  std::vector<std::u16string> r;
  if (text == nullptr) return r;
  while (*text != 0) {
    std::u16string s(text);
    text += s.size() + 1;
    r.push_back(std::move(s));
  }
  return r;
}

PnpManager::PnpManager(PDRIVER_INITIALIZE entry) {
  driver_.Type = 4;
  // The extension lives inside driver_, so this pointer is valid only while the object stays in
  // place; the class is not copyable.
  driver_.DriverExtension = &driver_.ExtensionStorage;
  driver_.ExtensionStorage.DriverObject = &driver_;
  // RtlInitUnicodeString keeps a pointer to this buffer rather than copying it; static storage
  // keeps the text valid after the constructor returns.
  static WCHAR path[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\DUDEDUZO";
  UNICODE_STRING registryPath;
  RtlInitUnicodeString(&registryPath, path);
  entryStatus_ = entry(&driver_, &registryPath);
}

// Sends no IRPs and only drops the references still held. After RemoveBus the list is empty, so
// nothing is released twice.
PnpManager::~PnpManager() {
  for (auto& c : children_) ObDereferenceObject(c.device);
  children_.clear();
}

NTSTATUS PnpManager::AddDevice(PDEVICE_OBJECT physical) {
  physical_ = physical;
  if (driver_.DriverExtension->AddDevice == nullptr) return STATUS_NOT_SUPPORTED;
  return driver_.DriverExtension->AddDevice(&driver_, physical);
}

// Looked up on every call, because the top changes when a driver attaches its device.
PDEVICE_OBJECT PnpManager::Top() const { return IoGetAttachedDevice(physical_); }

IO_STATUS_BLOCK PnpManager::Send(PDEVICE_OBJECT device, UCHAR minor,
                                 const std::function<void(PIO_STACK_LOCATION)>& setup, ULONG_PTR information) {
  return SendIrp(device, IRP_MJ_PNP, minor, setup, information);
}

IO_STATUS_BLOCK PnpManager::SendPower(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state) {
  IO_STATUS_BLOCK r = SendIrp(
      device, IRP_MJ_POWER, minor,
      [&](PIO_STACK_LOCATION s) {
        s->Parameters.Power.Type = type;
        s->Parameters.Power.State = state;
      },
      0, &lastNextPowerStarted_);
  // Device IRPs the driver asked for run on the power manager's threads.
  WaitPowerIdle();
  return r;
}

// A failed start returns the driver's status and skips enumeration, leaving the child list as it
// was.
NTSTATUS PnpManager::StartBus() {
  NTSTATUS status = Send(Top(), IRP_MN_START_DEVICE).Status;
  if (!NT_SUCCESS(status)) return status;
  return Enumerate();
}

std::u16string PnpManager::QueryId(PDEVICE_OBJECT child, BUS_QUERY_ID_TYPE type, NTSTATUS* status) {
  IO_STATUS_BLOCK r = Send(child, IRP_MN_QUERY_ID, [&](PIO_STACK_LOCATION s) { s->Parameters.QueryId.IdType = type; });
  *status = r.Status;
  std::u16string text;
  if (NT_SUCCESS(r.Status) && r.Information != 0) {
    auto* p = reinterpret_cast<WCHAR*>(r.Information);
    if (type == BusQueryHardwareIDs || type == BusQueryCompatibleIDs) {
      // Keep the whole multi-string, terminators included.
      std::size_t n = 0;
      while (p[n] != 0 || p[n + 1] != 0) ++n;
      // The loop stops at the first pair of zeros. For A, 0, B, 0, 0 n is 3, and n + 2 keeps all
      // five characters for SplitMultiString.
      text.assign(p, n + 2);
    } else {
      text = p;
    }
    ExFreePool(p);
  }
  return text;
}

std::u16string PnpManager::QueryText(PDEVICE_OBJECT child, DEVICE_TEXT_TYPE type, NTSTATUS* status) {
  IO_STATUS_BLOCK r = Send(child, IRP_MN_QUERY_DEVICE_TEXT,
                           [&](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceText.DeviceTextType = type; });
  *status = r.Status;
  std::u16string text;
  if (NT_SUCCESS(r.Status) && r.Information != 0) {
    text = reinterpret_cast<WCHAR*>(r.Information);
    ExFreePool(reinterpret_cast<void*>(r.Information));
  }
  return text;
}

NTSTATUS PnpManager::QueryCapabilities(PDEVICE_OBJECT device, DEVICE_CAPABILITIES* caps) {
  *caps = DEVICE_CAPABILITIES{};
  caps->Size = sizeof(DEVICE_CAPABILITIES);
  caps->Version = 1;
  // All ones stands for an unknown address or slot number, so a driver that leaves these fields
  // alone is not mistaken for one reporting zero.
  caps->Address = 0xFFFFFFFF;
  caps->UINumber = 0xFFFFFFFF;
  return Send(device, IRP_MN_QUERY_CAPABILITIES,
              [&](PIO_STACK_LOCATION s) { s->Parameters.DeviceCapabilities.Capabilities = caps; })
      .Status;
}

// Failed identity queries do not stop the sequence; they leave empty strings or lists. Only the
// text and start statuses are kept, so a child whose start failed is still listed.
ChildInfo PnpManager::Interrogate(PDEVICE_OBJECT child) {
  ChildInfo info;
  info.device = child;
  NTSTATUS s;
  info.deviceId = QueryId(child, BusQueryDeviceID, &s);
  info.instanceId = QueryId(child, BusQueryInstanceID, &s);
  info.hardwareIds = SplitMultiString(QueryId(child, BusQueryHardwareIDs, &s).c_str());
  info.compatibleIds = SplitMultiString(QueryId(child, BusQueryCompatibleIDs, &s).c_str());
  QueryCapabilities(child, &info.capabilities);
  info.description = QueryText(child, DeviceTextDescription, &info.textStatus);
  IO_STATUS_BLOCK bus = Send(child, IRP_MN_QUERY_BUS_INFORMATION);
  if (NT_SUCCESS(bus.Status) && bus.Information != 0) {
    info.busInformation = *reinterpret_cast<PNP_BUS_INFORMATION*>(bus.Information);
    ExFreePool(reinterpret_cast<void*>(bus.Information));
  }
  info.startStatus = Send(child, IRP_MN_START_DEVICE).Status;
  return info;
}

// The reference is dropped after the remove IRP, so the device object stays valid while the driver
// handles it.
void PnpManager::ReleaseChild(const ChildInfo& child) {
  Send(child.device, IRP_MN_REMOVE_DEVICE);
  ObDereferenceObject(child.device);
}

NTSTATUS PnpManager::Enumerate() {
  IO_STATUS_BLOCK r = Send(Top(), IRP_MN_QUERY_DEVICE_RELATIONS,
                           [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceRelations.Type = BusRelations; });
  lastRelations_.clear();
  // A failed query removes no children, whereas a successful one with no relations counts as an
  // empty report and removes them all.
  if (!NT_SUCCESS(r.Status)) return r.Status;
  auto* relations = reinterpret_cast<PDEVICE_RELATIONS>(r.Information);
  std::vector<PDEVICE_OBJECT> now;
  if (relations != nullptr) {
    for (ULONG i = 0; i < relations->Count; ++i) now.push_back(relations->Objects[i]);
    ExFreePool(relations);
  }
  lastRelations_ = now;
  // Children no longer reported are removed.
  for (auto it = children_.begin(); it != children_.end();) {
    if (std::find(now.begin(), now.end(), it->device) == now.end()) {
      ReleaseChild(*it);
      it = children_.erase(it);
    } else {
      ++it;
    }
  }
  // The list is searched again for each entry, so a device reported twice is interrogated once and
  // its second reference dropped.
  for (PDEVICE_OBJECT d : now) {
    auto known = std::find_if(children_.begin(), children_.end(), [&](const ChildInfo& c) { return c.device == d; });
    if (known != children_.end()) {
      ObDereferenceObject(d);  // the reference of this report; the first one is kept
      continue;
    }
    children_.push_back(Interrogate(d));
  }
  return STATUS_SUCCESS;
}

// If the driver refuses the query, its status is returned and the stop is not sent.
NTSTATUS PnpManager::StopBus() {
  NTSTATUS s = Send(Top(), IRP_MN_QUERY_STOP_DEVICE).Status;
  if (!NT_SUCCESS(s)) return s;
  return Send(Top(), IRP_MN_STOP_DEVICE).Status;
}

// Unlike StartBus, this does not enumerate, so the known children are neither queried nor started
// again.
NTSTATUS PnpManager::RestartBus() { return Send(Top(), IRP_MN_START_DEVICE).Status; }

NTSTATUS PnpManager::QueryRemoveBus() { return Send(Top(), IRP_MN_QUERY_REMOVE_DEVICE).Status; }

NTSTATUS PnpManager::CancelRemoveBus() { return Send(Top(), IRP_MN_CANCEL_REMOVE_DEVICE).Status; }

// The children stay listed and referenced afterwards; RemoveBus or the destructor releases them.
NTSTATUS PnpManager::SurpriseRemoveBus() {
  for (auto& c : children_) Send(c.device, IRP_MN_SURPRISE_REMOVAL);
  return Send(Top(), IRP_MN_SURPRISE_REMOVAL).Status;
}

NTSTATUS PnpManager::RemoveBus() {
  for (auto& c : children_) Send(c.device, IRP_MN_REMOVE_DEVICE);
  NTSTATUS s = Send(Top(), IRP_MN_REMOVE_DEVICE).Status;
  // Held until the bus device has handled its own removal, so that child objects the driver
  // deletes on the way remain valid memory.
  for (auto& c : children_) ObDereferenceObject(c.device);
  children_.clear();
  return s;
}

}  // namespace platform::kernel
