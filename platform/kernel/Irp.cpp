// IRPs and their stack locations, IoCallDriver and completion, cancel, MDLs
// and probing, the power manager's requests.
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "platform/kernel/KernelControl.h"
#include "platform/kernel/Wdm.h"
#include "platform/kernel/internal/PoolInfo.h"

using platform::kernel::BugCheck;

namespace {

// Guards the cancel step of every IRP here. IoCancelIrp takes it and, when it finds a cancel
// routine, calls that routine with the lock still held, so the routine is the one that releases
// it.
KSPIN_LOCK cancelLock;

// Shared by MmProbeAndLockPages and the controls at the end of the file; lock is held for every
// access to the other fields.
struct ProbeState {
  std::mutex lock;
  // Start address to length in bytes. The ordering by address lets a probe find the nearest range
  // that starts at or below its buffer.
  std::map<const BYTE*, std::size_t> userRanges;
  NTSTATUS failStatus = STATUS_SUCCESS;
  // Probes still to fail. It is looked at before the processor mode, so kernel-mode probes use it
  // up too.
  int failCount = 0;
};

// Built on first use and never deleted, so it stays usable while static objects are being
// destroyed at exit.
ProbeState& Probe() {
  static ProbeState* state = new ProbeState;
  return *state;
}

// A dispatch routine that returns STATUS_PENDING must have marked its stack
// location pending by the time completion passes that location: during the
// call, or through the completion routine it set below (the usual
// "if (Irp->PendingReturned) IoMarkIrpPending(Irp)"), or by the propagation
// of a lower driver's mark when it set none. Calls in progress are watched by
// their location (IoMarkIrpPending marks the watch; completion passing the
// location marks it unwound); a call that returned STATUS_PENDING unmarked
// leaves its location owed, checked when completion reaches it. Only
// addresses are kept, so an IRP is never touched after its routine returned.
struct DispatchCall {
  PIO_STACK_LOCATION location;
  bool marked;
  bool unwound;
};

// One lock covers both containers, so a call can leave active and enter owed in a single step that
// completion on another thread can't split.
struct DispatchCalls {
  std::mutex lock;
  // Points at variables in the frames of IoCallDriver, which removes each one before it returns.
  // Two entries can share a location: with StackCount 2, a driver at location 2 that skips goes to
  // 3, and its IoCallDriver comes back to 2.
  std::vector<DispatchCall*> active;
  // Sorted by address so that ForgetLocations can drop a whole IRP's locations as one range.
  std::set<PIO_STACK_LOCATION> owed;
};

DispatchCalls& Calls() {
  static DispatchCalls* calls = new DispatchCalls;
  return *calls;
}

// Marks every matching call, not just the first: when a driver skipped its location, its own call
// and the lower driver's call watch the same address, and one mark serves both.
void MarkCalls(PIO_STACK_LOCATION location) {
  DispatchCalls& c = Calls();
  std::lock_guard<std::mutex> guard(c.lock);
  for (DispatchCall* call : c.active)
    if (call->location == location) call->marked = true;
}

// Completion reaches a location: its mark is final now.
void Unwinding(PIO_STACK_LOCATION location) {
  DispatchCalls& c = Calls();
  std::lock_guard<std::mutex> guard(c.lock);
  for (DispatchCall* call : c.active)
    if (call->location == location) call->unwound = true;
  // An unmarked location is no error by itself, since the call may have completed synchronously;
  // it is one only when the location is owed. The test reads Control, so IoCompleteRequest has to
  // call this before it clears that field.
  if (c.owed.erase(location) != 0 && (location->Control & SL_PENDING_RETURNED) == 0)
    BugCheck("a dispatch routine returned STATUS_PENDING without IoMarkIrpPending");
}

// An IRP's locations are reused or freed: nothing is owed on them any more.
void ForgetLocations(PIRP irp) {
  DispatchCalls& c = Calls();
  std::lock_guard<std::mutex> guard(c.lock);
  // A later IRP can be given the same addresses. A debt left behind would then stop the process
  // over a call that this new IRP never made.
  c.owed.erase(c.owed.lower_bound(irp->Stack), c.owed.upper_bound(irp->Stack + irp->StackCount));
}

// Two waits share this lock: idle belongs to inFlight, and released belongs to busy.
struct PowerState {
  std::mutex lock;
  std::condition_variable idle;
  // Requests accepted by PoRequestPowerIrp whose completion function has not yet finished.
  // WaitPowerIdle waits for zero.
  int inFlight = 0;
  // The power IRP each device stack is busy with, until PoStartNextPowerIrp.
  std::map<PDEVICE_OBJECT, PIRP> busy;
  std::condition_variable released;
  NTSTATUS failStatus = STATUS_SUCCESS;
  int failCount = 0;
  // Written by PoSetPowerState. A device with no entry is reported as PowerDeviceUnspecified.
  std::map<PDEVICE_OBJECT, DEVICE_POWER_STATE> reported;
};

// Never deleted, because the detached threads of PoRequestPowerIrp may still use it while the
// process exits.
PowerState& Power() {
  static PowerState* state = new PowerState;
  return *state;
}

// How long a power IRP waits for the one before it to be released.
constexpr auto kPowerReleaseLimit = std::chrono::seconds(10);

// Sends a power IRP into a device stack only when the stack is not busy with
// another one: as the power manager of Windows XP does, it waits for
// PoStartNextPowerIrp of the earlier IRP.
void StartPowerIrp(PDEVICE_OBJECT device, PIRP irp) {
  PowerState& p = Power();
  std::unique_lock<std::mutex> guard(p.lock);
  // Passed on with its location skipped, it looks as if it entered again.
  for (const auto& [held, heldIrp] : p.busy)
    if (heldIrp == irp) return;
  // The wait gives up the lock while it sleeps, which lets PoStartNextPowerIrp take it and clear
  // the entry. Only this device's entry counts, so IRPs for different stacks don't hold each other
  // up.
  if (!p.released.wait_for(guard, kPowerReleaseLimit, [&] { return p.busy.count(device) == 0; }))
    BugCheck("a power IRP was never released with PoStartNextPowerIrp");
  p.busy[device] = irp;
}

// When a power IRP is back with whoever sent it: a stack it still holds was
// never released.
void FinishPowerIrp(PIRP irp) {
  // The map is keyed by device, so the IRP has to be searched for among the values.
  // IoCompleteRequest calls this before it wakes the sender, while the pointer still names a live
  // IRP.
  PowerState& p = Power();
  std::lock_guard<std::mutex> guard(p.lock);
  for (const auto& [device, held] : p.busy) {
    if (held == irp) BugCheck("a power IRP completed without PoStartNextPowerIrp");
  }
}

}  // namespace

