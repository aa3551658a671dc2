// The Configuration Manager: device nodes of the live device tree.
//
// On Linux: a DEVINST names one device of the layer's device tree
// (DeviceTree.h) by its instance id; numbers are given out once per instance
// id and never reused while the process lives, so a card that is unplugged
// and plugged again gets its old number back, and a number of a device that
// is gone fails with CR_NO_SUCH_DEVINST. The root node ("HTREE\ROOT\0") is the
// parent of every top-level device. These calls see the live tree, unlike a
// SetupAPI set, which keeps the snapshot it was made from: a fake tree as it
// is now; the sysfs tree as last read, which every new device set, every
// notification registration and every uevent that concerns USB devices,
// ttys or network devices reads again.
#pragma once

#include "platform/core/WinTypes.h"

using DEVINST = DWORD;
using PDEVINST = DEVINST*;
using CONFIGRET = DWORD;
using DEVINSTID_W = WCHAR*;
using PWCHAR = WCHAR*;

// Results (cfgmgr32.h).
#define CR_SUCCESS 0x00000000u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_FLAG 0x00000004u
#define CR_INVALID_DEVNODE 0x00000005u
#define CR_INVALID_DEVINST CR_INVALID_DEVNODE
#define CR_NO_SUCH_DEVNODE 0x0000000Du
#define CR_NO_SUCH_DEVINST CR_NO_SUCH_DEVNODE
#define CR_FAILURE 0x00000013u
#define CR_BUFFER_SMALL 0x0000001Au

// Status bits of CM_Get_DevNode_Status (cfg.h).
#define DN_ROOT_ENUMERATED 0x00000001u
#define DN_DRIVER_LOADED 0x00000002u
#define DN_ENUM_LOADED 0x00000004u
#define DN_STARTED 0x00000008u
#define DN_NEED_TO_ENUM 0x00000020u
#define DN_HAS_PROBLEM 0x00000400u
#define DN_WILL_BE_REMOVED 0x00040000u

// Problem numbers (cfg.h) the tree can report.
#define CM_PROB_NOT_CONFIGURED 0x00000001u
#define CM_PROB_FAILED_START 0x0000000Au
#define CM_PROB_DISABLED 0x00000016u
#define CM_PROB_FAILED_INSTALL 0x0000001Cu

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000u
#define MAX_DEVICE_ID_LEN 200

// Status and problem number of a node. A node whose driver is bound is
// DN_DRIVER_LOADED | DN_STARTED; one without a driver has DN_HAS_PROBLEM with
// CM_PROB_FAILED_INSTALL (or the problem the fake tree gave it). Both
// pointers are required (CR_INVALID_POINTER); flags must be 0
// (CR_INVALID_FLAG); a gone node: CR_NO_SUCH_DEVINST.
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST node, ULONG flags);

// The parent, first child and next sibling of a node (children in the order
// they appeared). *out is set to 0 first; none: CR_NO_SUCH_DEVNODE; a gone
// node: CR_NO_SUCH_DEVINST; null out: CR_INVALID_POINTER.
CONFIGRET CM_Get_Parent(PDEVINST out, DEVINST node, ULONG flags);
CONFIGRET CM_Get_Child(PDEVINST out, DEVINST node, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST out, DEVINST node, ULONG flags);

// The node's instance id. A buffer of exactly its length is filled without a
// terminator and succeeds, as on Windows; a shorter one gets CR_BUFFER_SMALL
// and is left untouched. Null buffer: CR_INVALID_POINTER.
CONFIGRET CM_Get_Device_IDW(DEVINST node, PWCHAR buffer, ULONG length, ULONG flags);

// The node of a present device by instance id (ignoring case); a null or
// empty id gives the root. CR_NO_SUCH_DEVNODE when no present device has it.
CONFIGRET CM_Locate_DevNodeW(PDEVINST out, DEVINSTID_W instanceId, ULONG flags);

// Who refused an eject (cfgmgr32.h PNP_VETO_TYPE).
using PNP_VETO_TYPE = int;
using PPNP_VETO_TYPE = PNP_VETO_TYPE*;
#define PNP_VetoTypeUnknown 0

// Ejects a node with its subtree. On a fake tree the devices go at once, with
// their removal notifications, and no one vetoes (*vetoType, when given, is
// PNP_VetoTypeUnknown and vetoName, when given with a length, empty). On the
// sysfs tree the layer cannot eject: CR_FAILURE. A gone node:
// CR_NO_SUCH_DEVINST; the root: CR_INVALID_DEVNODE; flags other than 0:
// CR_INVALID_FLAG.
CONFIGRET CM_Request_Device_EjectW(DEVINST node, PPNP_VETO_TYPE vetoType, PWCHAR vetoName, ULONG nameLength,
                                   ULONG flags);
