// The simulated lower device of the bus driver: the modem's USB function
// device seen through its driver's requests. It is a USB Mass Storage
// Bulk-Only target (Bulk-Only Transport 1.0) in front of a ScsiTarget:
// - IRP_MJ_CREATE / IRP_MJ_CLOSE open and close it;
// - IRP_MJ_WRITE is a bulk-out transfer, IRP_MJ_READ a bulk-in transfer, of
//   Parameters.Write/Read.Length bytes at the IRP's MDL when it has one, else
//   at irp->UserBuffer; Information is the number of bytes moved;
// - IRP_MJ_DEVICE_CONTROL takes the five controls of the modem's function
//   driver (buffered): get max LUN (1 byte out), get transfer status (the
//   USBD status of the last bulk transfer, 4 bytes out), reset the bulk-out
//   pipe, reset the bulk-in pipe, Bulk-Only reset recovery;
// - Plug and Play and power IRPs are completed with success, capabilities
//   filled as a USB device reports them.
// It checks every command wrapper (length 31, signature, LUN, direction)
// and keeps the transport's phase: a transfer in the wrong phase stalls the
// pipe, an invalid wrapper stalls both until reset recovery, as the standard
// says (clause 6.6). Tests inject faults per phase and hold a phase's next
// transfer (pending) until they release it.
//
// On Linux: completions run on the thread that ends the transfer, at
// DISPATCH_LEVEL, as a USB completion would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/kernel/ScsiTarget.h"
#include "platform/kernel/Wdm.h"

namespace platform::kernel {

// Controls of the modem's USB function driver: device type 0x1B, functions 1
// to 5, buffered, any access.
inline constexpr ULONG kIoctlGetMaxLun = CTL_CODE(0x1B, 1, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr ULONG kIoctlGetTransferStatus = CTL_CODE(0x1B, 2, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr ULONG kIoctlResetOutPipe = CTL_CODE(0x1B, 3, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr ULONG kIoctlResetInPipe = CTL_CODE(0x1B, 4, METHOD_BUFFERED, FILE_ANY_ACCESS);
inline constexpr ULONG kIoctlResetRecovery = CTL_CODE(0x1B, 5, METHOD_BUFFERED, FILE_ANY_ACCESS);

class BulkOnlyTarget {
 public:
  enum class Phase { Command, Data, Status };
  enum class Fault {
    Stall,         // the pipe of the transfer stalls
    Gone,          // the transfer fails as if the device was unplugged (this one only)
    Error,         // the transfer fails with another USB error
    ShortStatus,   // (status phase) only 12 bytes of the status wrapper arrive
    BadSignature,  // (status phase) wrong signature
    BadTag,        // (status phase) wrong tag
    PhaseError,    // (status phase) status 2
  };

  explicit BulkOnlyTarget(ScsiTarget& scsi);
  ~BulkOnlyTarget();
  BulkOnlyTarget(const BulkOnlyTarget&) = delete;
  BulkOnlyTarget& operator=(const BulkOnlyTarget&) = delete;

  // The physical device object: the bottom of the stack the bus device attaches to.
  PDEVICE_OBJECT Device() const { return device_; }

  // What get max LUN answers (default: the SCSI target's unit count - 1), or
  // a failure status for it.
  void SetMaxLun(std::uint8_t maxLun);
  void FailMaxLun(NTSTATUS status);
  void FailCreate(NTSTATUS status);
  // Every later transfer fails with STATUS_DEVICE_NOT_CONNECTED, device gone.
  void Unplug();
  void InjectFault(Phase phase, Fault fault, int count = 1);

  // The next transfer of this phase is held pending until Release.
  void Hold(Phase phase);
  // Waits (real time, bounded) until a transfer is held.
  bool WaitHeld();
  void Release();

  // Observations.
  int ResetRecoveries() const;
  int InPipeResets() const;
  int OutPipeResets() const;
  int OpenCount() const;
  int CloseCount() const;
  int CommandCount() const;
  std::vector<std::uint8_t> LastCommandWrapper() const;

 private:
  static NTSTATUS Dispatch(PDEVICE_OBJECT device, PIRP irp);
  NTSTATUS Handle(PIRP irp);
  // Runs one transfer; fills the IRP's status and information.
  void Transfer(PIRP irp, bool bulkIn);
  void BulkOut(PIRP irp, std::uint8_t* buffer, ULONG length);
  void BulkIn(PIRP irp, std::uint8_t* buffer, ULONG length);
  void FailTransfer(PIRP irp, NTSTATUS status, ULONG usbd);
  bool TakeFault(Phase phase, Fault* fault);
  void Complete(PIRP irp);

  enum class State { ExpectCommand, DataIn, DataOut, ExpectStatus, NeedReset };

  ScsiTarget& scsi_;
  DRIVER_OBJECT driver_{};
  PDEVICE_OBJECT device_ = nullptr;

  mutable std::mutex lock_;
  std::condition_variable heldChanged_;
  State state_ = State::ExpectCommand;
  bool inStalled_ = false;
  bool outStalled_ = false;
  bool unplugged_ = false;
  ULONG lastUsbd_ = 0;
  int maxLun_ = -1;
  NTSTATUS maxLunStatus_ = STATUS_SUCCESS;
  NTSTATUS createStatus_ = STATUS_SUCCESS;
  std::deque<std::pair<Phase, Fault>> faults_;
  bool holdArmed_ = false;
  Phase holdPhase_ = Phase::Command;
  PIRP held_ = nullptr;
  bool heldIn_ = false;

  // The command in progress.
  std::uint8_t wrapper_[31] = {};
  std::uint32_t tag_ = 0;
  std::uint32_t expected_ = 0;
  std::uint32_t moved_ = 0;
  std::vector<std::uint8_t> dataIn_;
  std::vector<std::uint8_t> dataOut_;
  std::uint8_t scsiStatus_ = 0;

  int resets_ = 0;
  int inResets_ = 0;
  int outResets_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  int commands_ = 0;
};

}  // namespace platform::kernel
