// Bulk-Only transport: the children's SCSI requests, the one queue per bus
// device with freezing, flushing and cancel, the worker thread, the exchange
// with its failure mapping, automatic REQUEST SENSE, the lower device calls
// and the transport's life cycle.
//
// Exchange: command wrapper (bulk out) -> data stage (bulk in or out, when
// the request has data) -> status wrapper (bulk in) -> check. A stall in the
// data stage resets that pipe and goes on to the status; a stall on the
// status is cleared and the status read once more; anything else that goes
// wrong ends in reset recovery, and a device that is gone ends the request
// after 200 ms. Failures of the transport freeze the queue unless the
// request says not to.
#include <new>

#include "Modules/WhQDSBus/BusDriver.h"

namespace {

constexpr LONGLONG kGoneDelay = -200LL * 10000;  // 200 ms, relative, 100 ns units

// ---- lower device calls ----

NTSTATUS LowerSendIrp(FdoExtension* fdo, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoSetCompletionRoutine(irp, BusSignalCompletion, &done, TRUE, TRUE, TRUE);
  IoCallDriver(fdo->lower, irp);
  // Waits without a timeout, because the event lives on this stack and the completion routine will
  // still signal it. The status is then read from the IRP, which therefore has to outlive its
  // completion.
  KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
  return irp->IoStatus.Status;
}

NTSTATUS LowerSendAndReuseIrp(FdoExtension* fdo, PIRP irp) {
  NTSTATUS status = LowerSendIrp(fdo, irp);
  // IoReuseIrp resets the IRP and its status, so the result is saved before it.
  IoReuseIrp(irp, STATUS_SUCCESS);
  return status;
}

NTSTATUS LowerSendMajor(FdoExtension* fdo, PIRP irp, UCHAR major) {
  IoGetNextIrpStackLocation(irp)->MajorFunction = major;
  return LowerSendAndReuseIrp(fdo, irp);
}

NTSTATUS LowerGetTransferStatus(FdoExtension* fdo, PULONG usbdStatus) {
  return LowerControl(fdo, IOCTL_WH_QDS_GET_TRANSFER_STATUS, usbdStatus, sizeof *usbdStatus);
}

NTSTATUS LowerResetOutPipe(FdoExtension* fdo) { return LowerControl(fdo, IOCTL_WH_QDS_RESET_OUT_PIPE, nullptr, 0); }
NTSTATUS LowerResetInPipe(FdoExtension* fdo) { return LowerControl(fdo, IOCTL_WH_QDS_RESET_IN_PIPE, nullptr, 0); }
NTSTATUS LowerResetRecovery(FdoExtension* fdo) { return LowerControl(fdo, IOCTL_WH_QDS_RESET_RECOVERY, nullptr, 0); }

// One read or write on the bulk pipes, followed by a query for the USB status of that transfer. On
// failure moved is 0, even if some bytes got through. It uses the single bulkIrp, so two calls
// must not overlap.
NTSTATUS LowerBulk(FdoExtension* fdo, bool in, PVOID buffer, ULONG length, PMDL mdl, PULONG usbdStatus,
                   PULONG moved) {
  PIRP irp = fdo->bulkIrp;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = in ? IRP_MJ_READ : IRP_MJ_WRITE;
  next->Parameters.Read.Length = length;
  irp->UserBuffer = buffer;
  irp->MdlAddress = mdl;
  NTSTATUS status = LowerSendIrp(fdo, irp);
  *moved = NT_SUCCESS(status) ? static_cast<ULONG>(irp->IoStatus.Information) : 0;
  // The MDL belongs to the caller and is detached before the IRP is used again.
  irp->MdlAddress = nullptr;
  IoReuseIrp(irp, STATUS_SUCCESS);
  *usbdStatus = 0;
  // A separate control request on controlIrp. The value was set to 0 first, so a query that fails
  // without writing leaves no old code behind.
  LowerGetTransferStatus(fdo, usbdStatus);
  return status;
}

// Either sign is enough: the NTSTATUS of the call or the USB status fetched after it.
bool IsGone(NTSTATUS status, ULONG usbd) {
  return status == STATUS_DEVICE_NOT_CONNECTED || usbd == USBD_STATUS_DEVICE_GONE;
}

// ---- queue ----

FdoExtension* FdoOfChildDevice(PDEVICE_OBJECT device) {
  return static_cast<PdoExtension*>(device->DeviceExtension)->parent;
}

// The transport lock must be held. An entry with no neighbour on one side moves the head or tail
// instead; removing the only entry sets both to null.
void Unlink(FdoExtension* fdo, QueueEntry* e) {
  (e->prev != nullptr ? e->prev->next : fdo->queueHead) = e->next;
  (e->next != nullptr ? e->next->prev : fdo->queueTail) = e->prev;
  e->next = e->prev = nullptr;
  --fdo->queueCount;
}

// Cancels a request that is still queued. Whoever unlinks the entry under the transport lock
// completes the IRP, so this routine searches for it and backs out if the worker or a flush was
// quicker.
void QueueCancelRoutine(PDEVICE_OBJECT device, PIRP irp) {
  // The system cancel lock is given up before the transport lock is taken, so the two are not
  // nested here.
  IoReleaseCancelSpinLock(irp->CancelIrql);
  FdoExtension* fdo = FdoOfChildDevice(device);
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  QueueEntry* e = fdo->queueHead;
  while (e != nullptr && e->irp != irp) e = e->next;
  // Already taken out of the queue: the one that took it completes the IRP, and completing it here
  // too would be a second completion.
  if (e == nullptr) {
    KeReleaseSpinLock(&fdo->transportLock, irql);
    return;
  }
  Unlink(fdo, e);
  KeReleaseSpinLock(&fdo->transportLock, irql);
  BusCompleteRequest(irp, STATUS_CANCELLED, 0);
  ExFreePoolWithTag(e, kBusPoolTag);
}

// Under the transport lock: takes every entry out of the queue, each
// request's cancel routine taken back, into a private list.
QueueEntry* QueueDetachAll(FdoExtension* fdo) {
  QueueEntry* list = fdo->queueHead;
  // A cancel routine that has already started is not stopped by this, but it then waits for the
  // lock and finds the queue empty.
  for (QueueEntry* e = list; e != nullptr; e = e->next) IoSetCancelRoutine(e->irp, nullptr);
  fdo->queueHead = fdo->queueTail = nullptr;
  fdo->queueCount = 0;
  return list;
}

// Outside the lock: completes a detached list.
void QueueCompleteList(QueueEntry* list, NTSTATUS status, UCHAR srbStatus) {
  while (list != nullptr) {
    // Read before the entry is freed at the end of the round.
    QueueEntry* next = list->next;
    list->srb->SrbStatus = srbStatus;
    BusCompleteRequest(list->irp, status, 0);
    ExFreePoolWithTag(list, kBusPoolTag);
    list = next;
  }
}

// Stops the worker from taking further ordinary requests; those already waiting stay queued, and
// the exchange in progress is not touched.
void QueueFreeze(FdoExtension* fdo) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  fdo->frozen = TRUE;
  KeReleaseSpinLock(&fdo->transportLock, irql);
}

