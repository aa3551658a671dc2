// The children's device I/O controls: property queries and pass-through in
// both layouts, and whole images read and written through the class-driver
// path.
#include <gtest/gtest.h>

#include <cstring>

#include "Modules/WhQDSBus/tests/BusHarness.h"

namespace whqdsbus_test {
namespace {

using namespace platform::kernel;

// Gives each test a freshly started bus with one disk unit whose blocks come from an image file on
// the host. Tests send a control code to child 0 and compare the status, the byte count and the
// returned bytes with that image, so an expected value for block n is found at n * 512 in the
// contents. The unit's three identity strings are set here because PropertyQueries checks their
// padded form and their offsets.
class StorageRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogicalUnitConfig c;
    c.imagePath = image.path;
    c.vendor = "VELMAR";
    c.product = "Modem Disk";
    c.revision = "2.31";
    h.scsi.AddUnit(c);
    ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  }
  // Puts the property id at offset 0 and the query type at offset 4 of a zeroed 16-byte buffer.
  // The length passed on is the caller's own, so a row can claim 11 bytes while the memory behind
  // it stays valid; it must not exceed 16. The size of out is the output length, and out receives
  // the answer.
  IoManager::Result Property(ULONG id, ULONG type, ULONG inputLength, std::vector<UCHAR>* out) {
    std::vector<UCHAR> in(16, 0);
    std::memcpy(in.data(), &id, 4);
    std::memcpy(in.data() + 4, &type, 4);
    return h.io.DeviceIoControl(h.Child(0), IOCTL_STORAGE_QUERY_PROPERTY, in.data(), inputLength, out->data(),
                                static_cast<ULONG>(out->size()));
  }
  // Declared before the harness, so the file exists before the unit opens its path and is
  // destroyed only after the harness is gone.
  ImageFile image{"storage_disk.img", 256 * 512, 9};
  BusHarness h;
};

