// What the device needs of the communicator window: posting library events
// and internal steps to the client's thread, and the window's timers. Any
// thread may call these; timer changes from other threads are carried out on
// the window's thread. CommunicatorWindow is the real one; tests record.
#pragma once

#include "platform/core/WinTypes.h"

namespace GSM {

// Timers of the communicator window.
inline constexpr UINT_PTR kSimPollingTimer = 1;   // every 1500 ms
inline constexpr UINT_PTR kDataCallTimer = 2;     // every 1000 ms
inline constexpr UINT_PTR kCellTypeTimer = 3;     // every 5000 ms

// Window messages of the communicator window.
inline constexpr UINT WM_CARD_DETECTION_EVENT = 0x8000;  // WM_APP, posted by card detection
inline constexpr UINT WM_LIBRARY_EVENT = 0x8001;
inline constexpr UINT WM_LIBRARY_ERROR = 0x8002;
inline constexpr UINT WM_PORT_GONE = 0x8003;
inline constexpr UINT WM_ENABLE_EX_ERRORS = 0x8004;
inline constexpr UINT WM_PDP_CONTEXT_CHANGED = 0x8005;
inline constexpr UINT WM_CS_REGISTRATION_CHANGED = 0x8006;
inline constexpr UINT WM_PS_REGISTRATION_CHANGED = 0x8007;
inline constexpr UINT WM_NEW_SMS_INDEX = 0x8008;
// A timer change asked for on another thread: wParam the timer, lParam 1 to
// start it (with an immediate first tick for the cell-type timer), 0 to stop.
inline constexpr UINT WM_TIMER_CHANGE = 0x8009;

class Communicator {
 public:
  virtual ~Communicator() = default;
  // Whether CxInitialize has succeeded (and CxShutdown not yet run).
  virtual bool IsInitialized() const = 0;
  // Posts a library event. The record behind a pointer parameter (events 10,
  // 12, 13, 17) belongs to the receiver once posted; when posting fails it
  // is freed here. CX_E_NOT_INITIALIZED without a window.
  virtual HRESULT PostEvent(DWORD event, UINT_PTR parameter) = 0;
  // Posts a connection failure to the error callback.
  virtual HRESULT PostError(DWORD type, HRESULT primary) = 0;
  // Posts an internal step (WM_PORT_GONE ... WM_NEW_SMS_INDEX).
  virtual HRESULT PostInternal(UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Starts or stops a timer; immediateTick posts one WM_TIMER at once.
  virtual void StartTimer(UINT_PTR timer, bool immediateTick) = 0;
  virtual void StopTimer(UINT_PTR timer) = 0;
  virtual bool IsTimerRunning(UINT_PTR timer) const = 0;
  // The port's removal notification (null: none).
  virtual void RegisterPortNotification(HANDLE port) = 0;
};

}  // namespace GSM
