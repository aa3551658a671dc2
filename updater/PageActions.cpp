/*
 * Supplies the work behind the wizard's pages, from loading the package to starting services and
 * offering feedback after the update. The functions share the global state: WelcomeDo fills the
 * package data that FirmwareUpdateDo later passes on, so it has to succeed first. The DWORD
 * functions return 0 on success or a failure code. A null page means console mode, in which
 * messages to the page are dropped and some steps are done differently.
 */
#include "updater/PageActions.h"

#include "platform/system/Shell.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "updater/AppMain.h"
#include "updater/DeviceAccess.h"
#include "updater/Installer.h"
#include "updater/Mailto.h"
#include "updater/PageTexts.h"
#include "updater/Seams.h"
#include "updater/UpdateSequence.h"
#include "updater/UpdaterState.h"
#include "updater/VersionCheck.h"

namespace updater {

namespace {

void SendPrep(HWND page, WPARAM what, LPARAM value) {
  if (UiApi* ui = Ui(); ui != nullptr && page != nullptr) ui->Send(page, UwmAppSend(), what, value);
}

// Both ends are included, so 0 to 9 takes ten steps of 64 ms, about 0.64 s, spent on the calling
// thread.
void Progress(HWND page, int from, int to) {
  if (page == nullptr) return;  // console mode has no bar to fill
  for (int position = from; position <= to; ++position) {
    SendPrep(page, kPrepProgress, position);
    Sleep(64);
  }
}

}  // namespace

// Only switching a wanted log off deletes the file. Switching it on just sets the flag, and
// PreparationDo opens the file.
void LogBoxChanged(bool checked) {
  State& state = AppState();
  if (state.logWanted && !checked) {
    TheLog().CloseAndDelete();
    state.logWanted = 0;
  } else {
    state.logWanted = checked ? 1 : 0;
  }
}

DWORD WelcomeDo() {
  // The package must be initialized before PrintPackageInfo runs. Each step's failure code is
  // returned at once, and the later steps are skipped.
  if (DWORD r = PackageData().Init(kPackageKey); r != 0) return r;
  XLogEx(XLOG_DETAIL, u"CPageWelcome::Do: successfully initialized package; size: %d.", PackageData().GetSize());
  if (DWORD r = PrintPackageInfo(); r != 0) return r;
  if (DWORD r = PostFlashData().Init(kPostFlashKey); r != 0) return r;
  XLogEx(XLOG_DETAIL, u"CPageWelcome::Do: successfully initialized (PFC) file, %d, %d.", kPostFlashResourceId,
         PostFlashData().GetSize());
  // Emptied before parsing, so that a repeated run does not keep the commands of an earlier one.
  PostFlashCommands().clear();
  ParsePostFlashing(PostFlashData().GetData(), PostFlashData().GetSize(), PostFlashCommands());
  FillPackageVersionTexts();
  return 0;
}

DWORD PreparationDo(HWND page) {
  State& state = AppState();
  // A log that cannot be opened is not fatal; the preparation goes on without it.
  if (state.logWanted && !TheLog().IsOpen() && !TheLog().Open(LogFileName().c_str()))
    XLogEx(XLOG_DETAIL, u"Can not open Log file from the following reason: %d.\n", XGetLastError());
  SendPrep(page, kPrepStatus, 1208);
  Progress(page, 0, 9);
  // Mains power is checked before the device is looked for, so without it no detection starts.
  if (!System().OnMainsPower()) {
    XLogEx(XLOG_DETAIL, u"CPagePreparation::Do, no AC detected.");
    SendPrep(page, kPrepError, 1027);
    // Without a page nobody receives kPrepError, so the error is reported directly. kErrShown then
    // tells CPageBase::OnDoComplete not to show it again.
    if (page == nullptr) CMessenger::ReportError(1027);
    return kErrShown;
  }
  state.reportDeviceLoss = 0;
  SendPrep(page, kPrepStatus, 1209);
  if (page == nullptr) VkHelper().OwnVkInitialize(nullptr);
  // Detection has to succeed before CheckDevice runs; either failure leaves the progress where it
  // stopped.
  if (DWORD r = DetectDevice(page); r != 0) return r;
  Progress(page, 10, 19);
  SendPrep(page, kPrepStatus, 1210);
  if (DWORD r = CheckDevice(page); r != 0) {
    XLogEx(XLOG_DETAIL, u"CPagePreparation::Do, CheckDevice couldn't properly detect device info: error = 0x%x", r);
    return r;
  }
  Progress(page, 20, 30);
  return 0;
}

bool ConfirmationDecide() {
  // Starts at 0, so the answer is false unless the comparison sets it.
  DWORD something = 0;
  CompareFirmwareInfo(something);
  return something != 0;
}

DWORD FirmwareUpdateDo(HWND page) {
  CString smartCard;
  // Only an exact "Y" counts; a missing string or a lower-case "y" gives false.
  bool smartCardOff = LoadUiString(2058, smartCard) && smartCard == u"Y";
  return UpdateFirmware(AppState().settingsOnly != 0, PackageData().GetData(), PackageData().GetSize(), smartCardOff,
                        page);
}

DWORD CongratulationsDo(HWND page) {
  PostInstallerState(page, kInstallerActionStarted);
  struct Service {
    const char16_t* name;
    const char16_t* shown;
  };
  // Both services are tried whether or not an installation follows, and a failed start is only
  // logged, so it does not change the page's result.
  for (const Service& service : {Service{u"rododedozu", u"RoDodedoZu"}, Service{u"radod", u"RaDod"}}) {
    DWORD error = 0;
    BOOL started = ControlServiceByName(service.name, true, error);
    XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Starting of %s  suceeded = %d.", service.shown, started);
    if (!started)
      XLogEx(XLOG_DETAIL, u"CFlashServices::UpdateFirmware: Starting of %s failed because: %d.", service.shown, error);
  }
  if (InstallationNeeded()) {
    XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do: Installation is necessary.");
    // When the installer did not start, kInstallerFailed was already posted and stays the last
    // state. The result is still 0, so the page's action counts as done.
    if (!RunInstallation(page, ListenToInstaller())) return 0;
  }
  PostInstallerState(page, kInstallerActionEnded);
  XLogEx(XLOG_DETAIL, u"CPageCongratulations::Do: No events from installer.");
  return 0;
}

void CongratulationsFinish() {
  // Powering off takes the place of the feedback mail, even when it fails and the error is
  // reported.
  if (AppState().powerOffAfterUpdate) {
    if (!System().PowerOff(0x80010001)) CMessenger::ReportError(1035);
    return;
  }
  CString address;
  if (!LoadUiString(2051, address)) {
    XLogEx(XLOG_ERROR, u"CPageCongratulations::OnInitDialog(), LoadString: NOK.");
    address.Empty();
  }
  // A "-" in string 2051 switches the feedback mail off.
  if (address.IsEmpty() || address == u"-") return;
  INT_PTR result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, u"open", FeedbackMail(address), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success; the handle type is only a carrier for that
  // number.
  if (result <= 32) XLogEx(XLOG_ERROR, u"CPageCongratulations::OnWizardFinish, ShellExecute: %d.", static_cast<int>(result));
}

}  // namespace updater
