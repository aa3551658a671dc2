// The SCSI target over image files and the Bulk-Only target, driven with raw
// transfers as a host would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/BulkOnlyTarget.h"
#include "platform/kernel/KernelControl.h"
#include "platform/kernel/ScsiTarget.h"

namespace {

using namespace platform::kernel;

// Test programs run side by side: every file gets a name of its own.
std::string TempPath(const char* name) {
  // A new number is drawn on each call, so two files of one test differ as well as those of two
  // processes.
  static std::random_device random;
  return ::testing::TempDir() + "kernel." + std::to_string(random()) + "." + name;
}

TEST(ScsiTargetTest, CommandsAnswerAsTheStandardsSay) {
  std::string disk = TempPath("scsi_disk.img");
  // 64 blocks of 512 bytes make 32768 bytes; READ CAPACITY answers with the last block number,
  // hence 63 in its row.
  ASSERT_TRUE(ScsiTarget::MakePatternImage(disk, 64 * 512, 1));
  std::string cd = TempPath("scsi_cd.iso");
  ASSERT_TRUE(ScsiTarget::MakePatternImage(cd, 8 * 2048, 2));
  // Units are numbered in the order they are added: the disk answers as LUN 0 and the CD-ROM as
  // LUN 1.
  ScsiTarget t;
  LogicalUnitConfig d;
  d.imagePath = disk;
  d.vendor = "ACME";
  t.AddUnit(d);
  LogicalUnitConfig c;
  c.peripheralType = 5;
  c.blockLength = 2048;
  c.imagePath = cd;
  t.AddUnit(c);
  struct Row {
    const char* label;
    std::uint8_t lun;
    std::vector<std::uint8_t> cdb;
    std::uint8_t status;
    std::vector<std::uint8_t> head;  // expected first bytes of the answer
    std::size_t size;
  };
  // The rows run in order against one target, and the sense row reads what the unknown operation
  // code before it left behind. A new row must not come between those two.
  const Row rows[] = {
      {"INQUIRY of the disk, vendor padded", 0, {0x12, 0, 0, 0, 36, 0}, 0, {0, 0x80, 2, 2, 31, 0, 0, 0, 'A', 'C', 'M', 'E', ' '}, 36},
      {"INQUIRY cut by allocation length", 1, {0x12, 0, 0, 0, 5, 0}, 0, {5, 0x80, 2, 2, 31}, 5},
      {"READ CAPACITY of 64 blocks of 512", 0, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 63, 0, 0, 2, 0}, 8},
      {"READ CAPACITY of the CD-ROM, 2048-byte blocks", 1, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, {0, 0, 0, 7, 0, 0, 8, 0}, 8},
      {"READ TOC: one track and the lead-out", 1, {0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0}, 0, {0, 18, 1, 1, 0, 0x14, 1}, 20},
      {"READ TOC of a disk is refused", 0, {0x43, 0, 0, 0, 0, 0, 0, 0, 20, 0}, 2, {}, 0},
      {"READ past the end", 0, {0x28, 0, 0, 0, 0, 63, 0, 0, 2, 0}, 2, {}, 0},
      {"unknown operation code", 0, {0xEE, 0, 0, 0, 0, 0}, 2, {}, 0},
      {"sense after the unknown code: ILLEGAL REQUEST, INVALID OPCODE", 0, {0x03, 0, 0, 0, 18, 0}, 0,
       {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20}, 18},
      {"READ FORMAT CAPACITIES without descriptors", 0, {0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0}, 2, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    ScsiResult res = t.Execute(r.lun, r.cdb.data(), r.cdb.size(), {});
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.dataIn.size(), r.size);
    // Both lengths bound the loop, so an answer that is too short fails the size check above
    // instead of being read past its end.
    for (std::size_t i = 0; i < r.head.size() && i < res.dataIn.size(); ++i) EXPECT_EQ(res.dataIn[i], r.head[i]) << i;
  }
  std::remove(disk.c_str());
  std::remove(cd.c_str());
}