// ---- IRPs ----

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota) {
  (void)chargeQuota;
  if (stackSize < 1) BugCheck("IoAllocateIrp with no stack location");
  // Rounds the header up to a multiple of 16 so the stack locations behind it start aligned: 200
  // bytes would become 208, and 208 would stay 208.
  SIZE_T irpBytes = (sizeof(IRP) + 15) & ~SIZE_T{15};
  // Header and locations share one pool block, so IoFreeIrp releases both with a single free.
  SIZE_T bytes = irpBytes + static_cast<SIZE_T>(stackSize) * sizeof(IO_STACK_LOCATION);
  void* block = ExAllocatePoolWithTag(NonPagedPool, bytes, platform::kernel::kTagIrp);
  if (block == nullptr) return nullptr;
  auto* irp = new (block) IRP{};
  irp->Type = 6;
  irp->Size = static_cast<USHORT>(bytes);
  irp->StackCount = stackSize;
  irp->Stack = reinterpret_cast<PIO_STACK_LOCATION>(static_cast<BYTE*>(block) + irpBytes);
  // Means that nobody waits for this IRP: its owner must stop completion with
  // STATUS_MORE_PROCESSING_REQUIRED before it passes the top. RunPowerRequest clears the flag for
  // the IRPs it waits on.
  irp->DriverAllocated = true;
  // Needs Stack and StackCount to be set already, because it clears the locations through them.
  IoReuseIrp(irp, STATUS_SUCCESS);
  return irp;
}

