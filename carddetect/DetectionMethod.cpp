#include "carddetect/DetectionMethod.h"

#include "platform/core/Format.h"
#include "support/XLog.h"

namespace veskor {
namespace {

struct KindTexts {
  const char16_t* function;  // "DetermineModemDetectionMethod"
  const char16_t* what;      // "modem"
  const char16_t* logFunction;
  const char16_t* title;     // "Modem"
  const char16_t* prefix;    // "ModemDetMethod"
  const char16_t* unknownWhat;
};

// The texts are function-local statics, so the returned reference stays valid. App2Port shares the
// method prefix and the "unknown" text with AppPort. The return after the switch covers a value
// outside the enumeration.
const KindTexts& Texts(DetectionKind kind) {
  static const KindTexts modem{u"DetermineModemDetectionMethod", u"modem", u"LogModemDetectionMethod", u"Modem",
                               u"ModemDetMethod", u"modem"};
  static const KindTexts app{u"DetermineAppPortDetectionMethod", u"application port", u"LogAppPortDetectionMethod",
                             u"Application port", u"AppPortDetMethod", u"application port"};
  static const KindTexts app2{u"DetermineApp2PortDetectionMethod", u"application2 port",
                              u"LogApp2PortDetectionMethod", u"Application2 port", u"AppPortDetMethod",
                              u"application port"};
  static const KindTexts dbg{u"DetermineDbgPortDetectionMethod", u"debug port", u"LogDbgPortDetectionMethod",
                             u"Debug port", u"DbgPortDetMethod", u"debug port"};
  switch (kind) {
    case DetectionKind::Modem: return modem;
    case DetectionKind::AppPort: return app;
    case DetectionKind::App2Port: return app2;
    case DetectionKind::DbgPort: return dbg;
  }
  return modem;
}

bool IsAppKind(DetectionKind kind) { return kind == DetectionKind::AppPort || kind == DetectionKind::App2Port; }

}  // namespace

// The Broadcom methods count only for the two application port kinds; for a modem or debug port
// the same number is treated as unknown.
bool IsPollingMethod(DetectionKind kind, DWORD method) {
  return method == DetMethodDefaultPolling || (IsAppKind(kind) && method == DetMethodBroadcomPolling);
}

bool IsEventMethod(DetectionKind kind, DWORD method) {
  return method == DetMethodDefaultEventBased || (IsAppKind(kind) && method == DetMethodBroadcomEventBased);
}

DetectionMethod DetermineDetectionMethod(DetectionKind kind, const char16_t* cardName,
                                         const std::optional<std::u16string>& value) {
  const KindTexts& t = Texts(kind);
  DetectionMethod result;
  if (cardName == nullptr) {
    XLogEx(XLOG_WARNING, u"Vk: %s(): Warning, no card is detected", t.function);
    return result;
  }
  // No value differs from an empty one: here the defaults of DetectionMethod are returned
  // unchanged, while an empty string selects default polling with a warning.
  if (!value) {
    return result;
  }
  result.method = DetMethodDefaultPolling;
  if (value->empty()) {
    XLogEx(XLOG_WARNING, u"Vk: %s(): Warning, %s detection string for card %s is empty, using default polling method",
           t.function, t.what, cardName);
    return result;
  }
  unsigned number = 0;
  if (swscanf(value->c_str(), u"0x%x", &number) == 1 && IsPollingMethod(kind, number)) {
    result.method = number;
    return result;
  }
  WCHAR parameter[260] = {};
  // The width of 259 leaves room for the terminator in the 260 characters of parameter.
  if (swscanf(value->c_str(), u"0x%x,%259s", &number, parameter) == 2) {
    if (IsEventMethod(kind, number)) {
      unsigned mask = 0;
      if (swscanf(parameter, u"0x%x", &mask) == 1) {
        // Method and mask are set together, only after the mask has been read. Otherwise an event
        // method could remain with no usable mask.
        result.method = number;
        result.mask = mask;
      } else {
        XLogEx(XLOG_WARNING,
               u"Vk: %s(): Warning, %s detection parameter for card %s & method %d is corrupted, using default "
               u"polling method",
               t.function, t.what, cardName, static_cast<int>(number));
      }
    } else {
      XLogEx(XLOG_WARNING, u"Vk: %s(): Unknown %s detection method (%d), using default polling method", t.function,
             t.what, static_cast<int>(number));
    }
    return result;
  }
  XLogEx(XLOG_WARNING, u"Vk: %s(): Warning, %s detection string for card %s is corrupted, using default polling method",
         t.function, t.what, cardName);
  return result;
}

void LogDetectionMethod(DetectionKind kind, const DetectionMethod& m) {
  const KindTexts& t = Texts(kind);
  switch (m.method) {
    case DetMethodDisabled:
      XLogEx(XLOG_DETAIL, u"Vk: %s detection is disabled", t.title);
      return;
    case DetMethodDefaultPolling:
      XLogEx(XLOG_DETAIL, u"Vk: %s detection method is set to %sDefaultPolling", t.title, t.prefix);
      return;
    case DetMethodDefaultEventBased:
      XLogEx(XLOG_DETAIL, u"Vk: %s detection method is set to %sDefaultEventBased, insertion event mask=0x%x", t.title,
             t.prefix, m.mask);
      return;
    case DetMethodBroadcomPolling:
      if (IsAppKind(kind)) {
        XLogEx(XLOG_DETAIL, u"Vk: %s detection method is set to %sBroadcomPolling", t.title, t.prefix);
        return;
      }
      // For a modem or debug port a Broadcom method leaves the switch and is reported as unknown
      // below.
      break;
    case DetMethodBroadcomEventBased:
      if (IsAppKind(kind)) {
        XLogEx(XLOG_DETAIL, u"Vk: %s detection method is set to %sBroadcomEventBased, insertion event mask=0x%x",
               t.title, t.prefix, m.mask);
        return;
      }
      break;
    default:
      break;
  }
  XLogEx(XLOG_WARNING, u"Vk: %s(): Warning, unknown %s detection method (0x%x)", t.logFunction, t.unknownWhat,
         m.method);
}

}  // namespace veskor