// The table checks status and length at each size boundary, then three more queries look at the
// bytes themselves.
TEST_F(StorageRequestTest, PropertyQueries) {
  struct Row {
    const char* label;
    ULONG id;
    ULONG type;
    ULONG input;
    ULONG output;
    NTSTATUS status;
    ULONG_PTR information;
  };
  // The full device answer takes 71 bytes: a 40-byte header, then the strings with a terminator
  // each, 8 + 1, 16 + 1 and 4 + 1. Outputs of 40 to 70 bytes get just the header, so 70 still
  // reports 40, while 8 bytes is the smallest accepted output. An exists query returns no data and
  // therefore succeeds with an output length of 0.
  const Row rows[] = {
      {"device, 8 bytes: version and size", 0, 0, 12, 8, STATUS_SUCCESS, 8},
      {"device, 40 bytes: header only", 0, 0, 12, 40, STATUS_SUCCESS, 40},
      {"device, 70 bytes: still header only", 0, 0, 12, 70, STATUS_SUCCESS, 40},
      {"device, 71 bytes: everything", 0, 0, 12, 71, STATUS_SUCCESS, 71},
      {"device, 100 bytes", 0, 0, 12, 100, STATUS_SUCCESS, 71},
      {"adapter, 32 bytes", 1, 0, 12, 32, STATUS_SUCCESS, 32},
      {"adapter, 16 bytes", 1, 0, 12, 16, STATUS_SUCCESS, 16},
      {"exists query for the device", 0, 1, 12, 0, STATUS_SUCCESS, 0},
      {"exists query for property 2", 2, 1, 12, 0, STATUS_INVALID_PARAMETER_1, 0},
      {"unknown query type", 0, 2, 12, 71, STATUS_INVALID_PARAMETER_2, 0},
      {"output of 7 bytes", 0, 0, 12, 7, STATUS_INVALID_PARAMETER, 0},
      {"input shorter than the query", 0, 0, 11, 71, STATUS_NOT_SUPPORTED, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<UCHAR> out(r.output, 0xCC);
    IoManager::Result res = Property(r.id, r.type, r.input, &out);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.information, r.information);
  }
  std::vector<UCHAR> d(71, 0xCC);
  ASSERT_EQ(Property(0, 0, 12, &d).status, STATUS_SUCCESS);
  STORAGE_DEVICE_DESCRIPTOR desc;
  // Copied out rather than cast, because a byte vector gives no promise of the structure's
  // alignment.
  std::memcpy(&desc, d.data(), sizeof desc);
  EXPECT_EQ(desc.Version, 40u);
  EXPECT_EQ(desc.Size, 71u);
  EXPECT_EQ(desc.DeviceType, 0);
  EXPECT_EQ(desc.RemovableMedia, 1);
  EXPECT_EQ(desc.VendorIdOffset, 40u);
  // Each offset follows the terminator of the string before it: 40 + 8 + 1 = 49 for the product,
  // then 49 + 16 + 1 = 66 for the revision.
  EXPECT_EQ(desc.ProductIdOffset, 49u);
  EXPECT_EQ(desc.ProductRevisionOffset, 66u);
  EXPECT_EQ(desc.BusType, static_cast<ULONG>(BusTypeUsb));
  // VELMAR has six letters and is padded with blanks to the eight of the vendor field; the product
  // is padded to 16 in the same way.
  EXPECT_EQ(std::string(d.begin() + 40, d.begin() + 48), "VELMAR  ");
  EXPECT_EQ(d[48], 0);
  EXPECT_EQ(std::string(d.begin() + 49, d.begin() + 65), "Modem Disk      ");
  EXPECT_EQ(std::string(d.begin() + 66, d.begin() + 70), "2.31");
  EXPECT_EQ(d[70], 0);
  std::vector<UCHAR> header(40, 0xCC);
  ASSERT_EQ(Property(0, 0, 12, &header).status, STATUS_SUCCESS);
  // This overwrites the descriptor of the full query, so the 40 found in VendorIdOffset earlier
  // cannot hide a missing zero.
  std::memcpy(&desc, header.data(), 40);
  EXPECT_EQ(desc.VendorIdOffset, 0u) << "no strings in a short output";
  std::vector<UCHAR> a(32, 0xCC);
  ASSERT_EQ(Property(1, 0, 12, &a).status, STATUS_SUCCESS);
  STORAGE_ADAPTER_DESCRIPTOR adapter;
  std::memcpy(&adapter, a.data(), sizeof adapter);
  EXPECT_EQ(adapter.Version, 32u);
  EXPECT_EQ(adapter.MaximumTransferLength, 0x10000u);
  // A transfer of 0x10000 bytes fills 16 pages of 4 KiB, and one that starts inside a page touches
  // a seventeenth.
  EXPECT_EQ(adapter.MaximumPhysicalPages, 17u);
  EXPECT_EQ(adapter.BusType, BusTypeUsb);
  EXPECT_EQ(adapter.BusMajorVersion, 1);
}

// A buffered pass-through of the 64-bit form: structure, sense, data.
struct Buffered {
  SCSI_PASS_THROUGH spt;
  UCHAR sense[24];
  UCHAR data[4096];
};

// Builds a READ(10) for the buffered form. The block address goes into the lowest address byte
// alone, so lba must stay below 256, and data has room for at most 8 blocks. For two blocks the
// transfer length is 2 * 512 = 1024.
Buffered MakeRead(ULONG lba, UCHAR blocks) {
  Buffered b{};
  b.spt.Length = sizeof(SCSI_PASS_THROUGH);
  b.spt.CdbLength = 10;
  b.spt.SenseInfoLength = 18;
  b.spt.DataIn = SCSI_IOCTL_DATA_IN;
  b.spt.DataTransferLength = blocks * 512u;
  b.spt.TimeOutValue = 10;
  // Sense and data are located by offsets into the output buffer, not by pointers, so the caller
  // must pass an output laid out as Buffered.
  b.spt.SenseInfoOffset = offsetof(Buffered, sense);
  b.spt.DataBufferOffset = offsetof(Buffered, data);
  UCHAR cdb[10] = {SCSIOP_READ, 0, 0, 0, 0, static_cast<UCHAR>(lba), 0, 0, blocks, 0};
  std::memcpy(b.spt.Cdb, cdb, 10);
  return b;
}