// Puts the IRP back to the point before its first IoCallDriver. The stack itself, DriverAllocated,
// UserEvent and UserIosb are kept, so the same owner can send it again.
void IoReuseIrp(PIRP irp, NTSTATUS status) {
  if (irp->CancelRoutine.load() != nullptr) BugCheck("IoReuseIrp with a cancel routine set");
  ForgetLocations(irp);
  std::memset(static_cast<void*>(irp->Stack), 0, static_cast<SIZE_T>(irp->StackCount) * sizeof(IO_STACK_LOCATION));
  irp->MdlAddress = nullptr;
  irp->Flags = 0;
  irp->AssociatedIrp.SystemBuffer = nullptr;
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
  irp->RequestorMode = KernelMode;
  irp->PendingReturned = FALSE;
  irp->Cancel = FALSE;
  irp->UserBuffer = nullptr;
  // Starts one above the top, where there is no current location. With StackCount 3 the number is
  // 4 and the pointer is Stack + 3; the first IoCallDriver lowers them to 3 and Stack + 2, the top
  // location.
  irp->CurrentLocation = static_cast<CCHAR>(irp->StackCount + 1);
  irp->CurrentStackLocation = irp->Stack + irp->StackCount;
  irp->NextPowerStarted = false;
}

void IoFreeIrp(PIRP irp) {
  if (irp->CancelRoutine.load() != nullptr) BugCheck("IoFreeIrp with a cancel routine set");
  // Reads Stack and StackCount from the IRP, so it has to come before the destructor and the free.
  ForgetLocations(irp);
  irp->~IRP();
  ExFreePoolWithTag(irp, platform::kernel::kTagIrp);
}

// Undoes in advance the step down that IoCallDriver makes, so the next driver gets this same
// location with its parameters unchanged.
void IoSkipCurrentIrpStackLocation(PIRP irp) {
  if (irp->CurrentLocation > irp->StackCount) BugCheck("IoSkipCurrentIrpStackLocation past the top");
  ++irp->CurrentLocation;
  ++irp->CurrentStackLocation;
}

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  if (irp->CurrentLocation <= 1) BugCheck("no stack location below the current one");
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  *next = *current;
  // The copied routine, context and flags belong to the driver above. Left in place, its
  // completion routine would run once for this location and again for its own, and an old pending
  // mark would travel down.
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

// The routine is kept in the location below the caller's, because completion calls it on leaving
// that location. With all three flags FALSE it is never called, and completion treats the location
// as having no routine.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN onSuccess,
                            BOOLEAN onError, BOOLEAN onCancel) {
  if (irp->CurrentLocation <= 1) BugCheck("no stack location below the current one");
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  next->Control = 0;
  if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (onError) next->Control |= SL_INVOKE_ON_ERROR;
  if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

// The exchange is atomic, so when cancel and completion race for the routine just one of them gets
// it. A driver that swaps in null and gets null back, after setting a routine, knows that the
// cancel path has taken it.
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) { return irp->CancelRoutine.exchange(routine); }

void IoAcquireCancelSpinLock(PKIRQL irql) { KeAcquireSpinLock(&cancelLock, irql); }

void IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&cancelLock, irql); }

BOOLEAN IoCancelIrp(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  // Set before the routine is taken out. A driver that installs its routine too late for the
  // exchange below can still see Cancel when it checks afterwards.
  irp->Cancel = TRUE;
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  if (routine == nullptr) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  // The cancel routine needs this level to release the cancel lock, as no release follows on this
  // path.
  irp->CancelIrql = irql;
  // The routine may complete the IRP and so lead to its being freed, so the IRP is not touched
  // after this call. TRUE says that a routine was called, not that the IRP has completed.
  routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
  return TRUE;
}

