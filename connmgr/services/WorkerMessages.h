// Messages between the main window and the worker thread, and the records
// they carry.
//
// Requests go to the worker as thread messages; results come back to the main
// window as window messages. A record posted with a message belongs to the
// receiver, which frees it; when a post fails, the sender frees it. Records
// are never pointers into the modem state cache: a request naming a stored
// SMS, phone-book entry or network carries a copy of that record, which the
// worker frees (or passes back, see below).
//
//   request (worker)            wParam                         lParam
//   WM_APP_TECHNOLOGY_MODE      0                              mode: 3 auto, 1 UMTS only, 0 GPRS only
//   WM_APP_SET_PIN_MODE         1 on, 0 off                    PIN (AllocPostedText)
//   WM_APP_PROFILE              0                              new CProfile
//   WM_APP_CONNECTION           0                              1 connect, 0 disconnect
//   WM_APP_DIAGNOSTICS          REQUEST_MARKER                 0
//   WM_APP_SMS_REQUEST          0 store and send, 1 store,     new CxPhysicalSmsMessage (index -1 for
//                               2 delete                       one never stored)
//   WM_APP_STATISTICS           0                              0
//   WM_APP_NETWORK_SELECTION    REQUEST_MARKER                 new CxNetworkInformation (manual), 0 (automatic)
//   WM_APP_NETWORK_SCAN         REQUEST_MARKER                 0
//   WM_APP_PHONEBOOK_REQUEST    0 write, 1 delete              new CxSimPhonebookEntry; passed back with
//                                                              WM_APP_PHONEBOOK_EVENT on success, freed
//                                                              by the worker otherwise
//   WM_APP_SET_LED              1 on, 0 off                    0
//   WM_APP_USSD_REQUEST         command (AllocPostedText)      0
//   WM_APP_ENTER_PIN            0                              PIN
//   WM_APP_ENTER_PUK            PUK                            new PIN
//   WM_APP_CHANGE_PIN           old PIN                        new PIN
//
// Results (main window): see CWorkerThread.h. Records posted to the main
// window: WM_APP_PROFILE (new CProfile), WM_APP_SMS_EVENT 5 (new
// CxPhysicalSmsMessage), WM_APP_PHONEBOOK_EVENT 0 and 1 (the request's
// CxSimPhonebookEntry), WM_APP_USSD_RESPONSE (AllocPostedText of 257
// characters).
#pragma once

#include "platform/core/WinTypes.h"
#include "platform/windows/Windows.h"

inline constexpr UINT WM_APP_REFRESH_STATUS = WM_APP + 5;
inline constexpr UINT WM_APP_PIN_REQUIRED = WM_APP + 6;
inline constexpr UINT WM_APP_PUK_REQUIRED = WM_APP + 7;
inline constexpr UINT WM_APP_DEVICE_NOT_READY = WM_APP + 10;
inline constexpr UINT WM_APP_SIM_READY = WM_APP + 11;
inline constexpr UINT WM_APP_ERROR = WM_APP + 12;
inline constexpr UINT WM_APP_TECHNOLOGY_MODE = WM_APP + 13;
inline constexpr UINT WM_APP_SET_PIN_MODE = WM_APP + 14;
inline constexpr UINT WM_APP_PROFILE = WM_APP + 15;
inline constexpr UINT WM_APP_CONNECTION = WM_APP + 16;
inline constexpr UINT WM_APP_INTERFACE_COUNT = WM_APP + 17;
inline constexpr UINT WM_APP_DIAGNOSTICS = WM_APP + 18;
inline constexpr UINT WM_APP_SMS_EVENT = WM_APP + 19;
inline constexpr UINT WM_APP_SMS_REQUEST = WM_APP + 20;
inline constexpr UINT WM_APP_HOME_NETWORK_CHANGED = WM_APP + 21;
inline constexpr UINT WM_APP_STATISTICS = WM_APP + 22;
inline constexpr UINT WM_APP_NETWORK_SELECTION = WM_APP + 23;
inline constexpr UINT WM_APP_NETWORK_SCAN = WM_APP + 24;
inline constexpr UINT WM_APP_PHONEBOOK_EVENT = WM_APP + 25;
inline constexpr UINT WM_APP_PHONEBOOK_REQUEST = WM_APP + 26;
inline constexpr UINT WM_APP_USSD_RESPONSE = WM_APP + 27;
inline constexpr UINT WM_APP_AUTO_CONNECT_CHECK = WM_APP + 28;
inline constexpr UINT WM_APP_SET_LED = WM_APP + 29;
inline constexpr UINT WM_APP_USSD_REQUEST = WM_APP + 30;
inline constexpr UINT WM_APP_ENTER_PIN = WM_APP + 31;
inline constexpr UINT WM_APP_ENTER_PUK = WM_APP + 32;
inline constexpr UINT WM_APP_CHANGE_PIN = WM_APP + 33;

// wParam of the requests the selection and diagnostics dialogs make, and of
// the worker's answers to them.
inline constexpr WPARAM REQUEST_MARKER = 123;
inline constexpr WPARAM REPLY_MARKER = 321;
// wParam of WM_APP_DIAGNOSTICS after a device-state check.
inline constexpr WPARAM DIAGNOSTICS_AFTER_DEVICE_CHECK = 100;

// WM_APP_SMS_EVENT wParam values.
inline constexpr WPARAM SMS_EVENT_SENT = 0;
inline constexpr WPARAM SMS_EVENT_STORED = 1;
inline constexpr WPARAM SMS_EVENT_DELETED = 2;
inline constexpr WPARAM SMS_EVENT_ALL_READ = 3;
inline constexpr WPARAM SMS_EVENT_UNREAD_ARRIVED = 4;
inline constexpr WPARAM SMS_EVENT_CLASS0 = 5;

// A heap text for a message (PIN, PUK, USSD command or answer), at least
// `minChars` characters plus a terminator, zero-filled past the text.
LPWSTR AllocPostedText(LPCWSTR text, std::size_t minChars = 0);
// Frees it; a secret (PIN, PUK) is overwritten first (WipeText). Null does
// nothing.
void FreePostedText(LPWSTR text, bool secret);
// Overwrites the text's characters with zeros, in a way the compiler keeps.
void WipeText(LPWSTR text);

// Frees the record a posted message carries, for a message that is dropped
// or that no one handles: a thread message (hwnd null) as a request to the
// worker, a window message as a result to the main window or a dialog (the
// tables above). Messages without a record do nothing; texts that may hold a
// code are wiped.
void FreePostedRecord(const MSG& msg);
