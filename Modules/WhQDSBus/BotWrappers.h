// Bulk-Only transport wrappers (USB Mass Storage Class Bulk-Only Transport
// 1.0, clauses 5.1 and 5.2): encoding of the command block wrapper and the
// check of the command status wrapper. Pure functions over bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel/Wdm.h"

inline constexpr ULONG kCbwSignature = 0x43425355;  // "USBC"
inline constexpr ULONG kCswSignature = 0x53425355;  // "USBS"
inline constexpr ULONG kBotTag = 0x12345678;        // the same tag for every command
inline constexpr ULONG kCbwLength = 31;
inline constexpr ULONG kCswLength = 13;

#pragma pack(push, 1)
struct CommandBlockWrapper {
  ULONG Signature;
  ULONG Tag;
  ULONG DataTransferLength;
  UCHAR Flags;
  UCHAR Lun;
  UCHAR CommandBlockLength;
  UCHAR CommandBlock[16];
};
struct CommandStatusWrapper {
  ULONG Signature;
  ULONG Tag;
  ULONG DataResidue;
  UCHAR Status;
};
#pragma pack(pop)
static_assert(sizeof(CommandBlockWrapper) == kCbwLength && sizeof(CommandStatusWrapper) == kCswLength);

// Fills the wrapper for an SRB: its transfer length, direction from its
// flags ((flags & 0xC0) * 2, kept to 8 bits: data-in and unspecified give
// 0x80, data-out and none give 0), the LUN, the CDB length and all 16 CDB bytes.
void BotBuildCommandWrapper(CommandBlockWrapper* cbw, ULONG srbFlags, UCHAR lun, ULONG dataTransferLength,
                            UCHAR cdbLength, const UCHAR cdb[16]);

enum class BotStatusVerdict {
  Passed,      // status 0
  Failed,      // status 1: the command failed, sense data waits
  PhaseError,  // status 2 or any other value
  Invalid,     // wrong length, signature or tag
};

// Checks a status wrapper of `length` bytes received. Anything but exactly
// 13 bytes is invalid: a short read leaves stale bytes of an earlier wrapper
// behind it.
BotStatusVerdict BotCheckStatusWrapper(const UCHAR* bytes, std::size_t length);
