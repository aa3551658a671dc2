// The bus device: naming, open and close, the Plug and Play table,
// relations, removal, power.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "Modules/WhQDSBus/tests/BusHarness.h"

namespace whqdsbus_test {
namespace {

using namespace platform::kernel;

// Takes the bus device through its life in the simulated kernel: driver entry, naming, open and
// close, start, stop, removal and power. A case usually gives a BusHarness a unit backed by the
// fixture's image file, starts the bus, sends IRPs through the PnP or I/O manager, and then checks
// statuses together with the names, links, objects and pool left behind. Where a failure or a
// hardware key value must be set on the target, the case creates the target itself before Add.
// Requests meant to overlap a stop, a power change or a removal are submitted first and waited for
// afterwards, so their SRBs and buffers have to outlive them.
LogicalUnitConfig Disk(const ImageFile& image) {
  LogicalUnitConfig c;
  c.imagePath = image.path;
  return c;
}

// Registry data is a byte array, so each UTF-16 unit is stored low byte first. WHMODEM has 7 units
// and becomes 14 bytes, or 16 with the terminator. Passing false for terminate gives a REG_SZ
// value that lacks its closing zero.
std::vector<BYTE> Wide(const char16_t* s, bool terminate = true) {
  std::vector<BYTE> b;
  for (; *s != 0; ++s) b.push_back(static_cast<BYTE>(*s)), b.push_back(static_cast<BYTE>(*s >> 8));
  if (terminate) b.push_back(0), b.push_back(0);
  return b;
}

class PnpTest : public ::testing::Test {
 protected:
  // 64 blocks of 512 bytes, 32 KB in all. As a fixture member it outlives the BusHarness local to
  // a test body, so the file is not deleted while a target may still be using it.
  ImageFile image{"pnp_disk.img", 64 * 512, 3};
};

// WDM 1.10 has the minor version 0x10. The case tries the value just below it, 0x0F, which
// DriverEntry must refuse, and then 0x10 itself.
TEST_F(PnpTest, DriverEntryNeedsWdm110) {
  SetWdmVersion(1, 0x0F);
  {
    // The inner block destroys this manager before the driver is loaded a second time under the
    // newer version.
    PnpManager old(DriverEntry);
    EXPECT_EQ(old.EntryStatus(), STATUS_UNSUCCESSFUL);
  }
  SetWdmVersion(1, 0x10);
  PnpManager pnp(DriverEntry);
  ASSERT_EQ(pnp.EntryStatus(), STATUS_SUCCESS);
  PDRIVER_OBJECT driver = pnp.Driver();
  EXPECT_EQ(driver->DriverExtension->AddDevice, &BusAddDevice);
  EXPECT_NE(driver->DriverUnload, nullptr);
  for (UCHAR major : {IRP_MJ_CREATE, IRP_MJ_CLOSE, IRP_MJ_READ, IRP_MJ_WRITE, IRP_MJ_DEVICE_CONTROL, IRP_MJ_SCSI,
                      IRP_MJ_CLEANUP, IRP_MJ_POWER, IRP_MJ_SYSTEM_CONTROL, IRP_MJ_PNP})
    EXPECT_EQ(driver->MajorFunction[major], &BusDispatch) << int(major);
  EXPECT_EQ(driver->MajorFunction[0x09], nullptr);  // flush buffers: not routed
  // No BusHarness resets the kernel state in this case, so the test does it itself.
  ResetKernelState();
}

// The first bus device holds WHQDSBus0, so the second becomes WHQDSBus1. Its extra link becomes
// WHMODEM1, because the test has already created a link named WHMODEM0.
TEST_F(PnpTest, TwoBusDevicesAndAnExtraLinkTakeTheNextFreeNumbers) {
  BusHarness first;
  first.scsi.AddUnit(Disk(image));
  ASSERT_EQ(first.AddAndStart(), STATUS_SUCCESS);
  ScsiTarget scsi2;
  scsi2.AddUnit(Disk(image));
  BulkOnlyTarget target2(scsi2);
  // This second manager loads the driver beside the harness's own. Both share one object
  // namespace, so their bus devices compete for the same names.
  PnpManager pnp2(DriverEntry);
  // The second device's hardware key names an extra link whose number 0 is taken.
  SetDeviceRegistryValue(target2.Device(), u"ExtraDeviceName", REG_SZ, Wide(u"WHMODEM"));
  UNICODE_STRING taken, somewhere;
  RtlInitUnicodeString(&taken, u"\\DosDevices\\WHMODEM0");
  RtlInitUnicodeString(&somewhere, u"\\Device\\Elsewhere");
  ASSERT_EQ(IoCreateSymbolicLink(&taken, &somewhere), STATUS_SUCCESS);
  ASSERT_EQ(pnp2.AddDevice(target2.Device()), STATUS_SUCCESS);
  ASSERT_EQ(pnp2.StartBus(), STATUS_SUCCESS);
  EXPECT_TRUE(ObjectNameExists(u"\\Device\\WHQDSBus0"));
  EXPECT_TRUE(ObjectNameExists(u"\\Device\\WHQDSBus1"));
  EXPECT_EQ(SymbolicLinkTarget(u"\\DosDevices\\WHMODEM1"), u"\\Device\\WHQDSBus1");
  auto interfaces = DeviceInterfaces();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_TRUE(interfaces[0].enabled && interfaces[1].enabled);
  // The harness removes only its own bus device, so this one is removed by hand. Its link and its
  // device name must both be gone afterwards.
  EXPECT_EQ(pnp2.RemoveBus(), STATUS_SUCCESS);
  EXPECT_EQ(SymbolicLinkTarget(u"\\DosDevices\\WHMODEM1"), u"");
  EXPECT_FALSE(ObjectNameExists(u"\\Device\\WHQDSBus1"));
  IoDeleteSymbolicLink(&taken);
}

// A value that is too long is not cut to fit. The start succeeds as if the value did not exist,
// and no link is created.
TEST_F(PnpTest, ExtraDeviceNameLargerThan32BytesIsTreatedAsMissing) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  // Created by the test and not left to Add, so that the hardware key of its device can be filled
  // before the driver reads it.
  h.target = std::make_unique<BulkOnlyTarget>(h.scsi);
  // 20 characters: 40 bytes of name, over the 32 the value may have.
  SetDeviceRegistryValue(h.target->Device(), u"ExtraDeviceName", REG_SZ, Wide(u"ABCDEFGHIJKLMNOPQRST"));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  EXPECT_TRUE(SymbolicLinks().empty());
}

// 16 characters make exactly 32 bytes, the most that is accepted, and leave no terminator in the
// data. The driver has to take the end from the value's length before it appends the number 0;
// looking for a closing zero would run past the value.
TEST_F(PnpTest, ExtraDeviceNameOfExactly32BytesWithoutTerminatorIsUsed) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  h.target = std::make_unique<BulkOnlyTarget>(h.scsi);
  SetDeviceRegistryValue(h.target->Device(), u"ExtraDeviceName", REG_SZ, Wide(u"ABCDEFGHIJKLMNOP", false));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  EXPECT_EQ(SymbolicLinkTarget(u"\\DosDevices\\ABCDEFGHIJKLMNOP0"), u"\\Device\\WHQDSBus0");
}

