// A simulated I/O manager: the requests that applications and class drivers
// send to a device, built as Windows builds them.
// - Create and close with a file object (a directory open sets
//   FILE_DIRECTORY_FILE in the create options).
// - Device I/O controls, buffered: a system buffer (pool) as large as the
//   larger of input and output, holding the input; after completion at most
//   min(Information, output length) bytes are copied back. A caller may be a
//   32-bit process (IoIs32bitProcess) and may send minor code 1, as a class
//   driver forwarding its own pass-through does.
// - SCSI requests (IRP_MJ_SCSI) with an SRB, and the SRB's data buffer
//   described by a non-paged MDL, synchronous or left pending for queue and
//   cancel tests.
#pragma once

#include <memory>

#include "platform/kernel/Scsi.h"
#include "platform/kernel/Wdm.h"

namespace platform::kernel {

class IoManager {
 public:
  struct Result {
    NTSTATUS status;
    ULONG_PTR information;  // as the driver set it (may exceed what was copied back)
  };

  Result Create(PDEVICE_OBJECT device, bool directory = false);
  Result Close(PDEVICE_OBJECT device);
  // Any major function with no parameters (cleanup, read or write of length 0, system control).
  Result Send(PDEVICE_OBJECT device, UCHAR major, UCHAR minor = 0);
  Result DeviceIoControl(PDEVICE_OBJECT device, ULONG code, const void* input, ULONG inputLength, void* output,
                         ULONG outputLength, bool caller32Bit = false, UCHAR minor = 0);
  // Sends the SRB and waits. The data buffer must stay valid until then.
  Result SendSrb(PDEVICE_OBJECT device, PSCSI_REQUEST_BLOCK srb);

  // An SRB left in flight.
  class PendingSrb {
   public:
    ~PendingSrb();
    // Waits (real time, bounded); false when the request did not end.
    bool Wait();
    bool Done();
    // IoCancelIrp; true when a cancel routine ran.
    bool Cancel();
    Result Outcome() const { return {iosb_.Status, iosb_.Information}; }

   private:
    friend class IoManager;
    PIRP irp_ = nullptr;
    PMDL mdl_ = nullptr;
    KEVENT done_;
    IO_STATUS_BLOCK iosb_{};
    bool waited_ = false;
  };
  std::unique_ptr<PendingSrb> SubmitSrb(PDEVICE_OBJECT device, PSCSI_REQUEST_BLOCK srb);

 private:
  Result Run(PDEVICE_OBJECT device, PIRP irp);
  FILE_OBJECT file_{};
};

}  // namespace platform::kernel