TEST_F(StorageRequestTest, BufferedReadReturnsDataAndItsLength) {
  Buffered b = MakeRead(3, 2);
  Buffered out;
  std::memset(&out, 0xCC, sizeof out);
  // The input length covers the header alone, since a read has nothing to send in the sense and
  // data areas. The output length covers all three parts.
  IoManager::Result r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &b, sizeof b.spt, &out, sizeof out);
  ASSERT_EQ(r.status, STATUS_SUCCESS);
  // The count runs from the start of the output to the end of the data, gap for sense included: 80
  // + 1024 = 1104.
  EXPECT_EQ(r.information, offsetof(Buffered, data) + 1024);
  EXPECT_EQ(out.spt.ScsiStatus, SCSISTAT_GOOD);
  EXPECT_EQ(out.spt.DataTransferLength, 1024u);
  EXPECT_EQ(out.spt.SenseInfoLength, 0) << "no sense delivered";
  auto contents = image.Contents();
  EXPECT_EQ(std::memcmp(out.data, contents.data() + 3 * 512, 1024), 0);
}

TEST_F(StorageRequestTest, CheckConditionSucceedsWithScsiStatusAndSense) {
  Buffered b = MakeRead(0, 1);
  // Replaces the READ opcode with one the unit rejects; the rest of the request stays valid, so
  // the refusal comes from the unit and not from the checks on the structure.
  b.spt.Cdb[0] = 0xEE;
  Buffered out;
  std::memset(&out, 0xCC, sizeof out);
  IoManager::Result r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &b, sizeof b.spt, &out, sizeof out);
  // The control code succeeds because the exchange itself worked. The command's failure is visible
  // only in ScsiStatus and the sense bytes.
  ASSERT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_EQ(out.spt.ScsiStatus, SCSISTAT_CHECK_CONDITION);
  EXPECT_EQ(out.spt.SenseInfoLength, 18);
  // Byte 2 holds the sense key, ILLEGAL REQUEST, and byte 12 the additional code for an invalid
  // operation code.
  EXPECT_EQ(out.sense[2], 0x05);
  EXPECT_EQ(out.sense[12], 0x20);
}

TEST_F(StorageRequestTest, TransportFailureIsADeviceErrorNotAGoodStatus) {
  Buffered b = MakeRead(0, 1);
  Buffered out;
  std::memset(&out, 0xCC, sizeof out);
  // The fault hits the status stage of the next exchange and is used up there, which is why the
  // second call below succeeds without disarming it.
  h.target->InjectFault(BulkOnlyTarget::Phase::Status, BulkOnlyTarget::Fault::BadSignature);
  IoManager::Result r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &b, sizeof b.spt, &out, sizeof out);
  EXPECT_EQ(r.status, STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(r.information, 0u);
  EXPECT_EQ(h.target->ResetRecoveries(), 1);
  // Pass-through requests never freeze the queue: the next one runs.
  r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &b, sizeof b.spt, &out, sizeof out);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
}

TEST_F(StorageRequestTest, OutputShorterThanTheStructureBoundsTheCopyBack) {
  SCSI_PASS_THROUGH spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = 6;
  spt.Cdb[0] = SCSIOP_TEST_UNIT_READY;
  UCHAR out[64];
  std::memset(out, 0xCC, sizeof out);
  // The buffer has 64 bytes but the call admits to 8, so byte 8 is the first one that must keep
  // its 0xCC fill.
  IoManager::Result r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &spt, sizeof spt, out, 8);
  ASSERT_EQ(r.status, STATUS_SUCCESS);
  EXPECT_LE(r.information, 8u);
  EXPECT_EQ(out[8], 0xCC);
}

