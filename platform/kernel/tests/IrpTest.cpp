// IRP stack locations, completion order, pending, cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/KernelControl.h"
#include "platform/kernel/Wdm.h"

namespace {

// Sends IRPs down a stack of two devices, middle attached above bottom, and checks how they come
// back up; cancelling, power IRPs and MDLs follow. The bottom driver pends an IRP and leaves it in
// a global, so the test itself decides when to complete it, and the completion routines run inside
// that IoCompleteRequest call. Tests swap entries in the drivers' MajorFunction tables before
// sending. Where a bug check is expected, the whole sequence sits inside EXPECT_DEATH and runs in
// a child process.
std::vector<std::string> trace;

struct Layer {
  DRIVER_OBJECT driver{};
  PDEVICE_OBJECT device = nullptr;
  std::string name;
};

// The context is the Layer whose name goes into the trace. PendingReturned tells whether the
// location below was marked pending.
NTSTATUS RecordAndContinue(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  trace.push_back(static_cast<Layer*>(context)->name + (irp->PendingReturned ? ":pending" : ":sync"));
  // A completion routine that lets completion go on must repeat the mark for its own location;
  // otherwise the STATUS_PENDING its dispatch routine returned has no mark behind it.
  if (irp->PendingReturned) IoMarkIrpPending(irp);
  return STATUS_SUCCESS;
}

// Stops completion here, so the IRP stays with the test that allocated it, which can still read it
// and must free it. The context is an event on the test's stack.
NTSTATUS SignalAndKeep(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

PIRP heldIrp = nullptr;

// Bottom: holds the IRP pending; middle: passes down with a completion routine.
NTSTATUS BottomDispatch(PDEVICE_OBJECT, PIRP irp) {
  // The mark comes before the IRP is handed out, because whoever holds it may complete it.
  IoMarkIrpPending(irp);
  heldIrp = irp;
  return STATUS_PENDING;
}

// MiddleDispatch receives only a device, so this global supplies the Layer that its completion
// routine names in the trace.
Layer* middleLayer = nullptr;
NTSTATUS MiddleDispatch(PDEVICE_OBJECT device, PIRP irp) {
  // The copy comes first: it clears the next location's control flags, so a completion routine set
  // before it would not be called.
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
    // Attaching returns the device now directly below, and raises middle's StackSize to one more
    // than bottom's.
    ASSERT_EQ(IoAttachDeviceToDeviceStack(middle.device, bottom.device), bottom.device);
  }
  void TearDown() override {
    // IoDetachDevice takes the lower device, the one that was attached to. The stack is taken
    // apart before either device is deleted.
    IoDetachDevice(bottom.device);
    IoDeleteDevice(middle.device);
    IoDeleteDevice(bottom.device);
    EXPECT_EQ(platform::kernel::PoolLiveCount(), 0u);
  }
  Layer bottom, middle;
};

TEST_F(IrpTest, PendingCompletionRunsRoutinesBottomUpAndStopsAtMoreProcessing) {
  ASSERT_EQ(middle.device->StackSize, 2);
  // StackSize 2 gives each driver a location, and one more makes 3.
  PIRP irp = IoAllocateIrp(static_cast<CCHAR>(middle.device->StackSize + 1), FALSE);
  ASSERT_NE(irp, nullptr);
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, FALSE);
  IoSetCompletionRoutine(irp, SignalAndKeep, &done, TRUE, TRUE, TRUE);
  // The creator's own location, then the call.
  IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
  EXPECT_EQ(IoCallDriver(middle.device, irp), STATUS_PENDING);
  ASSERT_EQ(heldIrp, irp);
  // While the bottom driver holds the IRP, the current location is the bottom's, two steps down
  // from the start.
  EXPECT_EQ(IoGetCurrentIrpStackLocation(irp)->DeviceObject, bottom.device);
  EXPECT_EQ(KeReadStateEvent(&done), 0);

  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 7;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // One IoCompleteRequest runs both routines: middle's sees the bottom's mark and adds the single
  // trace entry, then SignalAndKeep sets the event and stops the climb.
  EXPECT_EQ(trace, std::vector<std::string>{"middle:pending"});
  EXPECT_EQ(KeReadStateEvent(&done), 1);
  EXPECT_EQ(irp->IoStatus.Information, 7u);

  // Reuse sets the given status and rewinds the stack: with 3 locations CurrentLocation is 4
  // again, just above the top one.
  IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->IoStatus.Status, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(irp->CurrentLocation, irp->StackCount + 1);
  IoFreeIrp(irp);
}

