// Simulated Bulk-Only target. Wrapper layouts: Bulk-Only Transport 1.0,
// clauses 5.1 (command block wrapper, 31 bytes, "USBC") and 5.2 (command
// status wrapper, 13 bytes, "USBS").
#include "platform/kernel/BulkOnlyTarget.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/kernel/KernelControl.h"

namespace platform::kernel {

namespace {

// Both signatures are stored as little-endian numbers: the bytes 55 53 42 43 on the wire read back
// through Le32 as 0x43425355.
constexpr std::uint32_t kCbwSignature = 0x43425355;
constexpr std::uint32_t kCswSignature = 0x53425355;
constexpr ULONG kUsbdXactError = 0xC0000011;  // USBD_STATUS_XACT_ERROR

// Assembles the value byte by byte, so neither the alignment of p nor the host's byte order
// matters. Each byte is widened before its shift, which keeps the top byte out of a signed int.
std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

void PutLe32(std::uint8_t* p, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(x >> (8 * i));
}

}  // namespace

// Builds a driver object and one device by hand. Every major function leads to Dispatch, and the
// device extension holds just a pointer back to this object, which is how the static routine finds
// it. The object is therefore neither copied nor moved.
BulkOnlyTarget::BulkOnlyTarget(ScsiTarget& scsi) : scsi_(scsi) {
  driver_.DriverExtension = &driver_.ExtensionStorage;
  for (auto& f : driver_.MajorFunction) f = &BulkOnlyTarget::Dispatch;
  IoCreateDevice(&driver_, sizeof(BulkOnlyTarget*), nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device_);
  if (device_ == nullptr) BugCheck("no device object for the Bulk-Only target");
  *static_cast<BulkOnlyTarget**>(device_->DeviceExtension) = this;
  device_->Flags &= ~DO_DEVICE_INITIALIZING;
}

BulkOnlyTarget::~BulkOnlyTarget() {
  // IoDetachDevice takes the lower device, the one that was attached to, so device_ itself is
  // passed. The link is undone before the device object goes away.
  if (device_->AttachedDevice != nullptr) IoDetachDevice(device_);
  IoDeleteDevice(device_);
}

// Overrides the answer computed from the unit count; maxLun_ stays -1 until this is called. A
// failure set by FailMaxLun wins over either answer.
void BulkOnlyTarget::SetMaxLun(std::uint8_t maxLun) {
  std::lock_guard<std::mutex> g(lock_);
  maxLun_ = maxLun;
}
void BulkOnlyTarget::FailMaxLun(NTSTATUS status) {
  std::lock_guard<std::mutex> g(lock_);
  maxLunStatus_ = status;
}
void BulkOnlyTarget::FailCreate(NTSTATUS status) {
  std::lock_guard<std::mutex> g(lock_);
  createStatus_ = status;
}
void BulkOnlyTarget::Unplug() {
  std::lock_guard<std::mutex> g(lock_);
  unplugged_ = true;
}
// Faults form one queue over all phases, used up in order. A Status fault queued ahead of a
// Command fault keeps the latter waiting until a status transfer has taken the first.
void BulkOnlyTarget::InjectFault(Phase phase, Fault fault, int count) {
  std::lock_guard<std::mutex> g(lock_);
  for (int i = 0; i < count; ++i) faults_.emplace_back(phase, fault);
}
void BulkOnlyTarget::Hold(Phase phase) {
  std::lock_guard<std::mutex> g(lock_);
  holdArmed_ = true;
  holdPhase_ = phase;
}
// The predicate is tested before sleeping, so a transfer held before this call is noticed too.
// False means that ten seconds passed without one.
bool BulkOnlyTarget::WaitHeld() {
  std::unique_lock<std::mutex> g(lock_);
  return heldChanged_.wait_for(g, std::chrono::seconds(10), [this] { return held_ != nullptr; });
}
// Ends the hold whether or not a transfer was caught. A caught IRP runs only now, against the
// present state: if Unplug came in between, it fails as a transfer to a missing device.
void BulkOnlyTarget::Release() {
  PIRP irp;
  bool in;
  {
    // The IRP is taken out under the lock, but Transfer locks lock_ itself and the mutex is not
    // recursive, so the guard has to end before that call.
    std::lock_guard<std::mutex> g(lock_);
    irp = held_;
    in = heldIn_;
    held_ = nullptr;
    holdArmed_ = false;
  }
  if (irp == nullptr) return;
  Transfer(irp, in);
  Complete(irp);
}

int BulkOnlyTarget::ResetRecoveries() const {
  std::lock_guard<std::mutex> g(lock_);
  return resets_;
}
int BulkOnlyTarget::InPipeResets() const {
  std::lock_guard<std::mutex> g(lock_);
  return inResets_;
}
int BulkOnlyTarget::OutPipeResets() const {
  std::lock_guard<std::mutex> g(lock_);
  return outResets_;
}
int BulkOnlyTarget::OpenCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return opens_;
}
int BulkOnlyTarget::CloseCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return closes_;
}
int BulkOnlyTarget::CommandCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return commands_;
}
// Returns all 31 bytes, also for a wrapper that was refused. One that arrived shorter is padded
// with zeros.
std::vector<std::uint8_t> BulkOnlyTarget::LastCommandWrapper() const {
  std::lock_guard<std::mutex> g(lock_);
  return std::vector<std::uint8_t>(wrapper_, wrapper_ + sizeof wrapper_);
}