// Works on the current location, so a driver must call it before it passes the IRP on or completes
// it.
void IoMarkIrpPending(PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  location->Control |= SL_PENDING_RETURNED;
  MarkCalls(location);
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  if (irp->CurrentLocation <= 1) BugCheck("IoCallDriver with no stack location left");
  // Taken before the step down: only an IRP sent by its creator stands above the top. A driver
  // that skipped the top location produces the same value, which StartPowerIrp sorts out.
  const bool entering = irp->CurrentLocation == irp->StackCount + 1;
  --irp->CurrentLocation;
  --irp->CurrentStackLocation;
  // Kept in a local because the dispatch routine may complete the IRP, and its owner may free it,
  // before the call returns.
  PIO_STACK_LOCATION stack = irp->CurrentStackLocation;
  stack->DeviceObject = device;
  PDRIVER_DISPATCH dispatch =
      stack->MajorFunction <= IRP_MJ_MAXIMUM_FUNCTION ? device->DriverObject->MajorFunction[stack->MajorFunction]
                                                      : nullptr;
  // The IRP is completed here as a driver would do it, so completion routines set above still run.
  // The status is returned as a constant because the IRP may be gone by then.
  if (dispatch == nullptr) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
  }
  // May block until the stack is released, so it comes before the driver sees the IRP.
  if (entering && !irp->DriverAllocated && stack->MajorFunction == IRP_MJ_POWER) StartPowerIrp(device, irp);
  // Registered before the dispatch routine runs, since another thread may mark or complete the IRP
  // during the call.
  DispatchCall call{stack, false, false};
  {
    std::lock_guard<std::mutex> guard(Calls().lock);
    Calls().active.push_back(&call);
  }
  const NTSTATUS status = dispatch(device, irp);
  {
    DispatchCalls& c = Calls();
    std::lock_guard<std::mutex> guard(c.lock);
    // Nested calls and other threads add and remove entries too, so this one need not be last and
    // is looked up by address.
    c.active.erase(std::find(c.active.begin(), c.active.end(), &call));
    if (status == STATUS_PENDING && !call.marked) {
      // Completion that has passed already cannot mark it any more.
      if (call.unwound) BugCheck("a dispatch routine returned STATUS_PENDING without IoMarkIrpPending");
      // The unwound test and this insert share one hold of the lock. Completion has therefore
      // either set unwound already or will find the location in owed.
      c.owed.insert(stack);
    }
  }
  return status;
}