// The squatter holds WHQDSBus0, which pushes the driver to WHQDSBus1 both times. The first
// AddDevice fails at the attach and must give that name back, and the second attempt then has to
// get the same number 1.
TEST_F(PnpTest, DeviceNameCollisionTakesTheNextNumberAndAFailedAttachFreesTheName) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  DRIVER_OBJECT other{};
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"\\Device\\WHQDSBus0");
  PDEVICE_OBJECT squatter = nullptr;
  ASSERT_EQ(IoCreateDevice(&other, 0, &name, FILE_DEVICE_UNKNOWN, 0, FALSE, &squatter), STATUS_SUCCESS);
  h.target = std::make_unique<BulkOnlyTarget>(h.scsi);
  h.pnp = std::make_unique<PnpManager>(DriverEntry);
  // The physical device is going away: nothing to attach to.
  std::size_t pool = PoolLiveCount();
  h.target->Device()->DeletePending = true;
  EXPECT_EQ(h.pnp->AddDevice(h.target->Device()), STATUS_UNSUCCESSFUL);
  h.target->Device()->DeletePending = false;
  // The failed AddDevice must free what it allocated on the way, so the pool count returns to the
  // value taken before the call.
  EXPECT_EQ(PoolLiveCount(), pool);
  EXPECT_FALSE(ObjectNameExists(u"\\Device\\WHQDSBus1"));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  EXPECT_TRUE(ObjectNameExists(u"\\Device\\WHQDSBus1"));
  EXPECT_EQ(h.Remove(), STATUS_SUCCESS);
  // This device belongs to the test's own driver object and not to the harness, so the test
  // deletes it.
  IoDeleteDevice(squatter);
}

