// The updater's link to the modem: exclusive use of card detection and the
// one card record (CVkHelper), the "DeviceAppeared" event that tells waiting
// page threads that the card has started again, device detection, card
// families, the flashing library's log hook and progress callback, the modem
// software's services and the bus device's selective suspend.
//
// Threads: CVkHelper's calls, the card-state handler and every copy of the
// card record take the card lock (UpdaterState.h). The handler runs on the
// thread that initialised card detection (the sheet's, or the main thread in
// console mode); WaitForDevice and DetectDevice run on page threads. In
// console mode nothing else pumps the main thread's messages, so a wait made
// there pumps them itself (SetPumpWhileWaiting).
#pragma once

#include <string>

#include "carddetect/Veskor.h"
#include "flashlib/FlashTypes.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace updater {

// Messages to the pages.
inline constexpr UINT kAppFlashEngineNotification = 0x800F;  // WM_APP + 15
UINT UwmCardStateChanged();
UINT UwmAppSend();
UINT UwmCardDetectionStateMsg();

class CVkHelper {
 public:
  CVkHelper();
  virtual ~CVkHelper();

  // Under the card lock: exclusive use (once), initialisation (once) and the
  // listener: `window` with UWM_CARD_STATE_CHANGED, or without a window the
  // callback. Returns the exclusive-mode result, or the registration's error.
  DWORD OwnVkInitialize(HWND window);
  // Refreshes the record: 0 or kErrNoCardInfo.
  DWORD RetrieveCardInfo();
  void Cleanup();
  void OwnVkUnInitialized();

  // A copy of the record taken under the card lock.
  VkCardInfo CopyCard() const;
  // The record itself; only under the card lock.
  VkCardInfo& Record() { return card_; }
  void SetCard(const VkCardInfo& card);

 private:
  VkCardInfo card_{};
  DWORD listenerRegistered_ = 0;
  DWORD exclusive_ = 0;
  DWORD initialised_ = 0;
  HWND window_ = nullptr;
};

CVkHelper& VkHelper();

// The card-state handling of a change notice: refreshes the shared record,
// reports a lost device (sheet only, while the report flag is set: message
// 1036 and completion 1200 to `activePage`), signals "DeviceAppeared" for a
// started card and acknowledges a suspension. `sheet` selects the log texts
// and the extra steps of the sheet's handler.
void OnCardStateChanged(bool sheet, HWND activePage);
// The callback listener (console mode).
void VkEventCallback(DWORD reason);

// The name of the event (tests give each process its own).
void SetDeviceAppearedName(const std::u16string& name);
// Console mode: waits pump the calling thread's messages.
void SetPumpWhileWaiting(bool pump);

// Forgets a start reported before now, so that the next wait counts only a
// start that comes after this call (before each flashing step, whose
// re-enumeration is what the wait after it is for).
void ForgetDeviceAppeared();
// 0 once the card started again (then a further 5000 ms), kErrNoDevice after
// `timeoutMs`.
DWORD WaitForDevice(DWORD timeoutMs);
// The card family of a model; sets the power-off flag for the marked models.
DWORD MapCardFamily(DWORD model);
// The Preparation page's detection: 0, or kErrShown after the page got the
// error's string id (1028 not found, 1029 wrong state, 1030 not ready).
DWORD DetectDevice(HWND page);

// The flashing library's hooks.
int FlashLibraryCallback(const WCHAR* text);
int FlashNotifyCallback(int code, DWORD value, void* userData);
// Where progress goes, and the running sum (the update sequence sets both).
void SetProgressWindow(HWND page);
void SetProgressSum(float sum);
float ProgressSum();

// Starts or stops a service of the modem software: TRUE, or FALSE with the
// Windows error in `error`.
BOOL ControlServiceByName(const std::u16string& name, bool start, DWORD& error);
// kSelSuspendSupported, E_FAIL (not supported) or a Windows error.
DWORD GetSelSuspendState(const CString& busDevice);
// kSelSuspendDisabled or a Windows error.
DWORD DisableSelSuspend(const CString& busDevice);

}  // namespace updater