// Walks up from the current location to the top, calling the completion routine stored in each
// location it leaves. The walk can stop part way, and a later call picks it up from where the IRP
// then stands.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost) {
  (void)priorityBoost;
  if (irp->CurrentLocation > irp->StackCount) BugCheck("IoCompleteRequest of an IRP already completed");
  if (irp->IoStatus.Status == STATUS_PENDING) BugCheck("IoCompleteRequest with STATUS_PENDING");
  if (irp->CancelRoutine.load() != nullptr) BugCheck("IoCompleteRequest with a cancel routine set");
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION stack = irp->CurrentStackLocation;
    Unwinding(stack);
    irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    // Copied out before the location is cleared. Clearing keeps a resumed completion or a reused
    // location from running the same routine twice.
    PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
    PVOID context = stack->Context;
    UCHAR control = stack->Control;
    stack->CompletionRoutine = nullptr;
    stack->Context = nullptr;
    stack->Control = 0;
    // The step up comes before the routine is called, so the routine finds its own driver's
    // location current and an IoMarkIrpPending inside it marks the right one.
    ++irp->CurrentLocation;
    ++irp->CurrentStackLocation;
    // A routine set by the IRP's creator sits in the top location and has no device above it, so
    // it gets null.
    PDEVICE_OBJECT upper = irp->CurrentLocation <= irp->StackCount ? irp->CurrentStackLocation->DeviceObject : nullptr;
    // The cancel flag counts whatever the status is: an IRP that was cancelled but still succeeded
    // calls a routine registered only for cancel.
    bool call = routine != nullptr &&
                ((NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_SUCCESS)) ||
                 (!NT_SUCCESS(irp->IoStatus.Status) && (control & SL_INVOKE_ON_ERROR)) ||
                 (irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
    if (call) {
      // From here the IRP belongs to the routine, which may already have freed or resent it, so
      // nothing in it is read again.
      if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      // No routine ran to pass the mark on, so it is done here. With StackCount 2, a mark on
      // location 1 is carried to location 2; above 2 there is nothing left to mark.
      IoMarkIrpPending(irp);
    }
  }
  // Past the top: the IRP goes back to whoever built it.
  if (irp->DriverAllocated || irp->UserEvent == nullptr)
    BugCheck("completion ran past the top of an IRP nobody waits for");
  FinishPowerIrp(irp);
  // The result must be copied before the event is set: the waiter reads it as soon as it wakes.
  if (irp->UserIosb != nullptr) *irp->UserIosb = irp->IoStatus;
  // Has to be the last step. The woken sender frees the IRP, and the event itself lives in the
  // sender's frame.
  KeSetEvent(irp->UserEvent, IO_NO_INCREMENT, FALSE);
}

BOOLEAN IoIs32bitProcess(PIRP irp) { return irp->Caller32Bit ? TRUE : FALSE; }

// ---- MDLs ----

PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota, PIRP irp) {
  (void)chargeQuota;
  void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(MDL), platform::kernel::kTagMdl);
  if (block == nullptr) return nullptr;
  auto* mdl = new (block) MDL{};
  mdl->Size = sizeof(MDL);
  mdl->StartVa = virtualAddress;
  mdl->ByteCount = length;
  // Only a primary MDL is hung on the IRP, and only when none is there yet. In the other cases the
  // caller holds the sole pointer.
  if (irp != nullptr && !secondaryBuffer && irp->MdlAddress == nullptr) irp->MdlAddress = mdl;
  return mdl;
}

void IoFreeMdl(PMDL mdl) {
  if (mdl->MdlFlags & MDL_PAGES_LOCKED) BugCheck("IoFreeMdl of an MDL with locked pages");
  ExFreePoolWithTag(mdl, platform::kernel::kTagMdl);
}

void MmBuildMdlForNonPagedPool(PMDL mdl) {
  if (platform::kernel::InPagedPool(mdl->StartVa, mdl->ByteCount))
    BugCheck("MmBuildMdlForNonPagedPool over paged pool");
  mdl->MdlFlags |= MDL_SOURCE_IS_NONPAGED_POOL;
  // No second mapping is made: the system address is the buffer's own address.
  mdl->MappedSystemVa = mdl->StartVa;
}

void IoBuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length) {
  auto* start = static_cast<BYTE*>(source->StartVa);
  auto* va = static_cast<BYTE*>(virtualAddress);
  if (va < start || va > start + source->ByteCount) BugCheck("IoBuildPartialMdl outside the source MDL");
  // Zero means the rest of the source: with 4096 bytes and a start 1024 bytes in, the length
  // becomes 3072.
  if (length == 0) length = static_cast<ULONG>(start + source->ByteCount - va);
  if (va + length > start + source->ByteCount) BugCheck("IoBuildPartialMdl outside the source MDL");
  target->StartVa = va;
  target->ByteCount = length;
  target->MappedSystemVa = va;
  // Assigned, not added, so flags of an earlier use are dropped. The target never counts as locked
  // itself, so IoFreeMdl accepts it without an unlock; the source holds the lock.
  target->MdlFlags = static_cast<CSHORT>(MDL_PARTIAL | MDL_MAPPED_TO_SYSTEM_VA);
  if (!(source->MdlFlags & (MDL_SOURCE_IS_NONPAGED_POOL | MDL_PAGES_LOCKED)))
    BugCheck("IoBuildPartialMdl of an MDL that is neither locked nor non-paged");
}

