// Calls of the card detection library that only the connection manager's
// build carries: the shared logger, removal of the listener callback, the
// application port's default serial settings and an opener and closer that
// apply them, device state changes and ejection, the test for the fake removal
// query that follows the first insertion of a card with a smart card reader,
// and the test whether another program holds the card.
//
// Results follow Veskor.h: 0, 21 (ERROR_NOT_READY) when not initialised, or
// a Windows error.
#pragma once

#include "carddetect/Veskor.h"
#include "platform/devices/CfgMgr.h"
#include "platform/files/Files.h"
#include "platform/serial/Serial.h"
#include "support/XLog.h"

#ifndef VK_UPDATER_BUILD

// Sets the support layer's log level; a change is logged with the level as
// given ("Vk: Logging level has been set to %d").
void VkSetLoggingLevel(WORD level);
WORD VkGetLoggingLevel();
void VkSetLoggingCallback(XLogCallback sink, void* context);

// Forgets the listener callback (VkRegisterListenerCallback).
VkResult VkUnregisterListenerCallback();

// The application port's serial settings: 115200 baud, 8N1, no flow control,
// DTR and RTS on; reads return at once, writes time out after 500 ms plus 1
// ms a byte. 87 null card information; 122 a null DCB, a DCB whose length is
// not 28, or null time-outs; 50 a card whose application port is not a
// serial port (nothing written).
VkResult VkGetDefaultCommSettings(const VkCardInfo* info, DCB* dcb, COMMTIMEOUTS* timeouts);

// Opens the card's application port with the CreateFile arguments given and,
// for a serial port, applies VkGetDefaultCommSettings. 87 null card
// information or out handle; a port that does not open: its Windows error,
// with no serial call; a failure to read, change or write the settings: that
// error, the port closed again. On any failure *port is
// INVALID_HANDLE_VALUE; on success it belongs to the caller
// (VkCloseApplicationPort).
VkResult VkOpenApplicationPortEx(const VkCardInfo* info, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                 DWORD creation, DWORD flags, HANDLE templateFile, HANDLE* port);
// VkOpenApplicationPortEx for reading and writing, exclusive, overlapped.
VkResult VkOpenApplicationPort(const VkCardInfo* info, HANDLE* port);
// 0, or the error of closing the handle.
VkResult VkCloseApplicationPort(HANDLE port);

// Asks the class installer to change a device's state (DICS_ENABLE,
// DICS_DISABLE, DICS_PROPCHANGE, DICS_START or DICS_STOP), for every
// configuration and then for the current one. 87 a null or empty instance id;
// otherwise 0 or the error of the SetupAPI call that failed (logged).
VkResult VkChangeDeviceState(const WCHAR* instanceId, DWORD stateChange);

// Asks the Configuration Manager to eject a device node; its result.
CONFIGRET VkEjectDevice(DEVINST node, PNP_VETO_TYPE* vetoType, WCHAR* vetoName, ULONG nameLength);

// TRUE once per card, for the removal query that the system raises when a
// card with a smart card reader is inserted for the first time (its device
// node reports problem 1); FALSE when not initialised and for every later
// query.
BOOL VkIsFirstInsertionsFakeRemoval();

// Whether another program holds (or is asking for) exclusive use of the card.
BOOL VkIsExclusiveModeActive();

#endif
