/*
 * Sends single diagnostic requests over the CHDLC base class and picks the matching answer out of
 * what comes back. Each request method builds its bytes, calls Send and then judges the outcome by
 * what is received: a failed Send is only logged. ReadNvItem repeats NVRamItemRead on the same
 * record, and WaitForBackupIdle repeats PollStateOfBackupRoutines. log_ may be null, so its uses
 * are guarded.
 */
#include "flashlib/CSDI.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "flashlib/CErrorLog.h"

namespace {
constexpr const char* kComponent = "CSDI";
}

bool CSDI::reqOskExtInfo(BYTE item, std::string& data) {
  data.clear();
  std::vector<BYTE> response(1024, 0);
  const BYTE request[3] = {0x40, 0x00, item};
  if (!Send(request, 3) && log_) log_->Log(kComponent, "Possible flaw in reqOskExtInfo(send)");
  // Answers to other requests may still be queued, so frames that do not start with 0x41 are
  // dropped, up to kMaxUnmatched of them.
  for (int unmatched = 0; unmatched < kMaxUnmatched; ++unmatched) {
    DWORD n = 0;
    if (!Receive(response.data(), static_cast<DWORD>(response.size()), n) || n == 0) {
      if (log_) log_->Log(kComponent, "Possible flaw in reqOskExtInfo(receive)");
      return false;
    }
    if (response[0] != 0x41) continue;
    // The length byte comes from the device: the copy is bounded by the bytes
    // that really arrived (less the two CRC bytes).
    const DWORD payload = n >= 2 ? n - 2 : 0;
    // A matching answer too short to hold data still counts as success and leaves data empty, so
    // callers that need a byte must test for that.
    if (payload < 5) return true;
    // With 12 bytes received the payload is 10 and at most 5 data bytes are copied, even if the
    // length byte says 8.
    const DWORD length = std::min<DWORD>(response[4], payload - 5);
    data.assign(reinterpret_cast<const char*>(response.data() + 5), length);
    return true;
  }
  return false;
}

bool CSDI::NVRamItemRead(BYTE* record) {
  BYTE request[kNvRecordSize] = {};
  request[0] = 0x26;
  request[1] = record[1];
  request[2] = record[2];
  if (!Send(request, kNvRecordSize) && log_) log_->Log(kComponent, "Possible flaw in NVRamItemRead(send)");
  std::vector<BYTE> response(kNvRecordSize + 16, 0);
  for (int attempt = 0; attempt < 100; ++attempt) {
    DWORD n = 0;
    Receive(response.data(), static_cast<DWORD>(response.size()), n);
    if (n == 0) break;
    if (response[0] != 0x26) continue;
    // record is overwritten only by a full-size answer; a shorter one is skipped like a foreign
    // frame and the loop receives again.
    if (n >= kNvRecordSize) {
      std::memcpy(record, response.data(), kNvRecordSize);
      return true;
    }
  }
  if (log_) log_->Log("NVRamItemRead", "failed to read nv_item, retry = 0");
  return false;
}

int CSDI::ReadNvItem(BYTE* record) {
  const BYTE itemLow = record[1];
  const BYTE itemHigh = record[2];
  int status = 0xFF;
  for (int attempt = 0; attempt < 101; ++attempt) {
    // A previous attempt may have replaced the whole record, including the item number, so both
    // bytes are restored before asking again.
    record[1] = itemLow;
    record[2] = itemHigh;
    const bool ok = NVRamItemRead(record);
    status = record[131];
    if (log_)
      log_->Log("ReadNvItem", "\nNV item %2.2x%2.2x Status=%2.2x%2.2x\n", itemHigh, itemLow, record[132], record[131]);
    if (ok && record[131] < 10 && (record[1] == itemLow || record[2] == itemHigh)) break;
  }
  return status;
}

bool CSDI::SetOffline() {
  const BYTE request[3] = {0x29, 0x01, 0x00};
  if (!Send(request, 3) && log_) log_->Log(kComponent, "Possible flaw in SetOffline(send)");
  BYTE response[64] = {};
  for (int unmatched = 0; unmatched < kMaxUnmatched; ++unmatched) {
    DWORD n = 0;
    Receive(response, sizeof response, n);
    if (n == 0) {
      if (log_) log_->Log(kComponent, "Possible flaw in SetOffline(receive)");
      return false;
    }
    if (response[0] == 0x29 || (n > 1 && response[1] == 0)) return true;
    if (response[0] == 0x13) return false;
  }
  return false;
}

int CSDI::PollStateOfBackupRoutines() {
  const BYTE request[4] = {0x4B, 0x00, 0x06, 0x00};
  if (!Send(request, 4) && log_) log_->Log(kComponent, "possible flaw in PollStateOfBackupRoutines(send)");
  BYTE response[5 + 2] = {};
  DWORD n = 0;
  if (!Receive(response, 5, n) && log_) log_->Log(kComponent, "possible flaw in PollStateOfBackupRoutines(receive)");
  if (n < 5 || response[0] == 0x13) return 255;
  return response[4];
}

bool CSDI::WaitForBackupIdle() {
  // Both 0 and 255 end the wait, so a device that refuses the request does not keep the loop
  // running.
  for (int state = PollStateOfBackupRoutines(); state != 0 && state != 255; state = PollStateOfBackupRoutines()) {
    if (log_) log_->Notify(0, "Waiting for internal backup mechanism to finish", kComponent);
    flash::Delay(1001);
  }
  return true;
}

bool CSDI::gotoDload() {
  const BYTE request = 0x3A;
  if (!Send(&request, 1) && log_) log_->Log(kComponent, "Possible flaw in gotoDload(send)");
  std::vector<BYTE> response(1024, 0);
  DWORD n = 0;
  if (!WaitFor(0x3A, response.data(), static_cast<DWORD>(response.size()), n, 1, 0, kComponent)) {
    if (log_) log_->Log(kComponent, "Possible flaw in gotoDload(receive)");
    return false;
  }
  return true;
}
