// SCSI and storage records of the WDK (srb.h, ntddscsi.h, ntddstor.h) that a
// storage miniport or bus driver exchanges with the class drivers, in their
// published 64-bit layouts and the 32-bit pass-through forms. The layouts are
// fixed by Windows, so each one is checked by size and offsets.
#pragma once

#include <cstddef>

#include "platform/kernel/Wdm.h"

// SCSI_REQUEST_BLOCK (srb.h), 88 bytes on 64-bit Windows.
struct SCSI_REQUEST_BLOCK {
  USHORT Length;
  UCHAR Function;
  UCHAR SrbStatus;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR QueueTag;
  UCHAR QueueAction;
  // Number of bytes in use in Cdb, which always occupies 16.
  UCHAR CdbLength;
  UCHAR SenseInfoBufferLength;
  ULONG SrbFlags;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  PVOID DataBuffer;
  PVOID SenseInfoBuffer;
  SCSI_REQUEST_BLOCK* NextSrb;
  PVOID OriginalRequest;
  PVOID SrbExtension;
  ULONG InternalStatus;
  // Keeps Cdb at offset 72; without this field it would begin at 68.
  ULONG Reserved;
  UCHAR Cdb[16];
};
using PSCSI_REQUEST_BLOCK = SCSI_REQUEST_BLOCK*;
// Holds only where pointers are 8 bytes, so a 32-bit build stops here. The USHORT and ten UCHAR
// fields fill 12 bytes, three ULONG fields reach 24, and the pointers then need no padding.
static_assert(sizeof(SCSI_REQUEST_BLOCK) == 88);
static_assert(offsetof(SCSI_REQUEST_BLOCK, SrbFlags) == 12 && offsetof(SCSI_REQUEST_BLOCK, DataBuffer) == 24 &&
              offsetof(SCSI_REQUEST_BLOCK, OriginalRequest) == 48 && offsetof(SCSI_REQUEST_BLOCK, Cdb) == 72);

// SRB functions.
#define SRB_FUNCTION_EXECUTE_SCSI 0x00
#define SRB_FUNCTION_CLAIM_DEVICE 0x01
#define SRB_FUNCTION_RELEASE_QUEUE 0x04
#define SRB_FUNCTION_RELEASE_DEVICE 0x06
#define SRB_FUNCTION_FLUSH 0x08
#define SRB_FUNCTION_FLUSH_QUEUE 0x15

// SRB flags.
#define SRB_FLAGS_BYPASS_FROZEN_QUEUE 0x00000010
#define SRB_FLAGS_DISABLE_AUTOSENSE 0x00000020
#define SRB_FLAGS_DATA_IN 0x00000040
#define SRB_FLAGS_DATA_OUT 0x00000080
// Both direction bits are set, so testing one bit alone also matches this value. Mask with both
// bits and compare to tell the cases apart.
#define SRB_FLAGS_UNSPECIFIED_DIRECTION (SRB_FLAGS_DATA_IN | SRB_FLAGS_DATA_OUT)
#define SRB_FLAGS_NO_QUEUE_FREEZE 0x00000100

// SRB statuses.
#define SRB_STATUS_PENDING 0x00
// Success is 1 and pending is 0, so a status field cleared to zero does not read as success.
#define SRB_STATUS_SUCCESS 0x01
#define SRB_STATUS_ERROR 0x04
#define SRB_STATUS_BUSY 0x05
#define SRB_STATUS_NO_DEVICE 0x08
#define SRB_STATUS_BUS_RESET 0x0E
#define SRB_STATUS_NO_HBA 0x11
#define SRB_STATUS_DATA_OVERRUN 0x12
#define SRB_STATUS_REQUEST_FLUSHED 0x16
#define SRB_STATUS_QUEUE_FROZEN 0x40
// This bit and SRB_STATUS_QUEUE_FROZEN are combined with a status rather than used in place of
// one.
#define SRB_STATUS_AUTOSENSE_VALID 0x80
// Strips the two flag bits before a comparison: 0x84, an error with valid sense data, becomes
// 0x04, which is SRB_STATUS_ERROR.
#define SRB_STATUS(s) ((s) & ~(SRB_STATUS_AUTOSENSE_VALID | SRB_STATUS_QUEUE_FROZEN))

// SCSI statuses (SAM).
#define SCSISTAT_GOOD 0x00
// The reason for the failure is in the sense data, not in this status.
#define SCSISTAT_CHECK_CONDITION 0x02

// Operation codes (SPC, SBC, MMC).
#define SCSIOP_TEST_UNIT_READY 0x00
#define SCSIOP_REQUEST_SENSE 0x03
// The top three bits of an operation code give the command length: 0x12 is in group 0 with 6
// bytes, and 0x28 is in group 1 with 10.
#define SCSIOP_INQUIRY 0x12
#define SCSIOP_COPY 0x18
#define SCSIOP_MODE_SENSE 0x1A
#define SCSIOP_READ_FORMATTED_CAPACITY 0x23
#define SCSIOP_READ_CAPACITY 0x25
#define SCSIOP_READ 0x28
#define SCSIOP_WRITE 0x2A
#define SCSIOP_COMPARE 0x39
#define SCSIOP_COPY_COMPARE 0x3A
#define SCSIOP_READ_TOC 0x43

// Device I/O controls of the storage stack.
#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400
// The low two bits of a control code choose the transfer method. They are zero here and in the
// direct form, so both request structures travel through a system buffer.
#define IOCTL_SCSI_PASS_THROUGH 0x0004D004
#define IOCTL_SCSI_PASS_THROUGH_DIRECT 0x0004D014
#define IOCTL_SCSI_GET_ADDRESS 0x00041018