// The bus device accepts one opener at a time, and only between start and removal. The rows build
// on each other and must keep their order: the second open is refused because the first is still
// held, and the open after the close works because the close gave the place back. The refused
// directory open comes first and must not take that place.
TEST_F(PnpTest, OpenAndCloseRules) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.Add(), STATUS_SUCCESS);
  EXPECT_EQ(h.io.Create(h.Bus()).status, STATUS_DELETE_PENDING) << "before start";
  ASSERT_EQ(h.pnp->StartBus(), STATUS_SUCCESS);
  struct Row {
    const char* label;
    // Holds a call and not a result, so that each request is sent when its row is checked and not
    // while the table is being built.
    std::function<IoManager::Result()> call;
    NTSTATUS status;
  };
  const Row rows[] = {
      {"directory open", [&] { return h.io.Create(h.Bus(), true); }, STATUS_NOT_A_DIRECTORY},
      {"first open", [&] { return h.io.Create(h.Bus()); }, STATUS_SUCCESS},
      {"second open while the first is held", [&] { return h.io.Create(h.Bus()); }, STATUS_ACCESS_DENIED},
      {"close", [&] { return h.io.Close(h.Bus()); }, STATUS_SUCCESS},
      {"open after close", [&] { return h.io.Create(h.Bus()); }, STATUS_SUCCESS},
      {"cleanup", [&] { return h.io.Send(h.Bus(), IRP_MJ_CLEANUP); }, STATUS_SUCCESS},
      {"read on the bus device", [&] { return h.io.Send(h.Bus(), IRP_MJ_READ); }, STATUS_UNSUCCESSFUL},
      {"write on the bus device", [&] { return h.io.Send(h.Bus(), IRP_MJ_WRITE); }, STATUS_UNSUCCESSFUL},
      {"SCSI on the bus device", [&] { return h.io.Send(h.Bus(), IRP_MJ_SCSI); }, STATUS_UNSUCCESSFUL},
      {"device control on the bus device",
       [&] { return h.io.DeviceIoControl(h.Bus(), IOCTL_STORAGE_QUERY_PROPERTY, nullptr, 0, nullptr, 0); },
       STATUS_INVALID_DEVICE_REQUEST},
      {"child open", [&] { return h.io.Create(h.Child(0)); }, STATUS_SUCCESS},
      {"child directory open", [&] { return h.io.Create(h.Child(0), true); }, STATUS_NOT_A_DIRECTORY},
      {"child close", [&] { return h.io.Close(h.Child(0)); }, STATUS_SUCCESS},
      {"child read", [&] { return h.io.Send(h.Child(0), IRP_MJ_READ); }, STATUS_UNSUCCESSFUL},
      {"child system control keeps the status", [&] { return h.io.Send(h.Child(0), IRP_MJ_SYSTEM_CONTROL); },
       STATUS_SUCCESS},
      {"child unknown control",
       [&] { return h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_GET_ADDRESS, nullptr, 0, nullptr, 0); },
       STATUS_NOT_SUPPORTED},
  };
  for (const Row& r : rows) EXPECT_EQ(r.call().status, r.status) << r.label;
  // Ends the "open after close" row, which left the bus device open. The cleanup row does not
  // count as a close.
  h.io.Close(h.Bus());
  ASSERT_EQ(h.pnp->SurpriseRemoveBus(), STATUS_SUCCESS);
  EXPECT_EQ(h.io.Create(h.Bus()).status, STATUS_DELETE_PENDING) << "after surprise removal";
}

