// Types shared by the flashing library and its callers: the status codes, the
// notification callback and the log hook.
#pragma once

#include "platform/core/WinTypes.h"

// 32-bit result of every Ff call: 0 success, 0x2000xxxx/0x2001xxxx failures,
// 0x1000xxxx/0x1001xxxx/0x1002xxxx warnings and partial-information flags.
using FfStatus = DWORD;

// Receives stage notices (1..11, value 0) and progress (100: new section with
// (weight << 16) | steps, 101: steps done since the last report). Runs on the
// caller's thread, inside the Ff call. The result is ignored.
using FfNotifyCallback = int (*)(int code, DWORD value, void* userData);

// Receives every log line of the library (at most 1023 characters). The result
// is ignored.
using FfLogHook = int (*)(const WCHAR* text);

namespace flash {

// Result codes.
inline constexpr FfStatus kOk = 0;
inline constexpr FfStatus kPortNotOpened = 0x10000001;
inline constexpr FfStatus kReenumerate = 0x10000003;
inline constexpr FfStatus kNoFirmwareImage = 0x1000002A;
inline constexpr FfStatus kNoSoftwareImage = 0x1000002B;
inline constexpr FfStatus kInfoNoRevision = 0x10010001;
inline constexpr FfStatus kInfoNoProductName = 0x10010002;
inline constexpr FfStatus kInfoNoProductCode = 0x10010004;
inline constexpr FfStatus kInfoNoTimeStamp = 0x10010008;
inline constexpr FfStatus kInfoNoDate = 0x10010009;
inline constexpr FfStatus kInfoDownloadMode = 0x1001000A;
inline constexpr FfStatus kInfoNoVendorInfo = 0x1001000F;
inline constexpr FfStatus kStartStatNoPrefix = 0x10020001;
inline constexpr FfStatus kStartStatNoColon = 0x10020002;
inline constexpr FfStatus kFailed = 0x20000001;
inline constexpr FfStatus kBadVersionText = 0x20000002;
inline constexpr FfStatus kModelNotSupported = 0x20000003;
inline constexpr FfStatus kOfflineFailed = 0x20000006;
inline constexpr FfStatus kWrongMode = 0x20000007;
inline constexpr FfStatus kBootcodeWriteFailed = 0x20000008;
inline constexpr FfStatus kBootcodeNotAllowed = 0x20000009;
inline constexpr FfStatus kImageWriteFailed = 0x2000000A;
inline constexpr FfStatus kModeUnknown = 0x20000012;
inline constexpr FfStatus kPackageFormat = 0x20000020;
inline constexpr FfStatus kNoBootcodeImage = 0x20000021;
inline constexpr FfStatus kNoPreloaderImage = 0x20000022;
inline constexpr FfStatus kNoMainImage = 0x20000023;
inline constexpr FfStatus kPartMissing = 0x20000027;
inline constexpr FfStatus kPackageUnreadable = 0x20000028;
inline constexpr FfStatus kPackageChanged = 0x20000029;
// The package carries a checksum that differs from the one of its contents:
// it was damaged on its way, and nothing of it is written.
inline constexpr FfStatus kPackageDamaged = 0x2000002A;
inline constexpr FfStatus kPortFailed = 0x2000003A;
inline constexpr FfStatus kNoMemory = 0x2000003B;
inline constexpr FfStatus kPreloaderFailed = 0x2000004C;
inline constexpr FfStatus kNoResponse = 0x2000004D;
inline constexpr FfStatus kPortOpenFailed = 0x2000004E;
inline constexpr FfStatus kDiagRoutingFailed = 0x2000004F;
inline constexpr FfStatus kPartitionDiffers = 0x20000050;
inline constexpr FfStatus kPartitionNotRecognised = 0x20000051;
inline constexpr FfStatus kPartitionEraseFailed = 0x20000052;
inline constexpr FfStatus kOpenRefused = 0x20000053;
inline constexpr FfStatus kUnknownInfoRequest = 0x20010001;
// A part-8 (software) image that the run was asked to write is missing. The
// run used to end here with result 0, skipping the remaining parts and the
// reset while reporting success; it is a failure.
inline constexpr FfStatus kStorageMissing = 0x20000027;

// A failure raised inside a flashing run; caught at the Ff boundary.
struct FlashFailure {
  FfStatus code;
};

}  // namespace flash
