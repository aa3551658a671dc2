// The WDM interfaces of the kernel stand-in: driver and device objects, IRPs
// with stack locations, completion and cancel, MDLs, pool, spin locks and
// IRQL, events, system threads, Plug and Play and power, device registry keys.
//
// On Linux: a WDM driver cannot be loaded, so it is built as an ordinary
// library against this user-space model and driven by the harness pieces
// (PnpManager, IoManager, BulkOnlyTarget). Where the model differs:
// - Addresses are the process's own: an MDL describes memory by its pointer,
//   "non-paged" and "paged" pool are both the heap. Pool counts live blocks
//   per tag, detects double and foreign frees, and can fail the n-th
//   allocation (KernelControl.h). IRPs, MDLs, device objects and the strings
//   the I/O manager hands out are pool blocks too.
// - IRQL is per thread. KeAcquireSpinLock raises to DISPATCH_LEVEL; a wait
//   with a time-out other than zero at DISPATCH_LEVEL or above, and probing at
//   DISPATCH_LEVEL, is a bug check (the process aborts with a message), and
//   so are allocating or freeing paged pool, building a non-paged MDL over it
//   and running code marked PAGED_CODE() at DISPATCH_LEVEL or above. A timed
//   wait below DISPATCH_LEVEL waits (real time) at most its time-out and then
//   advances the simulated clock by it.
// - Power IRPs are serialised as the power manager of Windows XP serialises
//   them: a power IRP sent to a device stack waits until every earlier one
//   has been released by PoStartNextPowerIrp, and one that completes without
//   any driver having called it is a bug check.
// - The kernel clock is simulated: KeDelayExecutionThread advances it at once
//   and never sleeps, so a driver's 200 ms back-off costs nothing in a test and
//   the test still sees that it was taken (KeQueryInterruptTime).
// - MmProbeAndLockPages raises a C++ exception (KernelException) where Windows
//   raises a structured exception; drivers catch it where they would use
//   __try/__except. Only ranges the I/O manager registered as the caller's
//   memory probe successfully.
// - PsTerminateSystemThread ends the thread by unwinding to its start.
// - Device names and symbolic links live in one object name space per
//   process; names compare ignoring case, like the object manager's.
// - IRPs that the harness builds finish by signalling the harness; an IRP a
//   driver allocated must be taken back by its completion routine
//   (STATUS_MORE_PROCESSING_REQUIRED), completing past its top is a bug check.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/core/WinTypes.h"
#include "platform/kernel/NtStatus.h"

using CSHORT = std::int16_t;
using CCHAR = char;
using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using KPROCESSOR_MODE = CCHAR;
using ACCESS_MASK = ULONG;
using PCHAR = char*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PLONG = LONG*;
using PWCH = WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using PLARGE_INTEGER = LARGE_INTEGER*;
using PHYSICAL_ADDRESS = LARGE_INTEGER;
using PGUID = GUID*;
using LPCGUID = const GUID*;

#define PASSIVE_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2

enum MODE_ : KPROCESSOR_MODE { KernelMode = 0, UserMode = 1 };

#define IO_NO_INCREMENT 0
#define ALL_ACCESS_ 0x1F0000
#define THREAD_ALL_ACCESS 0x1FFFFF
#define KEY_READ 0x20019
#define KEY_ALL_ACCESS 0xF003F
#define GENERIC_ALL 0x10000000
#define OBJ_CASE_INSENSITIVE 0x40
#define OBJ_KERNEL_HANDLE 0x200

// ---- strings --------------------------------------------------------------

struct UNICODE_STRING {
  USHORT Length;         // bytes, without terminator
  USHORT MaximumLength;  // bytes of Buffer
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

// Points the string at a terminated text (no copy).
void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
// Frees a string whose buffer the system allocated (IoRegisterDeviceInterface).
void RtlFreeUnicodeString(PUNICODE_STRING string);
// Appends a text; STATUS_BUFFER_TOO_SMALL (nothing appended) when it does not fit.
NTSTATUS RtlAppendUnicodeToString(PUNICODE_STRING destination, PCWSTR source);
NTSTATUS RtlAppendUnicodeStringToString(PUNICODE_STRING destination, PCUNICODE_STRING source);
// Appends the decimal digits of value; STATUS_BUFFER_TOO_SMALL when they do not fit.
NTSTATUS RtlIntegerToUnicodeString(ULONG value, ULONG base, PUNICODE_STRING string);
// Case-insensitive or exact comparison of two counted strings.
bool RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, bool caseInsensitive);

