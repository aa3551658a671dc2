// Pass-through structure validation.
#include "Modules/WhQDSBus/PassThroughCheck.h"

#include <algorithm>
#include <cstring>

// Turns either layout of the caller's structure into one PassThroughRequest, then checks that
// request alone. The structure size found here drives the length checks and marks where the sense
// area may begin; the end of the sense area in turn bounds the buffered data area. Callers should
// use the parsed result only when the status is a success.
ULONG PassThroughStructureSize(bool caller32Bit) {
  return caller32Bit ? sizeof(SCSI_PASS_THROUGH32) : sizeof(SCSI_PASS_THROUGH);
}

namespace {

template <class T>
void ReadCommon(const T& s, PassThroughRequest* r) {
  r->pathId = s.PathId;
  r->targetId = s.TargetId;
  r->lun = s.Lun;
  r->cdbLength = s.CdbLength;
  r->senseInfoLength = s.SenseInfoLength;
  r->dataIn = s.DataIn;
  r->dataTransferLength = s.DataTransferLength;
  r->timeOutValue = s.TimeOutValue;
  r->senseInfoOffset = s.SenseInfoOffset;
  std::memcpy(r->cdb, s.Cdb, 16);
}

}  // namespace

NTSTATUS PassThroughValidate(const UCHAR* buffer, ULONG inputLength, ULONG outputLength, bool caller32Bit,
                             bool direct, PassThroughRequest* r) {
  *r = PassThroughRequest{};
  r->structureSize = PassThroughStructureSize(caller32Bit);
  if (buffer == nullptr) return STATUS_INVALID_PARAMETER;
  // This must come before the copies below, which read a whole structure from the buffer.
  if (inputLength < r->structureSize) return STATUS_BUFFER_TOO_SMALL;
  USHORT length;
  std::memcpy(&length, buffer, sizeof length);
  // The layouts share everything but the width of the data field.
  if (caller32Bit) {
    SCSI_PASS_THROUGH32 s;
    std::memcpy(&s, buffer, sizeof s);
    ReadCommon(s, r);
    // The direct layout holds its pointer where the buffered one holds its offset, so one
    // structure type reads both.
    if (direct) r->dataBuffer = s.DataBufferOffset;  // a 32-bit pointer, zero-extended
    else r->dataBufferOffset = s.DataBufferOffset;
  } else {
    SCSI_PASS_THROUGH s;
    std::memcpy(&s, buffer, sizeof s);
    ReadCommon(s, r);
    if (direct) r->dataBuffer = s.DataBufferOffset;
    else r->dataBufferOffset = s.DataBufferOffset;
  }
  if (length != r->structureSize || r->cdbLength > 16) return STATUS_INVALID_PARAMETER;
  UCHAR op = r->cdb[0];
  if (op == SCSIOP_COPY || op == SCSIOP_COMPARE || op == SCSIOP_COPY_COMPARE) return STATUS_INVALID_DEVICE_REQUEST;

  // Both fields are cleared, so the sense check below is skipped and senseEnd is 0.
  if (outputLength == 0) {
    r->senseInfoLength = 0;
    r->senseInfoOffset = 0;
  }
  // The sense area lies after the structure and inside the output, whether
  // or not its offset is 0: sense bytes at offset 0 would overwrite the
  // structure itself.
  ULONGLONG senseEnd = ULONGLONG{r->senseInfoOffset} + r->senseInfoLength;
  // For a 64-bit caller, offset 56 with length 24 ends at 80 and needs at least 80 output bytes;
  // offset 40 is refused because it lies inside the structure.
  if (r->senseInfoOffset != 0 || r->senseInfoLength != 0) {
    if (r->senseInfoOffset < r->structureSize || senseEnd > outputLength) return STATUS_INVALID_DEVICE_REQUEST;
  }
  if (r->dataTransferLength > kPassThroughMaxTransfer) return STATUS_INVALID_DEVICE_REQUEST;
  if (!direct && r->dataTransferLength != 0) {
    // Outgoing data is read from the input and incoming data is written to the output; an
    // unspecified direction may use the larger of the two.
    ULONGLONG limit = r->dataIn == SCSI_IOCTL_DATA_OUT  ? inputLength
                      : r->dataIn == SCSI_IOCTL_DATA_IN ? outputLength
                                                        : std::max(inputLength, outputLength);
    if (r->dataBufferOffset < r->senseInfoOffset || r->dataBufferOffset < senseEnd) return STATUS_INVALID_DEVICE_REQUEST;
    // The offset is compared first so that the subtraction cannot wrap. With offset 80 and limit
    // 592, 512 bytes fit and 513 do not.
    if (r->dataBufferOffset > limit || r->dataTransferLength > limit - r->dataBufferOffset)
      return STATUS_INVALID_DEVICE_REQUEST;
  }
  return STATUS_SUCCESS;
}
