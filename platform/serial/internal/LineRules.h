// Pure rules of the port: how COMMTIMEOUTS time a read or a write, and which
// line settings a port accepts.
#pragma once

#include <cstdint>

#include "platform/core/WinTypes.h"
#include "platform/serial/Serial.h"

namespace platform::serial::detail {

struct ReadPlan {
  enum Mode {
    kImmediate,   // return at once with what is buffered
    kFirstBytes,  // what is buffered, else the first bytes within `total`
    kTimed,       // total and/or interval time-outs; neither: wait for all
  };
  Mode mode = kTimed;
  bool useTotal = false;
  std::uint64_t total = 0;     // ms from the start of the read
  std::uint64_t interval = 0;  // ms between bytes once one came; 0: none
};

// The Windows serial driver's reading of the time-outs:
// - interval MAXDWORD, multiplier 0, constant 0: immediate;
// - interval MAXDWORD, multiplier MAXDWORD, 0 < constant < MAXDWORD: first bytes;
// - else a total time-out of multiplier * toRead + constant when either is not
//   0, and an interval time-out when the interval is neither 0 nor MAXDWORD.
ReadPlan PlanRead(const COMMTIMEOUTS& timeouts, DWORD toRead);

struct WritePlan {
  bool useTotal = false;
  std::uint64_t total = 0;
};

// Total time-out of multiplier * toWrite + constant when either is not 0.
WritePlan PlanWrite(const COMMTIMEOUTS& timeouts, DWORD toWrite);

// Whether a baud rate is one of the termios standard rates.
bool IsStandardBaudRate(DWORD rate);

// 0 when the line settings can be applied; ERROR_INVALID_PARAMETER for a bad
// rate, byte size, parity or stop-bit combination; ERROR_NOT_SUPPORTED for
// flow control and the other features the port does not have.
DWORD CheckLine(const DCB& dcb);

}  // namespace platform::serial::detail