// The system's safe string functions (ntstrsafe): destination size in
// characters, always terminated; a text that does not fit is cut and
// STATUS_BUFFER_OVERFLOW returned.
NTSTATUS RtlStringCchCopyW(PWSTR destination, SIZE_T cchDestination, PCWSTR source);
NTSTATUS RtlStringCchCatW(PWSTR destination, SIZE_T cchDestination, PCWSTR source);

inline void RtlZeroMemory(void* p, SIZE_T n) {
  auto* b = static_cast<unsigned char*>(p);
  for (SIZE_T i = 0; i < n; ++i) b[i] = 0;
}
void RtlCopyMemory(void* destination, const void* source, SIZE_T n);

// ---- pool -----------------------------------------------------------------

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };
// Null when the allocation fails (or an injected failure hits it).
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
// Bug check for a block that is not live.
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);

// ---- IRQL, spin locks -------------------------------------------------------

struct KSPIN_LOCK {
  std::atomic<bool> held{false};
};
using PKSPIN_LOCK = KSPIN_LOCK*;

KIRQL KeGetCurrentIrql();
// Bug check when the calling thread runs at DISPATCH_LEVEL or above: code that
// may touch paged memory says so (PAGED_CODE()).
void KePagedCodeCheck();
#define PAGED_CODE() KePagedCodeCheck()
void KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
void KeLowerIrql(KIRQL newIrql);
void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, PKIRQL oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql);

// ---- dispatcher objects ------------------------------------------------------

enum EVENT_TYPE { NotificationEvent = 0, SynchronizationEvent = 1 };
enum KWAIT_REASON { Executive = 0 };

// Common head of every object a thread can wait on.
struct DISPATCHER_HEADER {
  std::mutex lock;
  std::condition_variable changed;
  bool signaled = false;
  bool autoReset = false;
};

struct KEVENT {
  DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PKEVENT event, LONG increment, BOOLEAN wait);
void KeClearEvent(PKEVENT event);
LONG KeResetEvent(PKEVENT event);
LONG KeReadStateEvent(PKEVENT event);
// Waits on an event or a thread object. timeout null: no limit; a zero
// time-out polls (STATUS_TIMEOUT when not signalled). Other time-outs are not
// modelled (bug check). Waiting without a zero time-out at DISPATCH_LEVEL or
// above is a bug check.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               PLARGE_INTEGER timeout);
// Advances the simulated clock by the (relative) interval and returns.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE mode, BOOLEAN alertable, PLARGE_INTEGER interval);
// Simulated time since start, 100 ns units.
ULONGLONG KeQueryInterruptTime();

// ---- objects and handles -------------------------------------------------------

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES p, PUNICODE_STRING name, ULONG attributes, HANDLE root,
                                       PVOID security) {
  p->Length = sizeof(OBJECT_ATTRIBUTES);
  p->RootDirectory = root;
  p->ObjectName = name;
  p->Attributes = attributes;
  p->SecurityDescriptor = security;
  p->SecurityQualityOfService = nullptr;
}

struct KTHREAD;
using PKTHREAD = KTHREAD*;
using POBJECT_TYPE = void*;
extern POBJECT_TYPE* PsThreadType;

NTSTATUS ZwClose(HANDLE handle);
// Takes a reference on the object behind a kernel handle (thread handles).
NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK access, POBJECT_TYPE type, KPROCESSOR_MODE mode,
                                   PVOID* object, PVOID handleInformation);
// References on device objects and thread objects; the last one frees a
// deleted device object or an ended thread object.
void ObReferenceObject(PVOID object);
void ObDereferenceObject(PVOID object);

// ---- system threads ------------------------------------------------------------

using PKSTART_ROUTINE = void (*)(PVOID context);
NTSTATUS PsCreateSystemThread(PHANDLE threadHandle, ULONG access, POBJECT_ATTRIBUTES attributes, HANDLE process,
                              PVOID clientId, PKSTART_ROUTINE start, PVOID context);
[[noreturn]] void PsTerminateSystemThread(NTSTATUS status);

// ---- MDLs ---------------------------------------------------------------------

