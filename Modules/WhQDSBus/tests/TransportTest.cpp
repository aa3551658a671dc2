// The Bulk-Only exchange and the queue, through the children's SCSI requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Modules/WhQDSBus/tests/BusHarness.h"

namespace whqdsbus_test {
namespace {

using namespace platform::kernel;
using Phase = BulkOnlyTarget::Phase;
using Fault = BulkOnlyTarget::Fault;

// Sends SCSI requests to a single disk child while the simulated target can fail, stall or hold a
// chosen phase of the exchange. A fault is armed first and strikes the next request that reaches
// its phase; the tests then look at the SRB, the target's reset counters and the queue. Frozen()
// is the common way to examine the queue, and it leaves the queue open behind it.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogicalUnitConfig c;
    c.imagePath = image.path;
    h.scsi.AddUnit(c);
    ASSERT_EQ(h.AddAndStart(), STATUS_SUCCESS);
  }
  // Builds a one-block READ(10) whose SRB points into data, so the vector must live, and not be
  // resized, until the request ends. The 0xEE fill lets old contents be told from blocks that were
  // read. Only the low address byte is filled in, which is enough for the image's 64 blocks.
  SCSI_REQUEST_BLOCK ReadSrb(std::vector<UCHAR>& data, ULONG lba, ULONG flags = 0, void* sense = nullptr,
                             UCHAR senseLength = 0) {
    data.assign(512, 0xEE);
    return BusHarness::MakeSrb(0, {SCSIOP_READ, 0, 0, 0, 0, static_cast<UCHAR>(lba), 0, 0, 1, 0}, data.data(), 512,
                               SRB_FLAGS_DATA_IN | flags, sense, senseLength);
  }
  // Reports the queue's state and changes it: the queue is released before returning, so a second
  // call in a row finds it open. Two TEST UNIT READY requests are sent on each call, which matters
  // to tests that count commands.
  bool Frozen() {
    // An open queue runs requests in order; a frozen one lets only the
    // bypass request pass. So once the bypass one is done, the first one is
    // done exactly when the queue was open.
    SCSI_REQUEST_BLOCK probe = BusHarness::MakeSrb(0, {SCSIOP_TEST_UNIT_READY, 0, 0, 0, 0, 0}, nullptr, 0, 0);
    SCSI_REQUEST_BLOCK bypass = BusHarness::MakeSrb(0, {SCSIOP_TEST_UNIT_READY, 0, 0, 0, 0, 0}, nullptr, 0,
                                                    SRB_FLAGS_BYPASS_FROZEN_QUEUE);
    auto p = h.io.SubmitSrb(h.Child(0), &probe);
    auto b = h.io.SubmitSrb(h.Child(0), &bypass);
    EXPECT_TRUE(b->Wait());
    // Must be read before the release below, which would let the held request finish and make a
    // frozen queue look open.
    bool frozen = !p->Done();
    // Without this the first request would wait forever in a frozen queue. Both SRBs are locals,
    // so both must have ended before the function returns.
    h.Function(0, SRB_FUNCTION_RELEASE_QUEUE);
    EXPECT_TRUE(p->Wait());
    return frozen;
  }
  ImageFile image{"transport_disk.img", 64 * 512, 5};
  BusHarness h;
};

