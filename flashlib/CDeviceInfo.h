// The parameters of a flashing run, and the information record the library
// fills for the updater.
#pragma once

#include "flashlib/CFlashString.h"
#include "flashlib/FlashTypes.h"

// 392 bytes, filled by the library.
struct FirmwareInfo {
  char raw[128];           // revision line as read
  char revision[128];      // version: raw cut before "(Date:", trailing blanks removed
  char productName[65];    // after "_OPMN:"
  char productCode[35];    // after "_OWHC:" or read over the diagnostic protocol
  INT timeStamp[9];        // second, minute, hour, day, month, year, 0, 0, 0
};
static_assert(sizeof(FirmwareInfo) == 392);

class CDeviceInfo {
 public:
  virtual ~CDeviceInfo() = default;

  DWORD packageSize = 0;
  const BYTE* packageData = nullptr;
  FfNotifyCallback callback = nullptr;
  void* userData = nullptr;
  bool firmware = false;
  DWORD bootcode = 0;
  CFlashString platform;
  CFlashString applicationPort;
  CFlashString diagnosticsPort;
  int storageOpenType = 240;
  DWORD nandBitmask = 0;
};
