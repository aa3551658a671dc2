/*
 * Opens and configures the card's serial port for the client, and answers two questions: whether a
 * removal query is only a side effect of inserting the card, and whether another program holds it.
 * Calls that use the library's shared state construct a LibraryEntry and then test
 * Lib().initialized, so they fail before VkInitialize and after VkShutdown. The open path runs
 * from CreateFileW through the default settings to a handle the caller owns and closes. The
 * removal test also marks the current card, so its answer depends on earlier calls.
 */
#include "carddetect/VeskorConnMgr.h"

#include "carddetect/internal/ObjectNames.h"
#include "carddetect/internal/VkState.h"
#include "platform/devices/CfgMgr.h"
#include "platform/threads/Threads.h"

#ifndef VK_UPDATER_BUILD

using namespace veskor;

void VkSetLoggingLevel(WORD level) {
  // Setting the level already in force returns here and logs nothing; otherwise the message goes
  // out with the new level already active.
  if (level == XGetLogLevel()) return;
  XSetLogLevel(level);
  XLogEx(XLOG_ERROR, u"Vk: Logging level has been set to %d", static_cast<int>(level));
}

WORD VkGetLoggingLevel() { return XGetLogLevel(); }

void VkSetLoggingCallback(XLogCallback sink, void* context) { XSetLogCallback(sink, context); }

VkResult VkUnregisterListenerCallback() {
  LibraryEntry entry;
  // After VkShutdown this returns 21 and leaves the callback as it is, so a client that wants it
  // gone must call before shutting down.
  if (!Lib().initialized) return ERROR_NOT_READY;
  Lib().callback = nullptr;
  return ERROR_SUCCESS;
}

VkResult VkGetDefaultCommSettings(const VkCardInfo* info, DCB* dcb, COMMTIMEOUTS* timeouts) {
  {
    LibraryEntry entry;
    if (!Lib().initialized) return ERROR_NOT_READY;
  }
  if (info == nullptr) return ERROR_INVALID_PARAMETER;
  // The caller sets DCBlength beforehand; a DCB that was only zeroed is refused.
  if (dcb == nullptr || dcb->DCBlength != sizeof(DCB) || timeouts == nullptr) return ERROR_INSUFFICIENT_BUFFER;
  if (info->PortType != CardApplicationPortTypeSerial) return ERROR_NOT_SUPPORTED;
  // Only the fields below are written, so the caller should fill the DCB with GetCommState first;
  // the remaining ones, such as the XON and XOFF characters, keep the driver's values.
  dcb->BaudRate = 115200;
  dcb->fBinary = 1;
  dcb->fParity = 0;
  dcb->fOutxCtsFlow = 0;
  dcb->fOutxDsrFlow = 0;
  dcb->fDtrControl = DTR_CONTROL_ENABLE;
  dcb->fDsrSensitivity = 0;
  dcb->fTXContinueOnXoff = 1;
  dcb->fOutX = 0;
  dcb->fInX = 0;
  dcb->fErrorChar = 0;
  dcb->fNull = 0;
  dcb->fRtsControl = RTS_CONTROL_ENABLE;
  // With this flag set, a line error would block further reads and writes until ClearCommError is
  // called.
  dcb->fAbortOnError = 0;
  dcb->ByteSize = 8;
  dcb->Parity = NOPARITY;
  dcb->StopBits = ONESTOPBIT;
  // MAXDWORD with both read totals at zero makes a read return with the bytes already received,
  // even none.
  timeouts->ReadIntervalTimeout = MAXDWORD;
  timeouts->ReadTotalTimeoutMultiplier = 0;
  timeouts->ReadTotalTimeoutConstant = 0;
  // A 100-byte write gets 100 * 1 + 500 = 600 ms.
  timeouts->WriteTotalTimeoutMultiplier = 1;
  timeouts->WriteTotalTimeoutConstant = 500;
  return ERROR_SUCCESS;
}