PIRP cancelledIrp = nullptr;
KIRQL irqlInCancel = 0;
// Entered with the cancel spin lock held. The IRQL is read before the release, which restores the
// level saved in CancelIrql. The IRP is not completed here; the test does that afterwards.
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
  // Set once the bottom driver has pended the IRP, which stays uncompleted until the end of the
  // test, so the cancel finds it in flight.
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

// One location and no completion routine: nothing returns STATUS_MORE_PROCESSING_REQUIRED, so
// completion climbs beyond the only location. The other tests stop it with SignalAndKeep.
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

// Like BottomDispatch but without IoMarkIrpPending, so the returned status and the location's
// flags disagree.
NTSTATUS PendsWithoutMarking(PDEVICE_OBJECT, PIRP irp) {
  heldIrp = irp;
  return STATUS_PENDING;
}

TEST_F(IrpDeathTest, PendingReturnedWithoutIoMarkIrpPendingIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  bottom.driver.MajorFunction[IRP_MJ_READ] = PendsWithoutMarking;
  EXPECT_DEATH(
      {
        PIRP irp = IoAllocateIrp(2, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        IoCallDriver(bottom.device, irp);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
      },
      "STATUS_PENDING without IoMarkIrpPending");
}

// Passing an IRP on and returning what the lower driver returned is right
// when the lower driver marked its location and the pending state travels up
// at completion: with the location copied and no completion routine, and with
// the location skipped.
NTSTATUS PassDownCopied(PDEVICE_OBJECT device, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  return IoCallDriver(device->AttachedTo, irp);
}
NTSTATUS PassDownSkipped(PDEVICE_OBJECT device, PIRP irp) {
  // The lower driver gets this same location, so the mark it sets counts for this driver too.
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(device->AttachedTo, irp);
}

// Lets completion go on but, unlike RecordAndContinue, does not repeat the pending mark. With a
// routine set, passing the mark up is the routine's job.
NTSTATUS ForgetsToPropagate(PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_SUCCESS; }
NTSTATUS PassDownForgetful(PDEVICE_OBJECT device, PIRP irp) {
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, ForgetsToPropagate, nullptr, TRUE, TRUE, TRUE);
  return IoCallDriver(device->AttachedTo, irp);
}

TEST_F(IrpDeathTest, CompletionRoutineThatDropsThePendingMarkIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  middle.driver.MajorFunction[IRP_MJ_READ] = PassDownForgetful;
  EXPECT_DEATH(
      {
        PIRP irp = IoAllocateIrp(static_cast<CCHAR>(middle.device->StackSize + 1), FALSE);
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IoSetCompletionRoutine(irp, SignalAndKeep, &done, TRUE, TRUE, TRUE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
        IoCallDriver(middle.device, irp);
        heldIrp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(heldIrp, IO_NO_INCREMENT);
      },
      "STATUS_PENDING without IoMarkIrpPending");
}

TEST_F(IrpTest, PendingFromBelowMayBeReturnedWhenPassedOn) {
  // The first pass uses a location for each driver, the second lets both share one. Each pass has
  // its own event and IRP, and frees the IRP because SignalAndKeep kept it.
  for (PDRIVER_DISPATCH pass : {PassDownCopied, PassDownSkipped}) {
    middle.driver.MajorFunction[IRP_MJ_READ] = pass;
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(middle.device->StackSize + 1), FALSE);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, SignalAndKeep, &done, TRUE, TRUE, TRUE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_READ;
    EXPECT_EQ(IoCallDriver(middle.device, irp), STATUS_PENDING);
    heldIrp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(heldIrp, IO_NO_INCREMENT);
    EXPECT_EQ(KeReadStateEvent(&done), 1);
    IoFreeIrp(irp);
  }
}

// Power: the bottom driver keeps each power IRP until the test releases it.
std::vector<PIRP> powerIrps;
// Guards powerIrps, so HoldPower may run on a thread other than the test's.
std::mutex powerLock;
std::condition_variable powerArrived;
NTSTATUS HoldPower(PDEVICE_OBJECT, PIRP irp) {
  IoMarkIrpPending(irp);
  std::lock_guard<std::mutex> guard(powerLock);
  powerIrps.push_back(irp);
  powerArrived.notify_all();
  return STATUS_PENDING;
}
// Waits until n IRPs have arrived in total since the last clear, not n more. Returns false if 10
// seconds pass first.
bool WaitPowerIrps(std::size_t n) {
  std::unique_lock<std::mutex> guard(powerLock);
  return powerArrived.wait_for(guard, std::chrono::seconds(10), [&] { return powerIrps.size() >= n; });
}
std::size_t PowerIrpsSeen() {
  std::lock_guard<std::mutex> guard(powerLock);
  return powerIrps.size();
}
void CompletePower(PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
}

