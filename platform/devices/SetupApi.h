// SetupAPI: device information sets, device properties, device registry keys
// and driver lists, over the layer's one device tree (DeviceTree.h).
//
// On Linux: the tree comes from sysfs, or from a FakeDeviceTree while a test
// or the simulated modem has one installed. Every SetupDiGetClassDevsW takes a
// fresh snapshot of the tree, so a set lists the devices present when it was
// made; a device that goes later still answers from the snapshot, as on
// Windows, while the Configuration Manager calls (CfgMgr.h) see the live tree.
//
// Device keys are real registry keys of platform/registry under
// HKEY_LOCAL_MACHINE, written by the layer (only when a value changes, and
// never deleted, as Windows keeps them). "ClassGUID" is written when a device
// appears, the rest when SetupDiOpenDevRegKey first asks for the device:
//   SYSTEM\CurrentControlSet\Enum\<instance id>        "ClassGUID",
//       "HardwareID", "Driver"
//   ...\Enum\<instance id>\Device Parameters            "PortName",
//       "SymbolicName" (the DIREG_DEV key)
//   SYSTEM\CurrentControlSet\Control\Class\<class>\NNNN  "NetCfgInstanceId",
//       "DriverVersion", "ProviderName" (the DIREG_DRV key; only for devices
//       with a driver; a device keeps its NNNN across plugs)
//
// Departures: sets hold only present devices (DIGCF_PRESENT is implied);
// hardware profiles do not exist (DIGCF_PROFILE and scope
// DICS_FLAG_CONFIGSPECIFIC with profile 0 mean the one configuration); sets of
// device interfaces (DIGCF_DEVICEINTERFACE) are refused with
// ERROR_INVALID_FLAGS; the compatible driver list holds the driver the device
// runs, at most one entry.
#pragma once

#include "platform/core/LastError.h"
#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"
#include "platform/devices/DeviceGuids.h"
#include "platform/registry/Registry.h"

using HDEVINFO = void*;
using DEVINST = DWORD;
using PCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PBYTE = BYTE*;
using DWORDLONG = ULONGLONG;

// SetupAPI's own error codes (setupapi.h: APPLICATION_ERROR_MASK |
// ERROR_SEVERITY_ERROR | n).
#define ERROR_NO_DRIVER_SELECTED 0xE0000203u
#define ERROR_KEY_DOES_NOT_EXIST 0xE0000204u
#define ERROR_INVALID_REG_PROPERTY 0xE0000209u
#define ERROR_NO_SUCH_DEVINST 0xE000020Bu

// SetupDiGetClassDevsW flags.
#define DIGCF_DEFAULT 0x00000001u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_ALLCLASSES 0x00000004u
#define DIGCF_PROFILE 0x00000008u
#define DIGCF_DEVICEINTERFACE 0x00000010u

// Device properties (SPDRP_*) that the tree knows.
#define SPDRP_DEVICEDESC 0x00000000u
#define SPDRP_HARDWAREID 0x00000001u
#define SPDRP_COMPATIBLEIDS 0x00000002u
#define SPDRP_CLASSGUID 0x00000008u
#define SPDRP_FRIENDLYNAME 0x0000000Cu

// Registry value types the properties come in.
#ifndef REG_SZ
#define REG_SZ 1u
#endif
#ifndef REG_MULTI_SZ
#define REG_MULTI_SZ 7u
#endif

// Scopes, key types and driver list types.
#define DICS_FLAG_GLOBAL 0x00000001u
#define DICS_FLAG_CONFIGSPECIFIC 0x00000002u
#define DIREG_DEV 0x00000001u
#define DIREG_DRV 0x00000002u
#define SPDIT_NODRIVER 0x00000000u
#define SPDIT_CLASSDRIVER 0x00000001u
#define SPDIT_COMPATDRIVER 0x00000002u

#define LINE_LEN 256

