/*
 * Carries out the installation phase after an update and tells the wizard page how far it got,
 * through posted messages. RunInstallation first deals with the modem, then optionally waits for
 * the installer's start event and after it for its finished or failed event. These waits block the
 * calling thread for minutes, so it belongs on a worker thread when a page is shown. The event
 * names share one prefix, guarded by a mutex, which must be set before the events are created.
 */
#include "updater/Installer.h"

#include <mutex>

#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "updater/DeviceAccess.h"
#include "updater/Seams.h"
#include "updater/UpdateSequence.h"
#include "updater/UpdaterState.h"

namespace updater {

namespace {

std::mutex g_prefixLock;
std::u16string g_prefix;

// Up to 60 tries 1 s apart; null when none succeeded.
HANDLE CreateNamed(const char16_t* name, bool manualReset) {
  std::u16string full = InstallerEventName(name);
  for (int attempt = 0; attempt < 60; ++attempt) {
    if (HANDLE event = CreateEventW(nullptr, manualReset, FALSE, full.c_str()); event != nullptr) return event;
    Sleep(1000);
  }
  return nullptr;
}

}  // namespace

void SetInstallerEventPrefix(const std::u16string& prefix) {
  std::lock_guard<std::mutex> hold(g_prefixLock);
  g_prefix = prefix;
}

std::u16string InstallerEventName(const char16_t* name) {
  std::lock_guard<std::mutex> hold(g_prefixLock);
  return g_prefix + name;
}

bool InstallationNeeded() {
  const State& state = AppState();
  return state.softwareUpdate != 0 && state.settingsOnly == 0 && state.skipInstallation == 0;
}

bool ListenToInstaller() {
  CString listen;
  if (!LoadUiString(2063, listen)) {
    XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do:LoadString failed to check IDS_CUSTOM_LISTEN_INSTALLER_EVENTS");
    return false;
  }
  return listen != u"0";
}

void PostInstallerState(HWND page, WPARAM state) {
  if (UiApi* ui = Ui(); ui != nullptr && page != nullptr) ui->Post(page, kAppInstallerMessages, state, 0);
}

bool RunInstallation(HWND page, bool listen) {
  State& state = AppState();
  if (state.softwareUpdate) {
    DWORD error = 0;
    // The false argument asks for a stop; CongratulationsDo passes true to start services. The
    // outcome is only logged, and the reboot follows either way.
    BOOL stopped = ControlServiceByName(u"whflashswitch", false, error);
    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Stopping of RuVudarizaredEzivoza  suceeded = %d.", stopped);
    state.reportDeviceLoss = 0;
    DWORD result = 0;
    RebootDevice(result, true);
    if (result != 0) XLogEx(XLOG_DETAIL, u"CFlashServices::RebootDevice: failed 0x%x.", result);
  }
  if (!listen) return true;

  HANDLE starting = CreateNamed(u"StartingWhInstallation", false);
  // The 60000 ms count from the moment the event exists, on top of the time its creation took. A
  // missing event and a timeout end alike, and only an existing handle is closed.
  if (starting == nullptr || WaitForSingleObject(starting, 60000) != WAIT_OBJECT_0) {
    if (starting != nullptr) CloseHandle(starting);
    PostInstallerState(page, kInstallerFailed);
    XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do: SW Installer failed to start.");
    return false;
  }
  CloseHandle(starting);
  PostInstallerState(page, kInstallerStarted);
  XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do: SW Installer started.");

  HANDLE finished = CreateNamed(u"FinishedWhInstallation", false);
  HANDLE failed = CreateNamed(u"FailedWhInstallation", false);
  // One event is enough to go on. Only when both are missing is failure posted at once, and true
  // still lets the caller post kInstallerActionEnded.
  if (finished == nullptr && failed == nullptr) {
    PostInstallerState(page, kInstallerFailed);
    XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do: SW Installer failed to finish.");
    return true;
  }
  HANDLE both[2];
  DWORD count = 0;
  // The array is packed because WaitForMultipleObjects fails on a null handle. With only the
  // failed event created, that event sits at index 0.
  if (finished != nullptr) both[count++] = finished;
  if (failed != nullptr) both[count++] = failed;
  DWORD result = WaitForMultipleObjects(count, both, FALSE, 300000);
  // Index 0 means success only if the finished event exists, hence the null test. When both are
  // signalled the lowest index is returned, so finished wins. A timeout after 300000 ms (5
  // minutes) counts as failed.
  if (finished != nullptr && result == WAIT_OBJECT_0) {
    PostInstallerState(page, kInstallerFinished);
    XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do: SW Installer finished.");
  } else {
    PostInstallerState(page, kInstallerFailed);
    XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do: SW Installer failed.");
  }
  for (DWORD i = 0; i < count; ++i) CloseHandle(both[i]);
  return true;
}

}  // namespace updater
