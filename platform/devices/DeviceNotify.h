// Device notifications (WM_DEVICECHANGE) and power broadcasts
// (WM_POWERBROADCAST) to windows.
//
// On Linux: RegisterDeviceNotificationW ties a window to the device tree's
// changes (DeviceTree.h): from the sysfs tree, udev's events (or the kernel's
// where no udev runs; internal/UeventSource.h) arrive on a socket that the
// layer reads in the message loop of the first thread that registers
// (platform::windows::AddLoopFd), and that another thread with registrations
// takes over when that one withdraws its last; lost events make the layer
// read the tree again and announce what changed. From a FakeDeviceTree, the
// changes the test makes. Each change is queued for the thread that owns each
// registered window and delivered by that thread's loop (GetMessageW,
// PeekMessageW, PumpUntilIdle) as WM_DEVICECHANGE, called on the window
// procedure with lParam pointing at the layer's own copy of the broadcast
// record. The copy belongs to the delivery: it is valid during the call, as on
// Windows, and freed after it, also when the window is gone or the
// registration was withdrawn before delivery. Keep a copy of what you need.
//
// What a window receives, in this order for one change:
// - DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE with a
//   DEV_BROADCAST_DEVICEINTERFACE_W, once per registration whose class the
//   device exposes (a USB device GUID_DEVINTERFACE_USB_DEVICE, a port
//   GUID_DEVINTERFACE_COMPORT, a modem GUID_DEVINTERFACE_MODEM, a network
//   adapter GUID_NDIS_LAN_CLASS, a smart card reader
//   GUID_DEVINTERFACE_SMARTCARD_READER); the name is the device's symbolic
//   link "\\?\<instance id with '#' for '\'>#{class}";
// - DBT_DEVICEARRIVAL / DBT_DEVICEREMOVECOMPLETE with a DEV_BROADCAST_PORT_W
//   for a device with a port name, once per window;
// - DBT_DEVNODES_CHANGED (lParam 0), once per window for the whole change.
// Windows broadcast the port and node messages to every top-level window;
// here they reach the windows that hold a registration.
//
// Departures: a registration must be made on the thread that owns the window
// (ERROR_WINDOW_OF_OTHER_THREAD otherwise), since delivery runs in that
// thread's loop; DEVICE_NOTIFY_SERVICE_HANDLE and
// DEVICE_NOTIFY_ALL_INTERFACE_CLASSES are refused (ERROR_INVALID_FLAGS). A
// DBT_DEVTYP_HANDLE registration is accepted for any handle the layer knows
// and receives DBT_DEVICEQUERYREMOVE when a test asks for it
// (FakeDeviceTree::RequestHandleRemoval); nothing else reaches it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/core/WinError.h"
#include "platform/core/WinTypes.h"

using HDEVNOTIFY = void*;

#define WM_POWERBROADCAST 0x0218
#define WM_DEVICECHANGE 0x0219

// WM_DEVICECHANGE wParam (dbt.h).
#define DBT_DEVNODES_CHANGED 0x0007
#define DBT_DEVICEARRIVAL 0x8000
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEQUERYREMOVEFAILED 0x8002
#define DBT_DEVICEREMOVEPENDING 0x8003
#define DBT_DEVICEREMOVECOMPLETE 0x8004

// Broadcast record types (dbt.h).
#define DBT_DEVTYP_OEM 0x00000000u
#define DBT_DEVTYP_DEVNODE 0x00000001u
#define DBT_DEVTYP_VOLUME 0x00000002u
#define DBT_DEVTYP_PORT 0x00000003u
#define DBT_DEVTYP_NET 0x00000004u
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005u
#define DBT_DEVTYP_HANDLE 0x00000006u

#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000u
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001u
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004u

// WM_POWERBROADCAST wParam (winuser.h).
#define PBT_APMQUERYSUSPEND 0x0000
#define PBT_APMSUSPEND 0x0004
#define PBT_APMRESUMECRITICAL 0x0006
#define PBT_APMRESUMESUSPEND 0x0007
#define PBT_APMPOWERSTATUSCHANGE 0x000A
#define PBT_APMRESUMEAUTOMATIC 0x0012

#define BROADCAST_QUERY_DENY 0x424D5144

struct DEV_BROADCAST_HDR {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
};
using PDEV_BROADCAST_HDR = DEV_BROADCAST_HDR*;
static_assert(sizeof(DEV_BROADCAST_HDR) == 12, "Windows layout");