// A host side that talks to the target with raw IRPs.
class BotHost {
 public:
  explicit BotHost(BulkOnlyTarget& t) : target_(t) {}
  // Sends one bulk transfer and blocks until it completes. The status is returned and the byte
  // count goes to moved, so a stall shows as a failed status, not as a test failure here.
  NTSTATUS Transfer(bool in, void* buffer, ULONG length, ULONG_PTR* moved) {
    PIRP irp = IoAllocateIrp(target_.Device()->StackSize, FALSE);
    // The event and the status block are on this stack frame and the IRP points at them, so the
    // function has to wait for completion before it returns.
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    irp->DriverAllocated = false;
    irp->UserEvent = &done;
    irp->UserIosb = &iosb;
    irp->UserBuffer = buffer;
    PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
    s->MajorFunction = in ? IRP_MJ_READ : IRP_MJ_WRITE;
    // Writes set their length through Read too: in a WDM stack location Read and Write share a
    // union and both begin with Length.
    s->Parameters.Read.Length = length;
    IoCallDriver(target_.Device(), irp);
    EXPECT_TRUE(WaitEventFor(&done, 5000));
    IoFreeIrp(irp);
    *moved = iosb.Information;
    return iosb.Status;
  }
  // Reads value straight after IoCallDriver with no wait, so it relies on the target completing
  // control requests within the call.
  ULONG Control(ULONG code) {
    PIRP irp = IoAllocateIrp(1, FALSE);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    // A request that writes no output leaves this value as the result, which keeps it apart from a
    // real status of zero.
    ULONG value = 0xDEADBEEF;
    irp->DriverAllocated = false;
    irp->UserEvent = &done;
    irp->UserIosb = &iosb;
    irp->AssociatedIrp.SystemBuffer = &value;
    PIO_STACK_LOCATION s = IoGetNextIrpStackLocation(irp);
    s->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    s->Parameters.DeviceIoControl.IoControlCode = code;
    s->Parameters.DeviceIoControl.OutputBufferLength = 4;
    IoCallDriver(target_.Device(), irp);
    IoFreeIrp(irp);
    return value;
  }

 private:
  BulkOnlyTarget& target_;
};

// Builds a command wrapper of 31 bytes: signature 4, tag 4, length 4, then flags, LUN and command
// length, and 16 bytes of command block.
std::vector<BYTE> Cbw(std::uint32_t length, BYTE flags, BYTE lun, std::vector<BYTE> cdb) {
  std::vector<BYTE> w = {'U', 'S', 'B', 'C', 1, 2, 3, 4};
  // The length goes out low byte first: 36 becomes 0x24, 0, 0, 0.
  for (int i = 0; i < 4; ++i) w.push_back(static_cast<BYTE>(length >> (8 * i)));
  w.push_back(flags);
  w.push_back(lun);
  // The true length, 6 for INQUIRY, must be stored before the resize below pads the command to 16
  // bytes.
  w.push_back(static_cast<BYTE>(cdb.size()));
  cdb.resize(16);
  w.insert(w.end(), cdb.begin(), cdb.end());
  return w;
}

TEST(BulkOnlyTargetTest, InquiryExchangeAndInvalidWrapperNeedsResetRecovery) {
  ScsiTarget scsi;
  scsi.AddUnit({});
  BulkOnlyTarget target(scsi);
  BotHost host(target);
  ULONG_PTR moved = 0;
  auto cbw = Cbw(36, 0x80, 0, {0x12, 0, 0, 0, 36, 0});
  // An exchange has a fixed order: wrapper out, data in, status in. Each transfer below depends on
  // the one before it.
  ASSERT_EQ(host.Transfer(false, cbw.data(), 31, &moved), STATUS_SUCCESS);
  BYTE data[64];
  ASSERT_EQ(host.Transfer(true, data, 36, &moved), STATUS_SUCCESS);
  EXPECT_EQ(moved, 36u);
  BYTE csw[13];
  ASSERT_EQ(host.Transfer(true, csw, 13, &moved), STATUS_SUCCESS);
  EXPECT_EQ(moved, 13u);
  // The status wrapper echoes the tag 1, 2, 3, 4 from Cbw, followed by a residue of four zero
  // bytes and status 0. The length is given because the text contains zero bytes.
  EXPECT_EQ(std::memcmp(csw, "USBS\x01\x02\x03\x04\0\0\0\0\0", 13), 0);

  // A wrapper of 30 bytes is invalid: both pipes stall until reset recovery.
  ASSERT_EQ(host.Transfer(false, cbw.data(), 30, &moved), STATUS_SUCCESS);
  // The short write itself succeeded; the stall shows only on the next read.
  EXPECT_EQ(host.Transfer(true, csw, 13, &moved), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(host.Control(kIoctlGetTransferStatus), USBD_STATUS_STALL_PID);
  // Resetting the in pipe alone must not clear the stall, as the failed read below confirms.
  host.Control(kIoctlResetInPipe);
  EXPECT_EQ(host.Transfer(true, csw, 13, &moved), STATUS_UNSUCCESSFUL);
  host.Control(kIoctlResetRecovery);
  EXPECT_EQ(target.ResetRecoveries(), 1);
  // The same buffer at its full 31 bytes is accepted again, so recovery returned the target to
  // waiting for a wrapper.
  ASSERT_EQ(host.Transfer(false, cbw.data(), 31, &moved), STATUS_SUCCESS);
  EXPECT_EQ(host.Transfer(true, data, 36, &moved), STATUS_SUCCESS);

  // Unplugged: every transfer reports the device gone.
  target.Unplug();
  // The previous exchange still owes its status wrapper here, yet the unplugged state decides the
  // answer.
  EXPECT_EQ(host.Transfer(true, csw, 13, &moved), STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(host.Control(kIoctlGetTransferStatus), USBD_STATUS_DEVICE_GONE);
}

}  // namespace
