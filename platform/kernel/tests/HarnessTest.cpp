// The I/O manager's buffered device controls, as a driver sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/kernel/IoManager.h"
#include "platform/kernel/KernelControl.h"

namespace {

using namespace platform::kernel;

// Sends buffered device controls through an IoManager to a driver with one device, and checks what
// the driver receives and what the caller gets back. EchoDispatch records the request in the
// global seen, overwrites the system buffer and reports answerLength, which a test sets before its
// call. The fixture installs that routine and creates the device; once the device is deleted, it
// expects no live pool allocation.
struct Seen {
  ULONG inputLength;
  ULONG outputLength;
  std::vector<BYTE> input;
  bool caller32;
  UCHAR minor;
};
Seen seen;
ULONG_PTR answerLength = 0;

NTSTATUS EchoDispatch(PDEVICE_OBJECT, PIRP irp) {
  PIO_STACK_LOCATION s = IoGetCurrentIrpStackLocation(irp);
  seen.inputLength = s->Parameters.DeviceIoControl.InputBufferLength;
  seen.outputLength = s->Parameters.DeviceIoControl.OutputBufferLength;
  auto* buffer = static_cast<BYTE*>(irp->AssociatedIrp.SystemBuffer);
  // Input and output share the one system buffer, so the input is saved before the memset below
  // overwrites it.
  seen.input.assign(buffer, buffer + seen.inputLength);
  seen.caller32 = IoIs32bitProcess(irp) != 0;
  seen.minor = s->MinorFunction;
  // Answer over the whole system buffer, and claim answerLength bytes.
  std::memset(buffer, 0x77, std::max(seen.inputLength, seen.outputLength));
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = answerLength;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return STATUS_SUCCESS;
}

class IoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver.MajorFunction[IRP_MJ_DEVICE_CONTROL] = EchoDispatch;
    ASSERT_EQ(IoCreateDevice(&driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
  }
  void TearDown() override {
    IoDeleteDevice(device);
    EXPECT_EQ(PoolLiveCount(), 0u);
  }
  DRIVER_OBJECT driver{};
  PDEVICE_OBJECT device = nullptr;
  IoManager io;
};

TEST_F(IoManagerTest, CopyBackIsBoundedByTheOutputLength) {
  struct Row {
    const char* label;
    ULONG input;
    ULONG output;
    ULONG_PTR claimed;
    std::size_t copied;
  };
  const Row rows[] = {
      {"claims less than the output", 4, 16, 8, 8},
      {"claims exactly the output", 4, 16, 16, 16},
      {"claims nothing", 8, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<BYTE> in(r.input, 0x11);
    std::vector<BYTE> out(64, 0xCC);
    answerLength = r.claimed;
    IoManager::Result res = io.DeviceIoControl(device, 0x1234, in.data(), r.input, out.data(), r.output, true, 1);
    EXPECT_EQ(res.status, STATUS_SUCCESS);
    EXPECT_EQ(res.information, r.claimed) << "the driver's value is reported as it was";
    EXPECT_EQ(seen.input, in);
    EXPECT_TRUE(seen.caller32);
    EXPECT_EQ(seen.minor, 1);
    // The claimed count limits the copy, not the output length: in the first row bytes 0 to 7
    // become 0x77, while 8 to 15 keep 0xCC although the caller offered 16.
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i < r.copied ? 0x77 : 0xCC) << i;
  }
}

TEST_F(IoManagerTest, CopyBackLargerThanTheOutputIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<BYTE> in(32, 0x11);
  std::vector<BYTE> out(16, 0xCC);
  answerLength = 32;
  // Claims 32 bytes against an output of 16. The statement runs in a child process, so the bug
  // check does not end the test run.
  EXPECT_DEATH(io.DeviceIoControl(device, 0x1234, in.data(), 32, out.data(), 16), "more output than");
  answerLength = 8;
  EXPECT_DEATH(io.DeviceIoControl(device, 0x1234, in.data(), 8, out.data(), 0), "more output than");
}

// Returns success without completing the IRP or marking it pending, so nobody is left who is due
// to finish it.
NTSTATUS ForgetfulDispatch(PDEVICE_OBJECT, PIRP) { return STATUS_SUCCESS; }

TEST_F(IoManagerTest, DispatchThatNeitherPendsNorCompletesIsABugCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  driver.MajorFunction[IRP_MJ_DEVICE_CONTROL] = ForgetfulDispatch;
  EXPECT_DEATH(io.DeviceIoControl(device, 1, nullptr, 0, nullptr, 0), "without pending");
}

}  // namespace