struct IRP;
using PIRP = IRP*;

struct MDL {
  MDL* Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PVOID StartVa;
  ULONG ByteCount;
  PVOID MappedSystemVa;
};
using PMDL = MDL*;

#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
#define MDL_PARTIAL 0x0010

enum LOCK_OPERATION { IoReadAccess = 0, IoWriteAccess = 1, IoModifyAccess = 2 };
enum MM_PAGE_PRIORITY { LowPagePriority = 0, NormalPagePriority = 16, HighPagePriority = 32 };

// Null on failure. With an IRP and no MDL on it yet, the MDL becomes its MdlAddress.
PMDL IoAllocateMdl(PVOID virtualAddress, ULONG length, BOOLEAN secondaryBuffer, BOOLEAN chargeQuota, PIRP irp);
// Bug check when its pages are still locked.
void IoFreeMdl(PMDL mdl);
void MmBuildMdlForNonPagedPool(PMDL mdl);
// Describes [virtualAddress, +length) of the source's range; outside it: bug check.
void IoBuildPartialMdl(PMDL source, PMDL target, PVOID virtualAddress, ULONG length);
// Throws KernelException(STATUS_ACCESS_VIOLATION) for a range the caller does
// not own, or the injected status (KernelControl.h).
void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION operation);
void MmUnlockPages(PMDL mdl);
inline PVOID MmGetMdlVirtualAddress(PMDL mdl) { return mdl->StartVa; }
inline ULONG MmGetMdlByteCount(PMDL mdl) { return mdl->ByteCount; }
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, ULONG priority);

// ---- driver and device objects ----------------------------------------------------

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driver);
using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT device, PIRP irp);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp, PVOID context);

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_SCSI IRP_MJ_INTERNAL_DEVICE_CONTROL
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

struct DRIVER_EXTENSION {
  PDRIVER_OBJECT DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
};

struct DRIVER_OBJECT {
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject;
  DRIVER_EXTENSION* DriverExtension;
  UNICODE_STRING DriverName;
  PDRIVER_UNLOAD DriverUnload;
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
  DRIVER_EXTENSION ExtensionStorage;
};

#define FILE_DEVICE_BUS_EXTENDER 0x0000002a
#define FILE_DEVICE_MASS_STORAGE 0x0000002d
#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_SECURE_OPEN 0x00000100
#define FILE_AUTOGENERATED_DEVICE_NAME 0x00000080

#define DO_BUFFERED_IO 0x00000004
#define DO_DIRECT_IO 0x00000010
#define DO_DEVICE_INITIALIZING 0x00000080
#define DO_POWER_PAGABLE 0x00002000

struct DEVICE_OBJECT {
  CSHORT Type;
  USHORT Size;
  std::atomic<LONG> ReferenceCount;
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT NextDevice;
  PDEVICE_OBJECT AttachedDevice;  // the device above this one in its stack
  ULONG Flags;
  ULONG Characteristics;
  PVOID DeviceExtension;
  ULONG DeviceType;
  CCHAR StackSize;
  // Stand-in bookkeeping: the device this one is attached to, its name, and
  // whether IoDeleteDevice was called (the object goes with its last reference).
  PDEVICE_OBJECT AttachedTo;
  UNICODE_STRING Name;
  bool DeletePending;
};

NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, ULONG type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device);
void IoDeleteDevice(PDEVICE_OBJECT device);
// Attaches source on top of target's stack; null when target's stack is being torn down.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
void IoDetachDevice(PDEVICE_OBJECT target);
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING target);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link);
BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor);

// Device interfaces: the link name is allocated by the system (free it with
// RtlFreeUnicodeString).
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT physicalDevice, const GUID* guid, PUNICODE_STRING reference,
                                   PUNICODE_STRING linkName);
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING linkName, BOOLEAN enable);

// ---- registry -------------------------------------------------------------------

#define PLUGPLAY_REGKEY_DEVICE 1
#define PLUGPLAY_REGKEY_DRIVER 2
#define REG_NONE 0
#define REG_SZ 1
#define REG_BINARY 3
#define REG_DWORD 4

enum KEY_VALUE_INFORMATION_CLASS { KeyValueBasicInformation = 0, KeyValueFullInformation = 1,
                                   KeyValuePartialInformation = 2 };