// SCSI_PASS_THROUGH and SCSI_PASS_THROUGH_DIRECT (ntddscsi.h), 64-bit.
struct SCSI_PASS_THROUGH {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  // Counted in bytes from the start of this structure, since the data shares its buffer. The
  // direct form holds a pointer here instead.
  ULONG_PTR DataBufferOffset;
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
};
// Matches SCSI_PASS_THROUGH field for field except at offset 24, where a pointer of the same size
// replaces the data offset.
struct SCSI_PASS_THROUGH_DIRECT {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  PVOID DataBuffer;
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
};
// The forms a 32-bit process sends (pointers and offsets are 32 bits).
struct SCSI_PASS_THROUGH32 {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  ULONG DataBufferOffset;
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
};
struct SCSI_PASS_THROUGH_DIRECT32 {
  USHORT Length;
  UCHAR ScsiStatus;
  UCHAR PathId;
  UCHAR TargetId;
  UCHAR Lun;
  UCHAR CdbLength;
  UCHAR SenseInfoLength;
  UCHAR DataIn;
  ULONG DataTransferLength;
  ULONG TimeOutValue;
  // Only 32 bits wide, so it must be widened to a native pointer; reading this structure through
  // the 64-bit form would misplace each field from here on.
  ULONG DataBuffer;  // VOID * POINTER_32
  ULONG SenseInfoOffset;
  UCHAR Cdb[16];
};
// The first nine bytes are padded to 12, four more bytes of padding align the 8-byte field at 24,
// and Cdb ends at 52, which rounds up to 56.
static_assert(sizeof(SCSI_PASS_THROUGH) == 56 && sizeof(SCSI_PASS_THROUGH_DIRECT) == 56);
static_assert(offsetof(SCSI_PASS_THROUGH, DataTransferLength) == 12 &&
              offsetof(SCSI_PASS_THROUGH, DataBufferOffset) == 24 &&
              offsetof(SCSI_PASS_THROUGH, SenseInfoOffset) == 32 && offsetof(SCSI_PASS_THROUGH, Cdb) == 36);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == 24 &&
              offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == 32);
// With 4-byte fields the gap before the data field disappears: it sits at 20, Cdb runs from 28 to
// 44, and no tail padding is added.
static_assert(sizeof(SCSI_PASS_THROUGH32) == 44 && sizeof(SCSI_PASS_THROUGH_DIRECT32) == 44);
static_assert(offsetof(SCSI_PASS_THROUGH32, DataBufferOffset) == 20 &&
              offsetof(SCSI_PASS_THROUGH32, SenseInfoOffset) == 24 && offsetof(SCSI_PASS_THROUGH32, Cdb) == 28);

// Values for the DataIn field. They differ from the SRB direction flags, where data in is 0x40
// rather than 1, so a driver must translate them.
#define SCSI_IOCTL_DATA_OUT 0
#define SCSI_IOCTL_DATA_IN 1
#define SCSI_IOCTL_DATA_UNSPECIFIED 2

// Storage property query (ntddstor.h).
enum STORAGE_PROPERTY_ID { StorageDeviceProperty = 0, StorageAdapterProperty = 1 };
enum STORAGE_QUERY_TYPE { PropertyStandardQuery = 0, PropertyExistsQuery = 1 };
struct STORAGE_PROPERTY_QUERY {
  ULONG PropertyId;
  ULONG QueryType;
  // Start of variable-length data. The single byte ends at 9 and alignment rounds the size to 12,
  // so sizeof is larger than the offset of this field plus one.
  UCHAR AdditionalParameters[1];
};
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12);

#define BusTypeUsb 7

struct STORAGE_DEVICE_DESCRIPTOR {
  ULONG Version;
  ULONG Size;
  UCHAR DeviceType;
  UCHAR DeviceTypeModifier;
  BOOLEAN RemovableMedia;
  BOOLEAN CommandQueueing;
  // This and the next three fields are byte offsets from the start of the descriptor, not
  // pointers, so the strings must lie in the same returned buffer.
  ULONG VendorIdOffset;
  ULONG ProductIdOffset;
  ULONG ProductRevisionOffset;
  ULONG SerialNumberOffset;
  ULONG BusType;
  ULONG RawPropertiesLength;
  // Begins at offset 36, while sizeof gives 40 because of tail padding. Sizes for appended data
  // should therefore be worked out from the offset.
  UCHAR RawDeviceProperties[1];
};
static_assert(sizeof(STORAGE_DEVICE_DESCRIPTOR) == 40 && offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28 &&
              offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties) == 36);

struct STORAGE_ADAPTER_DESCRIPTOR {
  ULONG Version;
  ULONG Size;
  ULONG MaximumTransferLength;
  ULONG MaximumPhysicalPages;
  ULONG AlignmentMask;
  BOOLEAN AdapterUsesPio;
  BOOLEAN AdapterScansDown;
  BOOLEAN CommandQueueing;
  BOOLEAN AcceleratedTransfer;
  // One byte here but a ULONG in STORAGE_DEVICE_DESCRIPTOR, so the two fields cannot be copied as
  // raw memory of equal size.
  UCHAR BusType;
  USHORT BusMajorVersion;
  USHORT BusMinorVersion;
};
// BusType at 24 is followed by one byte of padding, which puts the major version at 26. The fields
// end at 30 and the size rounds up to 32.
static_assert(sizeof(STORAGE_ADAPTER_DESCRIPTOR) == 32 && offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusType) == 24 &&
              offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusMajorVersion) == 26 &&
              offsetof(STORAGE_ADAPTER_DESCRIPTOR, BusMinorVersion) == 28);
