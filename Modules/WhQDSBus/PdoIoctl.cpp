// Device I/O controls: the bus device refuses them all; a child answers the
// storage property query and the two SCSI pass-through forms.
//
// Pass-through: decide the layout (32- or 64-bit caller) -> checks under the
// child's lock -> sense buffer -> SRB -> data MDL (the direct form probes the
// caller's pages after the lock is released) -> request to the child itself,
// through the queue -> copy back what the caller's output can hold.
#include <algorithm>
#include <cstring>

#include "Modules/WhQDSBus/BusDriver.h"
#include "Modules/WhQDSBus/PassThroughCheck.h"
#include "platform/kernel/KernelControl.h"

namespace {

// Answers a child's property queries from its saved inquiry bytes and turns pass-through requests
// into SRBs that the child sends to itself. Both paths take the child's lock, test that it is
// ready, and complete the caller's request only after releasing the lock. A pass-through waits for
// its inner request to end, which lets the SRB live on the stack and the buffers be freed on one
// common exit path.
constexpr ULONG kDeviceDescriptorSize = 71;
constexpr ULONG kDeviceDescriptorHeader = 40;
constexpr ULONG kVendorOffset = 40;
// Each string is followed by one zero byte: 40 + 8 + 1 = 49, 49 + 16 + 1 = 66, and 66 + 4 + 1 =
// 71, the full size.
constexpr ULONG kProductOffset = 49;
constexpr ULONG kRevisionOffset = 66;

// Call with the child's lock held, or the answer may be out of date before it is used.
NTSTATUS PdoCheckReady(PdoExtension* pdo) { return pdo->ready ? STATUS_SUCCESS : STATUS_DELETE_PENDING; }

// Each outcome only sets status and information; the request is completed once, after the lock is
// released.
NTSTATUS PdoQueryProperty(PdoExtension* pdo, PIRP irp, ULONG inputLength, ULONG outputLength, PVOID buffer) {
  NTSTATUS status;
  ULONG_PTR information = 0;
  KIRQL irql;
  KeAcquireSpinLock(&pdo->lock, &irql);
  status = PdoCheckReady(pdo);
  if (NT_SUCCESS(status) && (buffer == nullptr || inputLength < sizeof(STORAGE_PROPERTY_QUERY)))
    status = STATUS_NOT_SUPPORTED;
  if (NT_SUCCESS(status)) {
    STORAGE_PROPERTY_QUERY query;
    std::memcpy(&query, buffer, sizeof query);
    if (query.PropertyId != StorageDeviceProperty && query.PropertyId != StorageAdapterProperty) {
      status = STATUS_INVALID_PARAMETER_1;
    } else if (query.QueryType == PropertyExistsQuery) {
      status = STATUS_SUCCESS;
    } else if (query.QueryType != PropertyStandardQuery) {
      status = STATUS_INVALID_PARAMETER_2;
    } else if (outputLength < 8) {
      status = STATUS_INVALID_PARAMETER;
    } else if (query.PropertyId == StorageDeviceProperty) {
      // Zeroed so that the gaps between the strings act as their terminators.
      UCHAR d[kDeviceDescriptorSize] = {};
      bool full = outputLength >= kDeviceDescriptorSize;
      STORAGE_DEVICE_DESCRIPTOR h{};
      h.Version = kDeviceDescriptorHeader;
      h.Size = kDeviceDescriptorSize;
      // Inquiry byte 0 holds the device type in its low 5 bits; byte 1 holds the removable flag in
      // its top bit. A byte 1 of 0x80 gives modifier 0 and removable media.
      h.DeviceType = pdo->inquiry[0] & 0x1F;
      h.DeviceTypeModifier = pdo->inquiry[1] & 0x7F;
      h.RemovableMedia = (pdo->inquiry[1] & 0x80) != 0;
      h.CommandQueueing = FALSE;
      // The offsets are 0 unless the strings are returned too, so a caller is never pointed past
      // the data it received.
      h.VendorIdOffset = full ? kVendorOffset : 0;
      h.ProductIdOffset = full ? kProductOffset : 0;
      h.ProductRevisionOffset = full ? kRevisionOffset : 0;
      h.SerialNumberOffset = 0;
      h.BusType = BusTypeUsb;
      h.RawPropertiesLength = 0;
      std::memcpy(d, &h, kDeviceDescriptorHeader);
      std::memcpy(d + kVendorOffset, pdo->inquiry + 8, 8);
      std::memcpy(d + kProductOffset, pdo->inquiry + 16, 16);
      std::memcpy(d + kRevisionOffset, pdo->inquiry + 32, 4);
      // Either the whole descriptor or at most its header is returned: 71 output bytes give 71, 50
      // give 40, and 8 give 8.
      information = full ? kDeviceDescriptorSize : std::min(outputLength, kDeviceDescriptorHeader);
      std::memcpy(buffer, d, information);
    } else {
      STORAGE_ADAPTER_DESCRIPTOR a{};
      a.Version = sizeof a;
      a.Size = sizeof a;
      a.MaximumTransferLength = kPassThroughMaxTransfer;
      a.MaximumPhysicalPages = 17;
      a.BusType = BusTypeUsb;
      a.BusMajorVersion = 1;
      a.BusMinorVersion = 0;
      information = std::min<ULONG>(outputLength, sizeof a);
      std::memcpy(buffer, &a, information);
    }
  }
  KeReleaseSpinLock(&pdo->lock, irql);
  return BusCompleteRequest(irp, status, information);
}

// Writes the results into the caller's structure of either layout (the
// three result fields sit at the same offsets in both).
void CopyBackResults(UCHAR* structure, UCHAR scsiStatus, UCHAR senseLength, ULONG transferred) {
  // These writes stay inside the buffer even with an output length of 0, because the input was
  // checked to hold a full structure.
  structure[offsetof(SCSI_PASS_THROUGH, ScsiStatus)] = scsiStatus;
  structure[offsetof(SCSI_PASS_THROUGH, SenseInfoLength)] = senseLength;
  std::memcpy(structure + offsetof(SCSI_PASS_THROUGH, DataTransferLength), &transferred, sizeof transferred);
}
static_assert(offsetof(SCSI_PASS_THROUGH, ScsiStatus) == offsetof(SCSI_PASS_THROUGH32, ScsiStatus) &&
              offsetof(SCSI_PASS_THROUGH, SenseInfoLength) == offsetof(SCSI_PASS_THROUGH32, SenseInfoLength) &&
              offsetof(SCSI_PASS_THROUGH, DataTransferLength) == offsetof(SCSI_PASS_THROUGH32, DataTransferLength));

// Runs one command synchronously. Whatever fails after validation falls through to the cleanup at
// the end, where null pointers and flags tell what has to be undone.
NTSTATUS PdoScsiPassThrough(PdoExtension* pdo, PIRP irp, ULONG inputLength, ULONG outputLength, PVOID buffer,
                            bool direct) {
  bool caller32 = IoIs32bitProcess(irp) != 0;
  UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
  auto* system = static_cast<UCHAR*>(buffer);
  PassThroughRequest r;
  KIRQL irql;
  KeAcquireSpinLock(&pdo->lock, &irql);
  // Tracks whether the lock is still held, since the direct form gives it up early.
  bool locked = true;
  NTSTATUS status = PdoCheckReady(pdo);
  if (NT_SUCCESS(status)) {
    if (system == nullptr) status = STATUS_INVALID_PARAMETER;
    else if (inputLength < PassThroughStructureSize(caller32)) status = STATUS_BUFFER_TOO_SMALL;
    else if (minor == 0 && pdo->claimed) status = STATUS_INVALID_DEVICE_REQUEST;
    else status = PassThroughValidate(system, inputLength, outputLength, caller32, direct, &r);
  }
  if (!NT_SUCCESS(status)) {
    KeReleaseSpinLock(&pdo->lock, irql);
    return BusCompleteRequest(irp, status, 0);
  }

  UCHAR* sense = nullptr;
  PMDL mdl = nullptr;
  PIRP request = nullptr;
  bool pagesLocked = false;
  SCSI_REQUEST_BLOCK srb{};
  ULONG_PTR information = 0;
  if (r.senseInfoLength != 0) {
    // Nonpaged memory is required because the spin lock is held here.
    sense = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, r.senseInfoLength, kBusPoolTag));
    if (sense == nullptr) status = STATUS_INSUFFICIENT_RESOURCES;
  }
  if (NT_SUCCESS(status)) {
    srb.Length = sizeof srb;
    srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
    srb.PathId = r.pathId;
    srb.TargetId = r.targetId;
    srb.Lun = r.lun;
    srb.CdbLength = r.cdbLength;
    srb.SenseInfoBufferLength = r.senseInfoLength;
    srb.DataTransferLength = r.dataTransferLength;
    srb.TimeOutValue = r.timeOutValue;
    srb.SenseInfoBuffer = sense;
    srb.OriginalRequest = irp;
    // The direct form uses the caller's own address, the buffered form a place inside the system
    // buffer. Without data the pointer stays null.
    srb.DataBuffer = r.dataTransferLength == 0 ? nullptr
                     : direct                  ? reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(r.dataBuffer))
                                               : system + r.dataBufferOffset;
    std::memcpy(srb.Cdb, r.cdb, 16);
    srb.SrbFlags = SRB_FLAGS_NO_QUEUE_FREEZE;
    if (r.dataTransferLength != 0)
      srb.SrbFlags |= r.dataIn == SCSI_IOCTL_DATA_OUT  ? SRB_FLAGS_DATA_OUT
                      : r.dataIn == SCSI_IOCTL_DATA_IN ? SRB_FLAGS_DATA_IN
                                                       : SRB_FLAGS_UNSPECIFIED_DIRECTION;
    // With no buffer for sense bytes, the SRB asks for none to be fetched.
    if (sense == nullptr) srb.SrbFlags |= SRB_FLAGS_DISABLE_AUTOSENSE;
  }
  if (NT_SUCCESS(status) && r.dataTransferLength != 0) {
    mdl = IoAllocateMdl(srb.DataBuffer, r.dataTransferLength, FALSE, FALSE, nullptr);
    if (mdl == nullptr) {
      status = STATUS_INSUFFICIENT_RESOURCES;
    } else if (!direct) {
      // The system buffer of a buffered control is nonpaged already, so its pages need no probing
      // or locking.
      MmBuildMdlForNonPagedPool(mdl);
    } else {
      // Probing needs a lower level than the lock's.
      KeReleaseSpinLock(&pdo->lock, irql);
      locked = false;
      // The access is seen from the device: outgoing data is only read from the caller's pages,
      // incoming data is written to them, and an unspecified direction needs both.
      LOCK_OPERATION operation = r.dataIn == SCSI_IOCTL_DATA_OUT  ? IoReadAccess
                                 : r.dataIn == SCSI_IOCTL_DATA_IN ? IoWriteAccess
                                                                  : IoModifyAccess;
      // A bad caller address raises an exception here. It becomes the request's status, and
      // pagesLocked stays false so that cleanup does not unlock the pages.
      try {
        MmProbeAndLockPages(mdl, irp->RequestorMode, operation);
        pagesLocked = true;
      } catch (const platform::kernel::KernelException& e) {
        status = e.Status();
      }
    }
  }
  if (NT_SUCCESS(status)) {
    // The request is sent to the child itself, so it needs as many stack locations as the child's
    // device has.
    request = IoAllocateIrp(pdo->self->StackSize, FALSE);
    if (request == nullptr) status = STATUS_INSUFFICIENT_RESOURCES;
  }
  if (locked) KeReleaseSpinLock(&pdo->lock, irql);

  if (NT_SUCCESS(status)) {
    request->MdlAddress = mdl;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(request);
    stack->MajorFunction = IRP_MJ_SCSI;
    stack->MinorFunction = 1;
    stack->Parameters.Scsi.Srb = &srb;
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // Invoked on success, error and cancel alike, since the wait below has no timeout. The request
    // is read and freed afterwards, so the routine must keep the I/O manager from finishing it.
    IoSetCompletionRoutine(request, BusSignalCompletion, &done, TRUE, TRUE, TRUE);
    IoCallDriver(pdo->self, request);
    // Returning earlier would leave the queue holding a pointer to the SRB on this stack.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    status = request->IoStatus.Status;
    // The MDL is unlocked and freed separately below, so the request gives it up.
    request->MdlAddress = nullptr;
    // A command that ended in check condition is a success of the pass-through:
    // the caller reads the SCSI status and the sense data. Any other
    // device error (reset recovery, no device) is a failure of the request,
    // never a good SCSI status.
    if (status == STATUS_IO_DEVICE_ERROR && SRB_STATUS(srb.SrbStatus) == SRB_STATUS_ERROR) status = STATUS_SUCCESS;
    if (NT_SUCCESS(status)) {
      // Sense bytes are copied only when the SRB marks them valid. Otherwise the caller sees a
      // sense length of 0.
      UCHAR delivered = 0;
      if ((srb.SrbStatus & SRB_STATUS_AUTOSENSE_VALID) && sense != nullptr) {
        delivered = r.senseInfoLength;
        std::memcpy(system + r.senseInfoOffset, sense, delivered);
      }
      CopyBackResults(system, srb.ScsiStatus, delivered, srb.DataTransferLength);
      // Information is the end of the last area to copy back. Data at offset 80 with 512 bytes
      // moved gives 592; without buffered input data, a sense area at 56 of 24 bytes gives 80, and
      // with neither it is the structure size.
      if (!direct && r.dataIn == SCSI_IOCTL_DATA_IN)
        information = static_cast<ULONG_PTR>(r.dataBufferOffset) + srb.DataTransferLength;
      else if (r.senseInfoOffset != 0)
        information = ULONG_PTR{r.senseInfoOffset} + r.senseInfoLength;
      else
        information = r.structureSize;
      // Never more than the caller's output can hold.
      information = std::min<ULONG_PTR>(information, outputLength);
    }
  }
  if (mdl != nullptr) {
    // Locked pages must be released before the MDL that describes them is freed.
    if (pagesLocked) MmUnlockPages(mdl);
    IoFreeMdl(mdl);
  }
  if (request != nullptr) IoFreeIrp(request);
  if (sense != nullptr) ExFreePoolWithTag(sense, kBusPoolTag);
  // A failure reports no bytes, so none of the system buffer is copied back to the caller.
  return BusCompleteRequest(irp, status, NT_SUCCESS(status) ? information : 0);
}

}  // namespace

NTSTATUS FdoDispatchDeviceControl(FdoExtension*, PIRP irp) {
  return BusCompleteRequest(irp, STATUS_INVALID_DEVICE_REQUEST, 0);
}

// Each branch completes the request, so irp must not be touched after the call. The buffer serves
// as both input and output, which is why the handlers copy the query or structure out before
// writing results.
NTSTATUS PdoDispatchDeviceControl(PdoExtension* pdo, PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG in = stack->Parameters.DeviceIoControl.InputBufferLength;
  ULONG out = stack->Parameters.DeviceIoControl.OutputBufferLength;
  PVOID buffer = irp->AssociatedIrp.SystemBuffer;
  switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_STORAGE_QUERY_PROPERTY:
      return PdoQueryProperty(pdo, irp, in, out, buffer);
    case IOCTL_SCSI_PASS_THROUGH:
      return PdoScsiPassThrough(pdo, irp, in, out, buffer, false);
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
      return PdoScsiPassThrough(pdo, irp, in, out, buffer, true);
    default:
      return BusCompleteRequest(irp, STATUS_NOT_SUPPORTED, 0);
  }
}
