/*
 * Moves framed messages over the shared diagnostics port and derives the device's mode from its
 * answer to a one-byte probe. The port is looked up at each use and not stored, so the methods
 * follow it when it is closed and reopened. Sending does not wait for an answer; WaitFor and
 * Checkstate call Receive in a loop and take a length of zero as silence.
 */
#include "flashlib/CHDLC.h"

#include <algorithm>
#include <cstring>

#include "flashlib/CComPort.h"
#include "flashlib/CErrorLog.h"
#include "flashlib/HdlcCodec.h"

CHDLC::CHDLC() : log_(CErrorLog::Instance()) {}

CComPort* CHDLC::Port() { return flash::DiagnosticsPort(); }

bool CHDLC::PortOpen() const {
  CComPort* port = Port();
  return port != nullptr && port->IsOpen();
}

bool CHDLC::Send(const BYTE* payload, DWORD length) {
  CComPort* port = Port();
  if (port == nullptr || !port->IsOpen()) return false;
  const std::vector<BYTE> frame = flash::EncodeHdlcFrame(payload, length);
  DWORD written = 0;
  // A partial write counts as a failure, since the device would see a frame without its end.
  return port->Write(frame.data(), static_cast<DWORD>(frame.size()), written) && written == frame.size();
}

bool CHDLC::SendFrame(const flash::HdlcFrameBuffer& frame) {
  CComPort* port = Port();
  if (port == nullptr || !port->IsOpen()) return false;
  DWORD written = 0;
  return port->Write(frame.Data(), static_cast<DWORD>(frame.Size()), written) && written == frame.Size();
}

bool CHDLC::Receive(BYTE* buffer, DWORD capacity, DWORD& length) {
  length = 0;
  CComPort* port = Port();
  if (port == nullptr || !port->IsOpen()) return false;
  flash::HdlcCollector collector;
  int emptyReads = 0;
  while (emptyReads < 10) {
    BYTE b = 0;
    DWORD got = 0;
    if (!port->Read(&b, 1, got) || got == 0) {
      ++emptyReads;
      continue;
    }
    emptyReads = 0;
    if (collector.Push(b)) break;
  }
  if (!collector.HasData()) return false;
  const std::vector<BYTE> frame = flash::UnescapeHdlc(collector.Raw().data(), collector.Raw().size());
  switch (flash::CheckHdlcFrame(frame.data(), frame.size())) {
    case flash::HdlcCheck::TooShort:
      if (log_) log_->Log("CHDLC", "Less than 2 Bytes\n");
      break;
    case flash::HdlcCheck::CrcMismatch:
      if (log_) log_->Log("CHDLC", "CRC Error\n");
      break;
    case flash::HdlcCheck::Ok: break;
  }
  // A longer frame is cut to the capacity without notice: 130 bytes read into the 122 of state_
  // give a length of 122. Damaged frames are delivered too, so true means only that data arrived.
  length = static_cast<DWORD>(std::min<std::size_t>(frame.size(), capacity));
  if (length) std::memcpy(buffer, frame.data(), length);
  return true;
}

void CHDLC::PurgePort() {
  if (CComPort* port = Port(); port && port->IsOpen()) port->Purge();
}

bool CHDLC::SetImage(const CSegmentBlock* first) {
  if (first == nullptr) return false;
  image_ = first;
  return true;
}

bool CHDLC::WaitFor(BYTE expected, BYTE* buffer, DWORD capacity, DWORD& length, int maxEmpty, DWORD delayAfterEmpty,
                    const char* component) {
  int empty = 0;
  int unmatched = 0;
  // Silence and unexpected frames have separate limits. With maxEmpty 3 and a delay of 100, a
  // silent device costs three receives plus 300 ms.
  while (empty < maxEmpty && unmatched < kMaxUnmatched) {
    length = 0;
    Receive(buffer, capacity, length);
    if (length == 0) {
      ++empty;
      if (delayAfterEmpty) flash::Delay(delayAfterEmpty);
      continue;
    }
    if (buffer[0] == expected) return true;
    ++unmatched;
    if (log_ && unmatched == kMaxUnmatched) log_->Log(component, "too many unexpected frames, giving up");
  }
  return false;
}

int CHDLC::Checkstate() {
  static constexpr const char* kComponent = "Checkstate";
  // Drops frames left from earlier exchanges, which could otherwise pass for the answer to the
  // probe.
  PurgePort();
  if (log_) log_->Notify(8, "Trying to check state of Diagnostics inteface", kComponent);
  for (int pass = 0; pass < 2; ++pass) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      const BYTE request = 0x0C;
      if (!Send(&request, 1) && log_) log_->Log(kComponent, "possible flaw in 'send' from checkstate");
      // Reads past unrelated frames before probing again; silence ends the loop and leads to the
      // next attempt.
      for (int unmatched = 0; unmatched < kMaxUnmatched; ++unmatched) {
        DWORD n = 0;
        if (!Receive(state_, sizeof state_, n) && log_) log_->Log(kComponent, "possible flaw in 'receive' from checkstate");
        if (n == 0) {
          if (log_) log_->Log(kComponent, "no state found, actual seems to be 0");
          break;
        }
        const BYTE b0 = state_[0];
        // Zero stands in for a missing second byte, so one left in state_ by an earlier frame is
        // not used.
        const BYTE b1 = n > 1 ? state_[1] : 0;
        if (b0 == 0x13 && b1 == 0x0C) {
          if (log_) log_->Log(kComponent, "DiagOnline Mode\n");
          return kModeDiagOnline;
        }
        // Has to come before the plain 0x0D test below, which would report this answer as
        // preloader mode.
        if (b0 == 0x0D && b1 == 0x05) {
          if (log_) log_->Log(kComponent, "Firmware Mode\n");
          return kModeFirmware;
        }
        if (b0 == 0x0D) {
          if (log_) log_->Log(kComponent, "Preloader Mode\n");
          return kModePreloader;
        }
        if (b0 == 0x0E) {
          if (log_) log_->Log(kComponent, "Firmware Mode\n");
          return kModeFirmware;
        }
        if (log_)
          log_->Log(kComponent, "response not matching any case: response[0]=0x%X, response[1]=0x%X", b0, b1);
      }
      if (log_) log_->Log(kComponent, "no state found while actual>0, retry--");
    }
    // Runs after the second pass too, so kModeNone costs two one-second waits and the port is last
    // reopened at 115200, whatever speed the caller had chosen.
    if (CComPort* port = Port()) {
      port->Close();
      flash::Delay(1000);
      port->Open(115200);
    }
  }
  return kModeNone;
}