TEST_F(IrpTest, PowerIrpsWaitForPoStartNextPowerIrp) {
  powerIrps.clear();
  // The request names the bottom device, but power IRPs enter at the top of the stack, so middle
  // needs a power routine as well.
  middle.driver.MajorFunction[IRP_MJ_POWER] = PassDownSkipped;
  bottom.driver.MajorFunction[IRP_MJ_POWER] = HoldPower;
  POWER_STATE d3{};
  d3.DeviceState = PowerDeviceD3;
  ASSERT_EQ(PoRequestPowerIrp(bottom.device, IRP_MN_SET_POWER, d3, nullptr, nullptr, nullptr), STATUS_PENDING);
  ASSERT_TRUE(WaitPowerIrps(1));
  ASSERT_EQ(PoRequestPowerIrp(bottom.device, IRP_MN_SET_POWER, d3, nullptr, nullptr, nullptr), STATUS_PENDING);
  // The second one waits for the first one's release, not for its completion
  // (it has not arrived after a while).
  KEVENT never;
  KeInitializeEvent(&never, NotificationEvent, FALSE);
  LARGE_INTEGER shortly;
  // A negative time is relative, in units of 100 ns, 10000 to the millisecond.
  shortly.QuadPart = -100 * 10000;  // 100 ms
  EXPECT_EQ(KeWaitForSingleObject(&never, Executive, KernelMode, FALSE, &shortly), STATUS_TIMEOUT);
  EXPECT_EQ(PowerIrpsSeen(), 1u);
  PIRP first = powerIrps[0];
  // Released while still uncompleted: the second IRP must arrive before CompletePower(first) runs,
  // which shows that the release alone lets it through.
  PoStartNextPowerIrp(first);
  ASSERT_TRUE(WaitPowerIrps(2));
  CompletePower(first);
  PoStartNextPowerIrp(powerIrps[1]);
  CompletePower(powerIrps[1]);
  EXPECT_TRUE(platform::kernel::WaitPowerIdle());
}

TEST_F(IrpDeathTest, PowerIrpCompletedWithoutPoStartNextPowerIrpIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        powerIrps.clear();
        middle.driver.MajorFunction[IRP_MJ_POWER] = PassDownSkipped;
        bottom.driver.MajorFunction[IRP_MJ_POWER] = HoldPower;
        POWER_STATE d0{};
        d0.DeviceState = PowerDeviceD0;
        PoRequestPowerIrp(bottom.device, IRP_MN_SET_POWER, d0, nullptr, nullptr, nullptr);
        WaitPowerIrps(1);
        CompletePower(powerIrps[0]);
      },
      "without PoStartNextPowerIrp");
}

TEST(MdlTest, PartialMdlStaysInsideItsSourceAndProbingNeedsTheCallersMemory) {
  BYTE buffer[64];
  PMDL mdl = IoAllocateMdl(buffer, sizeof buffer, FALSE, FALSE, nullptr);
  // Covers bytes 8 to 23 of the 64, well inside the source MDL.
  PMDL part = IoAllocateMdl(buffer + 8, 16, FALSE, FALSE, nullptr);
  // A user range nobody registered does not probe.
  EXPECT_THROW(MmProbeAndLockPages(mdl, UserMode, IoWriteAccess), platform::kernel::KernelException);
  platform::kernel::RegisterUserRange(buffer, sizeof buffer);
  EXPECT_NO_THROW(MmProbeAndLockPages(mdl, UserMode, IoWriteAccess));
  // The source must be locked by now, since the partial MDL describes part of its pages.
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

TEST(MdlDeathTest, NonPagedMdlOverPagedPoolIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* paged = ExAllocatePoolWithTag(PagedPool, 32, 0x74736554);
        PMDL mdl = IoAllocateMdl(paged, 32, FALSE, FALSE, nullptr);
        MmBuildMdlForNonPagedPool(mdl);
      },
      "over paged pool");
}

}  // namespace
