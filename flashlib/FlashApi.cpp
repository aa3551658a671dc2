/*
 * Offers the flashing library as plain calls over one service object shared by the whole process.
 * Most calls log their name, test that the service exists, store the card model and port names in
 * it and hand it the work. Firmware records read by the information calls stay in the service and
 * steer the bootcode decision that FfFlash takes later. The raw calls Hdlc and RecvHdlc drive the
 * diagnostics port directly and turn a thrown FlashFailure into a status.
 */
#include "flashlib/FlashApi.h"

#include <memory>
#include <new>
#include <string>

#include "flashlib/CComPort.h"
#include "flashlib/CErrorLog.h"
#include "flashlib/CHDLC.h"
#include "flashlib/CServices.h"

namespace {

constexpr const char* kComponent = "FlashApi";

// Null before FfInitialize, after FfShutdown and when the allocation in FfInitialize failed. The
// helpers below use it without a test, so a call must check it before Enter, SetNames or
// BindRawDiagnostics.
std::unique_ptr<CServices> g_service;

// The result may be null, so callers test it before logging more.
CErrorLog* LogCall(const char* name) {
  CErrorLog* log = CErrorLog::Instance();
  if (log) log->Log(kComponent, "%s", name);
  return log;
}

void SetNames(const WCHAR* diagnostics, const WCHAR* application) {
  CDeviceInfo& info = g_service->DeviceInformation();
  if (diagnostics && *diagnostics) info.diagnosticsPort.Assign(diagnostics);
  if (application && *application) info.applicationPort.Assign(application);
}

void Enter(int cardModel) {
  g_service->SetCardModel(cardModel);
  g_service->SetPlatform();
}

// Binds the diagnostics port for the raw calls (time-out mode 0).
CComPort* BindRawDiagnostics() {
  CComPort* diag = flash::DiagnosticsPort();
  g_service->BindPorts(nullptr, diag);
  return diag;
}

}  // namespace

FfStatus FfInitialize(int, FfLogHook hook, void*) {
  // Must be read before LogCall, which calls Instance(); afterwards an earlier log object could
  // not be told from a new one.
  const bool existed = CErrorLog::Existing() != nullptr;
  CErrorLog* log = LogCall("FfInitialize");
  if (log == nullptr) return flash::kOk;
  if (existed) log->Log(kComponent, "FfInitialize_error_not_null");
  log->SetHook(hook);
  // A second initialisation used to leak the earlier service with its engine
  // and ports: it is released first.
  g_service.reset();
  g_service.reset(new (std::nothrow) CServices());
  return flash::kOk;
}

FfStatus FfGetInfoPck(int cardModel, int which, const BYTE* package, DWORD size, FirmwareInfo* info) {
  LogCall("FfGetInfoPck");
  if (!g_service) return flash::kFailed;
  Enter(cardModel);
  g_service->SetPackage(package, size);
  const FfStatus result = g_service->GetInfo(false, true, which, info, nullptr);
  // With the firmware record kept and its flag set, FfFlash compares at once instead of parsing
  // the package again. A null info leaves the earlier record and flag as they were.
  if (info && which == 0) {
    g_service->packageFirmware = *info;
    g_service->readPackageFirmware = true;
  } else if (info && which == 1) {
    g_service->packageSoftware = *info;
    g_service->readPackageSoftware = true;
  }
  return result;
}

FfStatus FfGetInfoDevice(int cardModel, int which, const WCHAR* diagnosticsPort, const WCHAR* applicationPort,
                         FirmwareInfo* info, DWORD* downloadMode) {
  LogCall("FfGetInfoDevice");
  if (!g_service) return flash::kFailed;
  Enter(cardModel);
  SetNames(diagnosticsPort, applicationPort);
  const FfStatus result = g_service->GetInfo(true, false, which, info, downloadMode);
  // The firmware record kept here spares FfPreFlash its own query and is the device side of the
  // comparison in FfFlash.
  if (info && which == 0) {
    g_service->deviceFirmware = *info;
    g_service->readDeviceFirmware = true;
  } else if (info && which == 1) {
    g_service->deviceSoftware = *info;
    g_service->readDeviceSoftware = true;
  }
  return result;
}