// Class installer functions and property changes (setupapi.h).
using DI_FUNCTION = UINT;
#define DIF_PROPERTYCHANGE 0x00000012u
#define DICS_ENABLE 0x00000001u
#define DICS_DISABLE 0x00000002u
#define DICS_PROPCHANGE 0x00000003u
#define DICS_START 0x00000004u
#define DICS_STOP 0x00000005u
#define ERROR_NO_ASSOCIATED_CLASS 0xE0000201u
#define ERROR_DI_DO_DEFAULT 0xE000020Eu

struct SP_DEVINFO_DATA {
  DWORD cbSize;  // sizeof(SP_DEVINFO_DATA)
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;
static_assert(sizeof(SP_DEVINFO_DATA) == 32, "Windows x64 layout");

struct SP_DRVINFO_DATA_V2_W {
  DWORD cbSize;  // sizeof(SP_DRVINFO_DATA_V2_W) or sizeof(SP_DRVINFO_DATA_V1_W)
  DWORD DriverType;
  ULONG_PTR Reserved;
  WCHAR Description[LINE_LEN];
  WCHAR MfgName[LINE_LEN];
  WCHAR ProviderName[LINE_LEN];
  FILETIME DriverDate;
  DWORDLONG DriverVersion;  // four 16-bit parts, major first
};
struct SP_DRVINFO_DATA_V1_W {
  DWORD cbSize;
  DWORD DriverType;
  ULONG_PTR Reserved;
  WCHAR Description[LINE_LEN];
  WCHAR MfgName[LINE_LEN];
  WCHAR ProviderName[LINE_LEN];
};
struct SP_CLASSINSTALL_HEADER {
  DWORD cbSize;  // sizeof(SP_CLASSINSTALL_HEADER)
  DI_FUNCTION InstallFunction;
};
using PSP_CLASSINSTALL_HEADER = SP_CLASSINSTALL_HEADER*;
struct SP_PROPCHANGE_PARAMS {
  SP_CLASSINSTALL_HEADER ClassInstallHeader;
  DWORD StateChange;  // DICS_*
  DWORD Scope;        // DICS_FLAG_GLOBAL or DICS_FLAG_CONFIGSPECIFIC
  DWORD HwProfile;
};
static_assert(sizeof(SP_PROPCHANGE_PARAMS) == 20, "Windows layout");

using SP_DRVINFO_DATA_W = SP_DRVINFO_DATA_V2_W;
using PSP_DRVINFO_DATA_W = SP_DRVINFO_DATA_W*;
static_assert(sizeof(SP_DRVINFO_DATA_V2_W) == 1568, "Windows x64 layout");
static_assert(sizeof(SP_DRVINFO_DATA_V1_W) == 1552, "Windows x64 layout");

// A set of the present devices. classGuid selects one setup class (ignored
// with DIGCF_ALLCLASSES; null without it: ERROR_INVALID_PARAMETER);
// enumerator (may be null) keeps the devices whose instance id starts with
// "<enumerator>\" (ignoring case), and an enumerator no device has fails with
// ERROR_INVALID_DATA, as Windows fails for an unknown enumerator. The set
// belongs to the caller: SetupDiDestroyDeviceInfoList. Failure:
// INVALID_HANDLE_VALUE and the last error.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags);

// An empty set (classGuid may be null), to fill with SetupDiOpenDeviceInfoW.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);

// Adds the present device with this instance id (ignoring case) to the set and
// describes it in *data when given (data->cbSize checked:
// ERROR_INVALID_USER_BUFFER). ERROR_NO_SUCH_DEVINST for an unknown or absent
// device, ERROR_INVALID_HANDLE for a bad set. flags: 0 only.
BOOL SetupDiOpenDeviceInfoW(HDEVINFO set, PCWSTR instanceId, HWND parent, DWORD flags, PSP_DEVINFO_DATA data);

// Member `index` of the set, in tree order (parents before children, siblings
// in the order they appeared). ERROR_NO_MORE_ITEMS past the end,
// ERROR_INVALID_USER_BUFFER when data->cbSize is not sizeof(SP_DEVINFO_DATA),
// ERROR_INVALID_HANDLE for a bad set.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data);

// Frees a set and its driver lists. ERROR_INVALID_HANDLE for a bad set.
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// One property of a member. *type gets REG_SZ or REG_MULTI_SZ; *required the
// size in bytes (terminators included) whether or not it fits. A buffer too
// small fails with ERROR_INSUFFICIENT_BUFFER and is left untouched; a property
// the device lacks fails with ERROR_INVALID_DATA; an unknown property code
// with ERROR_INVALID_REG_PROPERTY; a device not in the set with
// ERROR_NO_SUCH_DEVINST. The A form gives the text in the ANSI code page.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD size, PDWORD required);
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD property, PDWORD type,
                                       PBYTE buffer, DWORD size, PDWORD required);