VkResult VkOpenApplicationPortEx(const VkCardInfo* info, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                 DWORD creation, DWORD flags, HANDLE templateFile, HANDLE* port) {
  {
    // The entry ends with this block, so it is not held while CreateFileW waits for the driver.
    LibraryEntry entry;
    if (!Lib().initialized) return ERROR_NOT_READY;
  }
  if (info == nullptr || port == nullptr) return ERROR_INVALID_PARAMETER;
  HANDLE h = CreateFileW(info->ApplicationPortName, access, sharing, security, creation, flags, templateFile);
  if (h == INVALID_HANDLE_VALUE) {
    *port = INVALID_HANDLE_VALUE;
    return XGetLastError();
  }
  if (info->PortType != CardApplicationPortTypeSerial) {
    *port = h;
    return ERROR_SUCCESS;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  COMMTIMEOUTS timeouts{};
  VkResult rc = ERROR_SUCCESS;
  // VkGetDefaultCommSettings tests for initialisation again, so a shutdown since the first test
  // ends in 21 with the port closed below.
  if (!GetCommState(h, &dcb)) {
    rc = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: VkOpenApplicationPortEx(): GetCommState() failed, rc=0x%x", rc);
  } else if ((rc = VkGetDefaultCommSettings(info, &dcb, &timeouts)) != ERROR_SUCCESS) {
    // returned as it is
  } else if (!SetCommState(h, &dcb)) {
    rc = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: VkOpenApplicationPortEx(): SetCommState() failed, rc=0x%x", rc);
  } else if (!SetCommTimeouts(h, &timeouts)) {
    rc = XGetLastError();
    XLogEx(XLOG_ERROR, u"Vk: VkOpenApplicationPortEx(): SetCommTimeouts() failed, rc=0x%x", rc);
  }
  if (rc != ERROR_SUCCESS) {
    CloseHandle(h);
    *port = INVALID_HANDLE_VALUE;
    return rc;
  }
  *port = h;
  return ERROR_SUCCESS;
}

VkResult VkOpenApplicationPort(const VkCardInfo* info, HANDLE* port) {
  // Because of FILE_FLAG_OVERLAPPED, reads and writes on this handle must pass an OVERLAPPED
  // structure.
  return VkOpenApplicationPortEx(info, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                                 nullptr, port);
}

VkResult VkCloseApplicationPort(HANDLE port) { return CloseHandle(port) ? ERROR_SUCCESS : XGetLastError(); }

BOOL VkIsFirstInsertionsFakeRemoval() {
  LibraryEntry entry;
  LibraryState& s = Lib();
  if (!s.initialized) return FALSE;
  if (s.info.State == CardStateStopped || s.info.State == CardStateStopping || s.info.Model == 0 ||
      s.card.fakeRemovalTested) {
    return FALSE;
  }
  // Marked before the outcome is known: a first query that ends in FALSE uses up the card's one
  // test too, while queries on a stopped card return above and leave it unused.
  s.card.fakeRemovalTested = true;
  if ((s.info.cardDriverCapabilities & CardDriverCapabilitiesSmartCardReader) == 0) {
    // Asked here whatever the card's capabilities say.
    if (CurrentCard() == nullptr) return FALSE;
    s.card.readerLookedFor = false;
    DetectSmartCardReader();
    if (s.info.SmartCardReaderName[0] == 0) return FALSE;
  }
  ULONG status = 0;
  ULONG problem = 0;
  const CONFIGRET rc = CM_Get_DevNode_Status(&status, &problem, s.info.DevNode, 0);
  if (rc != CR_SUCCESS) {
    XLogEx(XLOG_DETAIL, u"Vk: VkIsFirstInsertionsFakeRemoval(): CM_Get_DevNode_Status for devnode 0x%x failed with 0x%x",
           s.info.DevNode, rc);
    return FALSE;
  }
  XLogEx(XLOG_DETAIL, u"Vk: DevNode 0x%x status is 0x%x, problem# is %d", s.info.DevNode, status,
         static_cast<int>(problem));
  // The problem number has meaning only while DN_HAS_PROBLEM is set.
  if ((status & DN_HAS_PROBLEM) != 0 && problem == 1) {
    XLogEx(XLOG_WARNING, u"Vk: Fake removal detected due to the first insertion of a device with a smart card reader");
    return TRUE;
  }
  return FALSE;
}

BOOL VkIsExclusiveModeActive() {
  // This comes first because the process's own exclusive mutex would otherwise be found below and
  // taken for another program's.
  if (VkIsExclusiveMode()) return FALSE;
  if (VkIsForeignSuspensionPending()) return TRUE;
  HANDLE mutex = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, ExclusiveMutexName().c_str());
  if (mutex == nullptr) return FALSE;
  // The mutex's existence is the answer, so ownership is not taken; a handle left open would keep
  // the object alive after its holder has gone.
  CloseHandle(mutex);
  return TRUE;
}

#endif