void QueueRelease(FdoExtension* fdo) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  fdo->frozen = FALSE;
  // The worker leaves its loop on a frozen queue and sleeps, so it must be woken to look at the
  // waiting entries again.
  KeSetEvent(&fdo->workEvent, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&fdo->transportLock, irql);
}

// Queues a request for the worker and returns STATUS_PENDING, or completes it at once when memory
// is short or it was already cancelled.
NTSTATUS QueueSubmitSrb(PdoExtension* pdo, PIRP irp, PSCSI_REQUEST_BLOCK srb) {
  FdoExtension* fdo = pdo->parent;
  auto* e = static_cast<QueueEntry*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(QueueEntry), kBusPoolTag));
  if (e == nullptr) return BusCompleteRequest(irp, STATUS_INSUFFICIENT_RESOURCES, 0);
  *e = QueueEntry{srb, pdo, irp, nullptr, nullptr};
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  // The worker looks at the head only, so while frozen a bypass request must go in front of the
  // ordinary ones or it would never be reached. Of two waiting bypass requests the later one runs
  // first.
  if (fdo->frozen && (srb->SrbFlags & SRB_FLAGS_BYPASS_FROZEN_QUEUE)) {
    e->next = fdo->queueHead;
    (fdo->queueHead != nullptr ? fdo->queueHead->prev : fdo->queueTail) = e;
    fdo->queueHead = e;
  } else {
    e->prev = fdo->queueTail;
    (fdo->queueTail != nullptr ? fdo->queueTail->next : fdo->queueHead) = e;
    fdo->queueTail = e;
  }
  ++fdo->queueCount;
  IoSetCancelRoutine(irp, QueueCancelRoutine);
  // Catches a cancel that came before the routine was set. If the exchange returns null, the
  // cancel routine is already on its way and will find the entry once the lock is free, so the
  // request stays queued for it.
  if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
    Unlink(fdo, e);
    KeReleaseSpinLock(&fdo->transportLock, irql);
    ExFreePoolWithTag(e, kBusPoolTag);
    return BusCompleteRequest(irp, STATUS_CANCELLED, 0);
  }
  KeSetEvent(&fdo->workEvent, IO_NO_INCREMENT, FALSE);
  // Done under the lock, before the worker or a cancel can take the entry and complete the IRP.
  IoMarkIrpPending(irp);
  KeReleaseSpinLock(&fdo->transportLock, irql);
  return STATUS_PENDING;
}