// Works on the two records passed in, not on those kept in the service, and needs neither card
// model nor port names.
FfStatus FfCompareInfo(DWORD flags, const FirmwareInfo* device, const FirmwareInfo* package, int* order, int* allowed) {
  if (!g_service) return flash::kFailed;
  if (device == nullptr || package == nullptr) return flash::kBadVersionText;
  return g_service->CompareInfo(flags, *device, *package, order, allowed);
}

FfStatus FfPreFlash(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, FfNotifyCallback callback,
                    void* userData) {
  CErrorLog* log = LogCall("FfPreFlash");
  if (!g_service || !log) return flash::kFailed;
  Enter(cardModel);
  CDeviceInfo& info = g_service->DeviceInformation();
  info.callback = callback;
  info.userData = userData;
  SetNames(diagnosticsPort, applicationPort);
  // Once the bootcode decision is taken, a repeated call skips the query and goes straight to
  // Prepare.
  if (!g_service->bootcodeDecided) {
    log->Log(kComponent, "bootcodeCheck not done yet, preparing");
    if (!g_service->readDeviceFirmware) {
      FirmwareInfo record{};
      const FfStatus status = g_service->GetInfo(true, false, 0, &record, nullptr);
      g_service->deviceFirmware = record;
      // Information warnings combine in their low bits, so the whole pattern is tested: 0x10010003
      // (no revision, no product name) matches, while 0x1001000A (download mode) lacks bit 0 and
      // does not.
      if ((status & flash::kInfoNoRevision) == flash::kInfoNoRevision) {
        log->Log(kComponent, "forcing bootcode upgrade, no revision from device available");
        g_service->bootcodeForced = true;
      }
      g_service->readDeviceFirmware = true;
    }
  }
  return g_service->Prepare();
}

// The first run settles the bootcode question from the two firmware records; a repeat after the
// device has come back finds bootcodeDecided set and only rebuilds the mask, or forces the upgrade
// again for a downgrade. The software bit is set last in both cases, and Flash then works from the
// finished mask.
FfStatus FfFlash(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, BOOL firmware, BOOL software,
                 const BYTE* package, DWORD size, FfNotifyCallback callback, void* userData) {
  CErrorLog* log = LogCall("FfFlash");
  if (!g_service || !log) return flash::kFailed;
  CServices& s = *g_service;
  Enter(cardModel);
  CDeviceInfo& info = s.DeviceInformation();
  info.callback = callback;
  info.userData = userData;
  s.SetPackage(package, size);
  SetNames(diagnosticsPort, applicationPort);
  if (!s.bootcodeDecided) {
    if (!firmware) {
      info.nandBitmask = 0;
    } else {
      log->Log(kComponent, "checking need of bootcode upgrade");
      if (!s.readPackageFirmware) {
        FirmwareInfo record{};
        const FfStatus status = s.GetInfo(false, true, 0, &record, nullptr);
        s.packageFirmware = record;
        // Warnings count as failure here too. The read flag is still false at this point, so the
        // next call parses the package again.
        if (status != flash::kOk) {
          log->Log(kComponent, "fail in reading and parsing PCK file");
          return flash::kPackageFormat;
        }
        s.readPackageFirmware = true;
      }
      int order = 0;
      // Flag 4 compares revisions. A negative order means the package is older than the device;
      // when the comparison itself fails, order is not looked at and the upgrade is forced.
      if (s.CompareInfo(4, s.deviceFirmware, s.packageFirmware, &order, nullptr) != flash::kOk) {
        log->Log(kComponent, "compare failed, set flag to upgrade bootcode");
        s.bootcodeForced = true;
      } else if (order < 0) {
        log->Log(kComponent, "possible downgrade detected");
        s.downgrade = true;
      }
      // bootcodeForced may already be set by FfPreFlash, when the device gave no revision. Either
      // flag replaces the check by a forced upgrade.
      if (!s.bootcodeForced && !s.downgrade) {
        log->Log(kComponent, "Do bootcode check");
        s.CheckBootcode(s.deviceFirmware, s.packageFirmware);
      } else {
        log->Log(kComponent, "forcing bootcode upgrade");
        s.ForceBootcodeUpgrade(s.packageFirmware);
      }
      info.nandBitmask |= 0x18C0;
    }
  } else if (!s.downgrade) {
    if (firmware)
      info.nandBitmask |= 0x18C0;
    else
      info.nandBitmask = 0;
  } else if (!firmware) {
    // Without firmware the downgrade does not matter, and the mask is cleared as in the other
    // cases.
    info.nandBitmask = 0;
  } else if (!s.readPackageFirmware) {
    // The forced upgrade below takes the package's firmware record, so it cannot go on without
    // one.
    log->Log(kComponent, "unexpected else, aborting");
    return flash::kFailed;
  } else {
    log->Log(kComponent, "downgrade detected, forcing bootcode upgrade");
    s.ForceBootcodeUpgrade(s.packageFirmware);
    info.nandBitmask |= 0x18C0;
  }
  // The two choices use separate bits: from a mask of 0, firmware adds 0x18C0 and software 0x100,
  // together 0x19C0. Software alone gives exactly 0x100, because the mask was cleared above.
  if (software)
    info.nandBitmask |= 0x100;
  else
    info.nandBitmask &= ~0x100u;
  log->Log(kComponent, "used nandBitmask: 0x%X", info.nandBitmask);
  return s.Flash();
}

