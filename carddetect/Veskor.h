// Veskor, the card detection library: finds the modem among the PC's
// devices, describes it and its subdevices in one record (VkCardInfo),
// follows it through arrival, removal, standby, wake-up and suspension by
// another program, and tells one client about every change.
//
// Two builds come from one source: the connection manager's (the default)
// and the updater's (VK_UPDATER_BUILD). The updater's build also accepts the
// 6288-byte record with the GPS ports and runs Mobile Broadband detection;
// the connection manager's knows the Windows versions only up to XP and
// accepts records up to 5248 bytes.
//
// Calling order: VkInitialize on a thread that pumps messages for as long as
// the library stays initialised (its hidden notification window, its timers
// and every state change caused by device, power and timer events live
// there); then the registrations; VkGetCardInfo whenever a notification
// arrives (from any thread); VkShutdown last, on the same thread. Exclusive
// use may be entered before VkInitialize, on the thread that will initialise.
//
// Every function returns a Windows error code: 0 success, 21 not initialised,
// 122 bad record size, 55 no card, 5023 exclusive use held by another
// program, 258 time-out, or the error of a failing system call.
#pragma once

#include <cstddef>

#include "platform/core/WinTypes.h"

using VkResult = DWORD;

// Card states; "Vk: Card state changed to %s" names them.
enum CardState : LONG {
  CardStateStopped = 0,
  CardStateStopping = 1,  // defined, never entered
  CardStateStarting = 2,
  CardStateStarted = 3,
  CardStateSuspended = 4,
};

// Why a notification was sent; the window listener gets it in wParam.
enum VkEventReason : DWORD {
  VkEventReasonInitialization = 0,
  VkEventReasonListenerRegistered = 1,
  VkEventReasonStandby = 2,
  VkEventReasonWakeUp = 3,
  VkEventReasonCardEvent = 4,
  VkEventReasonSuspension = 5,
};

using VkEventCallback = void (*)(DWORD reason);

// Model numbers: 0 no card; 0x100-0x7FFF the maker's cards, 0x8000-0xFEFF
// other makers' modules, 0xFF00 the generic Mobile Broadband card.
inline constexpr LONG CardModelNone = 0;
inline constexpr LONG CardModelGenericMobileBroadband = 0xFF00;

// Application port type (PortType).
inline constexpr LONG CardApplicationPortTypeSerial = 0;
inline constexpr LONG CardApplicationPortTypeOther = 1;

// Driver capability flags (cardDriverCapabilities).
inline constexpr DWORD CardDriverCapabilitiesMultiplexing = 0x1;  // separate application port
inline constexpr DWORD CardDriverCapabilitiesWwanNic = 0x2;
inline constexpr DWORD CardDriverCapabilitiesWwanNdisPort = 0x4;
inline constexpr DWORD CardDriverCapabilitiesSmartCardReader = 0x8;
inline constexpr DWORD CardDriverCapabilitiesNicCredentials = 0x10;
inline constexpr DWORD CardDriverCapabilitiesPersistentApn = 0x20;
inline constexpr DWORD CardDriverCapabilitiesTechnologySelection = 0x40;
inline constexpr DWORD CardDriverCapabilitiesModem = 0x80;
inline constexpr DWORD CardDriverCapabilitiesUnused100 = 0x100;
inline constexpr DWORD CardDriverCapabilities72SeriesNaming = 0x200;
inline constexpr DWORD CardDriverCapabilitiesPrimaryAppPort = 0x400;
inline constexpr DWORD CardDriverCapabilitiesSecondaryAppPort = 0x800;
inline constexpr DWORD CardDriverCapabilitiesMbApi = 0x1000;
inline constexpr DWORD CardDriverCapabilitiesGps = 0x2000;

inline constexpr std::size_t VK_NAME_CHARS = 260;  // 259 characters and a terminator

// The card information record. The caller allocates it and sets cbSize to
// one of the version sizes below; an empty name means the subdevice is not
// there. Fields follow each other without gaps, so every size is the running
// total up to its last field.
struct VkCardInfo {
  DWORD cbSize;
  LONG State;
  LONG Model;
  LONG Family;
  LONG StackType;
  DWORD WwanCap;
  DWORD WlanCap;
  DWORD cardDriverCapabilities;
  LONG PortType;
  WCHAR ApplicationPortName[VK_NAME_CHARS];
  WCHAR ModemName[VK_NAME_CHARS];
  WCHAR WwanNicName[VK_NAME_CHARS];
  WCHAR DedicatedWwanPortName[VK_NAME_CHARS];
  WCHAR SmartCardReaderName[VK_NAME_CHARS];
  WCHAR WwanNicNetCfgInstanceId[VK_NAME_CHARS];
  WCHAR DebugPortName[VK_NAME_CHARS];
  WCHAR App2PortName[VK_NAME_CHARS];
  WCHAR BusDeviceName[VK_NAME_CHARS];
  DWORD DevNode;
  WCHAR DeviceInstanceId[VK_NAME_CHARS];
  DWORD DriverVersionMS;
  DWORD DriverVersionLS;
  WCHAR GpsControlPortName[VK_NAME_CHARS];
  WCHAR GpsDataPortName[VK_NAME_CHARS];
};

