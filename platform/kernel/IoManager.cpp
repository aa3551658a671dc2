// Simulated I/O manager.
#include "platform/kernel/IoManager.h"

#include <algorithm>
#include <cstring>

#include "platform/kernel/KernelControl.h"

namespace platform::kernel {

namespace {

constexpr unsigned kIrpLimitMs = 10000;
constexpr ULONG kTagSystemBuffer = 0x66754253;  // "SBuf"

// The stack size comes from the top device, so every driver below has its own location. The event
// and the status block belong to the caller and must outlive the IRP's completion. A notification
// event stays set, so it can be polled and then waited on.
PIRP NewIrp(PDEVICE_OBJECT top, PKEVENT done, IO_STATUS_BLOCK* iosb) {
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  if (irp == nullptr) BugCheck("the I/O manager could not allocate an IRP");
  KeInitializeEvent(done, NotificationEvent, FALSE);
  irp->DriverAllocated = false;
  irp->UserEvent = done;
  irp->UserIosb = iosb;
  irp->IoStatus.Status = STATUS_SUCCESS;
  return irp;
}

}  // namespace

// Sends the IRP, waits for its end and checks the dispatch rules on the way. It does not free the
// IRP, as the status block is still reached through it after completion.
IoManager::Result IoManager::Run(PDEVICE_OBJECT device, PIRP irp) {
  KEVENT* done = irp->UserEvent;
  NTSTATUS returned = IoCallDriver(device, irp);
  // Any return value other than STATUS_PENDING says that the IRP is already finished, so its event
  // has to be set by now.
  if (returned != STATUS_PENDING && KeReadStateEvent(done) == 0)
    BugCheck("a dispatch routine returned without pending an IRP it did not complete");
  if (!WaitEventFor(done, kIrpLimitMs)) BugCheck("an IRP never completed");
  // When the call finished at once, the returned status and the one in the IRP must agree. A
  // pending return is not compared.
  if (returned != STATUS_PENDING && returned != irp->UserIosb->Status)
    BugCheck("a dispatch routine returned a status other than the IRP's");
  return {irp->UserIosb->Status, irp->UserIosb->Information};
}

IoManager::Result IoManager::Create(PDEVICE_OBJECT device, bool directory) {
  KEVENT done;
  IO_STATUS_BLOCK iosb{};
  PIRP irp = NewIrp(device, &done, &iosb);
  irp->RequestorMode = UserMode;
  PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
  s->MajorFunction = IRP_MJ_CREATE;
  s->Parameters.Create.Options = directory ? FILE_DIRECTORY_FILE : 0;
  // One file object serves all requests of this IoManager, so a close carries the same object as
  // the create before it. Creating on another device repoints its DeviceObject.
  s->FileObject = &file_;
  file_.DeviceObject = device;
  Result r = Run(device, irp);
  IoFreeIrp(irp);
  return r;
}

IoManager::Result IoManager::Close(PDEVICE_OBJECT device) { return Send(device, IRP_MJ_CLOSE); }

IoManager::Result IoManager::Send(PDEVICE_OBJECT device, UCHAR major, UCHAR minor) {
  KEVENT done;
  IO_STATUS_BLOCK iosb{};
  PIRP irp = NewIrp(device, &done, &iosb);
  irp->RequestorMode = UserMode;
  PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
  s->MajorFunction = major;
  s->MinorFunction = minor;
  s->FileObject = &file_;
  Result r = Run(device, irp);
  IoFreeIrp(irp);
  return r;
}

// Input and output share one system buffer, so a driver that writes output overwrites its input.
// The caller's own buffers are touched only here, before and after the run.
IoManager::Result IoManager::DeviceIoControl(PDEVICE_OBJECT device, ULONG code, const void* input, ULONG inputLength,
                                             void* output, ULONG outputLength, bool caller32Bit, UCHAR minor) {
  KEVENT done;
  IO_STATUS_BLOCK iosb{};
  PIRP irp = NewIrp(device, &done, &iosb);
  irp->RequestorMode = UserMode;
  irp->Caller32Bit = caller32Bit;
  // The buffer fits the larger side: 44 bytes in and 8 out give 44. If both are zero there is no
  // buffer and the driver sees a null pointer.
  ULONG size = std::max(inputLength, outputLength);
  void* system = nullptr;
  if (size != 0) {
    system = ExAllocatePoolWithTag(NonPagedPool, size, kTagSystemBuffer);
    if (system == nullptr) BugCheck("the I/O manager could not allocate a system buffer");
    if (inputLength != 0) std::memcpy(system, input, inputLength);
  }
  irp->AssociatedIrp.SystemBuffer = system;
  irp->UserBuffer = output;
  PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
  s->MajorFunction = IRP_MJ_DEVICE_CONTROL;
  s->MinorFunction = minor;
  s->FileObject = &file_;
  s->Parameters.DeviceIoControl.IoControlCode = code;
  s->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  s->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  Result r = Run(device, irp);
  if (system != nullptr) {
    // On failure the caller's output is left untouched, whatever Information says. The length
    // check precedes the copy because Information comes from the driver.
    if (NT_SUCCESS(r.status) && output != nullptr) {
      // The I/O manager copies Information bytes back: more than the caller's
      // buffer holds would overrun it.
      if (r.information > outputLength) BugCheck("a driver returned more output than the caller's buffer holds");
      std::memcpy(output, system, r.information);
    }
    ExFreePoolWithTag(system, kTagSystemBuffer);
  }
  IoFreeIrp(irp);
  return r;
}

// The outcome is copied into the return value before the pending object is destroyed, which then
// frees the MDL and the IRP.
IoManager::Result IoManager::SendSrb(PDEVICE_OBJECT device, PSCSI_REQUEST_BLOCK srb) {
  auto pending = SubmitSrb(device, srb);
  if (!pending->Wait()) BugCheck("a SCSI request never completed");
  return pending->Outcome();
}

std::unique_ptr<IoManager::PendingSrb> IoManager::SubmitSrb(PDEVICE_OBJECT device, PSCSI_REQUEST_BLOCK srb) {
  auto p = std::make_unique<PendingSrb>();
  // The event and status block live inside the heap object, so their addresses stay valid when
  // ownership passes to the caller.
  p->irp_ = NewIrp(device, &p->done_, &p->iosb_);
  if (srb->DataBuffer != nullptr && srb->DataTransferLength != 0) {
    // Passing the IRP makes IoAllocateMdl link the MDL to it. A request without data gets no MDL.
    p->mdl_ = IoAllocateMdl(srb->DataBuffer, srb->DataTransferLength, FALSE, FALSE, p->irp_);
    if (p->mdl_ == nullptr) BugCheck("the I/O manager could not allocate an MDL");
    MmBuildMdlForNonPagedPool(p->mdl_);
  }
  srb->OriginalRequest = p->irp_;
  PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(p->irp_);
  s->MajorFunction = IRP_MJ_SCSI;
  s->MinorFunction = 1;
  s->Parameters.Scsi.Srb = srb;
  // The driver may still hold the IRP on return, so the caller has to keep the SRB and its data
  // buffer alive until the request ends.
  NTSTATUS returned = IoCallDriver(device, p->irp_);
  if (returned != STATUS_PENDING && KeReadStateEvent(&p->done_) == 0)
    BugCheck("a dispatch routine returned without pending an IRP it did not complete");
  return p;
}

// Waits first if no wait has succeeded yet, because the driver may still be using the IRP, the MDL
// and the event stored here.
IoManager::PendingSrb::~PendingSrb() {
  if (!waited_ && !Wait()) BugCheck("a SCSI request never completed");
  if (mdl_ != nullptr) IoFreeMdl(mdl_);
  if (irp_ != nullptr) {
    // The MDL is already freed, so the IRP must not keep pointing at it when it is freed in turn.
    irp_->MdlAddress = nullptr;
    IoFreeIrp(irp_);
  }
}

// May be called again after a timeout or a success, as the event stays set once the request has
// ended.
bool IoManager::PendingSrb::Wait() {
  waited_ = WaitEventFor(&done_, kIrpLimitMs);
  return waited_;
}

bool IoManager::PendingSrb::Done() { return KeReadStateEvent(&done_) != 0; }

// Only asks for cancellation; the request's end still has to be awaited.
bool IoManager::PendingSrb::Cancel() { return IoCancelIrp(irp_) != 0; }

}  // namespace platform::kernel