struct KEY_VALUE_FULL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataOffset;
  ULONG DataLength;
  ULONG NameLength;
  WCHAR Name[1];
};

struct KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  UCHAR Data[1];
};

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT device, ULONG keyType, ACCESS_MASK access, PHANDLE key);
NTSTATUS ZwOpenKey(PHANDLE key, ACCESS_MASK access, POBJECT_ATTRIBUTES attributes);
// STATUS_BUFFER_TOO_SMALL (no header fits) or STATUS_BUFFER_OVERFLOW (header
// written, data cut) with the full size in resultLength, as Windows does.
NTSTATUS ZwQueryValueKey(HANDLE key, PUNICODE_STRING valueName, KEY_VALUE_INFORMATION_CLASS cls, PVOID info,
                         ULONG length, PULONG resultLength);

// ---- IRPs -------------------------------------------------------------------------

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

struct FILE_OBJECT {
  PDEVICE_OBJECT DeviceObject;
  PVOID FsContext;
};
using PFILE_OBJECT = FILE_OBJECT*;

#define FILE_DIRECTORY_FILE 0x00000001

// Request parameters carry whatever value the sender put there, so these
// enumerations have a fixed underlying type.
enum DEVICE_RELATION_TYPE : int { BusRelations = 0, EjectionRelations = 1, PowerRelations = 2, RemovalRelations = 3,
                            TargetDeviceRelation = 4 };
enum BUS_QUERY_ID_TYPE : int { BusQueryDeviceID = 0, BusQueryHardwareIDs = 1, BusQueryCompatibleIDs = 2,
                         BusQueryInstanceID = 3, BusQueryDeviceSerialNumber = 4 };
enum DEVICE_TEXT_TYPE : int { DeviceTextDescription = 0, DeviceTextLocationInformation = 1 };

enum SYSTEM_POWER_STATE : int { PowerSystemUnspecified = 0, PowerSystemWorking = 1, PowerSystemSleeping1 = 2,
                          PowerSystemSleeping2 = 3, PowerSystemSleeping3 = 4, PowerSystemHibernate = 5,
                          PowerSystemShutdown = 6, PowerSystemMaximum = 7 };
enum DEVICE_POWER_STATE : int { PowerDeviceUnspecified = 0, PowerDeviceD0 = 1, PowerDeviceD1 = 2, PowerDeviceD2 = 3,
                          PowerDeviceD3 = 4, PowerDeviceMaximum = 5 };
enum POWER_STATE_TYPE : int { SystemPowerState = 0, DevicePowerState = 1 };
union POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
};

struct DEVICE_CAPABILITIES {
  USHORT Size;
  USHORT Version;
  ULONG DeviceD1 : 1;
  ULONG DeviceD2 : 1;
  ULONG LockSupported : 1;
  ULONG EjectSupported : 1;
  ULONG Removable : 1;
  ULONG DockDevice : 1;
  ULONG UniqueID : 1;
  ULONG SilentInstall : 1;
  ULONG RawDeviceOK : 1;
  ULONG SurpriseRemovalOK : 1;
  ULONG WakeFromD0 : 1;
  ULONG WakeFromD1 : 1;
  ULONG WakeFromD2 : 1;
  ULONG WakeFromD3 : 1;
  ULONG HardwareDisabled : 1;
  ULONG NonDynamic : 1;
  ULONG WarmEjectSupported : 1;
  ULONG NoDisplayInUI : 1;
  ULONG Reserved1 : 1;
  ULONG Reserved : 13;
  ULONG Address;
  ULONG UINumber;
  DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
  SYSTEM_POWER_STATE SystemWake;
  DEVICE_POWER_STATE DeviceWake;
  ULONG D1Latency;
  ULONG D2Latency;
  ULONG D3Latency;
};
using PDEVICE_CAPABILITIES = DEVICE_CAPABILITIES*;
static_assert(sizeof(DEVICE_CAPABILITIES) == 64);
static_assert(offsetof(DEVICE_CAPABILITIES, Address) == 8 && offsetof(DEVICE_CAPABILITIES, DeviceState) == 16);

struct DEVICE_RELATIONS {
  ULONG Count;
  PDEVICE_OBJECT Objects[1];
};
using PDEVICE_RELATIONS = DEVICE_RELATIONS*;

struct PNP_BUS_INFORMATION {
  GUID BusTypeGuid;
  LONG LegacyBusType;
  ULONG BusNumber;
};
#define PNPBus 15

