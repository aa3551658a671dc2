// Device state changes through the class installer, and ejection.
#include "carddetect/VeskorConnMgr.h"
#include "platform/devices/SetupApi.h"

#ifndef VK_UPDATER_BUILD

VkResult VkChangeDeviceState(const WCHAR* instanceId, DWORD stateChange) {
  if (instanceId == nullptr || instanceId[0] == 0) return ERROR_INVALID_PARAMETER;
  // No class GUID is given, so the list can take a device of any setup class.
  HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
  if (set == INVALID_HANDLE_VALUE) {
    const DWORD rc = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: VkChangeDeviceState(): SetupDiCreateDeviceInfoList failed with 0x%x", rc);
    return rc;
  }
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  SP_PROPCHANGE_PARAMS params{};
  // This is the size of the header alone; the size of the whole structure goes to
  // SetupDiSetClassInstallParamsW as its last argument.
  params.ClassInstallHeader.cbSize = sizeof params.ClassInstallHeader;
  params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  params.StateChange = stateChange;
  params.HwProfile = 0;
  // Each step in the chain runs only if the one before succeeded, so this names the first failure,
  // or stays null when all went through.
  const char16_t* failed = nullptr;
  if (!SetupDiOpenDeviceInfoW(set, instanceId, nullptr, 0, &data)) {
    failed = u"Vk: VkChangeDeviceState(): SetupDiOpenDeviceInfo failed with 0x%x";
  } else if (params.Scope = DICS_FLAG_GLOBAL,
             !SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params)) {
    failed = u"Vk: VkChangeDeviceState(): SetupDiSetClassInstallParams/1 failed with 0x%x";
  } else if (params.Scope = DICS_FLAG_CONFIGSPECIFIC,
             !SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params)) {
    failed = u"Vk: VkChangeDeviceState(): SetupDiSetClassInstallParams/2 failed with 0x%x";
  } else if (!SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data)) {
    failed = u"Vk: VkChangeDeviceState(): SetupDiCallClassInstaller failed with 0x%x";
  }
  DWORD rc = ERROR_SUCCESS;
  if (failed != nullptr) {
    // Read before logging and before the list is destroyed, since either may overwrite the
    // thread's last error.
    rc = XGetLastError();
    XLogEx(XLOG_ERROR, failed, rc);
  } else {
    XLogEx(XLOG_DETAIL, u"Vk: Device action %d successfully done on device %s", static_cast<int>(stateChange),
           instanceId);
  }
  // Success and failure both pass here once the list exists, so it is freed exactly once.
  SetupDiDestroyDeviceInfoList(set);
  return rc;
}

// The result is a CONFIGRET, whose codes are numbered separately from the Windows errors in
// VkResult, so compare it with CR_SUCCESS and don't pass it on as a VkResult.
CONFIGRET VkEjectDevice(DEVINST node, PNP_VETO_TYPE* vetoType, WCHAR* vetoName, ULONG nameLength) {
  return CM_Request_Device_EjectW(node, vetoType, vetoName, nameLength, 0);
}

#endif
