// The flashing library's call layer. Every call runs on the caller's thread
// (the library has no thread, timer or lock) and returns an FfStatus; nothing
// is thrown out of it. Port names are wide strings; an empty or null name keeps
// the name given by an earlier call. Names are copied.
//
// Order of use: FfInitialize; FfGetInfoPck (firmware, software);
// FfGetInfoDevice (firmware, software); FfCompareInfo; FfPreFlash and FfFlash,
// each repeated after 0x10000003 once the device is back; FfGetFlashStatus;
// Hdlc / RecvHdlc / Cleanup for raw diagnostic commands; FfShutdown.
#pragma once

#include "flashlib/CDeviceInfo.h"
#include "flashlib/FlashTypes.h"

// Creates the log object (logs "FfInitialize_error_not_null" when it exists
// already), installs the hook and creates the service, releasing an earlier
// one first. Returns 0.
FfStatus FfInitialize(int reserved, FfLogHook hook, void* reserved2);
// Package information: which 0 firmware, 1 software.
FfStatus FfGetInfoPck(int cardModel, int which, const BYTE* package, DWORD size, FirmwareInfo* info);
// Device information; downloadMode (may be null) 1 in a download mode, 0 online.
FfStatus FfGetInfoDevice(int cardModel, int which, const WCHAR* diagnosticsPort, const WCHAR* applicationPort,
                         FirmwareInfo* info, DWORD* downloadMode);
// flags 1 compares time stamps, 4 revisions; order > 0: the package is newer.
FfStatus FfCompareInfo(DWORD flags, const FirmwareInfo* device, const FirmwareInfo* package, int* order, int* allowed);
FfStatus FfPreFlash(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, FfNotifyCallback callback,
                    void* userData);
FfStatus FfFlash(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, BOOL firmware, BOOL software,
                 const BYTE* package, DWORD size, FfNotifyCallback callback, void* userData);
FfStatus FfGetFlashStatus(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, DWORD* status);
// Sends one framed request on the diagnostics port and receives one response
// (payload and two CRC bytes, cut to the capacity). The port stays open for
// RecvHdlc; Cleanup closes it.
FfStatus Hdlc(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, const BYTE* request,
              DWORD requestLength, BYTE* response, DWORD capacity, DWORD* responseLength, void* reserved);
FfStatus RecvHdlc(int cardModel, const WCHAR* diagnosticsPort, const WCHAR* applicationPort, BYTE* buffer, DWORD capacity,
                  DWORD* length);
// Deletes both port objects (closing them). Returns 0.
FfStatus Cleanup();
// Deletes the service and the log object. Returns 0.
FfStatus FfShutdown();
