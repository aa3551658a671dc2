// IRP stack locations, completion order, pending, cancel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/KernelControl.h"
#include "platform/kernel/Wdm.h"

namespace {

std::vector<std::string> trace;

struct Layer {
  DRIVER_OBJECT driver{};
  PDEVICE_OBJECT device = nullptr;
  std::string name;
};

NTSTATUS RecordAndContinue(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  trace.push_back(static_cast<Layer*>(context)->name + (irp->PendingReturned ? ":pending" : ":sync"));
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_SUCCESS;
}

NTSTATUS SignalAndKeep(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

PIRP heldIrp = nullptr;

// Bottom: holds the IRP pending; middle: passes down with a completion routine.
NTSTATUS BottomDispatch(PDEVICE_OBJECT, PIRP irp) {
  IoMarkIrpPending(irp);
  heldIrp = irp;
  return STATUS_PENDING;
}

Layer* middleLayer = nullptr;
NTSTATUS MiddleDispatch(PDEVICE_OBJECT device, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, RecordAndContinue, middleLayer, TRUE, TRUE, TRUE);
  return IoCallDriver(device->AttachedTo, irp);
}

class IrpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    trace.clear();
    bottom.name = "bottom";
    middle.name = "middle";
    middleLayer = &middle;
    bottom.driver.MajorFunction[IRP_MJ_READ] = BottomDispatch;
    middle.driver.MajorFunction[IRP_MJ_READ] = MiddleDispatch;
    ASSERT_EQ(IoCreateDevice(&bottom.driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &bottom.device),
              STATUS_SUCCESS);
    ASSERT_EQ(IoCreateDevice(&middle.driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &middle.device),
              STATUS_SUCCESS);
    ASSERT_EQ(IoAttachDeviceToDeviceStack(middle.device, bottom.device), bottom.device);
  }
  void TearDown() override {
    IoDetachDevice(bottom.device);
    IoDeleteDevice(middle.device);
    IoDeleteDevice(bottom.device);
    EXPECT_EQ(platform::kernel::PoolLiveCount(), 0u);
  }
  Layer bottom, middle;
};

TEST_F(IrpTest, PendingCompletionRunsRoutinesBottomUpAndStopsAtMoreProcessing) {
  ASSERT_EQ(middle.device->StackSize, 2);
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(middle.device->StackSize + 1), FALSE);
  ASSERT_NE(irp, nullptr);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoSetCompletionRoutine(irp, SignalAndKeep, &done, TRUE, TRUE, TRUE);
  // The creator's own location, then the call.
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  EXPECT_EQ(IoCallDriver(middle.device, irp), STATUS_PENDING);
  ASSERT_EQ(heldIrp, irp);
  EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->DeviceObject, bottom.device);
  EXPECT_EQ(KeReadStateEvent(&done), 0);

  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 7;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  EXPECT_EQ(trace, std::vector<std::string>{"middle:pending"});
  EXPECT_EQ(KeReadStateEvent(&done), 1);
  EXPECT_EQ(irp->IoStatus.Information, 7u);

  IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
  IoFreeIrp(irp);
}

PIRP cancelledIrp = nullptr;
KIRQL irqlInCancel = 0;
void CancelRoutine(PDEVICE_OBJECT, PIRP irp) {
  irqlInCancel = KeGetCurrentIrql();
  IoReleaseCancelSpinLock(irp->CancelIrql);
  cancelledIrp = irp;
}

TEST_F(IrpTest, CancelCallsTheRoutineOnceWithTheCancelLockHeld) {
  PIRP irp = IoAllocateIrp(2, FALSE);
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoSetCompletionRoutine(irp, SignalAndKeep, &done, TRUE, TRUE, TRUE);
  IoCallDriver(bottom.device, irp);
  IoSetCancelRoutine(irp, CancelRoutine);
  EXPECT_TRUE(IoCancelIrp(irp));
  EXPECT_EQ(cancelledIrp, irp);
  EXPECT_EQ(irqlInCancel, DISPATCH_LEVEL);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  // The routine was taken: a second cancel only marks the IRP.
  EXPECT_FALSE(IoCancelIrp(irp));
  EXPECT_TRUE(irp->Cancel);
  irp->IoStatus.Status = STATUS_CANCELLED;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  EXPECT_EQ(KeReadStateEvent(&done), 1);
  IoFreeIrp(irp);
}

using IrpDeathTest = IrpTest;

TEST_F(IrpDeathTest, DriverIrpCompletedPastItsTopIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        PIRP irp = IoAllocateIrp(1, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        IoCallDriver(bottom.device, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
      },
      "past the top");
}

TEST(MdlTest, PartialMdlStaysInsideItsSourceAndProbingNeedsTheCallersMemory) {
  BYTE buffer[64];
  PMDL mdl = IoAllocateMdl(buffer, sizeof buffer, FALSE, FALSE, nullptr);
  PMDL part = IoAllocateMdl(buffer + 8, 16, FALSE, FALSE, nullptr);
  // A user range nobody registered does not probe.
  EXPECT_THROW(MmProbeAndLockPages(mdl, UserMode, IoWriteAccess), platform::kernel::KernelException);
  platform::kernel::RegisterUserRange(buffer, sizeof buffer);
  EXPECT_NO_THROW(MmProbeAndLockPages(mdl, UserMode, IoWriteAccess));
  IoBuildPartialMdl(mdl, part, buffer + 8, 16);
  EXPECT_EQ(MmGetSystemAddressForMdlSafe(part, NormalPagePriority), buffer + 8);
  MmUnlockPages(mdl);
  // An injected probe failure is raised once.
  platform::kernel::FailNextProbe(STATUS_INSUFFICIENT_RESOURCES);
  try {
    MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
    ADD_FAILURE() << "probe did not fail";
  } catch (const platform::kernel::KernelException& e) {
    EXPECT_EQ(e.Status(), STATUS_INSUFFICIENT_RESOURCES);
  }
  platform::kernel::UnregisterUserRange(buffer);
  IoFreeMdl(part);
  IoFreeMdl(mdl);
}

}  // namespace