TEST_F(StorageRequestTest, ClaimedUnitRefusesApplicationsButNotItsClassDriver) {
  // The claim changes how the same TEST UNIT READY is answered: the plain call is refused, and the
  // one with the extra arguments false and 1 goes through.
  ASSERT_EQ(h.Function(0, SRB_FUNCTION_CLAIM_DEVICE).status, STATUS_SUCCESS);
  SCSI_PASS_THROUGH spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = 6;
  spt.Cdb[0] = SCSIOP_TEST_UNIT_READY;
  SCSI_PASS_THROUGH out{};
  EXPECT_EQ(h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &spt, sizeof spt, &out, sizeof out).status,
            STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &spt, sizeof spt, &out, sizeof out, false, 1)
                .status,
            STATUS_SUCCESS);
}

TEST_F(StorageRequestTest, ThirtyTwoBitCallerDirectReadIntoItsOwnMemory) {
  constexpr std::size_t kSize = 4096;
  // The 32-bit structure stores the data address in a ULONG, so the buffer must lie below 4 GB or
  // the cast further down would cut the address.
  auto* user = static_cast<UCHAR*>(AllocateUser32(kSize));
  if (user == nullptr) GTEST_SKIP() << "no memory below 4 GB on this machine";
  // Direct transfers put the data in the caller's own buffer, so just the structure and the sense
  // area travel through the control code's buffers.
  struct Direct32 {
    SCSI_PASS_THROUGH_DIRECT32 spt;
    UCHAR sense[20];
  } in{}, out{};
  in.spt.Length = sizeof in.spt;
  in.spt.CdbLength = 10;
  in.spt.SenseInfoLength = 18;
  in.spt.DataIn = SCSI_IOCTL_DATA_IN;
  in.spt.DataTransferLength = 2048;
  in.spt.DataBuffer = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(user));
  in.spt.SenseInfoOffset = offsetof(Direct32, sense);
  // Four blocks from block 10: 4 * 512 matches the transfer length of 2048, and the data is
  // compared from byte 10 * 512 of the image.
  UCHAR cdb[10] = {SCSIOP_READ, 0, 0, 0, 0, 10, 0, 0, 4, 0};
  std::memcpy(in.spt.Cdb, cdb, 10);
  IoManager::Result r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH_DIRECT, &in, sizeof in, &out,
                                             sizeof out, true);
  ASSERT_EQ(r.status, STATUS_SUCCESS);
  // The count ends after the sense area and leaves out the 2048 data bytes, which did not pass
  // through this buffer: 44 + 18 = 62.
  EXPECT_EQ(r.information, offsetof(Direct32, sense) + 18u);
  EXPECT_EQ(out.spt.DataTransferLength, 2048u);
  auto contents = image.Contents();
  EXPECT_EQ(std::memcmp(user, contents.data() + 10 * 512, 2048), 0);

  // The same request from a 64-bit caller is read with the 64-bit layout,
  // whose Length is 56.
  r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH_DIRECT, &in, sizeof in, &out, sizeof out, false);
  // The input is 64 bytes, enough for the 64-bit structure, so it is the 44 still held in Length
  // that fails against 56.
  EXPECT_EQ(r.status, STATUS_INVALID_PARAMETER);
  FreeUser32(user, kSize);
}

