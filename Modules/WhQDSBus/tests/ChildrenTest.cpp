// Logical units: enumeration, IDs by device type, floppy detection, INQUIRY
// retries, the children's Plug and Play answers.
#include <gtest/gtest.h>

#include <cstring>

#include "Modules/WhQDSBus/tests/BusHarness.h"

namespace whqdsbus_test {
namespace {

using namespace platform::kernel;

// Brings up the bus driver over simulated logical units and checks what its child devices answer
// to Plug and Play and SCSI requests. A case configures its units, starts the bus through the
// harness, then compares the data the PnP manager gathered for each child or sends IRPs to a child
// itself. Units and registry values have to be in place before the start, because the children are
// enumerated and their IDs and texts collected during it. The target's command counters and the
// simulated clock show how often the driver asked a unit and how long it waited between attempts.
constexpr char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\DUDEDUZO";

// Stores the low 16 bits of the value as a little-endian REG_DWORD, which is enough for the 0 and
// 1 used here. It has to run after a BusHarness is constructed, since that constructor resets the
// kernel state, and before the bus starts.
void SetFriendlyName(ULONG value) {
  SetRegistryValue(kServiceKey, u"ExtraQueryFriendlyName", REG_DWORD,
                   {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), 0, 0});
}

// One unit and the IDs expected for it. Each formats pair is a block count and a block length, and
// an empty list leaves the unit without format capacities. The ID lists are compared as whole
// vectors, so the order of their entries counts.
struct IdRow {
  const char* label;
  UCHAR type;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> formats;
  const char16_t* deviceId;
  std::vector<std::u16string> hardware;
  std::vector<std::u16string> compatible;
};

// The peripheral type picks the IDs, and for type 0 the format capacities decide between disk and
// floppy. Block count and block length must match together: 2880 blocks of 512 bytes and 1232 of
// 1024 count as floppy, while 2880 of 1024 stays a disk. A match in a later descriptor is enough.
// Type 1 falls into the "other" group, which has no RAW compatible ID.
TEST(ChildrenTest, IdsByDeviceTypeAndFloppyGeometry) {
  const IdRow rows[] = {
      {"disk", 0, {}, u"VELMARBUS\\WHQDS_GENDISK",
       {u"VELMARBUS\\WHQDS_GENDISK", u"USBSTOR\\GenDisk", u"GenDisk"}, {u"USBSTOR\\Disk", u"USBSTOR\\RAW"}},
      {"disk with 2880 blocks of 512: floppy", 0, {{2880, 512}}, u"VELMARBUS\\WHQDS_GENSFLOPPY",
       {u"VELMARBUS\\WHQDS_GENSFLOPPY", u"USBSTOR\\GenSFloppy", u"GenSFloppy"},
       {u"USBSTOR\\SFloppy", u"USBSTOR\\RAW"}},
      {"floppy geometry in the second descriptor", 0, {{100000, 512}, {1232, 1024}},
       u"VELMARBUS\\WHQDS_GENSFLOPPY",
       {u"VELMARBUS\\WHQDS_GENSFLOPPY", u"USBSTOR\\GenSFloppy", u"GenSFloppy"},
       {u"USBSTOR\\SFloppy", u"USBSTOR\\RAW"}},
      {"2880 blocks of 1024: not a floppy", 0, {{2880, 1024}}, u"VELMARBUS\\WHQDS_GENDISK",
       {u"VELMARBUS\\WHQDS_GENDISK", u"USBSTOR\\GenDisk", u"GenDisk"}, {u"USBSTOR\\Disk", u"USBSTOR\\RAW"}},
      {"CD-ROM", 5, {}, u"VELMARBUS\\WHQDS_GENCDROM",
       {u"VELMARBUS\\WHQDS_GENCDROM", u"USBSTOR\\GenCdRom", u"GenCdRom"}, {u"USBSTOR\\CdRom", u"USBSTOR\\RAW"}},
      {"optical memory", 7, {}, u"VELMARBUS\\WHQDS_GENOPTICAL",
       {u"VELMARBUS\\WHQDS_GENOPTICAL", u"USBSTOR\\GenOptical", u"GenOptical"},
       {u"USBSTOR\\Optical", u"USBSTOR\\RAW"}},
      {"sequential access: other", 1, {}, u"VELMARBUS\\WHQDS_OTHER",
       {u"VELMARBUS\\WHQDS_OTHER", u"UsbstorOther"}, {u"USBSTOR\\Other"}},
  };
  for (const IdRow& r : rows) {
    SCOPED_TRACE(r.label);
    // A new harness for each row resets the kernel state, so the row's single unit is LUN 0 again
    // and its instance ID is LU00.
    BusHarness h;
    LogicalUnitConfig c;
    c.peripheralType = r.type;
    c.formatCapacities = r.formats;
    h.scsi.AddUnit(c);
    ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
    ASSERT_EQ(h.pnp->Children().size(), 1u);
    const ChildInfo& child = h.pnp->Children()[0];
    EXPECT_EQ(child.deviceId, r.deviceId);
    EXPECT_EQ(child.instanceId, u"LU00");
    EXPECT_EQ(child.hardwareIds, r.hardware);
    EXPECT_EQ(child.compatibleIds, r.compatible);
    EXPECT_EQ(child.startStatus, STATUS_SUCCESS);
    EXPECT_EQ(child.busInformation.BusTypeGuid, GUID_BUS_TYPE_WHQDSBUS);
    EXPECT_EQ(child.busInformation.LegacyBusType, PNPBus);
  }
}

// Twelve units make 11 the highest LUN, and enumeration must include that last one. Instance IDs
// carry the LUN as two decimal digits: the twelfth child is LU11, where hexadecimal would have
// given LU0B.
TEST(ChildrenTest, HighestLunGivesOneChildPerUnitInOrder) {
  BusHarness h;
  for (int i = 0; i < 12; ++i) h.scsi.AddUnit({});
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  ASSERT_EQ(h.pnp->Children().size(), 12u);
  EXPECT_EQ(h.pnp->Children()[0].instanceId, u"LU00");
  EXPECT_EQ(h.pnp->Children()[1].instanceId, u"LU01");
  EXPECT_EQ(h.pnp->Children()[11].instanceId, u"LU11");
  // Each child's INQUIRY went to its own LUN.
  for (UCHAR lun = 0; lun < 12; ++lun) EXPECT_EQ(h.scsi.CommandCount(lun, SCSIOP_INQUIRY), 1) << int(lun);
}

// A Bulk-Only command block has four bits for the LUN, so 15 is the highest it can address and 16
// is the first value to refuse. The refusal must come before any command is sent, hence the
// command count of 0.
TEST(ChildrenTest, HighestLunAbove15IsRefused) {
  BusHarness h;
  h.scsi.AddUnit({});
  // The target is created here, before Add, so that its answer to the max LUN request can be
  // overridden.
  h.target = std::make_unique<BulkOnlyTarget>(h.scsi);
  h.target->SetMaxLun(16);
  ASSERT_EQ(h.Add(), STATUS_SUCCESS);
  EXPECT_EQ(h.pnp->StartBus(), STATUS_DEVICE_DATA_ERROR);
  EXPECT_TRUE(h.pnp->Children().empty());
  EXPECT_EQ(h.target->CommandCount(), 0);
}

// Each failed attempt costs one wait of 200 ms. Four failures give 4 * 200 = 800 ms before the
// fifth attempt succeeds. With five failures the attempts are used up, the row expects 5 * 200 =
// 1000 ms, and the start fails with an I/O error.
TEST(ChildrenTest, InquiryIsTriedFiveTimes200MsApart) {
  struct Row {
    const char* label;
    int failures;
    NTSTATUS start;
    int inquiries;
    ULONGLONG delayMs;
  };
  const Row rows[] = {
      {"answers at once", 0, STATUS_SUCCESS, 1, 0},
      {"answers on the fifth attempt", 4, STATUS_SUCCESS, 5, 800},
      {"never answers", 5, STATUS_IO_DEVICE_ERROR, 5, 1000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    BusHarness h;
    LogicalUnitConfig c;
    c.inquiryFailures = r.failures;
    h.scsi.AddUnit(c);
    ASSERT_EQ(h.Add(), STATUS_SUCCESS);
    // Taken after Add, so that only the waits of the start are measured. The clock is the
    // simulated one.
    ULONGLONG before = SimulatedMilliseconds();
    EXPECT_EQ(h.pnp->StartBus(), r.start);
    EXPECT_EQ(h.scsi.CommandCount(0, SCSIOP_INQUIRY), r.inquiries);
    // Floppy detection of a unit without format capacities adds its own retries.
    ULONGLONG spent = SimulatedMilliseconds() - before;
    EXPECT_GE(spent, r.delayMs);
  }
}

// The unit has floppy geometry, but its format capacity command fails five times, which is as
// often as the driver tries it. The start must still succeed and report a plain disk: a failed
// check costs the floppy IDs, not the device.
TEST(ChildrenTest, FailingFloppyCheckOnlyLeavesTheFlagClear) {
  BusHarness h;
  LogicalUnitConfig c;
  c.formatCapacities = {{2880, 512}};
  c.formatCapacityFailures = 5;
  h.scsi.AddUnit(c);
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  EXPECT_EQ(h.pnp->Children()[0].deviceId, u"VELMARBUS\\WHQDS_GENDISK");
  EXPECT_EQ(h.scsi.CommandCount(0, SCSIOP_READ_FORMATTED_CAPACITY), 5);
}

// friendly is the registry value ExtraQueryFriendlyName. Rows with a status other than success
// expect an empty text.
struct TextRow {
  const char* label;
  ULONG friendly;
  const char* vendor;
  const char* product;
  const char* revision;
  NTSTATUS status;
  const char16_t* text;
};

// The text joins the INQUIRY strings with single spaces, drops their padding and ends in "USB
// Device". A blank product or revision is left out together with its space, so a blank product
// between VELMAR and 2.31 gives "VELMAR 2.31 USB Device". A blank vendor or a registry value of 0
// gives no text at all.
TEST(ChildrenTest, DescriptionText) {
  const TextRow rows[] = {
      {"vendor padded, product, blank revision", 1, "ACME    ", "Stick", "    ", STATUS_SUCCESS,
       u"ACME Stick USB Device"},
      {"all three", 1, "VELMAR", "Modem Disk", "2.31", STATUS_SUCCESS, u"VELMAR Modem Disk 2.31 USB Device"},
      {"blank product counts as empty", 1, "VELMAR", "                ", "2.31", STATUS_SUCCESS,
       u"VELMAR 2.31 USB Device"},
      {"empty vendor", 1, "        ", "Stick", "1.00", STATUS_NOT_SUPPORTED, u""},
      {"value 0: the installation file names it", 0, "VELMAR", "Stick", "1.00", STATUS_NOT_SUPPORTED, u""},
  };
  for (const TextRow& r : rows) {
    SCOPED_TRACE(r.label);
    BusHarness h;
    SetFriendlyName(r.friendly);
    LogicalUnitConfig c;
    c.vendor = r.vendor;
    c.product = r.product;
    c.revision = r.revision;
    h.scsi.AddUnit(c);
    ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
    const ChildInfo& child = h.pnp->Children()[0];
    EXPECT_EQ(child.textStatus, r.status);
    EXPECT_EQ(child.description, r.text);
    // No block with the text tag may stay alive, whether the description was delivered or refused.
    EXPECT_EQ(PoolLiveCount(kTextPoolTag), 0u);
  }
}

// The friendly name is switched on here, so the refusals below come from the text type asked for
// and not from the registry value.
TEST(ChildrenTest, OtherTextQueries) {
  BusHarness h;
  SetFriendlyName(1);
  h.scsi.AddUnit({});
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  NTSTATUS status;
  h.pnp->QueryText(h.Child(0), DeviceTextLocationInformation, &status);
  EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
  h.pnp->QueryText(h.Child(0), static_cast<DEVICE_TEXT_TYPE>(5), &status);
  EXPECT_EQ(status, STATUS_NOT_SUPPORTED) << "keeps the PnP manager's status";
  // A text that is already there is not replaced.
  IO_STATUS_BLOCK r = h.pnp->Send(
      h.Child(0), IRP_MN_QUERY_DEVICE_TEXT,
      [](PIO_STACK_LOCATION s) { s->Parameters.QueryDeviceText.DeviceTextType = DeviceTextDescription; }, 0x1234);
  // The number is only compared, never used as a pointer. Both fields must come back as they were
  // sent, because overwriting Information would lose the text another driver had put there.
  EXPECT_EQ(r.Status, STATUS_NOT_SUPPORTED);
  EXPECT_EQ(r.Information, 0x1234u);
}

// A child takes its power state mapping from the bus device below it, while the flags, the address
// and the UI number are its own.
TEST(ChildrenTest, CapabilitiesComeFromTheBusDevice) {
  BusHarness h;
  h.scsi.AddUnit({});
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  DEVICE_CAPABILITIES bus;
  ASSERT_EQ(h.pnp->QueryCapabilities(h.Bus(), &bus), STATUS_SUCCESS);
  DEVICE_CAPABILITIES caps;
  // With all bits set beforehand, a zero found below proves that the driver cleared that field,
  // and NonDynamic still being 1 proves that it left this bit alone. Size and Version are then set
  // to valid values, since the fill overwrote them as well.
  std::memset(&caps, 0xFF, sizeof caps);
  caps.Size = sizeof caps;
  caps.Version = 1;
  ASSERT_EQ(h.pnp->Send(h.Child(0), IRP_MN_QUERY_CAPABILITIES,
                        [&](PIO_STACK_LOCATION s) { s->Parameters.DeviceCapabilities.Capabilities = &caps; })
                .Status,
            STATUS_SUCCESS);
  EXPECT_EQ(caps.Removable, 0u);
  EXPECT_EQ(caps.UniqueID, 0u);
  EXPECT_EQ(caps.SurpriseRemovalOK, 0u);
  EXPECT_EQ(caps.EjectSupported, 0u);
  EXPECT_EQ(caps.RawDeviceOK, 0u);
  EXPECT_EQ(caps.NoDisplayInUI, 0u);
  EXPECT_EQ(caps.NonDynamic, 1u) << "bits not named keep their value";
  EXPECT_EQ(caps.DeviceD1, bus.DeviceD1);
  EXPECT_EQ(caps.Address, 0u);
  EXPECT_EQ(caps.UINumber, 0xFFFFFFFFu);
  for (int s = PowerSystemWorking; s <= PowerSystemShutdown; ++s) EXPECT_EQ(caps.DeviceState[s], bus.DeviceState[s]);
  EXPECT_EQ(caps.D1Latency + caps.D2Latency + caps.D3Latency, 0u);
}

// The rows go to the same child one after another. Codes the child does not answer return with
// STATUS_NOT_SUPPORTED, the status the PnP manager put into the IRP.
TEST(ChildrenTest, ChildPlugAndPlayTable) {
  BusHarness h;
  h.scsi.AddUnit({});
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  struct Row {
    const char* label;
    UCHAR minor;
    NTSTATUS status;
  };
  const Row rows[] = {
      {"query stop", IRP_MN_QUERY_STOP_DEVICE, STATUS_SUCCESS},
      {"stop", IRP_MN_STOP_DEVICE, STATUS_SUCCESS},
      {"cancel stop", IRP_MN_CANCEL_STOP_DEVICE, STATUS_SUCCESS},
      {"query remove", IRP_MN_QUERY_REMOVE_DEVICE, STATUS_SUCCESS},
      {"cancel remove", IRP_MN_CANCEL_REMOVE_DEVICE, STATUS_SUCCESS},
      {"query interface keeps the status", IRP_MN_QUERY_INTERFACE, STATUS_NOT_SUPPORTED},
      {"code above 23 keeps the status", 0x19, STATUS_NOT_SUPPORTED},
  };
  for (const Row& r : rows) EXPECT_EQ(h.pnp->Send(h.Child(0), r.minor).Status, r.status) << r.label;
  IO_STATUS_BLOCK target = h.pnp->Send(h.Child(0), IRP_MN_QUERY_DEVICE_RELATIONS, [](PIO_STACK_LOCATION s) {
    s->Parameters.QueryDeviceRelations.Type = TargetDeviceRelation;
  });
  ASSERT_EQ(target.Status, STATUS_SUCCESS);
  auto* list = reinterpret_cast<PDEVICE_RELATIONS>(target.Information);
  ASSERT_EQ(list->Count, 1u);
  EXPECT_EQ(list->Objects[0], h.Child(0));
  // The child was referenced for the caller and the list memory belongs to the caller too, so both
  // are released here. Otherwise the object and the block would leak.
  ObDereferenceObject(list->Objects[0]);
  ExFreePool(list);
  // Removal of the child releases its claim; the object stays for the bus.
  EXPECT_EQ(h.Function(0, SRB_FUNCTION_CLAIM_DEVICE).status, STATUS_SUCCESS);
  EXPECT_EQ(h.pnp->Send(h.Child(0), IRP_MN_REMOVE_DEVICE).Status, STATUS_SUCCESS);
  EXPECT_EQ(h.Function(0, SRB_FUNCTION_CLAIM_DEVICE).status, STATUS_SUCCESS);
}

TEST(ChildrenTest, IdQueriesUnderPoolFailure) {
  BusHarness h;
  h.scsi.AddUnit({});
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  NTSTATUS status;
  // Makes the next allocation with the driver's tag fail. The device ID query needs memory and
  // uses this failure up; the serial number query after it is refused because the ID type is not
  // supported.
  PoolFailNth(1, kBusPoolTag);
  EXPECT_EQ(h.pnp->QueryId(h.Child(0), BusQueryDeviceID, &status), u"");
  EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(h.pnp->QueryId(h.Child(0), BusQueryDeviceSerialNumber, &status), u"");
  EXPECT_EQ(status, STATUS_NOT_SUPPORTED);
}

TEST(ChildrenTest, EveryAllocationFailureDuringStartFailsCleanly) {
  // Fail the n-th driver allocation of a start, for each n: the start either
  // succeeds (a failed INQUIRY string only leaves that string empty) or fails
  // with no child left; the harness checks that no pool stays behind and a
  // double free would be a bug check.
  for (std::size_t n = 1; n <= 60; ++n) {
    SCOPED_TRACE(n);
    BusHarness h;
    h.scsi.AddUnit({});
    h.scsi.AddUnit({});
    ASSERT_EQ(h.Add(), STATUS_SUCCESS);
    // Armed only after Add, so that n counts the allocations of the start alone.
    PoolFailNth(n, kBusPoolTag);
    NTSTATUS s = h.pnp->StartBus();
    // A start that makes fewer than n allocations leaves the failure armed. It is cleared here so
    // that it cannot strike later, during the removal.
    PoolFailNth(0);
    if (!NT_SUCCESS(s)) {
      EXPECT_TRUE(h.pnp->Children().empty());
      // Equal counts also hold when the start failed before the lower device was opened, with 0 on
      // both sides.
      EXPECT_EQ(h.target->OpenCount(), h.target->CloseCount());
    } else {
      EXPECT_EQ(h.pnp->Children().size(), 2u);
    }
  }
}

}  // namespace
}  // namespace whqdsbus_test
