// The bus device: create and close, Plug and Play, device interface and
// links, halting.
#include <new>

#include "Modules/WhQDSBus/BusDriver.h"

namespace {

// Drives the bus device through its Plug and Play states. Each request takes a reference in
// FdoDispatchPnp before FdoHandlePnp acts on it; removal alone gives its reference back itself,
// because the extension no longer exists when it returns. A first start publishes the interface
// and starts the transport, while a start after a stop only resumes it. FdoHalt undoes the
// publishing, pauses the transport and flushes the queue; failed starts, surprise removal and
// removal share it, so it has to tolerate being run twice.
constexpr WCHAR kDosDevicesPrefix[] = u"\\DosDevices\\";
constexpr WCHAR kServiceKey[] = u"\\Registry\\machine\\system\\currentcontrolset\\services\\DUDEDUZO";
// 32 bytes hold 16 characters.
constexpr ULONG kExtraDeviceNameMax = 32;  // bytes of the REG_SZ value
constexpr UCHAR kFdoPnpTableSize = IRP_MN_SURPRISE_REMOVAL + 1;

// Only for buffers allocated with kBusPoolTag. The string is cleared after the free, so a second
// call does nothing.
void FreeString(UNICODE_STRING* s) {
  if (s->Buffer != nullptr) ExFreePoolWithTag(s->Buffer, kBusPoolTag);
  *s = UNICODE_STRING{};
}

// Creates "\DosDevices\" + value + n for the first n free.
NTSTATUS CreateExtraLink(FdoExtension* fdo, const WCHAR* value, ULONG valueChars) {
  // The terminator is not counted: 13 array elements give 12 characters. With a 4-character value,
  // chars is 16 and the allocation below is 34 bytes.
  ULONG prefixChars = sizeof kDosDevicesPrefix / sizeof(WCHAR) - 1;
  ULONG chars = prefixChars + valueChars;
  auto* prefix = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, (chars + 1) * sizeof(WCHAR), kBusPoolTag));
  if (prefix == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  RtlCopyMemory(prefix, kDosDevicesPrefix, prefixChars * sizeof(WCHAR));
  RtlCopyMemory(prefix + prefixChars, value, valueChars * sizeof(WCHAR));
  prefix[chars] = 0;
  NTSTATUS status;
  // Only a name collision moves on to the next number. With the value "Modem", Modem0 is tried
  // first and Modem1 follows if that name is taken; success or any other error ends the loop.
  for (ULONG n = 0;; ++n) {
    status = BusMakeNumberedName(prefix, static_cast<USHORT>(chars * sizeof(WCHAR)), &fdo->extraLink, n);
    if (!NT_SUCCESS(status)) break;
    status = IoCreateSymbolicLink(&fdo->extraLink, &fdo->deviceName);
    if (NT_SUCCESS(status)) {
      fdo->extraLinkCreated = TRUE;
      break;
    }
    // Freed before the next number overwrites the string. extraLinkCreated stays FALSE, so cleanup
    // never deletes a link that belongs to someone else.
    FreeString(&fdo->extraLink);
    if (status != STATUS_OBJECT_NAME_COLLISION) break;
  }
  ExFreePoolWithTag(prefix, kBusPoolTag);
  return status;
}

// This setting is optional: a missing key, a missing value or one of the wrong size leaves the
// field as it was and does not fail the start.
void ReadExtraQueryFriendlyName(FdoExtension* fdo) {
  UNICODE_STRING path;
  RtlInitUnicodeString(&path, kServiceKey);
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &path, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, nullptr, nullptr);
  HANDLE key;
  if (!NT_SUCCESS(ZwOpenKey(&key, KEY_READ, &attributes))) return;
  ULONG value = 0;
  ULONG size = 0;
  if (NT_SUCCESS(BusQueryRegistryValue(key, REG_DWORD, u"ExtraQueryFriendlyName", sizeof value, &value, sizeof value,
                                       &size)) &&
      size == sizeof value)
    fdo->extraQueryFriendlyName = value;
  ZwClose(key);
}

