// The mass-storage bus driver "whqdsbus": a WDM bus driver on top of the
// modem's USB function device. It creates one child device per logical unit
// of the modem's mass-storage function and carries the children's SCSI
// requests over the Bulk-Only transport of the device below.
//
// Flow: DriverEntry -> BusAddDevice (bus device, attached to the physical
// device) -> IRP_MN_START_DEVICE: interface and links, transport start
// (lower requests, open, worker thread, LUN enumeration -> children) ->
// SCSI requests of the children go through one queue to the worker, which
// runs one Bulk-Only exchange at a time -> stop/start pause and resume the
// worker -> surprise removal halts and flushes -> IRP_MN_REMOVE_DEVICE waits
// for requests in flight, tears the transport down and deletes the device.
#pragma once

#include "Modules/WhQDSBus/BotWrappers.h"
#include "platform/kernel/Scsi.h"
#include "platform/kernel/Wdm.h"

inline constexpr ULONG kBusPoolTag = 0x206D6457;   // "Wdm "
inline constexpr ULONG kTextPoolTag = 0x73754254;  // "TBus"

// Controls of the modem's USB function driver below the bus device.
#define IOCTL_WH_QDS_GET_MAX_LUN 0x001B0004
#define IOCTL_WH_QDS_GET_TRANSFER_STATUS 0x001B0008
#define IOCTL_WH_QDS_RESET_OUT_PIPE 0x001B000C
#define IOCTL_WH_QDS_RESET_IN_PIPE 0x001B0010
#define IOCTL_WH_QDS_RESET_RECOVERY 0x001B0014

// {0337BE5F-2184-4674-96DE-505806C83501}
inline constexpr GUID GUID_DEVINTERFACE_WHQDSBUS = {0x0337BE5F, 0x2184, 0x4674,
                                                    {0x96, 0xDE, 0x50, 0x58, 0x06, 0xC8, 0x35, 0x01}};
// {756528D6-BE08-412A-B77D-8491F5DE7C0E}
inline constexpr GUID GUID_BUS_TYPE_WHQDSBUS = {0x756528D6, 0xBE08, 0x412A,
                                                {0xB7, 0x7D, 0x84, 0x91, 0xF5, 0xDE, 0x7C, 0x0E}};

enum DeviceExtensionKind : ULONG { KindBus = 0, KindChild = 1 };

enum DevicePnpState : LONG {
  Deleted = 0,
  NotStarted = 1,
  SurpriseRemovePending = 2,
  RemovePending = 3,
  Stopped = 4,
  StopPending = 5,
  Started = 6,
};

struct FdoExtension;
struct PdoExtension;

// One queued SCSI request.
struct QueueEntry {
  PSCSI_REQUEST_BLOCK srb;
  PdoExtension* child;
  PIRP irp;
  QueueEntry* next;
  QueueEntry* prev;
};

struct FdoExtension {
  ULONG kind;
  PDRIVER_OBJECT driver;
  PDEVICE_OBJECT physical;
  PDEVICE_OBJECT self;
  PDEVICE_OBJECT lower;
  UNICODE_STRING deviceName;
  UNICODE_STRING interfaceLink;
  BOOLEAN interfaceRegistered;
  BOOLEAN interfaceEnabled;
  UNICODE_STRING extraLink;
  BOOLEAN extraLinkCreated;
  LONG pnpState;
  LONG previousPnpState;
  PdoExtension* childHead;
  PdoExtension* childTail;
  ULONG childCount;
  KSPIN_LOCK pnpLock;
  KEVENT removeEvent;
  LONG outstanding;
  BOOLEAN removing;
  LONG systemPower;
  LONG devicePower;
  DEVICE_CAPABILITIES capabilities;
  // Transport state.
  KSPIN_LOCK transportLock;
  PVOID worker;
  KEVENT workEvent;
  BOOLEAN stop;
  KEVENT idleEvent;
  BOOLEAN flush;
  QueueEntry* queueHead;
  QueueEntry* queueTail;
  ULONG queueCount;
  BOOLEAN frozen;
  PIRP openIrp;
  PIRP closeIrp;
  PIRP controlIrp;
  PIRP bulkIrp;
  BOOLEAN lowerOpened;
  ULONG extraQueryFriendlyName;
  BOOLEAN running;
  BOOLEAN active;
  BOOLEAN userHandleOpen;
  BOOLEAN stopping;
};

