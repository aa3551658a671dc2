// Validation of a SCSI pass-through structure as the caller sent it, in the
// 64-bit (56 bytes) or 32-bit (44 bytes) form, buffered or direct. Pure: it
// reads the system buffer and the lengths and decides; the child's state
// (ready, claimed) is checked by the caller under its lock.
#pragma once

#include <cstdint>

#include "platform/kernel/Scsi.h"

struct PassThroughRequest {
  ULONG structureSize;
  UCHAR pathId;
  UCHAR targetId;
  UCHAR lun;
  UCHAR cdbLength;
  UCHAR senseInfoLength;
  UCHAR dataIn;
  ULONG dataTransferLength;
  ULONG timeOutValue;
  ULONGLONG dataBufferOffset;  // buffered form
  ULONGLONG dataBuffer;        // direct form: the caller's address
  ULONG senseInfoOffset;
  UCHAR cdb[16];
};

inline constexpr ULONG kPassThroughMaxTransfer = 0x10000;

// Structure size for the caller: 44 for a 32-bit process, 56 otherwise.
ULONG PassThroughStructureSize(bool caller32Bit);

// Reads the structure at `buffer` (inputLength bytes, at least the structure
// size) and checks the fields: Length and CdbLength (STATUS_INVALID_PARAMETER);
// operation codes COPY, COMPARE, COPY AND VERIFY, the sense area, the
// transfer length and, for the buffered form, the data area
// (STATUS_INVALID_DEVICE_REQUEST). All offset arithmetic is 64-bit, so no sum
// wraps. With an output length of 0 the sense area is dropped.
NTSTATUS PassThroughValidate(const UCHAR* buffer, ULONG inputLength, ULONG outputLength, bool caller32Bit,
                             bool direct, PassThroughRequest* request);