// The lower device must be started before this one uses it, so the request goes down first and is
// completed here afterwards.
NTSTATUS FdoStartDevice(FdoExtension* fdo, PIRP irp) {
  NTSTATUS status = FdoForwardAndWait(fdo, irp);
  // A device coming back from Stopped still has its interface, links and transport. Registering
  // again would overwrite strings that are still owned.
  if (NT_SUCCESS(status) && fdo->pnpState != Stopped) {
    status = FdoRegisterInterface(fdo);
    if (NT_SUCCESS(status)) status = TransportStart(fdo);
  }
  if (NT_SUCCESS(status)) {
    TransportResume(fdo);
    BusSetPnpState(&fdo->pnpState, &fdo->previousPnpState, Started);
  } else {
    // Also cleans up after a partial start, such as a registered interface whose transport failed
    // to start.
    FdoHalt(fdo, false);
  }
  return BusCompleteRequest(irp, status, 0);
}

// Waits out the other requests, halts, tears down, passes the request on and deletes the device.
// Neither fdo nor irp may be used by the caller afterwards.
NTSTATUS FdoRemoveDevice(FdoExtension* fdo, PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->pnpLock, &irql);
  // Set under the lock together with the count, so that FdoAcquire refuses newcomers from here on.
  // With one other request in flight the count goes from 3 to 1, and the wait below lasts until
  // that request is released.
  fdo->removing = TRUE;
  // This request's reference and the device's own.
  fdo->outstanding -= 2;
  if (fdo->outstanding == 0) KeSetEvent(&fdo->removeEvent, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&fdo->pnpLock, irql);
  KeWaitForSingleObject(&fdo->removeEvent, Executive, KernelMode, FALSE, nullptr);

  // The queue is flushed before the transport it depends on is torn down.
  FdoHalt(fdo, false);
  TransportTeardown(fdo);
  BusSetPnpState(&fdo->pnpState, &fdo->previousPnpState, Deleted);

  irp->IoStatus.Status = STATUS_SUCCESS;
  // Copied out because the extension is destroyed below, while these values are still needed after
  // that or after the request has gone down.
  PDEVICE_OBJECT lower = fdo->lower;
  PDEVICE_OBJECT self = fdo->self;
  UNICODE_STRING name = fdo->deviceName;
  IoSkipCurrentIrpStackLocation(irp);
  NTSTATUS status = IoCallDriver(lower, irp);
  IoDetachDevice(lower);
  // IoDeleteDevice frees the extension's memory without running a C++ destructor, so it is called
  // by hand first.
  fdo->~FdoExtension();
  IoDeleteDevice(self);
  FreeString(&name);
  return status;
}

// Adds the children to any list that a driver above has already supplied, then sends the request
// down.
NTSTATUS FdoQueryDeviceRelations(FdoExtension* fdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.QueryDeviceRelations.Type != BusRelations) return FdoPassDown(fdo, irp);
  auto* old = reinterpret_cast<PDEVICE_RELATIONS>(irp->IoStatus.Information);
  // With nothing to add, an existing list goes on untouched. With no list and no children, an
  // empty one with Count 0 is built.
  if (old != nullptr && fdo->childCount == 0) return FdoPassDown(fdo, irp);
  ULONG oldCount = old != nullptr ? old->Count : 0;
  ULONG count = oldCount + fdo->childCount;
  // DEVICE_RELATIONS already contains one object pointer, so 3 objects need room for 2 more, and a
  // count of 0 must not go below zero.
  SIZE_T bytes = sizeof(DEVICE_RELATIONS) + (count > 0 ? count - 1 : 0) * sizeof(PDEVICE_OBJECT);
  auto* relations = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, bytes, kBusPoolTag));
  if (relations == nullptr) return BusCompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, irp->IoStatus.Information);
  relations->Count = count;
  for (ULONG i = 0; i < oldCount; ++i) relations->Objects[i] = old->Objects[i];
  ULONG at = oldCount;
  for (PdoExtension* child = fdo->childHead; child != nullptr; child = child->nextChild) {
    // The Plug and Play manager drops one reference for each object in the list, so each needs its
    // own here.
    ObReferenceObject(child->self);
    relations->Objects[at++] = child->self;
  }
  // The new list replaces the old one, whose pointers and references have been carried over.
  if (old != nullptr) ExFreePool(old);
  irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(relations);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return FdoPassDown(fdo, irp);
}

