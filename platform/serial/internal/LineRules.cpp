/*
 * Reduces a port's time-outs and line settings to plain decisions, using nothing but its
 * arguments: no device is touched and no state kept. The planners turn COMMTIMEOUTS and a byte
 * count into a mode and millisecond limits. The line check tests a DCB step by step and answers
 * with the first error it meets, so a bad value is reported ahead of an unsupported feature.
 */
#include "platform/serial/internal/LineRules.h"

#include "platform/core/WinError.h"

namespace platform::serial::detail {

ReadPlan PlanRead(const COMMTIMEOUTS& t, DWORD toRead) {
  ReadPlan plan;
  if (t.ReadIntervalTimeout == MAXDWORD) {
    if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
      plan.mode = ReadPlan::kImmediate;
      return plan;
    }
    // Other combinations with an interval of MAXDWORD, such as multiplier 5 and constant 0, fall
    // through to a timed read without an interval limit.
    if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != 0 &&
        t.ReadTotalTimeoutConstant != MAXDWORD) {
      plan.mode = ReadPlan::kFirstBytes;
      plan.total = t.ReadTotalTimeoutConstant;
      return plan;
    }
  }
  plan.mode = ReadPlan::kTimed;
  if (t.ReadTotalTimeoutMultiplier != 0 || t.ReadTotalTimeoutConstant != 0) {
    plan.useTotal = true;
    // Widened before multiplying, since the product can exceed 32 bits. Multiplier 10, constant
    // 100 and 20 bytes give 300 ms.
    plan.total = std::uint64_t{t.ReadTotalTimeoutMultiplier} * toRead + t.ReadTotalTimeoutConstant;
  }
  if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD) plan.interval = t.ReadIntervalTimeout;
  return plan;
}

WritePlan PlanWrite(const COMMTIMEOUTS& t, DWORD toWrite) {
  WritePlan plan;
  // useTotal tells no limit from a limit of 0 ms, which multiplier 10, constant 0 and toWrite 0
  // produce.
  if (t.WriteTotalTimeoutMultiplier != 0 || t.WriteTotalTimeoutConstant != 0) {
    plan.useTotal = true;
    plan.total = std::uint64_t{t.WriteTotalTimeoutMultiplier} * toWrite + t.WriteTotalTimeoutConstant;
  }
  return plan;
}

bool IsStandardBaudRate(DWORD rate) {
  // Keep in step with kRates in TermiosDevice.cpp: ApplyLine refuses a rate that is missing there.
  switch (rate) {
    case 50: case 75: case 110: case 134: case 150: case 200: case 300: case 600: case 1200: case 1800:
    case 2400: case 4800: case 9600: case 19200: case 38400: case 57600: case 115200: case 230400:
    case 460800: case 500000: case 576000: case 921600: case 1000000: case 1152000: case 1500000:
    case 2000000: case 2500000: case 3000000: case 3500000: case 4000000:
      return true;
    default:
      return false;
  }
}

DWORD CheckLine(const DCB& dcb) {
  if (!IsStandardBaudRate(dcb.BaudRate)) return ERROR_INVALID_PARAMETER;
  if (dcb.ByteSize < 5 || dcb.ByteSize > 8) return ERROR_INVALID_PARAMETER;
  if (dcb.Parity > SPACEPARITY) return ERROR_INVALID_PARAMETER;
  switch (dcb.StopBits) {
    case ONESTOPBIT:
      break;
    case ONE5STOPBITS:  // 1.5 stop bits exist only with 5 data bits
      if (dcb.ByteSize != 5) return ERROR_INVALID_PARAMETER;
      break;
    case TWOSTOPBITS:  // and 2 stop bits only with more
      if (dcb.ByteSize == 5) return ERROR_INVALID_PARAMETER;
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  // Only fixed DTR and RTS levels pass; the handshake and toggle modes are refused.
  bool dtrOk = dcb.fDtrControl == DTR_CONTROL_DISABLE || dcb.fDtrControl == DTR_CONTROL_ENABLE;
  bool rtsOk = dcb.fRtsControl == RTS_CONTROL_DISABLE || dcb.fRtsControl == RTS_CONTROL_ENABLE;
  if (!dtrOk || !rtsOk || dcb.fParity || dcb.fOutxCtsFlow || dcb.fOutxDsrFlow || dcb.fDsrSensitivity ||
      dcb.fOutX || dcb.fInX || dcb.fErrorChar || dcb.fNull || dcb.fAbortOnError)
    return ERROR_NOT_SUPPORTED;
  return ERROR_SUCCESS;
}

}  // namespace platform::serial::detail
