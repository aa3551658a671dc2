/*
 * Gives the updater its card, flashing, system and user interface implementations and holds the
 * real system calls. An accessor reads the installed pointer at each call, so installing null
 * brings the real object back, or no user interface at all.
 */
#include "updater/Seams.h"

#include <atomic>
#include <mutex>

#include "platform/devices/IoControl.h"
#include "platform/files/Files.h"
#include "platform/system/Logind.h"
#include "platform/system/Machine.h"
#include "support/XLog.h"

namespace updater {

namespace {

std::atomic<CardApi*> g_card{nullptr};
std::atomic<FlashApi*> g_flash{nullptr};
std::atomic<SystemApi*> g_system{nullptr};
std::atomic<UiApi*> g_ui{nullptr};

// Each T has one real object, built on first use even when a replacement is installed. T must be
// constructible by default, so the abstract UiApi cannot go through here.
template <typename T>
T& Pick(std::atomic<T*>& installed) {
  static T real;
  T* api = installed.load();
  return api ? *api : real;
}

}  // namespace

DWORD SystemApi::ControlService(const std::u16string& name, bool start) {
  return platform::system::ControlSystemService(name, start);
}

// A failed query or an unknown line status counts as not being on mains power.
bool SystemApi::OnMainsPower() {
  SYSTEM_POWER_STATUS status{};
  return GetSystemPowerStatus(&status) && status.ACLineStatus == 1;
}

bool SystemApi::IsAdministrator() { return IsUserAnAdmin() != FALSE; }

BOOL SystemApi::PowerOff(DWORD reason) {
  std::string error;
  if (platform::system::PowerOffThroughLogind(error)) return TRUE;
  XLogEx(XLOG_ERROR, u"SystemApi::PowerOff (reason 0x%x): logind refused: %S.", reason, error.c_str());
  // Set after logging, so that the log call cannot overwrite the error the caller reads.
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

namespace {
// One inhibitor serves all SystemApi objects, and the lock keeps Acquire and Release from
// overlapping.
std::mutex g_sleepLock;
platform::system::SleepInhibitor g_sleep;
}  // namespace

bool SystemApi::HoldOffSleep(std::string& error) {
  std::lock_guard<std::mutex> hold(g_sleepLock);
  return g_sleep.Acquire("Updater Utility", "The modem's firmware is being updated.", error);
}

void SystemApi::AllowSleep() {
  std::lock_guard<std::mutex> hold(g_sleepLock);
  g_sleep.Release();
}

HANDLE SystemApi::OpenBusDevice(const std::u16string& name) {
  // Share mode 0 asks for exclusive access; the caller must give the handle back through
  // CloseBusDevice.
  return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL SystemApi::BusIoControl(HANDLE device, DWORD code, void* out, DWORD outSize, DWORD* returned) {
  return DeviceIoControl(device, code, nullptr, 0, out, outSize, returned, nullptr);
}

BOOL SystemApi::CloseBusDevice(HANDLE device) { return CloseHandle(device); }

CardApi& Card() { return Pick(g_card); }
FlashApi& Flash() { return Pick(g_flash); }
SystemApi& System() { return Pick(g_system); }
UiApi* Ui() { return g_ui.load(); }

void SetCardApi(CardApi* api) { g_card.store(api); }
void SetFlashApi(FlashApi* api) { g_flash.store(api); }
void SetSystemApi(SystemApi* api) { g_system.store(api); }
void SetUiApi(UiApi* api) { g_ui.store(api); }

}  // namespace updater
