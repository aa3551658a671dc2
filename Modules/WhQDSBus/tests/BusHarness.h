// The bus driver under the simulated kernel: a SCSI target over image files
// behind a Bulk-Only target, the PnP manager with the driver loaded, and the
// I/O manager. Tests reach the driver only through IRPs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Modules/WhQDSBus/BusDriver.h"
#include "platform/kernel/BulkOnlyTarget.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/KernelControl.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/ScsiTarget.h"

namespace whqdsbus_test {

using platform::kernel::BulkOnlyTarget;
using platform::kernel::IoManager;
using platform::kernel::LogicalUnitConfig;
using platform::kernel::PnpManager;
using platform::kernel::ScsiTarget;

// A temporary image file, removed on destruction.
struct ImageFile {
  ImageFile(const std::string& name, std::uint64_t bytes, std::uint8_t seed);
  ~ImageFile();
  std::vector<std::uint8_t> Contents() const;
  std::string path;
};

struct SrbOutcome {
  NTSTATUS status;
  ULONG_PTR information;
  SCSI_REQUEST_BLOCK srb;
};

class BusHarness {
 public:
  // The kernel state is reset and the pool counted from here.
  BusHarness();
  ~BusHarness();

  // Adds the bus device over the target (and starts it when start is set).
  NTSTATUS Add();
  NTSTATUS AddAndStart();
  PDEVICE_OBJECT Bus() const { return pnp->Top(); }
  PDEVICE_OBJECT Child(std::size_t i) const { return pnp->Children().at(i).device; }
  // Removes the bus device (children first) if it is still there.
  NTSTATUS Remove();

  // SRB helpers (class-driver side): an execute SRB for the child's LUN.
  static SCSI_REQUEST_BLOCK MakeSrb(UCHAR lun, std::vector<UCHAR> cdb, void* data, ULONG length, ULONG flags,
                                    void* sense = nullptr, UCHAR senseLength = 0);
  SrbOutcome Execute(std::size_t child, SCSI_REQUEST_BLOCK srb);
  SrbOutcome Function(std::size_t child, UCHAR function, ULONG flags = 0);
  // READ(10) / WRITE(10) of `blocks` blocks at `lba`.
  SrbOutcome Read(std::size_t child, ULONG lba, USHORT blocks, ULONG blockLength, std::vector<UCHAR>* data);
  SrbOutcome Write(std::size_t child, ULONG lba, const std::vector<UCHAR>& data, ULONG blockLength);

  ScsiTarget scsi;
  std::unique_ptr<BulkOnlyTarget> target;
  std::unique_ptr<PnpManager> pnp;
  IoManager io;
  std::size_t poolBaseline = 0;

 private:
  bool added_ = false;
  bool removed_ = false;
};

std::u16string Narrow16(const char* s);

}  // namespace whqdsbus_test