TEST_F(StorageRequestTest, DirectBufferThatDoesNotProbeFailsWithTheProbeStatus) {
  std::vector<UCHAR> data(512);
  SCSI_PASS_THROUGH_DIRECT spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = 10;
  spt.DataIn = SCSI_IOCTL_DATA_IN;
  spt.DataTransferLength = 512;
  spt.DataBuffer = data.data();  // not the caller's registered memory
  UCHAR cdb[10] = {SCSIOP_READ, 0, 0, 0, 0, 0, 0, 0, 1, 0};
  std::memcpy(spt.Cdb, cdb, 10);
  SCSI_PASS_THROUGH_DIRECT out{};
  IoManager::Result r =
      h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH_DIRECT, &spt, sizeof spt, &out, sizeof out);
  EXPECT_EQ(r.status, STATUS_ACCESS_VIOLATION);
  // From here the range is known as the caller's, so the next failure comes from the injected
  // probe status alone. That injection covers one probe, and the third call succeeds with the same
  // arguments.
  RegisterUserRange(data.data(), data.size());
  FailNextProbe(STATUS_INSUFFICIENT_RESOURCES);
  r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH_DIRECT, &spt, sizeof spt, &out, sizeof out);
  EXPECT_EQ(r.status, STATUS_INSUFFICIENT_RESOURCES);
  r = h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH_DIRECT, &spt, sizeof spt, &out, sizeof out);
  EXPECT_EQ(r.status, STATUS_SUCCESS);
  // The registration must end before the vector is destroyed, or the range would name freed
  // memory.
  UnregisterUserRange(data.data());
  auto contents = image.Contents();
  EXPECT_EQ(std::memcmp(data.data(), contents.data(), 512), 0);
}

// Each row spoils one thing in an otherwise valid request, so the status can be traced to a single
// check.
TEST_F(StorageRequestTest, PassThroughChecksThroughTheDevice) {
  struct Row {
    const char* label;
    std::function<void(SCSI_PASS_THROUGH&)> change;
    ULONG input;
    ULONG output;
    NTSTATUS status;
  };
  // The wrapping offset is 2^64 - 101. Adding 512 gives 411, which would look as if it fitted in
  // the 600-byte output if the sum were compared without regard to overflow. The 0x10001 row
  // exceeds the transfer limit by one byte and supplies enough output, so that the limit is what
  // refuses it.
  const Row rows[] = {
      {"input shorter than the structure", [](SCSI_PASS_THROUGH&) {}, 40, 56, STATUS_BUFFER_TOO_SMALL},
      {"Length 44 from a 64-bit caller", [](SCSI_PASS_THROUGH& s) { s.Length = 44; }, 56, 56,
       STATUS_INVALID_PARAMETER},
      {"transfer of 0x10001", [](SCSI_PASS_THROUGH& s) { s.DataTransferLength = 0x10001, s.DataBufferOffset = 56; },
       56, 56 + 0x10001, STATUS_INVALID_DEVICE_REQUEST},
      {"sense at offset 0", [](SCSI_PASS_THROUGH& s) { s.SenseInfoLength = 18; }, 56, 80,
       STATUS_INVALID_DEVICE_REQUEST},
      {"data offset that wraps",
       [](SCSI_PASS_THROUGH& s) { s.DataTransferLength = 512, s.DataBufferOffset = ~ULONG_PTR{0} - 100; }, 56, 600,
       STATUS_INVALID_DEVICE_REQUEST},
      {"COPY", [](SCSI_PASS_THROUGH& s) { s.Cdb[0] = SCSIOP_COPY; }, 56, 56, STATUS_INVALID_DEVICE_REQUEST},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // At least 56 bytes are allocated because the whole structure is copied in, even for the row
    // that reports an input of only 40.
    std::vector<UCHAR> in(std::max<ULONG>(r.input, 56), 0);
    SCSI_PASS_THROUGH spt{};
    spt.Length = sizeof spt;
    spt.CdbLength = 6;
    spt.DataIn = SCSI_IOCTL_DATA_IN;
    r.change(spt);
    std::memcpy(in.data(), &spt, sizeof spt);
    std::vector<UCHAR> out(r.output, 0xCC);
    IoManager::Result res =
        h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, in.data(), r.input, out.data(), r.output);
    EXPECT_EQ(res.status, r.status);
    EXPECT_EQ(res.information, 0u);
  }
}