// The record's versions, named after their last field.
inline constexpr DWORD VkCardInfoSizeWwanNicName = 1596;
inline constexpr DWORD VkCardInfoSizeSmartCardReaderName = 2636;
inline constexpr DWORD VkCardInfoSizeWwanNicNetCfgInstanceId = 3156;
inline constexpr DWORD VkCardInfoSizeDebugPortName = 3676;
inline constexpr DWORD VkCardInfoSizeApp2PortName = 4196;
inline constexpr DWORD VkCardInfoSizeBusDeviceName = 4716;
inline constexpr DWORD VkCardInfoSizeDeviceInstanceId = 5240;
inline constexpr DWORD VkCardInfoSizeDriverVersionLS = 5248;
inline constexpr DWORD VkCardInfoSizeGpsDataPortName = 6288;  // the updater's build only

static_assert(offsetof(VkCardInfo, WwanNicName) + sizeof(VkCardInfo::WwanNicName) == VkCardInfoSizeWwanNicName);
static_assert(offsetof(VkCardInfo, SmartCardReaderName) + sizeof(VkCardInfo::SmartCardReaderName) ==
              VkCardInfoSizeSmartCardReaderName);
static_assert(offsetof(VkCardInfo, WwanNicNetCfgInstanceId) + sizeof(VkCardInfo::WwanNicNetCfgInstanceId) ==
              VkCardInfoSizeWwanNicNetCfgInstanceId);
static_assert(offsetof(VkCardInfo, DebugPortName) + sizeof(VkCardInfo::DebugPortName) == VkCardInfoSizeDebugPortName);
static_assert(offsetof(VkCardInfo, App2PortName) + sizeof(VkCardInfo::App2PortName) == VkCardInfoSizeApp2PortName);
static_assert(offsetof(VkCardInfo, BusDeviceName) + sizeof(VkCardInfo::BusDeviceName) == VkCardInfoSizeBusDeviceName);
static_assert(offsetof(VkCardInfo, DeviceInstanceId) + sizeof(VkCardInfo::DeviceInstanceId) ==
              VkCardInfoSizeDeviceInstanceId);
static_assert(offsetof(VkCardInfo, DriverVersionLS) + sizeof(VkCardInfo::DriverVersionLS) ==
              VkCardInfoSizeDriverVersionLS);
static_assert(sizeof(VkCardInfo) == VkCardInfoSizeGpsDataPortName);

#ifdef VK_UPDATER_BUILD
inline constexpr DWORD VkCardInfoMaxSize = VkCardInfoSizeGpsDataPortName;
#else
inline constexpr DWORD VkCardInfoMaxSize = VkCardInfoSizeDriverVersionLS;
#endif

// Whether `size` is one of the versions this build accepts.
BOOL VkIsValidCardInfoSize(DWORD size);

// Initialises the library on the calling thread: loads the card database
// "VK_DATA" 101 from `module` (null: the module of an earlier call, else the
// program), starts the listener thread, creates the notification window and
// checks the card state. 0 at once when already initialised. On failure
// everything made so far is released and the error returned.
VkResult VkInitialize(HMODULE module);
// Undoes VkInitialize (0 when not initialised). The window listener is
// forgotten; the callback stays registered.
VkResult VkShutdown();

// One listener window with a message number of the client's choice; it gets
// the message posted with wParam the VkEventReason and lParam 0. Registering
// sends VkEventReasonListenerRegistered to that window only.
VkResult VkRegisterListener(HWND window, UINT message);
VkResult VkUnregisterListener();
// One listener callback, always called on the initialising thread.
// Registering calls it with VkEventReasonListenerRegistered.
VkResult VkRegisterListenerCallback(VkEventCallback callback);

// Copies the first info->cbSize bytes of the library's record (a consistent
// copy, whatever thread changes the state meanwhile) and writes back the
// number copied. 21 not initialised; 122 null or an unknown size (nothing
// written); 55 no card while not Suspended.
VkResult VkGetCardInfo(VkCardInfo* info);

// TRUE while the card's application port may not be opened by this user (no
// permission, not in use): the card stays Starting (and Stopped after the
// detection timeout) until the port opens. It holds as long as the card stays
// plugged and its port refused, and the listeners are told (reason CardEvent)
// when it starts and ends to hold. FALSE when not initialised. Any thread.
BOOL VkIsApplicationPortDenied();

// Exclusive use across processes: VkEnterExclusiveMode asks every other
// instance to let go of the card and waits up to `timeoutMs` for them;
// 5023 when another program's request is pending, 258 when the others did not
// let go in time. VkLeaveExclusiveMode ends it. VkAcknowledgeSuspension is
// the client's answer to CardStateSuspended once it has closed the device.
// All three run on the initialising thread (VkEnterExclusiveMode also before
// VkInitialize), since the exclusive mutex belongs to the thread that took it.
VkResult VkEnterExclusiveMode(DWORD timeoutMs);
VkResult VkLeaveExclusiveMode();
VkResult VkAcknowledgeSuspension();

#ifndef VK_UPDATER_BUILD
// The connection manager's build: a COM port appeared or disappeared
// (`appeared` nonzero when it came). Any thread; the work happens on the
// notification window's thread, which stops a card whose application port
// went.
void VkPostCeDeviceChanged(DWORD port, BOOL appeared);
#endif
