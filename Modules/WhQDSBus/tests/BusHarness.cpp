/*
 * Lets tests drive the bus driver from end to end without hardware: image files feed a SCSI
 * target, a bulk-only device wraps that target, and a PnP manager loads the driver on top. Tests
 * add and start the bus, then send SRBs to a child and get back the status, the information value
 * and the SRB as the driver left it. The harness owns the order of construction and removal, and
 * on destruction checks that the pool count is back where it began. Kernel state is global and
 * reset at both ends, so two harnesses must not be alive at once.
 */
#include "Modules/WhQDSBus/tests/BusHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace whqdsbus_test {

namespace {

// Test programs run side by side (ctest -j, two builds at once): every image
// gets a name of its own.
std::string UniqueName(const std::string& name) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test there is no test info, and the name goes without the prefix.
  std::string prefix = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() + "." : "";
  static std::random_device random;
  return ::testing::TempDir() + prefix + std::to_string(random()) + "." + name;
}

}  // namespace

// A failure to create the image is reported as a test failure but does not stop the constructor.
ImageFile::ImageFile(const std::string& name, std::uint64_t bytes, std::uint8_t seed) : path(UniqueName(name)) {
  EXPECT_TRUE(ScsiTarget::MakePatternImage(path, bytes, seed));
}

ImageFile::~ImageFile() { std::remove(path.c_str()); }

std::vector<std::uint8_t> ImageFile::Contents() const {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Widens each char by itself, so it is only right for ASCII text.
std::u16string Narrow16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

BusHarness::BusHarness() {
  platform::kernel::ResetKernelState();
  platform::kernel::PoolFailNth(0);
  // Taken after the reset, as the value the destructor compares with.
  poolBaseline = platform::kernel::PoolLiveCount();
}

// The bus is removed first, then the manager and the target are destroyed, and only then is the
// pool counted; counting sooner would report memory still in use as left behind.
BusHarness::~BusHarness() {
  Remove();
  pnp.reset();
  target.reset();
  platform::kernel::PoolFailNth(0);
  EXPECT_EQ(platform::kernel::PoolLiveCount(), poolBaseline) << "pool left behind";
  platform::kernel::ResetKernelState();
}

// Creates the target and the manager only if they do not exist yet, so a test can set up its own
// beforehand.
NTSTATUS BusHarness::Add() {
  if (target == nullptr) target = std::make_unique<BulkOnlyTarget>(scsi);
  if (pnp == nullptr) pnp = std::make_unique<PnpManager>(DriverEntry);
  NTSTATUS s = pnp->AddDevice(target->Device());
  added_ = NT_SUCCESS(s);
  return s;
}

NTSTATUS BusHarness::AddAndStart() {
  NTSTATUS s = Add();
  if (!NT_SUCCESS(s)) return s;
  return pnp->StartBus();
}

NTSTATUS BusHarness::Remove() {
  // Nothing to do if no device was added or it is already removed, so a test may remove the bus
  // itself and the destructor does not do it again.
  if (!added_ || removed_) return STATUS_SUCCESS;
  removed_ = true;
  return pnp->RemoveBus();
}

SCSI_REQUEST_BLOCK BusHarness::MakeSrb(UCHAR lun, std::vector<UCHAR> cdb, void* data, ULONG length, ULONG flags,
                                       void* sense, UCHAR senseLength) {
  SCSI_REQUEST_BLOCK srb{};
  srb.Length = sizeof srb;
  srb.Function = SRB_FUNCTION_EXECUTE_SCSI;
  srb.Lun = lun;
  srb.CdbLength = static_cast<UCHAR>(cdb.size());
  // Copies at most the 16 bytes that the SRB has room for, while CdbLength keeps the size the test
  // gave.
  for (std::size_t i = 0; i < cdb.size() && i < 16; ++i) srb.Cdb[i] = cdb[i];
  srb.DataBuffer = data;
  srb.DataTransferLength = length;
  srb.SrbFlags = flags;
  srb.SenseInfoBuffer = sense;
  srb.SenseInfoBufferLength = senseLength;
  return srb;
}

// The SRB comes by value and the driver works on the copy in the outcome, so the caller's own
// stays unchanged and the results are read from o.srb.
SrbOutcome BusHarness::Execute(std::size_t child, SCSI_REQUEST_BLOCK srb) {
  SrbOutcome o{};
  o.srb = srb;
  IoManager::Result r = io.SendSrb(Child(child), &o.srb);
  o.status = r.status;
  o.information = r.information;
  return o;
}

// For SRB functions without a command or data, such as claim, release and flush; the LUN stays 0.
SrbOutcome BusHarness::Function(std::size_t child, UCHAR function, ULONG flags) {
  SCSI_REQUEST_BLOCK srb{};
  srb.Length = sizeof srb;
  srb.Function = function;
  srb.SrbFlags = flags;
  return Execute(child, srb);
}

// Builds a 10-byte read with big-endian numbers: lba 0x12345 becomes 00 01 23 45. The child's
// index is also used as its LUN.
SrbOutcome BusHarness::Read(std::size_t child, ULONG lba, USHORT blocks, ULONG blockLength,
                            std::vector<UCHAR>* data) {
  // Filled with 0xEE beforehand, so bytes that the driver did not deliver can be told from zeros
  // read from the image.
  data->assign(std::size_t{blocks} * blockLength, 0xEE);
  std::vector<UCHAR> cdb = {SCSIOP_READ, 0, static_cast<UCHAR>(lba >> 24), static_cast<UCHAR>(lba >> 16),
                            static_cast<UCHAR>(lba >> 8), static_cast<UCHAR>(lba), 0,
                            static_cast<UCHAR>(blocks >> 8), static_cast<UCHAR>(blocks), 0};
  auto lun = static_cast<UCHAR>(child);
  return Execute(child, MakeSrb(lun, cdb, data->data(), static_cast<ULONG>(data->size()), SRB_FLAGS_DATA_IN));
}

SrbOutcome BusHarness::Write(std::size_t child, ULONG lba, const std::vector<UCHAR>& data, ULONG blockLength) {
  // Rounds down, so the data should be a whole number of blocks: 2048 bytes at 512 give 4.
  auto blocks = static_cast<USHORT>(data.size() / blockLength);
  std::vector<UCHAR> cdb = {SCSIOP_WRITE, 0, static_cast<UCHAR>(lba >> 24), static_cast<UCHAR>(lba >> 16),
                            static_cast<UCHAR>(lba >> 8), static_cast<UCHAR>(lba), 0,
                            static_cast<UCHAR>(blocks >> 8), static_cast<UCHAR>(blocks), 0};
  auto lun = static_cast<UCHAR>(child);
  // The SRB's buffer pointer is not const; for data out the buffer is only meant to be read.
  return Execute(child, MakeSrb(lun, cdb, const_cast<UCHAR*>(data.data()), static_cast<ULONG>(data.size()),
                                SRB_FLAGS_DATA_OUT));
}

}  // namespace whqdsbus_test