TEST_F(StorageRequestTest, PoolFailuresEndThePassThroughCleanly) {
  SCSI_PASS_THROUGH spt{};
  spt.Length = sizeof spt;
  spt.CdbLength = 6;
  spt.SenseInfoLength = 18;
  spt.SenseInfoOffset = sizeof spt;
  std::vector<UCHAR> out(80);
  // Fails the first allocation made with the driver's tag after this point. The final call, with
  // injection switched off, shows that neither failure left the unit unusable.
  PoolFailNth(1, kBusPoolTag);
  EXPECT_EQ(h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &spt, sizeof spt, out.data(), 80).status,
            STATUS_INSUFFICIENT_RESOURCES);
  // The first IRP is the I/O manager's, the second the driver's own.
  PoolFailNth(2, kTagIrp);
  EXPECT_EQ(h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &spt, sizeof spt, out.data(), 80).status,
            STATUS_INSUFFICIENT_RESOURCES);
  PoolFailNth(0);
  EXPECT_EQ(h.io.DeviceIoControl(h.Child(0), IOCTL_SCSI_PASS_THROUGH, &spt, sizeof spt, out.data(), 80).status,
            STATUS_SUCCESS);
}

// Whole images through the class-driver path, 64 KiB at a time.
TEST(ImageTest, DiskAndCdRomImagesComeBackByteForByte) {
  ImageFile disk("whole_disk.img", 1024 * 512, 21);
  ImageFile cd("whole_cd.iso", 200 * 2048, 22);
  BusHarness h;
  LogicalUnitConfig d;
  d.imagePath = disk.path;
  h.scsi.AddUnit(d);
  LogicalUnitConfig c;
  c.peripheralType = 5;
  c.blockLength = 2048;
  c.imagePath = cd.path;
  h.scsi.AddUnit(c);
  ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);

  auto readAll = [&](std::size_t child, ULONG blocks, ULONG blockLength) {
    std::vector<UCHAR> all, chunk;
    // 64 KiB is 128 disk blocks or 32 CD blocks. The CD's 200 blocks therefore take six full reads
    // and a last one of 8, which the minimum below provides.
    ULONG per = 0x10000 / blockLength;
    for (ULONG lba = 0; lba < blocks; lba += per) {
      auto n = static_cast<USHORT>(std::min(per, blocks - lba));
      SrbOutcome o = h.Read(child, lba, n, blockLength, &chunk);
      // An EXPECT is needed here, as a fatal assertion cannot be used in a function that returns a
      // value.
      EXPECT_EQ(o.status, STATUS_SUCCESS);
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
  };
  EXPECT_EQ(readAll(0, 1024, 512), disk.Contents());
  EXPECT_EQ(readAll(1, 200, 2048), cd.Contents());

  // Write a new pattern over the whole disk and read it back.
  std::vector<UCHAR> pattern(1024 * 512);
  // The first term repeats every 256 bytes; the second adds the number of the 4 KiB stretch, 0 to
  // 127, so data that lands in the wrong stretch does not match.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<UCHAR>((i * 7 + i / 4096) & 0xFF);
  for (ULONG lba = 0; lba < 1024; lba += 128) {
    std::vector<UCHAR> chunk(pattern.begin() + lba * 512, pattern.begin() + (lba + 128) * 512);
    EXPECT_EQ(h.Write(0, lba, chunk, 512).status, STATUS_SUCCESS);
  }
  // Checks the file itself first, since a read-back alone would miss an addressing error that
  // reads and writes share.
  EXPECT_EQ(disk.Contents(), pattern);
  EXPECT_EQ(readAll(0, 1024, 512), pattern);
  // The CD-ROM is read-only: a write ends in check condition.
  std::vector<UCHAR> block(2048, 1);
  EXPECT_EQ(h.Write(1, 0, block, 2048).status, STATUS_IO_DEVICE_ERROR);
}

}  // namespace
}  // namespace whqdsbus_test