NTSTATUS BulkOnlyTarget::Dispatch(PDEVICE_OBJECT device, PIRP irp) {
  return (*static_cast<BulkOnlyTarget**>(device->DeviceExtension))->Handle(irp);
}

// Must be called without lock_ held: a completion routine runs on this thread and may send the
// next transfer straight back into Handle, which locks it again.
void BulkOnlyTarget::Complete(PIRP irp) {
  KIRQL old;
  KeRaiseIrql(DISPATCH_LEVEL, &old);
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  KeLowerIrql(old);
}

// The caller holds lock_. Only the front entry is looked at, and it stays queued when its phase
// does not match.
bool BulkOnlyTarget::TakeFault(Phase phase, Fault* fault) {
  if (faults_.empty() || faults_.front().first != phase) return false;
  *fault = faults_.front().second;
  faults_.pop_front();
  return true;
}

// Common path for every request: each case sets the IRP's status, then the end of the function
// completes the IRP and returns that same status. A held transfer is the exception; it returns
// pending and is completed by Release.
NTSTATUS BulkOnlyTarget::Handle(PIRP irp) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  switch (stack->MajorFunction) {
    case IRP_MJ_CREATE: {
      std::lock_guard<std::mutex> g(lock_);
      irp->IoStatus.Status = createStatus_;
      if (NT_SUCCESS(createStatus_)) ++opens_;
      break;
    }
    case IRP_MJ_CLOSE: {
      std::lock_guard<std::mutex> g(lock_);
      ++closes_;
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    }
    case IRP_MJ_READ:
    case IRP_MJ_WRITE: {
      bool in = stack->MajorFunction == IRP_MJ_READ;
      {
        std::lock_guard<std::mutex> g(lock_);
        // The phase follows from direction and state together. A read outside DataIn counts as
        // Status and a write outside DataOut as Command, even when the transfer is going to stall
        // for being out of turn.
        Phase phase = in ? (state_ == State::DataIn ? Phase::Data : Phase::Status)
                         : (state_ == State::DataOut ? Phase::Data : Phase::Command);
        // One transfer is held at a time; while it waits, others of the same phase pass through.
        if (holdArmed_ && held_ == nullptr && phase == holdPhase_) {
          held_ = irp;
          heldIn_ = in;
          // Marked pending while the lock is still held, because Release on another thread may
          // complete the IRP as soon as the lock opens. After that this code must not touch it.
          IoMarkIrpPending(irp);
          heldChanged_.notify_all();
          return STATUS_PENDING;
        }
      }
      Transfer(irp, in);
      break;
    }
    case IRP_MJ_DEVICE_CONTROL: {
      ULONG code = stack->Parameters.DeviceIoControl.IoControlCode;
      // Cleared first, so a control that fails or returns no data reports zero bytes.
      irp->IoStatus.Information = 0;
      std::lock_guard<std::mutex> g(lock_);
      if (code == kIoctlGetMaxLun) {
        if (stack->Parameters.DeviceIoControl.OutputBufferLength < 1) {
          irp->IoStatus.Status = STATUS_BUFFER_TOO_SMALL;
        } else if (!NT_SUCCESS(maxLunStatus_)) {
          irp->IoStatus.Status = maxLunStatus_;
        } else {
          // Without an override the answer is the highest LUN, not the count: three units give 2.
          // No units also give 0, as -1 would turn into 255 in the byte.
          int units = static_cast<int>(scsi_.UnitCount());
          *static_cast<std::uint8_t*>(irp->AssociatedIrp.SystemBuffer) =
              static_cast<std::uint8_t>(maxLun_ >= 0 ? maxLun_ : (units > 0 ? units - 1 : 0));
          irp->IoStatus.Status = STATUS_SUCCESS;
          irp->IoStatus.Information = 1;
        }
      } else if (code == kIoctlGetTransferStatus) {
        if (stack->Parameters.DeviceIoControl.OutputBufferLength < 4) {
          irp->IoStatus.Status = STATUS_BUFFER_TOO_SMALL;
        } else {
          // Reading the status does not clear it; it stays until the next transfer that sets it.
          std::memcpy(irp->AssociatedIrp.SystemBuffer, &lastUsbd_, 4);
          irp->IoStatus.Status = STATUS_SUCCESS;
          irp->IoStatus.Information = 4;
        }
      } else if (code == kIoctlResetOutPipe || code == kIoctlResetInPipe || code == kIoctlResetRecovery) {
        if (unplugged_) {
          irp->IoStatus.Status = STATUS_DEVICE_NOT_CONNECTED;
        } else {
          // Resetting a pipe clears that pipe's stall and leaves state_ alone, so after a stalled
          // data stage the host can go on to read the status wrapper.
          if (code == kIoctlResetOutPipe) ++outResets_, outStalled_ = false;
          if (code == kIoctlResetInPipe) ++inResets_, inStalled_ = false;
          // The only way out of NeedReset. It clears both stalls and waits for a new command;
          // queued faults and an armed hold remain.
          if (code == kIoctlResetRecovery) {
            ++resets_;
            inStalled_ = outStalled_ = false;
            state_ = State::ExpectCommand;
          }
          irp->IoStatus.Status = STATUS_SUCCESS;
        }
      } else {
        irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
      }
      break;
    }
    case IRP_MJ_PNP:
      switch (stack->MinorFunction) {
        case IRP_MN_QUERY_CAPABILITIES: {
          DEVICE_CAPABILITIES* caps = stack->Parameters.DeviceCapabilities.Capabilities;
          caps->Removable = 1;
          caps->UniqueID = 1;
          caps->SurpriseRemovalOK = 1;
          caps->DeviceD1 = 0;
          caps->DeviceD2 = 0;
          caps->DeviceState[PowerSystemWorking] = PowerDeviceD0;
          // Every sleeping state, and shutdown with them, maps to D3; only the working state keeps
          // the device in D0.
          for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s) caps->DeviceState[s] = PowerDeviceD3;
          caps->SystemWake = PowerSystemUnspecified;
          caps->DeviceWake = PowerDeviceUnspecified;
          irp->IoStatus.Status = STATUS_SUCCESS;
          break;
        }
        case IRP_MN_START_DEVICE:
        case IRP_MN_QUERY_REMOVE_DEVICE:
        case IRP_MN_REMOVE_DEVICE:
        case IRP_MN_CANCEL_REMOVE_DEVICE:
        case IRP_MN_STOP_DEVICE:
        case IRP_MN_QUERY_STOP_DEVICE:
        case IRP_MN_CANCEL_STOP_DEVICE:
        case IRP_MN_SURPRISE_REMOVAL:
          irp->IoStatus.Status = STATUS_SUCCESS;
          break;
        default:
          break;  // the bottom of the stack keeps what the drivers above set
      }
      break;
    case IRP_MJ_POWER:
      // The next power IRP has to be released before the current one is completed, which happens
      // below.
      PoStartNextPowerIrp(irp);
      irp->IoStatus.Status = STATUS_SUCCESS;
      break;
    default:
      break;
  }
  // Saved before completion, since the IRP may be freed by the time Complete returns.
  NTSTATUS status = irp->IoStatus.Status;
  Complete(irp);
  return status;
}

