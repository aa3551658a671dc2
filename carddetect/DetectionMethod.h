// How each kind of subdevice is detected, read from the card database's
// "XXModemDetect", "XXAppPortDetect", "XXApp2PortDetect" and
// "XXDbgPortDetect" values: "0x1" (polling, and "0x3" Broadcom polling for
// the application ports), or an event-based method with the detection-event
// mask after a comma ("0x2,0x2", "0x4,0x11"). A value that does not read
// falls back to polling with a warning naming the card; a missing value
// disables that kind.
#pragma once

#include <optional>
#include <string>

#include "platform/core/WinTypes.h"

namespace veskor {

// Methods; the same numbers for every kind, each kind knowing a subset.
enum DetectionMethodValue : DWORD {
  DetMethodDisabled = 0,
  DetMethodDefaultPolling = 1,     // ModemDetMethodDefaultPolling, AppPortDetMethodDefaultPolling, ...
  DetMethodDefaultEventBased = 2,  // ModemDetMethodDefaultEventBased, ...
  DetMethodBroadcomPolling = 3,    // application ports only
  DetMethodBroadcomEventBased = 4, // application ports only
};

enum class DetectionKind { Modem, AppPort, App2Port, DbgPort };

struct DetectionMethod {
  DWORD method = DetMethodDisabled;
  DWORD mask = 0;  // DetectionEvent bits for the event-based methods
};

// Reads the method of `kind` from the card's value (nullopt: the key is
// absent). `cardName` null means no card is known. Logs the warnings of the
// fallbacks.
DetectionMethod DetermineDetectionMethod(DetectionKind kind, const char16_t* cardName,
                                         const std::optional<std::u16string>& value);

// Logs the method in use, as "Vk: Modem detection method is set to ...".
void LogDetectionMethod(DetectionKind kind, const DetectionMethod& method);

bool IsPollingMethod(DetectionKind kind, DWORD method);
bool IsEventMethod(DetectionKind kind, DWORD method);

}  // namespace veskor