// The lower drivers fill in the structure first; changing it before they had run could be undone
// by them. The adjusted result is kept in the extension.
NTSTATUS FdoQueryCapabilities(FdoExtension* fdo, PIRP irp) {
  NTSTATUS status = FdoForwardAndWait(fdo, irp);
  if (NT_SUCCESS(status)) {
    DEVICE_CAPABILITIES* caps = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    caps->Removable = 1;
    caps->UniqueID = 0;
    caps->SurpriseRemovalOK = 0;
    fdo->capabilities = *caps;
  }
  return BusCompleteRequest(irp, status, irp->IoStatus.Information);
}

// The state is set before the request is passed down, since the request no longer belongs to this
// driver afterwards.
NTSTATUS FdoSucceedAndPassDown(FdoExtension* fdo, PIRP irp, LONG state) {
  BusSetPnpState(&fdo->pnpState, &fdo->previousPnpState, state);
  irp->IoStatus.Status = STATUS_SUCCESS;
  return FdoPassDown(fdo, irp);
}

NTSTATUS FdoHandlePnp(FdoExtension* fdo, PIRP irp, UCHAR minor) {
  switch (minor) {
    case IRP_MN_START_DEVICE:
      return FdoStartDevice(fdo, irp);
    case IRP_MN_REMOVE_DEVICE:
      return FdoRemoveDevice(fdo, irp);
    case IRP_MN_QUERY_REMOVE_DEVICE:
      return FdoSucceedAndPassDown(fdo, irp, RemovePending);
    // Cancelling works from the bottom up: the earlier state returns only once the lower device
    // has accepted the cancel.
    case IRP_MN_CANCEL_REMOVE_DEVICE: {
      NTSTATUS status = FdoForwardAndWait(fdo, irp);
      if (NT_SUCCESS(status)) BusRestorePnpState(&fdo->pnpState, &fdo->previousPnpState);
      return BusCompleteRequest(irp, status, irp->IoStatus.Information);
    }
    case IRP_MN_STOP_DEVICE:
      // The worker is paused while the lower device can still serve it, before the stop request
      // reaches that device.
      TransportPause(fdo, false);
      return FdoSucceedAndPassDown(fdo, irp, Stopped);
    case IRP_MN_QUERY_STOP_DEVICE:
      return FdoSucceedAndPassDown(fdo, irp, StopPending);
    case IRP_MN_CANCEL_STOP_DEVICE: {
      NTSTATUS status = FdoForwardAndWait(fdo, irp);
      if (NT_SUCCESS(status)) BusSetPnpState(&fdo->pnpState, &fdo->previousPnpState, Started);
      return BusCompleteRequest(irp, status, irp->IoStatus.Information);
    }
    case IRP_MN_QUERY_DEVICE_RELATIONS:
      return FdoQueryDeviceRelations(fdo, irp);
    case IRP_MN_QUERY_CAPABILITIES:
      return FdoQueryCapabilities(fdo, irp);
    case IRP_MN_SURPRISE_REMOVAL:
      FdoHalt(fdo, true);
      return FdoSucceedAndPassDown(fdo, irp, SurpriseRemovePending);
    default:
      return FdoPassDown(fdo, irp);
  }
}

}  // namespace

// Admits one user handle at a time. A second open gets STATUS_ACCESS_DENIED and leaves the flag
// set for the first; a device that is not running, or is stopping, answers STATUS_DELETE_PENDING.
NTSTATUS FdoDispatchCreate(FdoExtension* fdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  if (stack->Parameters.Create.Options & FILE_DIRECTORY_FILE) return BusCompleteRequest(irp, STATUS_NOT_A_DIRECTORY, 0);
  NTSTATUS status;
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  if (fdo->running && !fdo->stopping) {
    status = fdo->userHandleOpen ? STATUS_ACCESS_DENIED : STATUS_SUCCESS;
    fdo->userHandleOpen = TRUE;
  } else {
    status = STATUS_DELETE_PENDING;
  }
  KeReleaseSpinLock(&fdo->transportLock, irql);
  return BusCompleteRequest(irp, status, 0);
}