#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_DEVICE_RELATIONS 0x07
#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_QUERY_DEVICE_TEXT 0x0C
#define IRP_MN_QUERY_ID 0x13
#define IRP_MN_QUERY_BUS_INFORMATION 0x15
#define IRP_MN_SURPRISE_REMOVAL 0x17

#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

struct SCSI_REQUEST_BLOCK;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      PVOID SecurityContext;
      ULONG Options;  // create disposition << 24 | create options
      USHORT FileAttributes;
      USHORT ShareAccess;
      ULONG EaLength;
    } Create;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Read;
    struct {
      ULONG Length;
      ULONG Key;
      LARGE_INTEGER ByteOffset;
    } Write;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      SCSI_REQUEST_BLOCK* Srb;
    } Scsi;
    struct {
      DEVICE_RELATION_TYPE Type;
    } QueryDeviceRelations;
    struct {
      DEVICE_CAPABILITIES* Capabilities;
    } DeviceCapabilities;
    struct {
      BUS_QUERY_ID_TYPE IdType;
    } QueryId;
    struct {
      DEVICE_TEXT_TYPE DeviceTextType;
      ULONG LocaleId;
    } QueryDeviceText;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE Type;
      POWER_STATE State;
      ULONG ShutdownType;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PFILE_OBJECT FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    PVOID SystemBuffer;
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CCHAR StackCount;
  CCHAR CurrentLocation;
  BOOLEAN Cancel;
  KIRQL CancelIrql;
  std::atomic<PDRIVER_CANCEL> CancelRoutine;
  PVOID UserBuffer;
  PIO_STACK_LOCATION CurrentStackLocation;
  PIO_STACK_LOCATION Stack;  // StackCount locations
  // Stand-in bookkeeping: who finishes the IRP when completion passes its top
  // (the harness), whether its caller is a 32-bit process, whether the
  // driver allocated it, and PoStartNextPowerIrp having been called on it.
  PKEVENT UserEvent;
  IO_STATUS_BLOCK* UserIosb;
  bool Caller32Bit;
  bool DriverAllocated;
  bool NextPowerStarted;
};

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return irp->CurrentStackLocation; }
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return irp->CurrentStackLocation - 1; }
// Bug check when the IRP has no location left below the current one.
void IoSkipCurrentIrpStackLocation(PIRP irp);
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN onSuccess,
                            BOOLEAN onError, BOOLEAN onCancel);
// Marks the current location pending. A dispatch routine that returns
// STATUS_PENDING must have its location marked by the time completion passes
// it (during the call, by the completion routine it set, or by the
// propagation of a lower driver's mark when it set none): otherwise a bug
// check.
void IoMarkIrpPending(PIRP irp);
PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine);
void IoAcquireCancelSpinLock(PKIRQL irql);
void IoReleaseCancelSpinLock(KIRQL irql);
// Sets Cancel and calls the cancel routine (with the cancel spin lock held)
// when one is set; TRUE when it was called.
BOOLEAN IoCancelIrp(PIRP irp);

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp);
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);
// Null on failure. The IRP belongs to the caller (IoFreeIrp).
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
void IoReuseIrp(PIRP irp, NTSTATUS status);
void IoFreeIrp(PIRP irp);
// TRUE when the request came from a 32-bit process.
BOOLEAN IoIs32bitProcess(PIRP irp);

// ---- power ---------------------------------------------------------------------------

using PREQUEST_POWER_COMPLETE = void (*)(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state, PVOID context,
                                         PIO_STATUS_BLOCK status);
// Sends a power IRP to the top of the device's stack from the power
// manager's thread (at PASSIVE_LEVEL) and calls completion when it is done.
// STATUS_PENDING when sent; a failure (or an injected one) sends nothing.
NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT device, UCHAR minor, POWER_STATE state, PREQUEST_POWER_COMPLETE completion,
                           PVOID context, PIRP* irp);
void PoStartNextPowerIrp(PIRP irp);
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp);
POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state);

// ---- device I/O control codes ------------------------------------------------------------

#define METHOD_BUFFERED 0
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 1
#define FILE_WRITE_ACCESS 2
#define CTL_CODE(type, function, method, access) (((type) << 16) | ((access) << 14) | ((function) << 2) | (method))