void BulkOnlyTarget::FailTransfer(PIRP irp, NTSTATUS status, ULONG usbd) {
  lastUsbd_ = usbd;
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = 0;
}

// Finds the buffer, then runs the transfer under lock_ without completing the IRP. Handle and
// Release both do the completion afterwards, outside the lock.
void BulkOnlyTarget::Transfer(PIRP irp, bool bulkIn) {
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  ULONG length = bulkIn ? stack->Parameters.Read.Length : stack->Parameters.Write.Length;
  std::uint8_t* buffer;
  // An MDL takes precedence over UserBuffer and must cover the whole length. A null buffer is
  // accepted for a transfer of length zero only.
  if (irp->MdlAddress != nullptr) {
    buffer = static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
    if (buffer == nullptr || MmGetMdlByteCount(irp->MdlAddress) < length)
      BugCheck("bulk transfer MDL does not describe the transfer");
  } else {
    buffer = static_cast<std::uint8_t*>(irp->UserBuffer);
  }
  if (buffer == nullptr && length != 0) BugCheck("bulk transfer without a buffer");
  std::lock_guard<std::mutex> g(lock_);
  if (unplugged_) return FailTransfer(irp, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
  if (bulkIn)
    BulkIn(irp, buffer, length);
  else
    BulkOut(irp, buffer, length);
}

// Runs with lock_ held. The state decides whether the bytes are a command wrapper or data for the
// current command. Stall and phase checks come before TakeFault, so a refused transfer does not
// use up a queued fault.
void BulkOnlyTarget::BulkOut(PIRP irp, std::uint8_t* buffer, ULONG length) {
  if (outStalled_ || state_ == State::NeedReset) return FailTransfer(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
  if (state_ != State::ExpectCommand && state_ != State::DataOut) {
    // Host sends while the device wants to send: phase error, stall.
    outStalled_ = true;
    return FailTransfer(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
  }
  Phase phase = state_ == State::ExpectCommand ? Phase::Command : Phase::Data;
  Fault fault;
  if (TakeFault(phase, &fault)) {
    switch (fault) {
      case Fault::Gone:
        return FailTransfer(irp, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
      case Fault::Stall:
        outStalled_ = true;
        // A stall in the data stage ends that stage. The status wrapper comes next, and the bytes
        // that never moved show up in its residue.
        if (phase == Phase::Data) state_ = State::ExpectStatus;
        return FailTransfer(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
      // The faults meant for the status phase also end here when queued for an outgoing phase, and
      // act as a plain transfer error.
      default:
        return FailTransfer(irp, STATUS_UNSUCCESSFUL, kUsbdXactError);
    }
  }
  lastUsbd_ = USBD_STATUS_SUCCESS;
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = length;
  if (state_ == State::DataOut) {
    // Takes no more than the command still expects: with 512 announced and 600 sent, 512 are kept
    // and Information says 512. moved_ thus never passes expected_, so the subtraction cannot
    // wrap.
    std::uint32_t take = std::min<std::uint32_t>(length, expected_ - moved_);
    dataOut_.insert(dataOut_.end(), buffer, buffer + take);
    moved_ += take;
    irp->IoStatus.Information = take;
    // The SCSI command runs once all announced data has arrived. With 1024 expected, a first write
    // of 512 only fills dataOut_ and a second one executes the command.
    if (moved_ == expected_) {
      ScsiResult r = scsi_.Execute(wrapper_[13], wrapper_ + 15, wrapper_[14], dataOut_);
      scsiStatus_ = r.status;
      state_ = State::ExpectStatus;
    }
    return;
  }
  // A command block wrapper: valid when 31 bytes long with the signature, a
  // known LUN and a command block length of 1 to 16 (clause 6.2.1).
  std::memset(wrapper_, 0, sizeof wrapper_);
  // The copy is bounded both ways: a short transfer leaves zeros behind it and a long one is cut
  // at 31 bytes. The length test comes first below, so Le32 does not read beyond a short buffer.
  std::memcpy(wrapper_, buffer, std::min<ULONG>(length, sizeof wrapper_));
  ++commands_;
  if (length != 31 || Le32(buffer) != kCbwSignature || wrapper_[13] >= scsi_.UnitCount() || wrapper_[14] == 0 ||
      wrapper_[14] > 16) {
    // The write itself still succeeds with its full length. The host learns of the refusal from
    // the next transfer, which stalls on either pipe, and resetting the pipes is not enough
    // because NeedReset remains.
    inStalled_ = outStalled_ = true;
    state_ = State::NeedReset;
    return;
  }
  tag_ = Le32(buffer + 4);
  expected_ = Le32(buffer + 8);
  moved_ = 0;
  dataIn_.clear();
  dataOut_.clear();
  // Bit 7 of the flags byte means data to the host. The direction is ignored when no data is
  // expected.
  bool in = (buffer[12] & 0x80) != 0;
  if (expected_ != 0 && !in) {
    state_ = State::DataOut;
    return;
  }
  // With nothing to receive first, the command runs within the wrapper's own transfer, and its
  // answer waits in dataIn_ for the reads that follow.
  ScsiResult r = scsi_.Execute(wrapper_[13], wrapper_ + 15, wrapper_[14], dataOut_);
  scsiStatus_ = r.status;
  dataIn_ = std::move(r.dataIn);
  if (expected_ != 0) {
    // Cut to what the host asked for. A shorter answer keeps its size, and the difference becomes
    // residue: 36 bytes for 255 expected leave 219.
    if (dataIn_.size() > expected_) dataIn_.resize(expected_);
    state_ = State::DataIn;
  } else {
    state_ = State::ExpectStatus;
  }
}

// Runs with lock_ held. It hands out the waiting answer in one or more pieces, then one status
// wrapper, after which the target accepts a new command.
void BulkOnlyTarget::BulkIn(PIRP irp, std::uint8_t* buffer, ULONG length) {
  if (inStalled_ || state_ == State::NeedReset) return FailTransfer(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
  if (state_ != State::DataIn && state_ != State::ExpectStatus) {
    inStalled_ = true;
    return FailTransfer(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
  }
  Phase phase = state_ == State::DataIn ? Phase::Data : Phase::Status;
  Fault fault{};
  // A fault that only makes sense for the status wrapper is used up without effect if it was
  // queued for the data phase.
  bool faulted = TakeFault(phase, &fault);
  if (faulted && fault == Fault::Gone) return FailTransfer(irp, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
  if (faulted && fault == Fault::Error) return FailTransfer(irp, STATUS_UNSUCCESSFUL, kUsbdXactError);
  if (faulted && fault == Fault::Stall) {
    inStalled_ = true;
    if (phase == Phase::Data) state_ = State::ExpectStatus;
    return FailTransfer(irp, STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID);
  }
  lastUsbd_ = USBD_STATUS_SUCCESS;
  irp->IoStatus.Status = STATUS_SUCCESS;
  if (phase == Phase::Data) {
    // The answer was cut to expected_, so its size fits 32 bits. For 36 bytes and a read of 512, n
    // is 36 and the data stage ends; an empty answer gives a successful read of zero bytes.
    std::uint32_t n = std::min<std::uint32_t>(length, static_cast<std::uint32_t>(dataIn_.size()) - moved_);
    if (n != 0) std::memcpy(buffer, dataIn_.data() + moved_, n);
    moved_ += n;
    irp->IoStatus.Information = n;
    // A short packet or the whole answer ends the data stage.
    if (moved_ == dataIn_.size() || n < length) state_ = State::ExpectStatus;
    return;
  }
  std::uint8_t csw[13];
  PutLe32(csw, kCswSignature);
  PutLe32(csw + 4, tag_);
  // The residue is what was announced but not moved, in either direction.
  PutLe32(csw + 8, expected_ - moved_);
  // Any nonzero SCSI status is reported as a failed command, value 1; the SCSI status itself is
  // not passed on.
  csw[12] = scsiStatus_ == 0 ? 0 : 1;
  ULONG n = 13;
  if (faulted) {
    // Twelve bytes leave out the last one, the command's status. The other faults change the
    // wrapper but keep its length.
    if (fault == Fault::ShortStatus) n = 12;
    if (fault == Fault::BadSignature) csw[0] ^= 0xFF;
    if (fault == Fault::BadTag) csw[4] ^= 0xFF;
    if (fault == Fault::PhaseError) csw[12] = 2;
  }
  n = std::min(n, length);
  std::memcpy(buffer, csw, n);
  irp->IoStatus.Information = n;
  // The command is over even if the wrapper was damaged or cut short; it is not sent a second
  // time.
  state_ = State::ExpectCommand;
}

}  // namespace platform::kernel
