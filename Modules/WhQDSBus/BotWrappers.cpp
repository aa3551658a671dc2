// Bulk-Only transport wrappers. The host is little-endian, as the wire is.
#include "Modules/WhQDSBus/BotWrappers.h"

#include <cstring>

// Packs an SRB's fields into a 31-byte command wrapper and judges the 13-byte answer, which must
// carry the same fixed tag.
void BotBuildCommandWrapper(CommandBlockWrapper* cbw, ULONG srbFlags, UCHAR lun, ULONG dataTransferLength,
                            UCHAR cdbLength, const UCHAR cdb[16]) {
  cbw->Signature = kCbwSignature;
  cbw->Tag = kBotTag;
  cbw->DataTransferLength = dataTransferLength;
  cbw->Flags = static_cast<UCHAR>(((srbFlags & 0xC0) * 2) & 0xFF);
  cbw->Lun = lun;
  cbw->CommandBlockLength = cdbLength;
  std::memcpy(cbw->CommandBlock, cdb, 16);
}

BotStatusVerdict BotCheckStatusWrapper(const UCHAR* bytes, std::size_t length) {
  if (length != kCswLength) return BotStatusVerdict::Invalid;
  CommandStatusWrapper csw;
  // The copy into a local means the received bytes need no alignment, and the length test above
  // keeps the read inside them.
  std::memcpy(&csw, bytes, sizeof csw);
  if (csw.Signature != kCswSignature || csw.Tag != kBotTag) return BotStatusVerdict::Invalid;
  if (csw.Status == 0) return BotStatusVerdict::Passed;
  if (csw.Status == 1) return BotStatusVerdict::Failed;
  return BotStatusVerdict::PhaseError;
}
