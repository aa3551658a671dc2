// Framed exchange on the diagnostics port, and the mode check.
//
// Send frames the payload (CRC, escapes, flags) and writes it in one port
// write. Receive reads one byte per port read into a raw buffer of 8192 bytes:
// flags before data are skipped, a flag after data or a full buffer ends the
// frame, and ten empty reads in a row end it too. The frame is passed up with
// its two CRC bytes; a CRC mismatch or a frame of 2 bytes or less is only
// logged. Both work on the diagnostics port as it is: closed, they fail at once.
#pragma once

#include "flashlib/CSegmentBlock.h"
#include "flashlib/HdlcCodec.h"
#include "platform/core/WinTypes.h"

class CErrorLog;
class CComPort;

// Device modes reported by Checkstate.
enum DeviceMode { kModeNone = 0, kModePreloader = 2, kModeFirmware = 3, kModeDiagOnline = 4, kModeOnline = 5 };

class CHDLC {
 public:
  // Frames that match nothing that a wait may read past before it gives up;
  // a device that chatters without end cannot hold a wait forever.
  static constexpr int kMaxUnmatched = 64;

  CHDLC();
  virtual ~CHDLC() = default;

  bool Send(const BYTE* payload, DWORD length);
  bool Receive(BYTE* buffer, DWORD capacity, DWORD& length);
  // The device's mode (0 when none answered), after two passes of four tries,
  // the port closed, waited for and reopened at 115200 baud between passes.
  int Checkstate();
  void PurgePort();
  // Refuses null.
  bool SetImage(const CSegmentBlock* first);
  void SetBlockCount(DWORD count) { blockCount_ = count; }

 protected:
  static CComPort* Port();
  bool PortOpen() const;
  // Writes a frame encoded already, in one port write.
  bool SendFrame(const flash::HdlcFrameBuffer& frame);
  // Reads frames (up to capacity bytes) until one begins with expected,
  // counting only empty receives against maxEmpty (with delayAfterEmpty ms
  // after each). True with the frame in buffer when it came in time.
  bool WaitFor(BYTE expected, BYTE* buffer, DWORD capacity, DWORD& length, int maxEmpty, DWORD delayAfterEmpty,
               const char* component);

  CErrorLog* log_;
  DWORD blockCount_ = 0;
  const CSegmentBlock* image_ = nullptr;
  BYTE state_[122] = {};
};