// Success sets the locked flag and the system address. Both failures throw before the MDL is
// changed, so a caller that catches the exception has nothing to unlock.
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation) {
  (void)operation;
  if (KeGetCurrentIrql() >= DISPATCH_LEVEL) BugCheck("MmProbeAndLockPages at DISPATCH_LEVEL");
  ProbeState& p = Probe();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.failCount > 0) {
      --p.failCount;
      throw platform::kernel::KernelException(p.failStatus);
    }
    if (mode == UserMode) {
      auto* start = static_cast<const BYTE*>(mdl->StartVa);
      bool owned = false;
      // Finds the first range that starts after the buffer; the one before it is the only
      // candidate to hold the start.
      auto it = p.userRanges.upper_bound(start);
      if (it != p.userRanges.begin()) {
        --it;
        // Compares by subtraction so a large length can't wrap an address. In a 4096-byte range, a
        // 100-byte buffer at offset 3996 fits, while one at 4000 fails because 4000 is more than
        // 3996.
        owned = start >= it->first && mdl->ByteCount <= it->second &&
                static_cast<std::size_t>(start - it->first) <= it->second - mdl->ByteCount;
      }
      if (!owned) throw platform::kernel::KernelException(STATUS_ACCESS_VIOLATION);
    }
  }
  mdl->MdlFlags |= MDL_PAGES_LOCKED;
  mdl->MappedSystemVa = mdl->StartVa;
}

void MmUnlockPages(PMDL mdl) {
  if (!(mdl->MdlFlags & MDL_PAGES_LOCKED)) BugCheck("MmUnlockPages of an MDL not locked");
  mdl->MdlFlags &= static_cast<CSHORT>(~MDL_PAGES_LOCKED);
}

// Returns null for an MDL that is neither locked, built over non-paged pool nor partial. After
// MmUnlockPages clears the flag, a plain locked MDL gives null again.
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority) {
  (void)priority;
  if (mdl->MdlFlags & (MDL_SOURCE_IS_NONPAGED_POOL | MDL_PAGES_LOCKED | MDL_PARTIAL | MDL_MAPPED_TO_SYSTEM_VA))
    return mdl->MappedSystemVa;
  return nullptr;
}

// ---- power ----

namespace {

struct PowerRequest {
  PDEVICE_OBJECT device;
  UCHAR minor;
  POWER_STATE state;
  PREQUEST_POWER_COMPLETE completion;
  PVOID context;
};

// Sends one power IRP and waits for it on the calling thread, so the completion function runs
// after all drivers are done with the IRP.
void RunPowerRequest(PowerRequest request) {
  PDEVICE_OBJECT top = IoGetAttachedDevice(request.device);
  PIRP irp = IoAllocateIrp(top->StackSize, FALSE);
  // The result handed to the completion function if the IRP can't be allocated; otherwise
  // completion overwrites it through UserIosb.
  IO_STATUS_BLOCK status{STATUS_INSUFFICIENT_RESOURCES, 0};
  if (irp != nullptr) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    // With the event below, this turns the IRP into one that may complete past its top.
    irp->DriverAllocated = false;
    irp->UserEvent = &done;
    irp->UserIosb = &status;
    // Stays as the result when the drivers complete the IRP without setting a status.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_POWER;
    stack->MinorFunction = request.minor;
    stack->Parameters.Power.Type = DevicePowerState;
    stack->Parameters.Power.State = request.state;
    // Pending or not, the IRP ends by signalling done.
    (void)IoCallDriver(top, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    IoFreeIrp(irp);
  }
  // The status block is a local of this function, so the pointer is good only during the call.
  if (request.completion != nullptr)
    request.completion(request.device, request.minor, request.state, request.context, &status);
}

}  // namespace

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state, PREQUEST_POWER_COMPLETE completion,
                           PVOID context, PIRP* irp) {
  PowerState& p = Power();
  {
    std::lock_guard<std::mutex> guard(p.lock);
    // An injected failure starts no thread, and the completion function is not called.
    if (p.failCount > 0) {
      --p.failCount;
      return p.failStatus;
    }
    // Counted before the thread exists, so WaitPowerIdle called right after this function can't
    // miss the request.
    ++p.inFlight;
  }
  if (irp != nullptr) *irp = nullptr;
  // The power manager sends the IRP from its own thread at PASSIVE_LEVEL.
  std::thread([request = PowerRequest{device, minor, state, completion, context}] {
    RunPowerRequest(request);
    PowerState& p = Power();
    std::lock_guard<std::mutex> guard(p.lock);
    --p.inFlight;
    p.idle.notify_all();
  }).detach();
  return STATUS_PENDING;
}

