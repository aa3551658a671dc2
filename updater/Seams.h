// What the updater reaches outside itself, behind interfaces that tests
// replace: the card detection library, the flashing library, the system
// (services, mains power, power-off, administrator rights, the modem's bus
// device) and the user interface (message boxes and the pages' windows).
//
// Each accessor gives the installed implementation, or the real one when none
// is installed. Set... installs (null restores the real one); the caller keeps
// ownership and installs before the threads that use it start.
#pragma once

#include <string>

#include "carddetect/Veskor.h"
#include "flashlib/FlashApi.h"
#include "platform/core/CString.h"
#include "platform/core/WinTypes.h"

namespace updater {

class CardApi {
 public:
  virtual ~CardApi() = default;
  virtual VkResult EnterExclusiveMode(DWORD timeoutMs) { return VkEnterExclusiveMode(timeoutMs); }
  virtual VkResult LeaveExclusiveMode() { return VkLeaveExclusiveMode(); }
  virtual VkResult Initialize() { return VkInitialize(nullptr); }
  virtual VkResult Shutdown() { return VkShutdown(); }
  virtual VkResult RegisterListener(HWND window, UINT message) { return VkRegisterListener(window, message); }
  virtual VkResult RegisterListenerCallback(::VkEventCallback callback) { return VkRegisterListenerCallback(callback); }
  virtual VkResult UnregisterListener() { return VkUnregisterListener(); }
  virtual VkResult GetCardInfo(VkCardInfo* info) { return VkGetCardInfo(info); }
  virtual VkResult AcknowledgeSuspension() { return VkAcknowledgeSuspension(); }
};

class FlashApi {
 public:
  virtual ~FlashApi() = default;
  virtual FfStatus Initialize(FfLogHook hook) {
    static DWORD zero = 0;
    return FfInitialize(4, hook, &zero);
  }
  virtual FfStatus Shutdown() { return FfShutdown(); }
  virtual FfStatus GetInfoPck(int model, int which, const BYTE* package, DWORD size, FirmwareInfo* info) {
    return FfGetInfoPck(model, which, package, size, info);
  }
  virtual FfStatus GetInfoDevice(int model, int which, const WCHAR* diag, const WCHAR* app, FirmwareInfo* info,
                                 DWORD* downloadMode) {
    return FfGetInfoDevice(model, which, diag, app, info, downloadMode);
  }
  virtual FfStatus CompareInfo(DWORD flags, const FirmwareInfo* device, const FirmwareInfo* package, int* order,
                               int* allowed) {
    return FfCompareInfo(flags, device, package, order, allowed);
  }
  virtual FfStatus PreFlash(int model, const WCHAR* diag, const WCHAR* app, FfNotifyCallback callback, void* user) {
    return FfPreFlash(model, diag, app, callback, user);
  }
  virtual FfStatus Flash(int model, const WCHAR* diag, const WCHAR* app, BOOL firmware, BOOL software,
                         const BYTE* package, DWORD size, FfNotifyCallback callback, void* user) {
    return FfFlash(model, diag, app, firmware, software, package, size, callback, user);
  }
  virtual FfStatus GetFlashStatus(int model, const WCHAR* diag, const WCHAR* app, DWORD* status) {
    return FfGetFlashStatus(model, diag, app, status);
  }
  virtual FfStatus Hdlc(int model, const WCHAR* diag, const WCHAR* app, const BYTE* request, DWORD requestLength,
                        BYTE* response, DWORD capacity, DWORD* responseLength) {
    return ::Hdlc(model, diag, app, request, requestLength, response, capacity, responseLength, nullptr);
  }
  virtual FfStatus RecvHdlc(int model, const WCHAR* diag, const WCHAR* app, BYTE* buffer, DWORD capacity,
                            DWORD* length) {
    return ::RecvHdlc(model, diag, app, buffer, capacity, length);
  }
  virtual FfStatus Cleanup() { return ::Cleanup(); }
};

class SystemApi {
 public:
  virtual ~SystemApi() = default;
  // 0 or the Windows service error.
  virtual DWORD ControlService(const std::u16string& name, bool start);
  // The AC line status: 1 online.
  virtual bool OnMainsPower();
  virtual bool IsAdministrator();
  // Asks logind to switch the machine off (the user may have to authorise
  // it); FALSE when it refused or cannot be asked.
  virtual BOOL PowerOff(DWORD reason);
  // Holds off the system's sleep and shutdown (a logind inhibitor lock) until
  // AllowSleep: false with the reason when it cannot be held (no logind).
  virtual bool HoldOffSleep(std::string& error);
  virtual void AllowSleep();
  // The bus device's selective-suspend requests: DeviceIoControl's result with
  // its last error.
  virtual HANDLE OpenBusDevice(const std::u16string& name);
  virtual BOOL BusIoControl(HANDLE device, DWORD code, void* out, DWORD outSize, DWORD* returned);
  virtual BOOL CloseBusDevice(HANDLE device);
};

// The user interface as the updater's logic sees it.
class UiApi {
 public:
  virtual ~UiApi() = default;
  // A message box; returns the button pressed (IDOK).
  virtual int MessageBox(const CString& text, const CString& caption, UINT flags) = 0;
  // Sends a message to a window (a page), waiting for it to be handled.
  virtual LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Posts a message to a window (a page) without waiting; false when the
  // post failed.
  virtual bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
  // Moves a page's progress bar (the settings-only run and the reset wait).
  virtual void SetProgress(HWND page, int position) = 0;
  // Shows a window normally and puts it in the topmost band (another
  // instance's window).
  virtual void BringToFront(HWND window) = 0;
};

CardApi& Card();
FlashApi& Flash();
SystemApi& System();
// Null until a user interface is installed: message boxes are then only
// logged, and nothing is sent.
UiApi* Ui();

void SetCardApi(CardApi* api);
void SetFlashApi(FlashApi* api);
void SetSystemApi(SystemApi* api);
void SetUiApi(UiApi* api);

// Message box flags used by the updater.
inline constexpr UINT kMbOk = 0x0;
inline constexpr UINT kMbIconExclamation = 0x30;

}  // namespace updater
