// The dispatcher of unsolicited results (and of the solicited answers that
// share their prefixes: +CREG?, +CGREG?, _OCTI?, _OIDLETEXT?, _OEANT,
// *MRINFO?). Runs on the receiver thread: it parses the line from behind its
// prefix and either sets a cached state of the device (under the device
// mutex; the setters post the events) or posts the work that needs commands
// to the communicator window. A malformed line throws to the engine, which
// logs and drops it; reception goes on.
#include <algorithm>

#include "modem/Device.h"
#include "modem/SimAlpha.h"
#include "modem/SmsPdu.h"
#include "modem/SmsTimeStamp.h"
#include "modem/UnsolicitedPrefixes.h"
#include "support/XLog.h"
#include "support/XMemory.h"

namespace GSM {
namespace {

enum Row : INT {
  kRing = 0, kClip = 1, kColp = 2, kBusy = 3, kNoCarrier = 4, kCreg = 5, kCgreg = 6, kCmti = 7, kSigq = 8,
  kEant = 9, kCds = 11, kCmt = 12, kSsysi = 14, kCusd = 15, kCti = 19, kGact = 20, kWstat = 21, kIdleText = 22,
  kAntPos = 23, kWanCall = 24, kMcsq = 26, kMrinfo = 27,
};

// A text in the modem's character set as the device's coding reads it:
// hexadecimal UCS2 (tagged on the Broadcom stack) while UCS2 string support
// is on. Text that does not decode stays as it came.
std::u16string DecodedModemText(std::u16string text, INT coding) {
  if (coding == QuotedString::kPlain) return text;
  std::u16string decoded;
  if (!DecodeSimAlpha(text, decoded, coding == QuotedString::kSimTagged, false)) return text;
  return decoded;
}

const char16_t* LogName(INT row) {
  switch (row) {
    case kClip: return u"cClip";
    case kColp: return u"cColp";
    case kBusy: return u"cBusy";
    case kNoCarrier: return u"cNoCarrier";
    case kCreg: return u"cCircuitSwitchedRegistration";
    case kCgreg: return u"cPacketSwitchedRegistration";
    case kCmti: return u"cNewMessage";
    case kSigq: return u"cSignalQuality";
    case kEant: return u"cWcdmaSignalQuality";
    case kCds: return u"cStatusReport";
    case kCmt: return u"cNewMessage0";
    case kSsysi: return u"cAccessTechnology";
    case kCti: return u"cCellType";
    case kGact: return u"cPdpContextChange";
    case kWstat: return u"cCellRadioSwitch";
    case kIdleText: return u"cIdleText";
    case kAntPos: return u"cAntennaPosition";
    case kWanCall: return u"cDataCallState";
    case kMcsq: return u"cBcmSignalQuality";
    case kMrinfo: return u"cBcmRadioTechnology";
    default: return nullptr;
  }
}

// "number [,n]": the state alone (unsolicited) or mode, comma, state (answer).
INT ReadStateAfterOptionalMode(AnswerLine& line) {
  INT value = line.ReadNumber();
  if (line.CharIfPresent(u',')) value = line.ReadNumber();
  return value;
}

}  // namespace

void Device::HandleUnsolicited(AnswerLine& line, INT row) {
  if (row == kCusd) {
    XLogEx(XLOG_DETAIL, u"Unsolicited::cUssdMessage");
  } else if (const char16_t* name = LogName(row)) {
    XLogEx(XLOG_DETAIL, u"Cx: Unsolicited::%s", name);
  } else {
    XLogEx(XLOG_DETAIL, u"Cx: Ignored the unsupported unsolicited input...");
    return;
  }

  switch (row) {
    case kClip:
      OnClip(line);
      break;
    case kColp:
      if (GetVoiceState() == VoiceStateDialing) SetVoiceState(VoiceStateConnected);
      break;
    case kBusy:
    case kNoCarrier: {
      const VoiceState voice = GetVoiceState();
      if (voice != VoiceStateNotReady && voice != VoiceStateDisconnected) SetVoiceState(VoiceStateDisconnected);
      break;
    }
    case kCreg:
      communicator_.PostInternal(WM_CS_REGISTRATION_CHANGED, static_cast<WPARAM>(ReadStateAfterOptionalMode(line)), 0);
      break;
    case kCgreg:
      communicator_.PostInternal(WM_PS_REGISTRATION_CHANGED, static_cast<WPARAM>(ReadStateAfterOptionalMode(line)), 0);
      break;
    case kCmti: {
      line.ReadQuoted();
      line.ExpectChar(u',');
      const INT modemIndex = line.ReadNumber();
      const INT index = InterfaceSmsIndex(modemIndex);
      if (index < 0) {
        // Below the chipset's first place: no index the interface can name.
        XLogEx(XLOG_WARNING, u"Cx: Skipping the new SMS at modem index %d", modemIndex);
        break;
      }
      communicator_.PostEvent(EventPhysicalSmsMessageArrived, static_cast<UINT_PTR>(index));
      if (IsSmsConcatenationOn()) communicator_.PostInternal(WM_NEW_SMS_INDEX, static_cast<WPARAM>(index), 0);
      break;
    }
    case kSigq:
    case kMcsq: {
      const INT rssi = line.ReadNumber();
      line.ExpectChar(u',');
      const INT ber = line.ReadNumber();
      SetSignal(rssi, ber);
      break;
    }
    case kEant:
      SetWcdmaSignal(line.ReadNumber());
      break;
    case kCds:
    case kCmt:
      OnPdu(line, row);
      break;
    case kSsysi: {
      const INT n = line.ReadNumber();
      SetAccessTechnology(n == 0   ? PacketSwitchedTechnologyGprs
                          : n == 2 ? PacketSwitchedTechnologyUmts
                                   : PacketSwitchedTechnologyNone);
      if (n == 0 || n == 2) {
        if (IsRegistered(GetCsState())) communicator_.PostEvent(EventCsNetworkStateChanged, 0);
        if (IsRegistered(GetPsState())) communicator_.PostEvent(EventPsNetworkStateChanged, 0);
      }
      break;
    }
    case kCusd:
      OnUssd(line);
      break;
    case kCti:
      Set2gCellType(ReadStateAfterOptionalMode(line));
      break;
    case kGact: {
      const INT context = line.ReadNumber();
      line.ExpectChar(u',');
      const INT state = line.ReadNumber();
      communicator_.PostInternal(WM_PDP_CONTEXT_CHANGED, static_cast<WPARAM>(context), state == 1 ? 1 : 0);
      break;
    }
    case kWstat:
      communicator_.PostEvent(EventCellRadioSwitched, 0);
      break;
    case kIdleText: {
      line.ReadNumber();
      line.ExpectChar(u',');
      SetIdleText(DecodedModemText(line.ReadQuoted(), GetUcsCoding()));
      break;
    }
    case kAntPos: {
      const INT position = line.ReadNumber();
      if (IsSmartAntennaSupported()) {
        SetAntennaPosition(position == 1 ? SmartAntennaPulledOut : SmartAntennaPushedIn);
      }
      break;
    }
    case kWanCall:
      break;
    case kMrinfo: {
      const INT a = line.ReadNumber();
      line.ExpectChar(u',');
      line.ReadNumber();
      SetEdgeState((a >> 1) & 1);
      break;
    }
    default:
      break;
  }
}

void Device::OnClip(AnswerLine& line) {
  std::u16string number = line.ReadQuoted();
  if (GetVoiceState() != VoiceStateDisconnected) return;
  if (!number.empty() && number[0] != u'+' && !(number[0] >= u'0' && number[0] <= u'9')) {
    XLogEx(XLOG_DETAIL, u"Cx: Caller's phone number is unknown");
    number.clear();
  }
  SetCallerNumber(std::move(number));
  SetVoiceState(VoiceStateRinging);
}

void Device::OnUssd(AnswerLine& line) {
  const INT state = line.ReadNumber();
  std::u16string text;
  if (line.CharIfPresent(u',')) {
    text = line.ReadQuoted();
    // The data coding scheme is optional (3GPP TS 27.007 7.15); without it
    // the text is in the default coding.
    if (line.CharIfPresent(u',')) line.ReadNumber();
    text = DecodedModemText(std::move(text), GetUcsCoding());
  }
  auto* result = static_cast<CxUssdResult*>(XAlloc(sizeof(CxUssdResult)));
  if (result == nullptr) CxThrow(E_OUTOFMEMORY);
  *result = CxUssdResult{};
  result->state = state;
  CxTextOut(result->text, 257, text);
  // The communicator frees the record when it cannot be posted.
  communicator_.PostEvent(EventUssdResultArrived, reinterpret_cast<UINT_PTR>(result));
}

void Device::OnPdu(AnswerLine& line, INT row) {
  INT length = 0;
  if (row == kCds) {
    length = line.ReadNumber();
  } else {
    line.ReadNumber(true, 0);  // the alpha field, empty in PDU mode
    line.ExpectChar(u',');
    length = line.ReadNumber();
    if (IsBroadcomStack()) line.ExpectChar(u' ');
  }
  line.ExpectChar(u';');
  const std::u16string pdu = line.RestOfLine();
  if (pdu.empty()) {
    XLogEx(XLOG_ERROR, u"Cx: Unsolicited::HandleUnsolicited(): PDU is empty!");
    return;
  }
  SMS::PduDecodeOptions options;
  options.broadcomStack = IsBroadcomStack();
  const SMS::SmsPdu message(pdu, length, options);
  HRESULT hr = S_OK;
  if (row == kCds) {
    if (message.statusReport == 0 || message.type == CxSmsTypeInvalid) {
      hr = CxMakeLibraryError(CX_E_PDU_EMPTY);
    } else if (auto* report = static_cast<CxSmsStatusReport*>(XAlloc(sizeof(CxSmsStatusReport)))) {
      *report = CxSmsStatusReport{};
      report->timeStamp = SMS::TimeStampToFileTime(message.timeStamp);
      CxTextOut(report->recipient, 22, message.number);
      report->status = message.status;
      hr = communicator_.PostEvent(EventSmsStatusReportArrived, reinterpret_cast<UINT_PTR>(report));
    } else {
      hr = E_OUTOFMEMORY;
    }
  } else {
    if (message.statusReport != 0 || message.type == CxSmsTypeInvalid) {
      hr = CxMakeLibraryError(CX_E_PDU_EMPTY);
    } else if (auto* record = static_cast<CxPhysicalSmsMessage*>(XAlloc(sizeof(CxPhysicalSmsMessage)))) {
      *record = CxPhysicalSmsMessage{};
      SMS::FillPhysicalSmsMessage(0, 0, message, 0, *record);
      hr = communicator_.PostEvent(EventTemporaryPhysicalSmsMessageArrived, reinterpret_cast<UINT_PTR>(record));
    } else {
      hr = E_OUTOFMEMORY;
    }
  }
  if (FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: Unsolicited::HandleUnsolicited(): Processing temporary message failed with 0x%x", hr);
  }
}

}  // namespace GSM