// The member's instance id ("USB\VID_12D1&PID_1001\0123456789"). *required
// (may be null) gets its length in characters with the terminator; a buffer
// of fewer characters fails with ERROR_INSUFFICIENT_BUFFER.
BOOL SetupDiGetDeviceInstanceIdW(HDEVINFO set, PSP_DEVINFO_DATA data, PWSTR buffer, DWORD size, PDWORD required);

// Opens the member's hardware key (DIREG_DEV) or driver key (DIREG_DRV) with
// the access asked, as a platform/registry key that the caller closes with
// RegCloseKey. Failure: INVALID_HANDLE_VALUE (as an HKEY) and the last error:
// ERROR_KEY_DOES_NOT_EXIST for a device without a driver key or without
// values, ERROR_INVALID_FLAGS for other scopes or key types, the registry's
// error otherwise.
HKEY SetupDiOpenDevRegKey(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD scope, DWORD hwProfile, DWORD keyType,
                          REGSAM access);

// Builds the member's compatible driver list (SPDIT_COMPATDRIVER only,
// ERROR_INVALID_PARAMETER otherwise): the driver it runs, or an empty list.
BOOL SetupDiBuildDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType);

// Entry `index` of the list built for the member. ERROR_NO_MORE_ITEMS past
// the end (and for a list never built), ERROR_INVALID_USER_BUFFER for a
// cbSize that is neither version's size. A V1 record gets no date or version.
BOOL SetupDiEnumDriverInfoW(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType, DWORD index,
                            PSP_DRVINFO_DATA_W driverInfo);

// Drops the member's driver list (TRUE also when none was built).
BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, PSP_DEVINFO_DATA data, DWORD driverType);

// Stores the member's class-install parameters for the next
// SetupDiCallClassInstaller. Only DIF_PROPERTYCHANGE is known: the header's
// cbSize must be sizeof(SP_CLASSINSTALL_HEADER) and `size`
// sizeof(SP_PROPCHANGE_PARAMS) (ERROR_INVALID_USER_BUFFER), the state change
// one of DICS_ENABLE..DICS_STOP, the scope DICS_FLAG_GLOBAL or
// DICS_FLAG_CONFIGSPECIFIC with profile 0 (ERROR_INVALID_PARAMETER); another
// function: ERROR_INVALID_PARAMETER. A null header clears them.
BOOL SetupDiSetClassInstallParamsW(HDEVINFO set, PSP_DEVINFO_DATA data, PSP_CLASSINSTALL_HEADER header,
                                   DWORD size);

// Runs DIF_PROPERTYCHANGE with the parameters stored for the member
// (ERROR_INVALID_PARAMETER without any, or for another function). On a fake
// tree: DICS_ENABLE and DICS_START start the device, DICS_DISABLE leaves it
// with CM_PROB_DISABLED, DICS_STOP stops it, DICS_PROPCHANGE stops and starts
// it again; each change raises DBT_DEVNODES_CHANGED. A device gone since the
// set was made: ERROR_NO_SUCH_DEVINST. On the sysfs tree the layer cannot
// change a driver binding: ERROR_NOT_SUPPORTED.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, PSP_DEVINFO_DATA data);