// ---- the exchange ----

NTSTATUS BotExecuteSrb(PdoExtension* pdo, PSCSI_REQUEST_BLOCK srb, PMDL mdl, ULONG_PTR* information,
                       bool* needsSense) {
  FdoExtension* fdo = pdo->parent;
  *information = 0;
  *needsSense = false;
  ULONG usbd = 0;
  ULONG moved = 0;
  // Result of the data stage, kept aside until the status wrapper confirms the command; a failed
  // or invalid status overrides it.
  UCHAR candidate = SRB_STATUS_SUCCESS;
  NTSTATUS status;

  BotBuildCommandWrapper(&pdo->cbw, srb->SrbFlags, pdo->lun, srb->DataTransferLength, srb->CdbLength, srb->Cdb);
  status = LowerBulk(fdo, false, &pdo->cbw, kCbwLength, nullptr, &usbd, &moved);
  if (IsGone(status, usbd)) goto gone;
  if (!NT_SUCCESS(status)) goto reset;

  // SRB_FLAGS_UNSPECIFIED_DIRECTION is both direction bits together, so the test means that at
  // least one is set. With both set the transfer counts as data in.
  if (mdl != nullptr && (srb->SrbFlags & SRB_FLAGS_UNSPECIFIED_DIRECTION) != 0) {
    bool in = (srb->SrbFlags & SRB_FLAGS_DATA_IN) != 0;
    ULONG asked = srb->DataTransferLength;
    // The request's MDL may describe more than this SRB transfers, so a partial one covers just
    // the bytes from DataBuffer on.
    PMDL partial = IoAllocateMdl(srb->DataBuffer, asked, FALSE, FALSE, nullptr);
    if (partial == nullptr) {
      srb->SrbStatus = SRB_STATUS_ERROR;
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    IoBuildPartialMdl(mdl, partial, srb->DataBuffer, asked);
    status = LowerBulk(fdo, in, srb->DataBuffer, asked, partial, &usbd, &moved);
    IoFreeMdl(partial);
    if (NT_SUCCESS(status)) {
      candidate = moved > asked ? SRB_STATUS_DATA_OVERRUN : SRB_STATUS_SUCCESS;
      // Reports what was really moved: 512 bytes asked and 36 received leaves 36 here, which also
      // becomes the information value on success.
      srb->DataTransferLength = moved;
    } else if (IsGone(status, usbd)) {
      goto gone;
    } else if (usbd == USBD_STATUS_STALL_PID) {
      // The stalled pipe must be cleared before it can be used again; after a stall on data in,
      // the status wrapper comes over that same pipe.
      if (in) LowerResetInPipe(fdo);
      else LowerResetOutPipe(fdo);
      // A stall means the device ended the data early. The command may still have passed, so the
      // exchange goes on to the status, with a length of 0 because LowerBulk reports no bytes for
      // a failed transfer.
      candidate = SRB_STATUS_DATA_OVERRUN;
      srb->DataTransferLength = moved;
    } else {
      goto reset;
    }
  }

  status = LowerBulk(fdo, true, pdo->csw, kCswLength, nullptr, &usbd, &moved);
  if (IsGone(status, usbd)) goto gone;
  // Only one retry: a second stall is still a failure and falls into the reset below.
  if (!NT_SUCCESS(status) && usbd == USBD_STATUS_STALL_PID) {
    LowerResetInPipe(fdo);
    status = LowerBulk(fdo, true, pdo->csw, kCswLength, nullptr, &usbd, &moved);
    if (IsGone(status, usbd)) goto gone;
  }
  if (!NT_SUCCESS(status)) goto reset;
  // The check takes the bytes actually received: a short wrapper never
  // passes on what an earlier command left in the buffer.
  switch (BotCheckStatusWrapper(pdo->csw, moved)) {
    case BotStatusVerdict::Passed:
      *information = srb->DataTransferLength;
      // Either success or the overrun noted in the data stage; the call itself returns
      // STATUS_SUCCESS in both cases.
      srb->SrbStatus = candidate;
      srb->ScsiStatus = SCSISTAT_GOOD;
      return STATUS_SUCCESS;
    // The transport worked and the device refused the command, so there is no reset and no freeze.
    // The worker fetches the sense data.
    case BotStatusVerdict::Failed:
      *needsSense = true;
      srb->SrbStatus = SRB_STATUS_ERROR;
      srb->ScsiStatus = SCSISTAT_CHECK_CONDITION;
      return STATUS_IO_DEVICE_ERROR;
    // A phase error or a wrapper that does not belong to this command means that host and device
    // are out of step, so it falls through to reset recovery.
    default:
      break;
  }

reset:
  LowerResetRecovery(fdo);
  srb->SrbStatus = SRB_STATUS_BUS_RESET;
  srb->ScsiStatus = SCSISTAT_GOOD;
  status = STATUS_IO_DEVICE_ERROR;
  goto freeze;

gone: {
  LARGE_INTEGER delay;
  delay.QuadPart = kGoneDelay;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
  srb->SrbStatus = SRB_STATUS_NO_HBA;
  srb->ScsiStatus = SCSISTAT_CHECK_CONDITION;
  status = STATUS_DEVICE_NOT_CONNECTED;
}

freeze:
  // The frozen bit is added to the status so that the sender knows it must release the queue:
  // SRB_STATUS_BUS_RESET 0x0E becomes 0x4E. Sense requests set the flag and leave the queue
  // running.
  if (!(srb->SrbFlags & SRB_FLAGS_NO_QUEUE_FREEZE)) {
    srb->SrbStatus |= SRB_STATUS_QUEUE_FROZEN;
    QueueFreeze(fdo);
  }
  return status;
}

// Runs REQUEST SENSE straight through BotExecuteSrb, on the worker's thread and ahead of anything
// queued. Its own needsSense result is ignored, so a failing sense command does not ask for sense
// again.
NTSTATUS BotRequestSense(PdoExtension* pdo, PSCSI_REQUEST_BLOCK failed) {
  auto* srb = static_cast<PSCSI_REQUEST_BLOCK>(
      ExAllocatePoolWithTag(NonPagedPool, sizeof(SCSI_REQUEST_BLOCK), kBusPoolTag));
  if (srb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
  PMDL mdl = IoAllocateMdl(failed->SenseInfoBuffer, failed->SenseInfoBufferLength, FALSE, FALSE, nullptr);
  if (mdl == nullptr) {
    ExFreePoolWithTag(srb, kBusPoolTag);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  // Describes the buffer without locking its pages, so the sense buffer must be in nonpaged
  // memory.
  MmBuildMdlForNonPagedPool(mdl);
  RtlZeroMemory(srb, sizeof *srb);
  srb->Length = sizeof *srb;
  srb->Function = SRB_FUNCTION_EXECUTE_SCSI;
  srb->Lun = pdo->lun;
  srb->CdbLength = 6;
  srb->Cdb[0] = SCSIOP_REQUEST_SENSE;
  // The LUN sits in the top three bits of this byte: LUN 3 gives 0x60.
  srb->Cdb[1] = static_cast<UCHAR>(pdo->lun << 5);
  srb->Cdb[4] = failed->SenseInfoBufferLength;
  srb->SrbFlags = SRB_FLAGS_DATA_IN | SRB_FLAGS_NO_QUEUE_FREEZE;
  srb->DataBuffer = failed->SenseInfoBuffer;
  srb->DataTransferLength = failed->SenseInfoBufferLength;
  ULONG_PTR information;
  bool needsSense;
  NTSTATUS status = BotExecuteSrb(pdo, srb, mdl, &information, &needsSense);
  // Added to the status the failed request already has: SRB_STATUS_ERROR 0x04 becomes 0x84.
  // Without the bit the sender cannot tell that the buffer was filled.
  if (NT_SUCCESS(status)) failed->SrbStatus |= SRB_STATUS_AUTOSENSE_VALID;
  IoFreeMdl(mdl);
  ExFreePoolWithTag(srb, kBusPoolTag);
  return status;
}

// ---- worker ----

void TransportWorkerThread(PVOID context) {
  auto* fdo = static_cast<FdoExtension*>(context);
  KIRQL irql;
  for (;;) {
    KeWaitForSingleObject(&fdo->workEvent, Executive, KernelMode, FALSE, nullptr);
    // Cleared before the state is read, so a wake-up that arrives later causes one more round
    // instead of being lost.
    KeClearEvent(&fdo->workEvent);
    KeAcquireSpinLock(&fdo->transportLock, &irql);
    // Checked only after a wake-up, not between requests: a stop takes effect once the inner loop
    // has ended. The lock is held on entry to that loop and again whenever it is left.
    if (fdo->stop) {
      KeReleaseSpinLock(&fdo->transportLock, irql);
      break;
    }
    for (;;) {
      // A pause with stopping flushes what waits even though the worker is
      // no longer active: the requests end as "no device" at once.
      if (fdo->flush) {
        QueueEntry* list = QueueDetachAll(fdo);
        // Requests are completed without the lock, because completion calls code of other drivers
        // that may send new requests here.
        KeReleaseSpinLock(&fdo->transportLock, irql);
        QueueCompleteList(list, STATUS_UNSUCCESSFUL, SRB_STATUS_NO_DEVICE);
        KeAcquireSpinLock(&fdo->transportLock, &irql);
        break;
      }
      // Before TransportStart sets running, the queue is served even though active is still false.
      // Afterwards active decides.
      if (fdo->running && !fdo->active) break;
      KeClearEvent(&fdo->idleEvent);
      QueueEntry* e = fdo->queueHead;
      if (e == nullptr) break;
      // Only the head is tested, which relies on QueueSubmitSrb putting bypass requests in front.
      if (fdo->frozen && !(e->srb->SrbFlags & SRB_FLAGS_BYPASS_FROZEN_QUEUE)) break;
      Unlink(fdo, e);
      // Taken back: from here the worker owns the request, a cancel that
      // comes now finds nothing in the queue.
      IoSetCancelRoutine(e->irp, nullptr);
      // The exchange blocks, which is not allowed while holding a spin lock.
      KeReleaseSpinLock(&fdo->transportLock, irql);

      ULONG_PTR information = 0;
      bool needsSense = false;
      PSCSI_REQUEST_BLOCK srb = e->srb;
      NTSTATUS status = BotExecuteSrb(e->child, srb, e->irp->MdlAddress, &information, &needsSense);
      // Sense goes only where the request asked for it and has room for it.
      if (needsSense && !(srb->SrbFlags & SRB_FLAGS_DISABLE_AUTOSENSE) && srb->SenseInfoBuffer != nullptr &&
          srb->SenseInfoBufferLength != 0)
        BotRequestSense(e->child, srb);
      // Comes after the sense request, because the SRB and its sense buffer belong to the sender
      // again once the IRP is completed.
      BusCompleteRequest(e->irp, status, information);
      ExFreePoolWithTag(e, kBusPoolTag);
      KeAcquireSpinLock(&fdo->transportLock, &irql);
    }
    // Set under the same lock under which TransportPause clears it, so a pause cannot mistake an
    // earlier idle signal for the answer to its own wake-up.
    KeSetEvent(&fdo->idleEvent, IO_NO_INCREMENT, FALSE);
    KeReleaseSpinLock(&fdo->transportLock, irql);
  }
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  // Takes what was queued up to the stop, so that no request is left pending without a worker.
  QueueEntry* list = QueueDetachAll(fdo);
  KeReleaseSpinLock(&fdo->transportLock, irql);
  QueueCompleteList(list, STATUS_UNSUCCESSFUL, SRB_STATUS_NO_DEVICE);
  // Does not return; the thread object becomes signalled, which ends the wait in
  // TransportTeardown.
  PsTerminateSystemThread(STATUS_SUCCESS);
}

NTSTATUS PdoSucceedSrb(PIRP irp, PSCSI_REQUEST_BLOCK srb) {
  srb->SrbStatus = SRB_STATUS_SUCCESS;
  return BusCompleteRequest(irp, STATUS_SUCCESS, 0);
}

}  // namespace

// Sends a control code with no input and an optional output buffer, which the lower driver fills
// directly. The one controlIrp is shared and not locked here, so calls must not overlap.
NTSTATUS LowerControl(FdoExtension* fdo, ULONG code, PVOID output, ULONG outputLength) {
  PIRP irp = fdo->controlIrp;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = 0;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  irp->AssociatedIrp.SystemBuffer = output;
  return LowerSendAndReuseIrp(fdo, irp);
}

// Handles the SRB functions of a child. Only EXECUTE_SCSI reaches the device through the queue;
// the others are answered at once.
NTSTATUS PdoDispatchScsi(PdoExtension* pdo, PIRP irp) {
  FdoExtension* fdo = pdo->parent;
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  // A request that passes this test just before a stopping pause is still ended by the worker,
  // which flushes the queue while flush is set.
  bool stopping = fdo->stopping;
  KeReleaseSpinLock(&fdo->transportLock, irql);
  if (stopping) return BusCompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
  PSCSI_REQUEST_BLOCK srb = IoGetCurrentIrpStackLocation(irp)->Parameters.Scsi.Srb;
  switch (srb->Function) {
    case SRB_FUNCTION_EXECUTE_SCSI:
      return QueueSubmitSrb(pdo, irp, srb);
    case SRB_FUNCTION_CLAIM_DEVICE: {
      KeAcquireSpinLock(&pdo->lock, &irql);
      // Test and set under one lock, so of two callers claiming at once exactly one sees it free.
      // Setting it again when busy changes nothing.
      bool busy = pdo->claimed;
      pdo->claimed = TRUE;
      KeReleaseSpinLock(&pdo->lock, irql);
      if (busy) {
        srb->SrbStatus = SRB_STATUS_BUSY;
        return BusCompleteRequest(irp, STATUS_DEVICE_BUSY, 0);
      }
      return PdoSucceedSrb(irp, srb);
    }
    case SRB_FUNCTION_RELEASE_QUEUE:
      QueueRelease(fdo);
      return PdoSucceedSrb(irp, srb);
    case SRB_FUNCTION_RELEASE_DEVICE:
      KeAcquireSpinLock(&pdo->lock, &irql);
      pdo->claimed = FALSE;
      KeReleaseSpinLock(&pdo->lock, irql);
      return PdoSucceedSrb(irp, srb);
    case SRB_FUNCTION_FLUSH:
      return PdoSucceedSrb(irp, srb);
    case SRB_FUNCTION_FLUSH_QUEUE:
      QueueFlush(fdo);
      return PdoSucceedSrb(irp, srb);
    default:
      return BusCompleteRequest(irp, STATUS_UNSUCCESSFUL, 0);
  }
}

// Ends all waiting requests and lifts a freeze as well. The worker need not be woken, since the
// queue is empty afterwards; an exchange in progress runs to its end.
void QueueFlush(FdoExtension* fdo) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  fdo->frozen = FALSE;
  QueueEntry* list = QueueDetachAll(fdo);
  KeReleaseSpinLock(&fdo->transportLock, irql);
  QueueCompleteList(list, STATUS_UNSUCCESSFUL, SRB_STATUS_REQUEST_FLUSHED);
}

// Sets the transport up in order: IRPs, open of the lower device, worker, children. Any failing
// step leaves the cleaning up to TransportTeardown.
NTSTATUS TransportStart(FdoExtension* fdo) {
  KeInitializeEvent(&fdo->workEvent, NotificationEvent, FALSE);
  KeInitializeEvent(&fdo->idleEvent, NotificationEvent, FALSE);
  // The IRPs go straight to the lower device, so its own stack size is enough.
  CCHAR stackSize = fdo->lower->StackSize;
  fdo->openIrp = IoAllocateIrp(stackSize, FALSE);
  fdo->closeIrp = IoAllocateIrp(stackSize, FALSE);
  fdo->controlIrp = IoAllocateIrp(stackSize, FALSE);
  fdo->bulkIrp = IoAllocateIrp(stackSize, FALSE);
  NTSTATUS status = STATUS_SUCCESS;
  if (fdo->openIrp == nullptr || fdo->closeIrp == nullptr || fdo->controlIrp == nullptr || fdo->bulkIrp == nullptr)
    status = STATUS_INSUFFICIENT_RESOURCES;
  if (NT_SUCCESS(status)) status = LowerSendMajor(fdo, fdo->openIrp, IRP_MJ_CREATE);
  if (NT_SUCCESS(status)) {
    fdo->lowerOpened = TRUE;
    HANDLE thread;
    status = PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, TransportWorkerThread, fdo);
    if (NT_SUCCESS(status)) {
      // The handle is swapped for an object pointer, which TransportTeardown can wait on from any
      // process context; the handle is closed at once.
      status = ObReferenceObjectByHandle(thread, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &fdo->worker, nullptr);
      ZwClose(thread);
    }
  }
  if (NT_SUCCESS(status)) status = FdoEnumerateLuns(fdo);
  if (!NT_SUCCESS(status)) {
    TransportTeardown(fdo);
    return status;
  }
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  // Set last. From here on the worker takes requests only while active is set, which
  // TransportResume does.
  fdo->running = TRUE;
  KeReleaseSpinLock(&fdo->transportLock, irql);
  return STATUS_SUCCESS;
}