// Each query is followed by its cancel, so the device is back in its started state before the next
// pair begins.
TEST_F(PnpTest, MinorCodesOfTheTable) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  struct Row {
    const char* label;
    UCHAR minor;
    NTSTATUS status;
  };
  // The target below completes the codes it knows with success and keeps
  // the status of the others (STATUS_NOT_SUPPORTED from the PnP manager).
  const Row rows[] = {
      {"query stop", IRP_MN_QUERY_STOP_DEVICE, STATUS_SUCCESS},
      {"cancel stop", IRP_MN_CANCEL_STOP_DEVICE, STATUS_SUCCESS},
      {"query remove", IRP_MN_QUERY_REMOVE_DEVICE, STATUS_SUCCESS},
      {"cancel remove", IRP_MN_CANCEL_REMOVE_DEVICE, STATUS_SUCCESS},
      {"query interface is passed down", IRP_MN_QUERY_INTERFACE, STATUS_NOT_SUPPORTED},
      {"code above 23 is passed down", 0x18, STATUS_NOT_SUPPORTED},
  };
  for (const Row& r : rows) EXPECT_EQ(h.pnp->Send(h.Bus(), r.minor).Status, r.status) << r.label;
  // The device still serves requests after the cancelled queries.
  std::vector<UCHAR> data;
  EXPECT_EQ(h.Read(0, 0, 1, 512, &data).status, STATUS_SUCCESS);
}

// The bus is added but not started, so it has no children yet. It still answers with a list of its
// own, holding zero entries, and the caller frees that list.
TEST_F(PnpTest, BusRelationsWithoutChildren) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.Add(), STATUS_SUCCESS);
  auto relations = [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceRelations.Type = BusRelations; };
  IO_STATUS_BLOCK r = h.pnp->Send(h.Bus(), IRP_MN_QUERY_DEVICE_RELATIONS, relations);
  ASSERT_EQ(r.Status, STATUS_SUCCESS);
  auto* list = reinterpret_cast<PDEVICE_RELATIONS>(r.Information);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Count, 0u);
  ExFreePool(list);
  // A list that is already there passes unchanged when there is nothing to add.
  auto* mine = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), 1));
  mine->Count = 1;
  mine->Objects[0] = h.target->Device();
  r = h.pnp->Send(h.Bus(), IRP_MN_QUERY_DEVICE_RELATIONS, relations, reinterpret_cast<ULONG_PTR>(mine));
  EXPECT_EQ(r.Information, reinterpret_cast<ULONG_PTR>(mine));
  // The same pointer came back, so the list never changed hands and the test frees its own
  // allocation.
  ExFreePool(mine);
  // Other relation types are not the bus device's business.
  r = h.pnp->Send(h.Bus(), IRP_MN_QUERY_DEVICE_RELATIONS,
                  [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceRelations.Type = RemovalRelations; });
  EXPECT_EQ(r.Status, STATUS_NOT_SUPPORTED);
}

// The list passed in has room for one object. Two more children need a larger block, in which the
// existing entry stays first and the children follow in LUN order.
TEST_F(PnpTest, BusRelationsAppendEveryChildReferencedToAnExistingList) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  ASSERT_EQ(h.pnp->Children().size(), 2u);
  auto* mine = static_cast<PDEVICE_RELATIONS>(ExAllocatePoolWithTag(PagedPool, sizeof(DEVICE_RELATIONS), 1));
  mine->Count = 1;
  mine->Objects[0] = h.target->Device();
  IO_STATUS_BLOCK r = h.pnp->Send(
      h.Bus(), IRP_MN_QUERY_DEVICE_RELATIONS,
      [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceRelations.Type = BusRelations; },
      reinterpret_cast<ULONG_PTR>(mine));
  ASSERT_EQ(r.Status, STATUS_SUCCESS);
  auto* list = reinterpret_cast<PDEVICE_RELATIONS>(r.Information);
  ASSERT_EQ(list->Count, 3u);
  EXPECT_EQ(list->Objects[0], h.target->Device());
  EXPECT_EQ(list->Objects[1], h.Child(0));
  EXPECT_EQ(list->Objects[2], h.Child(1));
  // The driver referenced the two children for the caller, so those references are dropped here.
  // Entry 0 was put in by the test without a reference and gets no dereference. The old list is
  // not freed here either, because the driver took it over when it returned the larger one.
  ObDereferenceObject(list->Objects[1]);
  ObDereferenceObject(list->Objects[2]);
  ExFreePool(list);
}