void PoStartNextPowerIrp(PIRP irp) {
  irp->NextPowerStarted = true;
  PowerState& p = Power();
  std::lock_guard<std::mutex> guard(p.lock);
  // Waiters for different devices share one condition, so all are woken and each checks its own
  // device again.
  if (std::erase_if(p.busy, [irp](const auto& entry) { return entry.second == irp; }) != 0) p.released.notify_all();
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IoCallDriver(device, irp); }

POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state) {
  PowerState& p = Power();
  std::lock_guard<std::mutex> guard(p.lock);
  POWER_STATE old{};
  // Only device states are kept. For another type nothing is stored and a zeroed state is
  // returned.
  if (type == DevicePowerState) {
    auto it = p.reported.find(device);
    old.DeviceState = it == p.reported.end() ? PowerDeviceUnspecified : it->second;
    p.reported[device] = state.DeviceState;
  }
  return old;
}

namespace platform::kernel {

void RegisterUserRange(const void* address, std::size_t length) {
  std::lock_guard<std::mutex> guard(Probe().lock);
  Probe().userRanges[static_cast<const BYTE*>(address)] = length;
}

void UnregisterUserRange(const void* address) {
  std::lock_guard<std::mutex> guard(Probe().lock);
  Probe().userRanges.erase(static_cast<const BYTE*>(address));
}

void FailNextProbe(NTSTATUS status, int count) {
  std::lock_guard<std::mutex> guard(Probe().lock);
  Probe().failStatus = status;
  Probe().failCount = count;
}

// Returns null both when the mapping fails and when it ends above the 32-bit limit, which can
// happen where MAP_32BIT is not defined.
void* AllocateUser32(std::size_t length) {
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
  flags |= MAP_32BIT;
#endif
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(p) + length > 0xFFFFFFFFull) {
    munmap(p, length);
    return nullptr;
  }
  RegisterUserRange(p, length);
  return p;
}

void FreeUser32(void* address, std::size_t length) {
  // Unregistered first, so a probe can't accept the range once its memory is gone. The length must
  // be the one given to AllocateUser32.
  UnregisterUserRange(address);
  munmap(address, length);
}

void FailNextPowerRequest(NTSTATUS status, int count) {
  std::lock_guard<std::mutex> guard(Power().lock);
  Power().failStatus = status;
  Power().failCount = count;
}

DEVICE_POWER_STATE ReportedDevicePowerState(PDEVICE_OBJECT device) {
  std::lock_guard<std::mutex> guard(Power().lock);
  auto it = Power().reported.find(device);
  return it == Power().reported.end() ? PowerDeviceUnspecified : it->second;
}

bool WaitPowerIdle() {
  std::unique_lock<std::mutex> lock(Power().lock);
  return Power().idle.wait_for(lock, std::chrono::seconds(10), [] { return Power().inFlight == 0; });
}

}  // namespace platform::kernel