// Halts the worker and returns when no exchange is in progress, so it may block. With stopping
// false the queue is kept for TransportResume; with true it is flushed, new requests are refused
// and a later resume does nothing.
void TransportPause(FdoExtension* fdo, bool stopping) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  // Only a running transport has a worker to wait for; after a start that
  // failed there is nothing to pause.
  if (!fdo->running) {
    KeReleaseSpinLock(&fdo->transportLock, irql);
    return;
  }
  if (stopping) fdo->stopping = TRUE;
  fdo->active = FALSE;
  if (stopping) fdo->flush = TRUE;
  // The worker answers this wake-up with the idle event, so the wait below
  // ends only once the exchange in progress (if any) is over.
  KeClearEvent(&fdo->idleEvent);
  KeSetEvent(&fdo->workEvent, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&fdo->transportLock, irql);
  KeWaitForSingleObject(&fdo->idleEvent, Executive, KernelMode, FALSE, nullptr);
}

// Lets the worker take requests again. It only takes the lock and sets an event, with no wait, so
// it can be called from the D0 completion routine. It has no effect before the start is complete
// or once stopping is set.
void TransportResume(FdoExtension* fdo) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  if (fdo->running && !fdo->stopping && !fdo->active) {
    fdo->active = TRUE;
    fdo->flush = FALSE;
    KeSetEvent(&fdo->workEvent, IO_NO_INCREMENT, FALSE);
  }
  KeReleaseSpinLock(&fdo->transportLock, irql);
}

