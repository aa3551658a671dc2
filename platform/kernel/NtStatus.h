// NTSTATUS values of the kernel stand-in, with their Windows numbers.
//
// On Linux: only the codes that the driver and the stand-in's own pieces
// return or test for. NT_SUCCESS is true for success, informational and
// warning-free values (the top bit clear).
#pragma once

#include "platform/core/WinTypes.h"

using NTSTATUS = LONG;

#define NT_SUCCESS(s) (static_cast<NTSTATUS>(s) >= 0)

#define STATUS_SUCCESS static_cast<NTSTATUS>(0x00000000L)
#define STATUS_WAIT_0 static_cast<NTSTATUS>(0x00000000L)
#define STATUS_TIMEOUT static_cast<NTSTATUS>(0x00000102L)
#define STATUS_PENDING static_cast<NTSTATUS>(0x00000103L)
#define STATUS_MORE_PROCESSING_REQUIRED static_cast<NTSTATUS>(0xC0000016L)
#define STATUS_BUFFER_OVERFLOW static_cast<NTSTATUS>(0x80000005L)
#define STATUS_UNSUCCESSFUL static_cast<NTSTATUS>(0xC0000001L)
#define STATUS_NOT_IMPLEMENTED static_cast<NTSTATUS>(0xC0000002L)
#define STATUS_INVALID_HANDLE static_cast<NTSTATUS>(0xC0000008L)
#define STATUS_INVALID_PARAMETER static_cast<NTSTATUS>(0xC000000DL)
#define STATUS_INVALID_DEVICE_REQUEST static_cast<NTSTATUS>(0xC0000010L)
#define STATUS_ACCESS_VIOLATION static_cast<NTSTATUS>(0xC0000005L)
#define STATUS_ACCESS_DENIED static_cast<NTSTATUS>(0xC0000022L)
#define STATUS_BUFFER_TOO_SMALL static_cast<NTSTATUS>(0xC0000023L)
#define STATUS_OBJECT_TYPE_MISMATCH static_cast<NTSTATUS>(0xC0000024L)
#define STATUS_OBJECT_NAME_INVALID static_cast<NTSTATUS>(0xC0000033L)
#define STATUS_OBJECT_NAME_NOT_FOUND static_cast<NTSTATUS>(0xC0000034L)
#define STATUS_OBJECT_NAME_COLLISION static_cast<NTSTATUS>(0xC0000035L)
#define STATUS_OBJECT_PATH_NOT_FOUND static_cast<NTSTATUS>(0xC000003AL)
#define STATUS_DELETE_PENDING static_cast<NTSTATUS>(0xC0000056L)
#define STATUS_INSUFFICIENT_RESOURCES static_cast<NTSTATUS>(0xC000009AL)
#define STATUS_DEVICE_NOT_READY static_cast<NTSTATUS>(0xC00000A3L)
#define STATUS_IO_DEVICE_ERROR static_cast<NTSTATUS>(0xC0000185L)
#define STATUS_DEVICE_BUSY static_cast<NTSTATUS>(0x80000011L)
#define STATUS_NOT_SUPPORTED static_cast<NTSTATUS>(0xC00000BBL)
#define STATUS_NOT_A_DIRECTORY static_cast<NTSTATUS>(0xC0000103L)
#define STATUS_CANCELLED static_cast<NTSTATUS>(0xC0000120L)
#define STATUS_INVALID_PARAMETER_1 static_cast<NTSTATUS>(0xC00000EFL)
#define STATUS_INVALID_PARAMETER_2 static_cast<NTSTATUS>(0xC00000F0L)
#define STATUS_DEVICE_NOT_CONNECTED static_cast<NTSTATUS>(0xC000009DL)
#define STATUS_DEVICE_DATA_ERROR static_cast<NTSTATUS>(0xC000009CL)
#define STATUS_NO_SUCH_DEVICE static_cast<NTSTATUS>(0xC000000EL)

// USBD status values that a USB function driver reports for its last bulk
// transfer (usb.h of the WDK: USBD_STATUS_STALL_PID, USBD_STATUS_DEVICE_GONE).
#define USBD_STATUS_SUCCESS 0x00000000u
#define USBD_STATUS_STALL_PID 0xC0000004u
#define USBD_STATUS_DEVICE_GONE 0xC0007000u