// The name runs past the record's declared end: dbch_size covers it with its
// terminator.
struct DEV_BROADCAST_DEVICEINTERFACE_W {
  DWORD dbcc_size;
  DWORD dbcc_devicetype;
  DWORD dbcc_reserved;
  GUID dbcc_classguid;
  WCHAR dbcc_name[1];
};
using PDEV_BROADCAST_DEVICEINTERFACE_W = DEV_BROADCAST_DEVICEINTERFACE_W*;
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_W) == 32, "Windows layout");
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name) == 28, "Windows layout");

struct DEV_BROADCAST_PORT_W {
  DWORD dbcp_size;
  DWORD dbcp_devicetype;
  DWORD dbcp_reserved;
  WCHAR dbcp_name[1];
};
using PDEV_BROADCAST_PORT_W = DEV_BROADCAST_PORT_W*;
static_assert(sizeof(DEV_BROADCAST_PORT_W) == 16, "Windows layout");
static_assert(offsetof(DEV_BROADCAST_PORT_W, dbcp_name) == 12, "Windows layout");

struct DEV_BROADCAST_DEVNODE {
  DWORD dbcd_size;
  DWORD dbcd_devicetype;
  DWORD dbcd_reserved;
  DWORD dbcd_devnode;
};
static_assert(sizeof(DEV_BROADCAST_DEVNODE) == 16, "Windows layout");

struct DEV_BROADCAST_HANDLE {
  DWORD dbch_size;
  DWORD dbch_devicetype;
  DWORD dbch_reserved;
  HANDLE dbch_handle;
  HDEVNOTIFY dbch_hdevnotify;
  GUID dbch_eventguid;
  LONG dbch_nameoffset;
  BYTE dbch_data[1];
};
using PDEV_BROADCAST_HANDLE = DEV_BROADCAST_HANDLE*;
static_assert(sizeof(DEV_BROADCAST_HANDLE) == 56, "Windows x64 layout");
static_assert(offsetof(DEV_BROADCAST_HANDLE, dbch_handle) == 16, "Windows x64 layout");
static_assert(offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify) == 24, "Windows x64 layout");

// Registers `recipient` (a window of the calling thread) for the changes the
// filter names: a DEV_BROADCAST_DEVICEINTERFACE_W (dbcc_size at least 32,
// type DBT_DEVTYP_DEVICEINTERFACE, the class, name ignored) or a
// DEV_BROADCAST_HANDLE (dbch_size at least 40, type DBT_DEVTYP_HANDLE, a
// handle). NULL and the last error: ERROR_INVALID_PARAMETER for a null or
// malformed filter or another type, ERROR_INVALID_HANDLE for a handle filter
// whose handle is not open, ERROR_INVALID_WINDOW_HANDLE for a dead window,
// ERROR_WINDOW_OF_OTHER_THREAD, ERROR_INVALID_FLAGS. The first registration of
// the process while the sysfs tree is in use opens the uevent socket; failing
// to open it is not an error (the tree is then read afresh on each call).
HDEVNOTIFY RegisterDeviceNotificationW(HANDLE recipient, LPVOID filter, DWORD flags);

// Withdraws a registration; changes queued for it and not yet delivered are
// dropped (their records freed). FALSE with ERROR_INVALID_HANDLE for an
// unknown handle.
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

namespace platform::devices {

// Raises a power broadcast, as the system does around standby: queues
// WM_POWERBROADCAST with `event` (PBT_*) and lParam 0 for every window holding
// a device-notification registration, delivered by each owner's loop. Returns
// the number of windows it was queued for. The layer does not watch the
// machine's own suspend and resume; a test or the simulated modem raises them.
std::size_t BroadcastPowerEvent(WPARAM event);

// Delivers at once, on the calling thread, every message queued for its
// windows, as its loop would at its next read. The loop learns of queued
// messages through a file descriptor watched by another thread, so a test
// that pumps right after a change could run before the loop has noticed;
// calling this first makes the order deterministic. Returns the number of
// messages delivered.
std::size_t DeliverDeviceMessages();

// Where the layer tells of trouble with device events (a source that cannot
// be opened, events lost): one line each. Null: standard error.
void SetDeviceEventLog(std::function<void(const std::string&)> sink);

}  // namespace platform::devices