// Undoes TransportStart from whatever step it reached, so each part is tested before it is
// released. The order matters: the worker uses the IRPs and the children, so it has to be gone
// first.
void TransportTeardown(FdoExtension* fdo) {
  KIRQL irql;
  KeAcquireSpinLock(&fdo->transportLock, &irql);
  // Makes a later TransportPause return at once instead of waiting for a worker that no longer
  // exists.
  fdo->running = FALSE;
  bool worker = fdo->worker != nullptr;
  if (worker) {
    fdo->stop = TRUE;
    KeSetEvent(&fdo->workEvent, IO_NO_INCREMENT, FALSE);
  }
  KeReleaseSpinLock(&fdo->transportLock, irql);
  if (worker) {
    KeWaitForSingleObject(fdo->worker, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(fdo->worker);
    fdo->worker = nullptr;
    // Reset so that the worker of a later start does not exit at its first wake-up.
    fdo->stop = FALSE;
  }
  if (fdo->lowerOpened) {
    // Needs closeIrp, so it comes before the IRPs are freed.
    LowerSendMajor(fdo, fdo->closeIrp, IRP_MJ_CLOSE);
    fdo->lowerOpened = FALSE;
  }
  for (PIRP* irp : {&fdo->openIrp, &fdo->closeIrp, &fdo->controlIrp, &fdo->bulkIrp}) {
    if (*irp != nullptr) IoFreeIrp(*irp);
    *irp = nullptr;
  }
  FdoFreeChildren(fdo);
}