NTSTATUS FdoDispatchClose(FdoExtension* fdo, PIRP irp) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  fdo->userHandleOpen = FALSE;
  KeReleaseSpinLock(&fdo->transportLock, irql);
  return BusCompleteRequest(irp, STATUS_SUCCESS, 0);
}

NTSTATUS FdoDispatchPnp(FdoExtension* fdo, PIRP irp) {
  if (!FdoAcquire(fdo)) return BusCompleteRequest(irp, STATUS_DELETE_PENDING, 0);
  UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  // Minor codes above surprise removal go straight down, still under the reference taken above.
  if (minor >= kFdoPnpTableSize) {
    NTSTATUS status = FdoPassDown(fdo, irp);
    FdoRelease(fdo);
    return status;
  }
  NTSTATUS status = FdoHandlePnp(fdo, irp, minor);
  // Removal dropped this request's reference itself; the extension is gone.
  if (minor != IRP_MN_REMOVE_DEVICE) FdoRelease(fdo);
  return status;
}

// Registers and enables the interface, then adds the optional extra link. Each failure after
// registration undoes the steps already taken, so the caller finds either everything or nothing in
// place.
NTSTATUS FdoRegisterInterface(FdoExtension* fdo) {
  NTSTATUS status = IoRegisterDeviceInterface(fdo->physical, &GUID_DEVINTERFACE_WHQDSBUS, nullptr,
                                              &fdo->interfaceLink);
  if (!NT_SUCCESS(status)) return status;
  fdo->interfaceRegistered = TRUE;
  status = IoSetDeviceInterfaceState(&fdo->interfaceLink, TRUE);
  if (!NT_SUCCESS(status)) {
    FdoUnregisterInterface(fdo);
    return status;
  }
  fdo->interfaceEnabled = TRUE;
  HANDLE key;
  status = IoOpenDeviceRegistryKey(fdo->physical, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key);
  if (!NT_SUCCESS(status)) {
    FdoUnregisterInterface(fdo);
    return status;
  }
  // The value plus room for a terminator the registry may not have stored.
  WCHAR value[kExtraDeviceNameMax / sizeof(WCHAR) + 1] = {};
  ULONG size = 0;
  // A missing value is no error: status keeps the success of opening the key, and no extra link is
  // made.
  if (NT_SUCCESS(BusQueryRegistryValue(key, REG_SZ, u"ExtraDeviceName", kExtraDeviceNameMax, value,
                                       kExtraDeviceNameMax, &size))) {
    // Counts up to the first terminator or the end of the data. A 10-byte value of four characters
    // and a terminator gives 4.
    ULONG chars = 0;
    while (chars < size / sizeof(WCHAR) && value[chars] != 0) ++chars;
    status = CreateExtraLink(fdo, value, chars);
  }
  ZwClose(key);
  if (!NT_SUCCESS(status)) {
    FdoUnregisterInterface(fdo);
    return status;
  }
  ReadExtraQueryFriendlyName(fdo);
  return STATUS_SUCCESS;
}

void FdoUnregisterInterface(FdoExtension* fdo) {
  // The link is deleted before its name is freed, because the deletion needs the name. The flags
  // let this run after a partial registration.
  if (fdo->extraLinkCreated) {
    IoDeleteSymbolicLink(&fdo->extraLink);
    fdo->extraLinkCreated = FALSE;
  }
  FreeString(&fdo->extraLink);
  if (fdo->interfaceEnabled) {
    IoSetDeviceInterfaceState(&fdo->interfaceLink, FALSE);
    fdo->interfaceEnabled = FALSE;
  }
  // Cleared with the free: a second halt (surprise removal, then removal)
  // finds nothing left to free.
  if (fdo->interfaceLink.Buffer != nullptr) RtlFreeUnicodeString(&fdo->interfaceLink);
  fdo->interfaceLink = UNICODE_STRING{};
  fdo->interfaceRegistered = FALSE;
}

// The transport is paused before the flush, so the worker is not meant to start on entries that
// are being flushed.
void FdoHalt(FdoExtension* fdo, bool stopping) {
  FdoUnregisterInterface(fdo);
  TransportPause(fdo, stopping);
  QueueFlush(fdo);
}