struct PdoExtension {
  ULONG kind;
  PdoExtension* nextChild;
  PdoExtension* prevChild;
  PDEVICE_OBJECT self;
  FdoExtension* parent;
  LONG pnpState;
  LONG previousPnpState;
  PWSTR deviceId;
  ULONG deviceIdBytes;
  PWSTR instanceId;
  ULONG instanceIdBytes;
  PWSTR hardwareIds;
  ULONG hardwareIdsBytes;
  PWSTR compatibleIds;
  ULONG compatibleIdsBytes;
  PWSTR vendor;
  ULONG vendorLength;  // characters, terminator included
  PWSTR product;
  ULONG productLength;
  PWSTR revision;
  ULONG revisionLength;
  LONG systemPower;
  LONG devicePower;
  KSPIN_LOCK lock;
  BOOLEAN ready;
  LONG openCount;
  UCHAR lun;
  BOOLEAN claimed;
  BOOLEAN floppy;
  CommandBlockWrapper cbw;
  UCHAR csw[kCswLength];
  UCHAR inquiry[36];
};

// ---- driver entry, dispatch, shared helpers ----
extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
NTSTATUS BusAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical);
NTSTATUS BusDispatch(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS BusSignalCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context);
NTSTATUS BusCompleteRequest(PIRP irp, NTSTATUS status, ULONG_PTR information);
NTSTATUS FdoPassDown(FdoExtension* fdo, PIRP irp);
NTSTATUS FdoForwardAndWait(FdoExtension* fdo, PIRP irp);
NTSTATUS BusQueryRegistryValue(HANDLE key, ULONG type, PCWSTR name, ULONG largestDataSize, PVOID buffer,
                               ULONG bufferSize, PULONG dataSize);
NTSTATUS BusMakeNumberedName(PCWSTR prefix, USHORT prefixBytes, PUNICODE_STRING name, ULONG number);
void BusSetPnpState(LONG* state, LONG* previous, LONG newState);
void BusRestorePnpState(LONG* state, LONG* previous);
// Counting of requests in flight on the bus device; false (and nothing
// counted) once removal has begun.
bool FdoAcquire(FdoExtension* fdo);
void FdoRelease(FdoExtension* fdo);

// ---- bus device ----
NTSTATUS FdoDispatchCreate(FdoExtension* fdo, PIRP irp);
NTSTATUS FdoDispatchClose(FdoExtension* fdo, PIRP irp);
NTSTATUS FdoDispatchPnp(FdoExtension* fdo, PIRP irp);
NTSTATUS FdoDispatchPower(FdoExtension* fdo, PIRP irp);
NTSTATUS FdoDispatchDeviceControl(FdoExtension* fdo, PIRP irp);
NTSTATUS FdoRegisterInterface(FdoExtension* fdo);
void FdoUnregisterInterface(FdoExtension* fdo);
void FdoHalt(FdoExtension* fdo, bool stopping);

// ---- transport and queue ----
NTSTATUS PdoDispatchScsi(PdoExtension* pdo, PIRP irp);
NTSTATUS TransportStart(FdoExtension* fdo);
void TransportTeardown(FdoExtension* fdo);
void TransportPause(FdoExtension* fdo, bool stopping);
void TransportResume(FdoExtension* fdo);
void QueueFlush(FdoExtension* fdo);
NTSTATUS LowerControl(FdoExtension* fdo, ULONG code, PVOID output, ULONG outputLength);

// ---- children ----
NTSTATUS FdoEnumerateLuns(FdoExtension* fdo);
void FdoFreeChildren(FdoExtension* fdo);
NTSTATUS PdoDispatchCreate(PdoExtension* pdo, PIRP irp);
NTSTATUS PdoDispatchClose(PdoExtension* pdo, PIRP irp);
NTSTATUS PdoDispatchPnp(PdoExtension* pdo, PIRP irp);
NTSTATUS PdoDispatchPower(PdoExtension* pdo, PIRP irp);
NTSTATUS PdoDispatchDeviceControl(PdoExtension* pdo, PIRP irp);
NTSTATUS PdoSendInternalSrb(PdoExtension* pdo, PVOID buffer, ULONG length, PULONG transferred, const UCHAR* cdb,
                            UCHAR cdbLength, bool dataOut, bool dataIn);
// True when a string kept with its length (terminator included) has no characters.
bool PdoStringEmpty(PCWSTR text, ULONG length);