// Three things overlap here: a read held in its data phase, a second read queued behind it, and a
// removal on another thread.
TEST_F(PnpTest, RemoveWaitsForTheRequestInFlightAndLeavesNoPool) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  std::vector<UCHAR> data(512);
  // In a READ(10) block, bytes 2 to 5 are the block address and bytes 7 and 8 the block count,
  // high byte first. This one reads block 0 and the queued one below reads block 1, one block of
  // 512 bytes each.
  SCSI_REQUEST_BLOCK inFlight = BusHarness::MakeSrb(0, {SCSIOP_READ, 0, 0, 0, 0, 0, 0, 0, 1, 0}, data.data(), 512,
                                                    SRB_FLAGS_DATA_IN);
  // Set before the request is submitted, so that the exchange cannot slip past the data phase.
  // Once WaitHeld returns true, the removal is certain to meet a request in flight.
  h.target->Hold(BulkOnlyTarget::Phase::Data);
  auto pending = h.io.SubmitSrb(h.Child(0), &inFlight);
  ASSERT_TRUE(h.target->WaitHeld());
  std::vector<UCHAR> data2(512);
  SCSI_REQUEST_BLOCK queued = BusHarness::MakeSrb(0, {SCSIOP_READ, 0, 0, 0, 0, 1, 0, 0, 1, 0}, data2.data(), 512,
                                                  SRB_FLAGS_DATA_IN);
  auto waiting = h.io.SubmitSrb(h.Child(0), &queued);

  std::atomic<bool> removed{false};
  // Removal blocks until the exchange ends, and it is the main thread that releases the exchange.
  // Calling Remove there would wait for ever.
  std::thread remover([&] {
    h.Remove();
    removed = true;
  });
  // The remover is blocked behind the exchange; PnP requests that arrive
  // now are refused without reaching the device below.
  IO_STATUS_BLOCK late{};
  // The remover may not have reached the driver yet, so the query is repeated until a refusal
  // shows that the removal has begun. The limit of ten seconds turns a removal that never begins
  // into a failed check and not an endless loop.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (late.Status != STATUS_DELETE_PENDING && std::chrono::steady_clock::now() < limit) {
    DEVICE_CAPABILITIES caps;
    late.Status = h.pnp->QueryCapabilities(h.Bus(), &caps);
    if (late.Status != STATUS_DELETE_PENDING) std::this_thread::yield();
  }
  EXPECT_EQ(late.Status, STATUS_DELETE_PENDING);
  EXPECT_FALSE(removed.load());
  EXPECT_FALSE(pending->Done());
  // Lets the held read finish, which in turn lets the removal go on. The join has to come before
  // the close count and the number of live objects are checked, since both depend on a finished
  // removal.
  h.target->Release();
  remover.join();
  ASSERT_TRUE(pending->Wait());
  EXPECT_EQ(pending->Outcome().status, STATUS_SUCCESS);
  EXPECT_EQ(inFlight.SrbStatus, SRB_STATUS_SUCCESS);
  // The queued request ends too: run, when the worker took it before the
  // halt paused it, or flushed by the halt.
  ASSERT_TRUE(waiting->Wait());
  if (waiting->Outcome().status == STATUS_SUCCESS) {
    EXPECT_EQ(queued.SrbStatus, SRB_STATUS_SUCCESS);
  } else {
    EXPECT_EQ(waiting->Outcome().status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(queued.SrbStatus, SRB_STATUS_REQUEST_FLUSHED);
  }
  EXPECT_EQ(h.target->CloseCount(), 1);
  pending.reset();
  waiting.reset();
  EXPECT_EQ(LiveDeviceObjects(), 1u) << "only the target's device is left";
}

// A stop pauses the queue but keeps the children and the open lower device. The read sent while
// stopped has to wait and then run after the restart, while the INQUIRY count stays the same and
// the lower device is opened once in all.
TEST_F(PnpTest, StopAndStartDoNotEnumerateAgainAndQueuedRequestsResume) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  int inquiries = h.scsi.CommandCount(0, SCSIOP_INQUIRY);
  ASSERT_EQ(h.pnp->StopBus(), STATUS_SUCCESS);
  std::vector<UCHAR> data(512);
  SCSI_REQUEST_BLOCK srb = BusHarness::MakeSrb(0, {SCSIOP_READ, 0, 0, 0, 0, 2, 0, 0, 1, 0}, data.data(), 512,
                                               SRB_FLAGS_DATA_IN);
  auto pending = h.io.SubmitSrb(h.Child(0), &srb);
  EXPECT_FALSE(pending->Done());
  ASSERT_EQ(h.pnp->RestartBus(), STATUS_SUCCESS);
  ASSERT_TRUE(pending->Wait());
  EXPECT_EQ(pending->Outcome().status, STATUS_SUCCESS);
  auto contents = image.Contents();
  // The request reads one block at address 2, so its bytes start at 2 * 512 = 1024 and end before
  // 1536.
  EXPECT_EQ(data, std::vector<UCHAR>(contents.begin() + 1024, contents.begin() + 1536));
  EXPECT_EQ(h.scsi.CommandCount(0, SCSIOP_INQUIRY), inquiries);
  EXPECT_EQ(h.target->OpenCount(), 1);
}