FfStatus FfGetFlashStatus(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, DWORD* status) {
  LogCall("FfGetFlashStatus");
  if (!g_service) return flash::kFailed;
  Enter(cardModel);
  SetNames(diagnosticsPort, applicationPort);
  try {
    return g_service->ReadFlashStatus(status);
  } catch (const flash::FlashFailure& failure) {
    return failure.code;
  }
}

FfStatus Hdlc(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, const BYTE* request,
              DWORD requestLength, BYTE* response, DWORD capacity, DWORD* responseLength, void*) {
  CErrorLog* log = LogCall("Hdlc");
  if (!g_service) return flash::kFailed;
  // Cleared before any port work, so every later failure return leaves a length of 0.
  if (responseLength) *responseLength = 0;
  Enter(cardModel);
  SetNames(diagnosticsPort, applicationPort);
  try {
    CComPort* diag = BindRawDiagnostics();
    if (diag == nullptr || !diag->Open(115200)) {
      if (log) log->Log(kComponent, "Failed to open Com Port");
      return flash::kPortNotOpened;
    }
    CHDLC hdlc;
    if (!hdlc.Send(request, requestLength)) {
      if (log) log->Log(kComponent, "Failed to send out hdlc frame");
      return flash::kPortNotOpened;
    }
    DWORD length = 0;
    hdlc.Receive(response, capacity, length);
    if (length == 0) {
      flash::Delay(100);
      if (log) log->Log(kComponent, "nothing received, retrying ");
    }
    // A length of 0 still comes with kOk, so the caller must look at the length to know whether a
    // response arrived.
    if (responseLength) *responseLength = length;
  } catch (const flash::FlashFailure& failure) {
    return failure.code;
  }
  return flash::kOk;
}

FfStatus RecvHdlc(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, BYTE* buffer, DWORD capacity,
                  DWORD* length) {
  CErrorLog* log = LogCall("RecvHdlc");
  if (!g_service) return flash::kFailed;
  if (length) *length = 0;
  Enter(cardModel);
  SetNames(diagnosticsPort, applicationPort);
  try {
    CComPort* diag = flash::DiagnosticsPort();
    if (diag == nullptr) return flash::kPortNotOpened;
    // A port left open by Hdlc is used as it stands, neither bound nor opened again; only a closed
    // one is set up here.
    if (!diag->IsOpen()) {
      BindRawDiagnostics();
      if (!diag->Open(115200)) {
        if (log) log->Log(kComponent, "Failed to open Com Port");
        return flash::kPortNotOpened;
      }
    }
    CHDLC hdlc;
    DWORD got = 0;
    hdlc.Receive(buffer, capacity, got);
    if (length) *length = got;
  } catch (const flash::FlashFailure& failure) {
    return failure.code;
  }
  return flash::kOk;
}

// Needs no service and leaves an existing one in place, so later calls do not need a new
// FfInitialize.
FfStatus Cleanup() {
  LogCall("Cleanup");
  flash::ReleasePorts();
  return flash::kOk;
}

// The service was handed the ports through BindPorts, so it goes before they are deleted. The log
// goes last and is still there while the others are torn down.
FfStatus FfShutdown() {
  LogCall("FfShutdown");
  g_service.reset();
  flash::ReleasePorts();
  CErrorLog::Release();
  return flash::kOk;
}
