/*
 * Runs plain values through the serial line rules: COMMTIMEOUTS and a byte count become a read or
 * write plan, a DCB is accepted or refused with an error, and the Win32 records keep their byte
 * layout. No port is opened and no time passes, so the tests share nothing but constant tables and
 * can run in any order. The table tests put the row's label into SCOPED_TRACE, so that a failed
 * expectation names its row.
 */
#include "platform/serial/internal/LineRules.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/core/WinError.h"

namespace {

using platform::serial::detail::CheckLine;
using platform::serial::detail::PlanRead;
using platform::serial::detail::PlanWrite;
using platform::serial::detail::ReadPlan;

// One PlanRead case. useTotal is compared for kTimed rows only, and total only if useTotal is set
// or the mode is kFirstBytes; elsewhere their values do not affect the result.
struct ReadRow {
  const char* label;
  COMMTIMEOUTS timeouts;
  DWORD toRead;
  ReadPlan::Mode mode;
  bool useTotal;
  std::uint64_t total;
  // 0 means no interval time-out, which is also what the rows with a MAXDWORD interval expect.
  std::uint64_t interval;
};

// The time-outs are listed as interval, read multiplier, read constant, write multiplier, write
// constant. A timed total is multiplier * toRead + constant: 10 * 100 + 50 = 1050, or 1 * 3 + 5 =
// 8. The last row needs 64-bit arithmetic, since in 32 bits 0xFFFFFFF0 * 0x10000 would wrap to
// 0xFFF00000.
const ReadRow kReadRows[] = {
    {"interval MAXDWORD and no totals returns at once", {MAXDWORD, 0, 0, 0, 0}, 100, ReadPlan::kImmediate, false, 0, 0},
    {"MAXDWORD, MAXDWORD, constant waits for the first bytes", {MAXDWORD, MAXDWORD, 1000, 20, 1000}, 100,
     ReadPlan::kFirstBytes, false, 1000, 0},
    {"first-bytes rule with a short constant", {MAXDWORD, MAXDWORD, 100, 0, 0}, 7, ReadPlan::kFirstBytes, false, 100, 0},
    {"MAXDWORD multiplier with constant 0 is a plain total", {MAXDWORD, MAXDWORD, 0, 0, 0}, 2,
     ReadPlan::kTimed, true, 2ull * MAXDWORD, 0},
    {"interval MAXDWORD with a constant only: total, no interval", {MAXDWORD, 0, 500, 0, 0}, 10, ReadPlan::kTimed,
     true, 500, 0},
    {"multiplier times bytes plus constant", {0, 10, 50, 0, 0}, 100, ReadPlan::kTimed, true, 1050, 0},
    {"interval alone", {20, 0, 0, 0, 0}, 100, ReadPlan::kTimed, false, 0, 20},
    {"interval and total together", {20, 1, 5, 0, 0}, 3, ReadPlan::kTimed, true, 8, 20},
    {"all zero waits for every byte", {0, 0, 0, 0, 0}, 100, ReadPlan::kTimed, false, 0, 0},
    {"huge multiplier does not wrap", {0, 0xFFFFFFF0u, 0, 0, 0}, 0x10000, ReadPlan::kTimed, true,
     0xFFFFFFF0ull * 0x10000, 0},
};

TEST(LineRules, ReadTimeoutsFollowTheSerialDriver) {
  for (const ReadRow& row : kReadRows) {
    SCOPED_TRACE(row.label);
    ReadPlan plan = PlanRead(row.timeouts, row.toRead);
    EXPECT_EQ(plan.mode, row.mode);
    if (row.mode == ReadPlan::kTimed) {
      EXPECT_EQ(plan.useTotal, row.useTotal);
    }
    // A first-bytes plan carries its limit in total although its rows say useTotal false. That
    // limit is the constant alone: 1000 for 100 bytes, with the MAXDWORD multiplier left out.
    if (row.useTotal || row.mode == ReadPlan::kFirstBytes) {
      EXPECT_EQ(plan.total, row.total);
    }
    EXPECT_EQ(plan.interval, row.interval);
  }
}

// For example 1 * 12 + 500 = 512 and 20 * 5 + 100 = 200. With multiplier and constant both 0 there
// is no limit, and total is then not compared.
TEST(LineRules, WriteTimeoutIsMultiplierTimesBytesPlusConstant) {
  struct Row {
    const char* label;
    DWORD multiplier, constant, toWrite;
    bool useTotal;
    std::uint64_t total;
  } rows[] = {
      {"no write time-outs", 0, 0, 100, false, 0},
      {"default settings of the application port", 1, 500, 12, true, 512},
      {"flashing mode", 20, 100, 5, true, 200},
      {"constant only", 0, 1000, 4096, true, 1000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    COMMTIMEOUTS t{0, 0, 0, row.multiplier, row.constant};
    auto plan = PlanWrite(t, row.toWrite);
    EXPECT_EQ(plan.useTotal, row.useTotal);
    if (row.useTotal) {
      EXPECT_EQ(plan.total, row.total);
    }
  }
}

// Builds a DCB whose flow control is off and whose other flags are acceptable, so that a refusal
// can only come from the four arguments.
DCB Line(DWORD rate, BYTE size, BYTE parity, BYTE stop) {
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = rate;
  dcb.ByteSize = size;
  dcb.Parity = parity;
  dcb.StopBits = stop;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fTXContinueOnXoff = 1;
  return dcb;
}

// A value outside the rules gives ERROR_INVALID_PARAMETER, while a valid Windows setting that is
// not offered gives ERROR_NOT_SUPPORTED. Stop bits depend on the data bits: 1.5 goes with 5 bits
// but not with 8, and 2 goes with 7 bits but not with 5.
TEST(LineRules, LineSettingsAcceptedAndRefused) {
  struct Row {
    const char* label;
    DCB dcb;
    DWORD error;
  };
  // Takes the DCB by value, so base stays unchanged and a row differs from it only by its own
  // change.
  auto with = [](DCB dcb, void (*change)(DCB&)) {
    change(dcb);
    return dcb;
  };
  const DCB base = Line(115200, 8, NOPARITY, ONESTOPBIT);
  const Row rows[] = {
      {"115200 8N1 with DTR and RTS on", base, ERROR_SUCCESS},
      {"460800 for the streaming download", Line(460800, 8, NOPARITY, ONESTOPBIT), ERROR_SUCCESS},
      {"7E2", Line(9600, 7, EVENPARITY, TWOSTOPBITS), ERROR_SUCCESS},
      {"5 bits with 1.5 stop bits", Line(1200, 5, MARKPARITY, ONE5STOPBITS), ERROR_SUCCESS},
      {"DTR and RTS off", with(base, [](DCB& d) { d.fDtrControl = DTR_CONTROL_DISABLE; d.fRtsControl = 0; }),
       ERROR_SUCCESS},
      {"rate that termios lacks", Line(123456, 8, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
      {"rate 0", Line(0, 8, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
      {"4 data bits", Line(9600, 4, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
      {"9 data bits", Line(9600, 9, NOPARITY, ONESTOPBIT), ERROR_INVALID_PARAMETER},
      {"parity 5", Line(9600, 8, 5, ONESTOPBIT), ERROR_INVALID_PARAMETER},
      {"stop bits 3", Line(9600, 8, NOPARITY, 3), ERROR_INVALID_PARAMETER},
      {"1.5 stop bits with 8 data bits", Line(9600, 8, NOPARITY, ONE5STOPBITS), ERROR_INVALID_PARAMETER},
      {"2 stop bits with 5 data bits", Line(9600, 5, NOPARITY, TWOSTOPBITS), ERROR_INVALID_PARAMETER},
      {"CTS flow control", with(base, [](DCB& d) { d.fOutxCtsFlow = 1; }), ERROR_NOT_SUPPORTED},
      {"RTS handshake", with(base, [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; }), ERROR_NOT_SUPPORTED},
      {"RTS toggle", with(base, [](DCB& d) { d.fRtsControl = RTS_CONTROL_TOGGLE; }), ERROR_NOT_SUPPORTED},
      {"DTR handshake", with(base, [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; }), ERROR_NOT_SUPPORTED},
      {"XON/XOFF output", with(base, [](DCB& d) { d.fOutX = 1; }), ERROR_NOT_SUPPORTED},
      {"XON/XOFF input", with(base, [](DCB& d) { d.fInX = 1; }), ERROR_NOT_SUPPORTED},
      {"parity checking", with(base, [](DCB& d) { d.fParity = 1; }), ERROR_NOT_SUPPORTED},
      {"NUL stripping", with(base, [](DCB& d) { d.fNull = 1; }), ERROR_NOT_SUPPORTED},
      {"abort on error", with(base, [](DCB& d) { d.fAbortOnError = 1; }), ERROR_NOT_SUPPORTED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(CheckLine(row.dcb), row.error);
  }
}

// The offsets follow from the member sizes: three DWORDs put wReserved at 12, three WORDs put
// ByteSize at 18, and seven single bytes later EvtChar is at 25. Inserting or widening a member
// breaks one of these numbers.
TEST(LineRules, RecordsKeepTheirWindowsLayout) {
  EXPECT_EQ(sizeof(DCB), 28u);
  EXPECT_EQ(offsetof(DCB, wReserved), 12u);
  EXPECT_EQ(offsetof(DCB, ByteSize), 18u);
  EXPECT_EQ(offsetof(DCB, EvtChar), 25u);
  EXPECT_EQ(sizeof(COMMTIMEOUTS), 20u);
  EXPECT_EQ(sizeof(COMSTAT), 12u);
  // The flag word: fDtrControl is bits 4-5, fRtsControl bits 12-13.
  DCB dcb{};
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_TOGGLE;
  dcb.fBinary = 1;
  DWORD flags;
  // Bit-fields have no address for offsetof, so the whole flag word is copied from offset 8,
  // behind DCBlength and BaudRate. The expected value is 0x1 + 0x20 + 0x3000 = 0x3021.
  std::memcpy(&flags, reinterpret_cast<const BYTE*>(&dcb) + 8, sizeof flags);
  EXPECT_EQ(flags, 0x1u | (2u << 4) | (3u << 12));
}

}  // namespace