// One block tagged kTagString is live after the start. The surprise removal must already free it,
// disable the interface and delete the extra link, without waiting for the remove request that
// follows.
TEST_F(PnpTest, SurpriseRemovalThenRemovalFreesInterfaceNamesOnce) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  h.target = std::make_unique<BulkOnlyTarget>(h.scsi);
  SetDeviceRegistryValue(h.target->Device(), u"ExtraDeviceName", REG_SZ, Wide(u"WHMODEM"));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  EXPECT_EQ(PoolLiveCount(kTagString), 1u);
  ASSERT_EQ(h.pnp->SurpriseRemoveBus(), STATUS_SUCCESS);
  EXPECT_EQ(PoolLiveCount(kTagString), 0u);
  EXPECT_FALSE(DeviceInterfaces()[0].enabled);
  EXPECT_TRUE(SymbolicLinks().empty());
  // A second halt inside removal must find nothing to free again (a double
  // free is a bug check of the pool).
  EXPECT_EQ(h.Remove(), STATUS_SUCCESS);
}

// The rows break the start at different steps. In each case the driver must undo what it had set
// up: no child remains, an open is refused, and the lower device is closed as often as it was
// opened.
TEST_F(PnpTest, FailedStartsHaltAndTheDeviceCanStillBeRemoved) {
  struct Row {
    const char* label;
    std::function<void(BusHarness&)> breakIt;
    NTSTATUS status;
  };
  const Row rows[] = {
      {"the lower device refuses the open", [](BusHarness& h) { h.target->FailCreate(STATUS_ACCESS_DENIED); },
       STATUS_ACCESS_DENIED},
      {"get max LUN fails", [](BusHarness& h) { h.target->FailMaxLun(STATUS_UNSUCCESSFUL); }, STATUS_UNSUCCESSFUL},
      {"the unit never answers INQUIRY",
       [](BusHarness& h) {
         // Unit 0 answers, and this second unit fails all five attempts the driver makes.
         // SetMaxLun(1) makes the target report both units. The start thus fails after the first
         // unit has been queried, and no child may remain for that one either.
         LogicalUnitConfig c;
         c.inquiryFailures = 5;
         h.scsi.AddUnit(c);
         h.target->SetMaxLun(1);
       },
       STATUS_IO_DEVICE_ERROR},
      {"no pool for the worker's lower requests", [](BusHarness&) { PoolFailNth(1, kTagIrp); },
       STATUS_INSUFFICIENT_RESOURCES},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    BusHarness h;
    h.scsi.AddUnit(Disk(image));
    h.target = std::make_unique<BulkOnlyTarget>(h.scsi);
    ASSERT_EQ(h.Add(), STATUS_SUCCESS);
    // Applied after Add, so that the fault strikes during the start and is not used up while the
    // device is being added.
    r.breakIt(h);
    EXPECT_EQ(h.pnp->StartBus(), r.status);
    // Clears an allocation failure the start may not have reached, so that it cannot strike in the
    // removal below. The other rows have none armed, and the call changes nothing for them.
    PoolFailNth(0);
    EXPECT_TRUE(h.pnp->Children().empty());
    EXPECT_EQ(h.io.Create(h.Bus()).status, STATUS_DELETE_PENDING);
    // Removal halts again; the transport never ran, so nothing waits on it.
    EXPECT_EQ(h.Remove(), STATUS_SUCCESS);
    EXPECT_EQ(h.target->OpenCount(), h.target->CloseCount());
  }
}