TEST_F(TransportTest, CommandWrapperCarriesTheSrb) {
  std::vector<UCHAR> data;
  SrbOutcome o = h.Execute(0, ReadSrb(data, 7));
  ASSERT_EQ(o.status, STATUS_SUCCESS);
  auto cbw = h.target->LastCommandWrapper();
  // The 31 bytes are the signature, the tag 0x12345678 and the length 512 (0x200) in little-endian
  // order, 0x80 for a transfer to the host, unit 0, a command length of 10, and the command padded
  // with zeros to 16 bytes.
  const std::vector<UCHAR> expected = {'U', 'S', 'B', 'C', 0x78, 0x56, 0x34, 0x12, 0x00, 0x02, 0, 0, 0x80, 0, 10,
                                       SCSIOP_READ, 0, 0, 0, 0, 7, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(cbw, expected);
  EXPECT_EQ(o.srb.SrbStatus, SRB_STATUS_SUCCESS);
  EXPECT_EQ(o.information, 512u);
  auto contents = image.Contents();
  EXPECT_EQ(data, std::vector<UCHAR>(contents.begin() + 7 * 512, contents.begin() + 8 * 512));
}

// One injected fault and everything it should leave behind. In srbStatus the bit 0x40 means that
// the queue was frozen: 0x4E is a bus reset (0x0E) with that bit, 0x51 is no adapter (0x11) with
// it.
struct MappingRow {
  const char* label;
  Phase phase;
  Fault fault;
  ULONG extraFlags;
  UCHAR srbStatus;
  NTSTATUS status;
  ULONG transferred;  // the SRB's length afterwards: only a finished data stage changes it
  bool frozen;
  // This and the next field count the resets during this row alone, because the target's own
  // counters keep rising through the whole table.
  int resetRecoveries;
  int inResets;
  // A lower bound in simulated milliseconds, so 0 places no demand on the time.
  ULONGLONG delayMs;
};

TEST_F(TransportTest, FailureMappingRowByRow) {
  // Three outcomes are covered. A broken exchange ends in reset recovery and a bus reset status. A
  // stall in the data or status stage costs one reset of the in pipe and the exchange goes on,
  // although a stalled data stage is reported as an overrun with length 0. A device that is gone
  // gets no reset at all, just the 200 ms wait. The no-freeze flag removes the 0x40 bit and leaves
  // the rest alone.
  const MappingRow rows[] = {
      {"status wrapper with a bad signature", Phase::Status, Fault::BadSignature, 0, 0x4E, STATUS_IO_DEVICE_ERROR, 512,
       true, 1, 0, 0},
      {"status wrapper with a bad tag", Phase::Status, Fault::BadTag, 0, 0x4E, STATUS_IO_DEVICE_ERROR, 512, true, 1, 0,
       0},
      {"phase error", Phase::Status, Fault::PhaseError, 0, 0x4E, STATUS_IO_DEVICE_ERROR, 512, true, 1, 0, 0},
      {"status wrapper of 12 bytes", Phase::Status, Fault::ShortStatus, 0, 0x4E, STATUS_IO_DEVICE_ERROR, 512, true, 1,
       0, 0},
      {"command wrapper stalled", Phase::Command, Fault::Stall, 0, 0x4E, STATUS_IO_DEVICE_ERROR, 512, true, 1, 0, 0},
      {"command wrapper not sent", Phase::Command, Fault::Error, 0, 0x4E, STATUS_IO_DEVICE_ERROR, 512, true, 1, 0, 0},
      {"data stage error", Phase::Data, Fault::Error, 0, 0x4E, STATUS_IO_DEVICE_ERROR, 512, true, 1, 0, 0},
      {"transport failure with no queue freeze", Phase::Status, Fault::BadTag, SRB_FLAGS_NO_QUEUE_FREEZE, 0x0E,
       STATUS_IO_DEVICE_ERROR, 512, false, 1, 0, 0},
      {"data stage stall: overrun, status still read", Phase::Data, Fault::Stall, 0, 0x12, STATUS_SUCCESS, 0, false,
       0, 1, 0},
      {"status stall cleared and read again", Phase::Status, Fault::Stall, 0, 0x01, STATUS_SUCCESS, 512, false, 0, 1,
       0},
      {"device gone on the command", Phase::Command, Fault::Gone, 0, 0x51, STATUS_DEVICE_NOT_CONNECTED, 512, true, 0, 0,
       200},
      {"device gone on the status, no queue freeze", Phase::Status, Fault::Gone, SRB_FLAGS_NO_QUEUE_FREEZE, 0x11,
       STATUS_DEVICE_NOT_CONNECTED, 512, false, 0, 0, 200},
  };
  for (const MappingRow& r : rows) {
    SCOPED_TRACE(r.label);
    // Taken before the fault is armed, so that the differences below belong to this row.
    int resets = h.target->ResetRecoveries();
    int inResets = h.target->InPipeResets();
    ULONGLONG before = SimulatedMilliseconds();
    h.target->InjectFault(r.phase, r.fault);
    std::vector<UCHAR> data;
    SrbOutcome o = h.Execute(0, ReadSrb(data, 1, r.extraFlags));
    EXPECT_EQ(o.srb.SrbStatus, r.srbStatus);
    EXPECT_EQ(o.status, r.status);
    EXPECT_EQ(o.srb.DataTransferLength, r.transferred);
    EXPECT_EQ(h.target->ResetRecoveries() - resets, r.resetRecoveries);
    EXPECT_EQ(h.target->InPipeResets() - inResets, r.inResets);
    EXPECT_GE(SimulatedMilliseconds() - before, r.delayMs);
    // Besides checking the row, this call reopens the queue; otherwise the plain read that follows
    // would wait behind the freeze.
    EXPECT_EQ(Frozen(), r.frozen);
    // The next command goes through cleanly.
    EXPECT_EQ(h.Execute(0, ReadSrb(data, 2)).status, STATUS_SUCCESS);
  }
}

// The pipe that is reset follows the direction of the data: a stalled write clears the out pipe,
// where the stalled read in the table above clears the in pipe. The result is an overrun in both
// cases.
TEST_F(TransportTest, WriteStallResetsTheOutPipe) {
  std::vector<UCHAR> block(512, 0x5A);
  h.target->InjectFault(Phase::Data, Fault::Stall);
  SrbOutcome o = h.Write(0, 3, block, 512);
  EXPECT_EQ(o.srb.SrbStatus, SRB_STATUS_DATA_OVERRUN);
  EXPECT_EQ(h.target->OutPipeResets(), 1);
}

// The SRB supplies a sense buffer, so the failed command is followed by a request for sense and
// the valid bit is added to the error status. Unlike a transport failure, a check condition leaves
// the queue open.
TEST_F(TransportTest, CheckConditionBringsAutosense) {
  UCHAR sense[18];
  std::memset(sense, 0xCC, sizeof sense);
  SCSI_REQUEST_BLOCK srb = BusHarness::MakeSrb(0, {0xEE, 0, 0, 0, 0, 0}, nullptr, 0, 0, sense, sizeof sense);
  SrbOutcome o = h.Execute(0, srb);
  EXPECT_EQ(o.status, STATUS_IO_DEVICE_ERROR);
  EXPECT_EQ(o.srb.SrbStatus, SRB_STATUS_ERROR | SRB_STATUS_AUTOSENSE_VALID);
  EXPECT_EQ(o.srb.ScsiStatus, SCSISTAT_CHECK_CONDITION);
  EXPECT_EQ(sense[2], 0x05);   // ILLEGAL REQUEST
  EXPECT_EQ(sense[12], 0x20);  // INVALID COMMAND OPERATION CODE
  EXPECT_FALSE(Frozen());
}

// Each row withholds one of the things autosense needs: permission, a buffer or a length above 0.
// The command still fails, but the plain error status carries no valid bit.
TEST_F(TransportTest, NoAutosenseWhenDisabledOrWithoutBuffer) {
  UCHAR sense[18];
  struct Row {
    const char* label;
    ULONG flags;
    void* buffer;
    UCHAR length;
  };
  const Row rows[] = {
      {"autosense disabled", SRB_FLAGS_DISABLE_AUTOSENSE, sense, sizeof sense},
      {"no sense buffer", 0, nullptr, 18},
      {"sense buffer of length 0", 0, sense, 0},
  };
  for (const Row& r : rows) {
    // The count is taken anew for every row; an unchanged value afterwards proves that no REQUEST
    // SENSE was sent to the unit.
    int senses = h.scsi.CommandCount(0, SCSIOP_REQUEST_SENSE);
    SrbOutcome o = h.Execute(0, BusHarness::MakeSrb(0, {0xEE, 0, 0, 0, 0, 0}, nullptr, 0, r.flags, r.buffer, r.length));
    EXPECT_EQ(o.status, STATUS_IO_DEVICE_ERROR) << r.label;
    EXPECT_EQ(o.srb.SrbStatus, SRB_STATUS_ERROR) << r.label;
    EXPECT_EQ(h.scsi.CommandCount(0, SCSIOP_REQUEST_SENSE), senses) << r.label;
  }
}

TEST_F(TransportTest, NoPoolForTheDataMdlFailsWithoutTouchingTheDevice) {
  // Frozen() sends two requests of its own before the second count is taken, so moving that call
  // would change the expected difference.
  int commands = h.target->CommandCount();
  std::vector<UCHAR> data;
  SCSI_REQUEST_BLOCK srb = ReadSrb(data, 1);
  // The first MDL is the I/O manager's, the second the exchange's partial one.
  PoolFailNth(2, kTagMdl);
  SrbOutcome o = h.Execute(0, srb);
  PoolFailNth(0);
  EXPECT_EQ(o.status, STATUS_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(o.srb.SrbStatus, SRB_STATUS_ERROR);
  // Running out of memory is not treated like a transport failure: the SRB gets a plain error
  // without the frozen bit, and the queue stays open.
  EXPECT_FALSE(Frozen());
  // The command wrapper went out; the data stage never started.
  EXPECT_EQ(h.target->CommandCount(), commands + 2);
}

TEST_F(TransportTest, FrozenQueueLetsBypassFirstAndHoldsTheRestUntilRelease) {
  std::vector<UCHAR> d0, d1, d2;
  // A bad tag on the first read is used just to freeze the queue, since there is no direct call
  // for it.
  h.target->InjectFault(Phase::Status, Fault::BadTag);
  SrbOutcome failed = h.Execute(0, ReadSrb(d0, 0));
  ASSERT_EQ(failed.srb.SrbStatus, SRB_STATUS_BUS_RESET | SRB_STATUS_QUEUE_FROZEN);
  SCSI_REQUEST_BLOCK normal = ReadSrb(d1, 1);
  auto waiting = h.io.SubmitSrb(h.Child(0), &normal);
  SCSI_REQUEST_BLOCK bypass = ReadSrb(d2, 2, SRB_FLAGS_BYPASS_FROZEN_QUEUE);
  auto first = h.io.SubmitSrb(h.Child(0), &bypass);
  ASSERT_TRUE(first->Wait());
  EXPECT_EQ(first->Outcome().status, STATUS_SUCCESS);
  // The normal read was submitted first and the bypass read has already ended, so a request that
  // is still waiting here is held by the freeze and not merely slow.
  EXPECT_FALSE(waiting->Done());
  EXPECT_EQ(h.Function(0, SRB_FUNCTION_RELEASE_QUEUE).status, STATUS_SUCCESS);
  ASSERT_TRUE(waiting->Wait());
  EXPECT_EQ(waiting->Outcome().status, STATUS_SUCCESS);
}

TEST_F(TransportTest, FlushQueueEndsWaitingRequestsAndOpensTheQueue) {
  std::vector<UCHAR> d0, d1;
  h.target->InjectFault(Phase::Status, Fault::BadSignature);
  // The outcome is ignored because this read serves only to freeze the queue.
  h.Execute(0, ReadSrb(d0, 0));
  SCSI_REQUEST_BLOCK srb = ReadSrb(d1, 1);
  auto waiting = h.io.SubmitSrb(h.Child(0), &srb);
  // A flush ends the held request without running it and also lifts the freeze, where a release
  // would have let the request run.
  EXPECT_EQ(h.Function(0, SRB_FUNCTION_FLUSH_QUEUE).status, STATUS_SUCCESS);
  ASSERT_TRUE(waiting->Wait());
  EXPECT_EQ(waiting->Outcome().status, STATUS_UNSUCCESSFUL);
  // The status is read from the test's own SRB, which the request updates in place.
  EXPECT_EQ(srb.SrbStatus, SRB_STATUS_REQUEST_FLUSHED);
  EXPECT_FALSE(Frozen());
}

// The rows share one device and depend on their order: the second claim is busy because of the
// first, and the third succeeds because of the release between them.
TEST_F(TransportTest, SrbFunctions) {
  struct Row {
    const char* label;
    UCHAR function;
    NTSTATUS status;
    UCHAR srbStatus;
  };
  const Row rows[] = {
      {"claim", SRB_FUNCTION_CLAIM_DEVICE, STATUS_SUCCESS, SRB_STATUS_SUCCESS},
      {"second claim", SRB_FUNCTION_CLAIM_DEVICE, STATUS_DEVICE_BUSY, SRB_STATUS_BUSY},
      {"release device", SRB_FUNCTION_RELEASE_DEVICE, STATUS_SUCCESS, SRB_STATUS_SUCCESS},
      {"claim after release", SRB_FUNCTION_CLAIM_DEVICE, STATUS_SUCCESS, SRB_STATUS_SUCCESS},
      {"flush", SRB_FUNCTION_FLUSH, STATUS_SUCCESS, SRB_STATUS_SUCCESS},
      {"unknown function", 0x20, STATUS_UNSUCCESSFUL, 0},
  };
  for (const Row& r : rows) {
    SrbOutcome o = h.Function(0, r.function);
    EXPECT_EQ(o.status, r.status) << r.label;
    EXPECT_EQ(o.srb.SrbStatus, r.srbStatus) << r.label;
  }
}

// If testing for a claim and setting it were two separate steps, both threads could pass the test
// and granted would reach 2. Repeating the race 100 times gives the threads many chances to
// overlap.
TEST_F(TransportTest, ConcurrentClaimsLetExactlyOneClassDriverIn) {
  for (int round = 0; round < 100; ++round) {
    std::atomic<int> granted{0};
    auto claim = [&] {
      if (h.Function(0, SRB_FUNCTION_CLAIM_DEVICE).status == STATUS_SUCCESS) ++granted;
    };
    std::thread a(claim), b(claim);
    a.join();
    b.join();
    ASSERT_EQ(granted.load(), 1) << "round " << round;
    // Exactly one claim is outstanding here; without giving it back, the next round would grant
    // none.
    ASSERT_EQ(h.Function(0, SRB_FUNCTION_RELEASE_DEVICE).status, STATUS_SUCCESS);
  }
}

TEST_F(TransportTest, CancelTakesQueuedRequestsButNotTheOneRunning) {
  std::vector<UCHAR> d0, d1, d2;
  SCSI_REQUEST_BLOCK running = ReadSrb(d0, 0);
  // Stopping the first read in its data stage keeps the worker busy, so the second one is sure to
  // be still in the queue when it is cancelled.
  h.target->Hold(Phase::Data);
  auto inFlight = h.io.SubmitSrb(h.Child(0), &running);
  // Waits until the worker has really taken the request; before that it could still be in the
  // queue and open to cancellation.
  ASSERT_TRUE(h.target->WaitHeld());
  SCSI_REQUEST_BLOCK queued = ReadSrb(d1, 1);
  auto waiting = h.io.SubmitSrb(h.Child(0), &queued);

  EXPECT_TRUE(waiting->Cancel());
  ASSERT_TRUE(waiting->Wait());
  EXPECT_EQ(waiting->Outcome().status, STATUS_CANCELLED);
  // The worker owns the running request: cancel finds no routine.
  EXPECT_FALSE(inFlight->Cancel());
  EXPECT_FALSE(inFlight->Done());
  h.target->Release();
  ASSERT_TRUE(inFlight->Wait());
  EXPECT_EQ(inFlight->Outcome().status, STATUS_SUCCESS);
  // The transport lock is free: the next request runs.
  EXPECT_EQ(h.Execute(0, ReadSrb(d2, 2)).status, STATUS_SUCCESS);
}

TEST_F(TransportTest, CancelRacingTheWorker) {
  // Many requests, each cancelled while the worker may be taking it: every
  // one ends exactly once, as cancelled or as done.
  constexpr int kRequests = 64;
  // Both vectors get their full size before anything is submitted, as pending requests point into
  // them and growth would move the SRBs.
  std::vector<std::vector<UCHAR>> data(kRequests);
  std::vector<SCSI_REQUEST_BLOCK> srbs(kRequests);
  std::vector<std::unique_ptr<IoManager::PendingSrb>> pending;
  for (int i = 0; i < kRequests; ++i) {
    srbs[i] = ReadSrb(data[i], static_cast<ULONG>(i % 64));
    pending.push_back(h.io.SubmitSrb(h.Child(0), &srbs[i]));
    // The return value is ignored because either answer is right, depending on whether the worker
    // got there first.
    if (i % 2 == 1) pending.back()->Cancel();
  }
  int cancelled = 0;
  for (auto& p : pending) {
    ASSERT_TRUE(p->Wait());
    NTSTATUS s = p->Outcome().status;
    EXPECT_TRUE(s == STATUS_SUCCESS || s == STATUS_CANCELLED);
    cancelled += s == STATUS_CANCELLED;
  }
  // Only odd-numbered requests are cancelled, so at most 32 of the 64 may end that way. None at
  // all is also acceptable if the worker wins every race.
  EXPECT_LE(cancelled, kRequests / 2);
}

TEST_F(TransportTest, UnpluggedDeviceEndsTheRequestAfter200Ms) {
  h.target->Unplug();
  ULONGLONG before = SimulatedMilliseconds();
  std::vector<UCHAR> data;
  SrbOutcome o = h.Execute(0, ReadSrb(data, 0));
  EXPECT_EQ(o.status, STATUS_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(o.srb.SrbStatus, SRB_STATUS_NO_HBA | SRB_STATUS_QUEUE_FROZEN);
  EXPECT_EQ(o.srb.ScsiStatus, SCSISTAT_CHECK_CONDITION);
  // An exact comparison is possible because the wait is measured on the simulated clock, not on
  // real time.
  EXPECT_EQ(SimulatedMilliseconds() - before, 200u);
}

TEST_F(TransportTest, SurpriseRemovalFlushesAsNoDeviceAndRefusesLaterRequests) {
  std::vector<UCHAR> d0, d1, d2;
  SCSI_REQUEST_BLOCK running = ReadSrb(d0, 0);
  // Leaves one request inside the exchange and, once the next is submitted, one in the queue, so
  // removal has to deal with both kinds.
  h.target->Hold(Phase::Data);
  auto inFlight = h.io.SubmitSrb(h.Child(0), &running);
  ASSERT_TRUE(h.target->WaitHeld());
  SCSI_REQUEST_BLOCK queued = ReadSrb(d1, 1);
  auto waiting = h.io.SubmitSrb(h.Child(0), &queued);
  // Removal runs on its own thread so that this one can release the held exchange while removal is
  // under way.
  std::thread remover([&] { h.pnp->SurpriseRemoveBus(); });
  // Wait until the halt has begun (opens of the bus device are refused),
  // then let the exchange in progress finish.
  bool halting = false;
  // Uses the real clock, so that a halt that never begins fails the test after ten seconds instead
  // of looping forever.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!halting && std::chrono::steady_clock::now() < limit) {
    halting = h.io.Create(h.Bus()).status == STATUS_DELETE_PENDING;
    // An open that was not refused has to be closed again, or each turn of the loop would leave
    // another one behind on the bus device.
    if (!halting) h.io.Close(h.Bus()), std::this_thread::yield();
  }
  ASSERT_TRUE(halting);
  EXPECT_FALSE(inFlight->Done());
  h.target->Release();
  remover.join();
  ASSERT_TRUE(inFlight->Wait());
  // Removal does not abort the exchange in progress: the data that was already on its way arrives
  // and the request succeeds.
  EXPECT_EQ(inFlight->Outcome().status, STATUS_SUCCESS);
  ASSERT_TRUE(waiting->Wait());
  EXPECT_EQ(waiting->Outcome().status, STATUS_UNSUCCESSFUL);
  // Both kinds of flush end with STATUS_UNSUCCESSFUL, and the SRB status tells them apart: no
  // device here, request flushed after an explicit flush.
  EXPECT_EQ(queued.SrbStatus, SRB_STATUS_NO_DEVICE);
  SrbOutcome late = h.Execute(0, ReadSrb(d2, 2));
  EXPECT_EQ(late.status, STATUS_UNSUCCESSFUL);
}

}  // namespace
}  // namespace whqdsbus_test
