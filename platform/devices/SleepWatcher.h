// The machine's standby and resume, as Windows announces them to windows
// (WM_POWERBROADCAST): from logind's PrepareForSleep signal on the system
// bus (org.freedesktop.login1.Manager, object /org/freedesktop/login1).
// PrepareForSleep(true), the machine is about to sleep, raises
// PBT_APMSUSPEND; PrepareForSleep(false), it woke up, raises
// PBT_APMRESUMESUSPEND; both through BroadcastPowerEvent (DeviceNotify.h), so
// they reach the windows that hold a device-notification registration.
//
// WatchSystemSleep starts a thread of its own that keeps the bus connection;
// FALSE when there is no system bus (a container, a build machine): the
// program then hears of no standby. Tests raise the events themselves with
// BroadcastPowerEvent. Where it differs from Windows: the sleep is not held
// back until the windows have answered.
#pragma once

#include "platform/core/WinTypes.h"

namespace platform::devices {

BOOL WatchSystemSleep();
// Ends the thread and the bus connection; nothing when not watching.
void StopWatchingSystemSleep();

}  // namespace platform::devices