// A system power request makes the driver ask for a device state that it looks up in the
// capabilities. Here S3 leads to D3 and the return to S0 leads to D0, and the reported device
// state shows both steps.
TEST_F(PnpTest, SystemPowerMapsToDevicePowerThroughTheCapabilities) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  DEVICE_CAPABILITIES caps;
  ASSERT_EQ(h.pnp->QueryCapabilities(h.Bus(), &caps), STATUS_SUCCESS);
  EXPECT_EQ(caps.Removable, 1u);
  EXPECT_EQ(caps.UniqueID, 0u);
  EXPECT_EQ(caps.SurpriseRemovalOK, 0u);
  POWER_STATE s3;
  s3.SystemState = PowerSystemSleeping3;
  EXPECT_EQ(h.pnp->SendPower(h.Bus(), IRP_MN_SET_POWER, SystemPowerState, s3).Status, STATUS_SUCCESS);
  // The driver has to tell the power manager that it is ready for the next power IRP. If it did
  // not, later power IRPs for the device would be held back.
  EXPECT_TRUE(h.pnp->LastPowerIrpStartedNext());
  EXPECT_EQ(ReportedDevicePowerState(h.Bus()), PowerDeviceD3);
  // Powered down: requests wait until the device is back in D0.
  std::vector<UCHAR> data(512);
  SCSI_REQUEST_BLOCK srb = BusHarness::MakeSrb(0, {SCSIOP_READ, 0, 0, 0, 0, 0, 0, 0, 1, 0}, data.data(), 512,
                                               SRB_FLAGS_DATA_IN);
  auto pending = h.io.SubmitSrb(h.Child(0), &srb);
  EXPECT_FALSE(pending->Done());
  POWER_STATE s0;
  s0.SystemState = PowerSystemWorking;
  EXPECT_EQ(h.pnp->SendPower(h.Bus(), IRP_MN_SET_POWER, SystemPowerState, s0).Status, STATUS_SUCCESS);
  EXPECT_EQ(ReportedDevicePowerState(h.Bus()), PowerDeviceD0);
  ASSERT_TRUE(pending->Wait());
  EXPECT_EQ(pending->Outcome().status, STATUS_SUCCESS);
}

// The device power request that should follow from the system IRP fails at once, so no callback
// will come to finish that IRP. The driver must complete it itself with the status of the failed
// request.
TEST_F(PnpTest, FailedDevicePowerRequestCompletesTheSystemIrpWithTheFailure) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  FailNextPowerRequest(STATUS_INSUFFICIENT_RESOURCES);
  POWER_STATE s3;
  s3.SystemState = PowerSystemSleeping3;
  // Without the mend the system IRP would stay pending and this send would
  // never come back.
  EXPECT_EQ(h.pnp->SendPower(h.Bus(), IRP_MN_QUERY_POWER, SystemPowerState, s3).Status,
            STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_TRUE(h.pnp->LastPowerIrpStartedNext());
  // The count was released: removal does not wait for ever.
  EXPECT_EQ(h.Remove(), STATUS_SUCCESS);
}

// A child accepts set requests for the system and the device type and a query for a device state.
// Wait wake, power sequence and a set with an unknown type return STATUS_NOT_IMPLEMENTED.
TEST_F(PnpTest, ChildPowerAnswers) {
  BusHarness h;
  h.scsi.AddUnit(Disk(image));
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  POWER_STATE d3;
  d3.DeviceState = PowerDeviceD3;
  POWER_STATE s1;
  s1.SystemState = PowerSystemSleeping1;
  struct Row {
    const char* label;
    UCHAR minor;
    POWER_STATE_TYPE type;
    POWER_STATE state;
    NTSTATUS status;
  };
  const Row rows[] = {
      {"wait wake", IRP_MN_WAIT_WAKE, SystemPowerState, s1, STATUS_NOT_IMPLEMENTED},
      {"power sequence", IRP_MN_POWER_SEQUENCE, SystemPowerState, s1, STATUS_NOT_IMPLEMENTED},
      {"set system state", IRP_MN_SET_POWER, SystemPowerState, s1, STATUS_SUCCESS},
      {"set device state", IRP_MN_SET_POWER, DevicePowerState, d3, STATUS_SUCCESS},
      {"set of an unknown type", IRP_MN_SET_POWER, static_cast<POWER_STATE_TYPE>(7), d3, STATUS_NOT_IMPLEMENTED},
      {"query device state", IRP_MN_QUERY_POWER, DevicePowerState, d3, STATUS_SUCCESS},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(h.pnp->SendPower(h.Child(0), r.minor, r.type, r.state).Status, r.status) << r.label;
    // This holds for refused requests as well: an error status does not free the driver from
    // starting the next power IRP.
    EXPECT_TRUE(h.pnp->LastPowerIrpStartedNext()) << r.label;
  }
  EXPECT_EQ(ReportedDevicePowerState(h.Child(0)), PowerDeviceD3);
}

}  // namespace
}  // namespace whqdsbus_test
