// The modem start-up sequence (CxInitDevice) and the set-up steps that run
// again later. The flow:
//
//   guards -> Probe (AT, three tries) -> CheckGobiFirmware -> ATE0, AT+CMEE=1
//   -> AT+CGMR -> character set -> [full start-up: technology selection or
//   radio on, signal reports, WCDMA reports, voice, removability,
//   registration events, SIM home codes, idle text, smart antenna, HSxPA
//   category] -> SMS concatenation -> Initialized -> voice state -> PIN state
//   -> SIM state.
//
// Tolerant steps take "ERROR" and +CME ERROR 100 as "feature absent"; any
// other failure ends the start-up with the device still Found.
#include <algorithm>

#include "modem/Device.h"
#include "modem/Operation.h"
#include "modem/DeviceOperations.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"

namespace GSM {
namespace {

// Compared against by Probe, which gives up at once on this code but carries on after other
// failures.
constexpr HRESULT kNotReady = CxMakeLibraryError(CX_E_DEVICE_NOT_READY);

// Sends one command with its time-out and waits for "OK"; throws the failure.
void Command(Device& device, std::u16string_view text, DWORD timeoutMs = Modem::kDefaultTimeoutMs) {
  device.SetTimeout(timeoutMs);
  device.Append(text).Send();
  device.WaitForFinalResult();
}

// Runs step; "ERROR" and +CME ERROR 100 (unknown) count as the feature being
// absent (false), other failures are thrown on.
template <class Step>
bool Tolerant(Step&& step) {
  try {
    step();
    return true;
  } catch (const CxException& e) {
    // The numeric +CME code can be recognised here because AT+CMEE=1 has been sent before the
    // tolerant steps run.
    if (e.Code() == CxMakeLibraryError(CX_E_MODEM_ERROR) || e.Code() == CxMakeCmeError(100)) return false;
    throw;
  }
}

// Despite the name, it does not ask for the Initialized state. The set-up steps guarded by it run
// inside the start-up, while the device has not reached that state yet.
HRESULT InitializedAndReady(Device& device) {
  return CommonGuards(device, Device::kNotExiting | Device::kPortUp);
}

std::u16string TrimLeft(std::u16string text) {
  // For a text of blanks only, the search gives npos; the minimum turns that into the full length
  // and the result is empty.
  text.erase(0, std::min(text.find_first_not_of(u' '), text.size()));
  return text;
}

// One start-up run. The steps report failure by throwing, and the OperationBoundary in Run turns
// that into the HRESULT of the whole sequence. The card data is copied once, so each step decides
// on the same values.
class StartUp {
 public:
  StartUp(Device& device, bool full, DWORD waitMs, bool sms)
      : device_(device), card_(device.CardInfo()), full_(full), waitMs_(waitMs), sms_(sms) {}

  HRESULT Run() {
    if (const HRESULT hr = CommonGuards(device_, Device::kNotExiting); FAILED(hr)) return hr;
    // An initialized device gets no commands at all, even when this call asks for a full start-up
    // or another concatenation setting.
    if (device_.GetDeviceState() == DeviceStateInitialized) return S_OK;
    if (const HRESULT hr = Probe(); FAILED(hr)) return hr;
    return OperationBoundary([&] {
      CheckGobiFirmware();
      // Must come before the steps that look at +CME ERROR numbers: AT+CMEE=1 makes the modem send
      // numeric codes instead of a plain "ERROR".
      Check(EnableExtendedErrors(device_));
      Command(device_, u"AT+CGMR", 3000);
      if (!IsModel6000()) Check(SetCharacterSet(device_));
      if (full_) FullStartUp();
      XLogEx(XLOG_DETAIL, u"Cx: SMS concatenation support is %s", sms_ ? u"enabled" : u"disabled");
      device_.SetSmsConcatenation(sms_);
      // Has to be set before LookAtSim, since QueryPinPukState refuses to work in any other state.
      // An exception from an earlier step skips this line, so the state stays as it was.
      device_.SetDeviceState(DeviceStateInitialized);
      const bool csRegistered = device_.GetCsState() == NetworkStateRegistered ||
                                device_.GetCsState() == NetworkStateRegisteredRoaming;
      // Voice needs both the feature and a circuit-switched registration, home or roaming. When
      // full_ is false, Voice() has not run, and the support flag is the one the device already
      // held.
      device_.SetVoiceState(device_.IsVoiceSupported() && csRegistered ? VoiceStateDisconnected : VoiceStateNotReady);
      LookAtSim();
      return S_OK;
    });
  }

 private:
  // Brings helpers that return an HRESULT into the throwing style of the steps.
  static void Check(HRESULT hr) {
    if (FAILED(hr)) CxThrow(hr);
  }
  bool Started() const { return card_.State == CardStateStarted; }
  bool IsBroadcom() const { return Started() && card_.StackType == 3; }
  bool IsModel6000() const { return Started() && (card_.Model == 0x6000 || card_.Model == 0x6100); }

  HRESULT Probe() {
    if (waitMs_ != 0) {
      XLogEx(XLOG_DETAIL, u"Cx: Waiting %d milliseconds before initializing...", static_cast<INT>(waitMs_));
      Sleep(waitMs_);
    }
    const HRESULT cr = OperationBoundary([&] {
      device_.DiscardAnswers();
      // A carriage return ends a command line, so characters left over in the modem cannot become
      // a prefix of the first "AT". Any failure here other than kNotReady is ignored.
      device_.Append(u"\r").Send(Modem::SendMode::kRaw);
      return S_OK;
    });
    if (cr == kNotReady) return cr;
    // A silent modem costs three time-outs of 2000 ms and two pauses of 999 ms, about 8 seconds on
    // top of waitMs_.
    for (int attempt = 1; attempt <= 3; ++attempt) {
      const HRESULT hr = OperationBoundary([&] {
        Command(device_, u"AT", 2000);
        return S_OK;
      });
      if (SUCCEEDED(hr)) return S_OK;
      if (hr == kNotReady) return hr;
      if (attempt == 3) break;
      // The pause is cut into slices so that a device going down is noticed within a third of a
      // second.
      for (int pause = 0; pause < 3; ++pause) {
        Sleep(333);
        if (device_.IsGoingDown()) return kNotReady;
      }
    }
    // A modem that stays silent is tried all the same: the next commands
    // fail with their own time-outs.
    return S_OK;
  }

  void CheckGobiFirmware() {
    if (!(Started() && IsGobi(card_.Model))) return;
    device_.SetTimeout(3000);
    device_.Append(u"ATI").Send();
    bool cdma = false;
    while (!device_.AtFinalResult()) {
      const std::u16string line = device_.RestOfLine();
      device_.PopLine();
      // A GSM modem lists +CGSM among its capabilities: "+GCAP: +CGSM,+DS,+ES" passes, while the
      // same line without +CGSM marks the firmware as CDMA. A line shorter than 12 characters
      // holds too little to judge, and an answer with no +GCAP line passes as well.
      if (line.size() >= 12 && line.compare(0, 6, u"+GCAP:") == 0 && line.find(u"+CGSM") == std::u16string::npos) {
        cdma = true;
      }
    }
    // The answer is read to its end before the verdict is thrown, so nothing of it is left for the
    // next command.
    device_.WaitForFinalResult();
    if (cdma) {
      XLogEx(XLOG_ERROR, u"Cx: Gobi firmware is CDMA/EVDO, currently not supported");
      CxThrowLibraryError(CX_E_UNSUPPORTED_FIRMWARE);
    }
  }

  void FullStartUp() {
    TechnologySelection();
    // Comes after TechnologySelection so that it replaces whatever technology was read there.
    if (card_.State < CardStateStarted || card_.WwanCap == 3 || card_.WwanCap == 7) {
      device_.SetAccessTechnology(PacketSwitchedTechnologyGprs);
    }
    if (IsBroadcom()) {
      Command(device_, u"AT*MCSQ=1", 5000);
    } else if (card_.Model != kModelNoCreg) {
      // Not run through Tolerant: a modem that answers "ERROR" to this ends the start-up, unlike
      // the optional features below.
      Command(device_, u"AT_OSQI=1", 15000);
    }
    if (device_.IsWcdmaSupported()) Tolerant([&] { Command(device_, u"AT_OEANT=1", 5000); });
    if (card_.Model == kModelNoCreg) Command(device_, u"AT_OGACT=1", 5000);
    Voice();
    device_.SetRemovability(DetermineRemovability(device_));
    Check(EnableRegistrationEvents(device_));
    SimHomeCodes();
    if (card_.Model >= kModelMaker2G3G) {
      Tolerant([&] { Command(device_, u"AT_OWIND=1", 5000); });
      // Both commands share one Tolerant step, so the query is not sent when the setting is
      // refused.
      Tolerant([&] {
        Command(device_, u"AT_OIDLETEXT=1", 5000);
        Command(device_, u"AT_OIDLETEXT?", 5000);
      });
    }
    SmartAntenna();
    HsxpaCategory();
  }

  void TechnologySelection() {
    if (card_.Model <= kModelLastOwn && (card_.cardDriverCapabilities & CardDriverCapabilitiesTechnologySelection) != 0 &&
        device_.GetDeviceState() >= DeviceStateFound) {
      device_.SetTimeout(Modem::kDefaultTimeoutMs);
      device_.Append(u"AT_OPSYS=?").Send();
      device_.ExpectLiteral(u"_OPSYS:");
      const std::u16string text = TrimLeft(device_.RestOfLine());
      device_.WaitForFinalResult();
      // A first list holding just the value 1 means there is nothing to select: "(1),(2)" gives
      // true, "(0-3),(2)" gives false. An answer shorter than four characters compares unequal and
      // counts as selectable.
      const bool onlyOne = text.compare(0, 4, u"(1),") == 0;
      // Both flags are set in one call, so the voice flag is passed back unchanged. Voice() does
      // the same with the technology flag.
      device_.SetFeatureFlags(!onlyOne, device_.IsVoiceSupported());
      if (!(card_.Model == kModelNoCreg && onlyOne)) {
        Command(device_, u"AT_OSSYS=1", 15000);
        device_.SetTimeout(15000);
        device_.Append(u"AT_OSSYS?").Send();
        device_.ExpectLiteral(u"_OSSYS:");
        // The first number is read only to get past it; the second decides. "_OSSYS: 1,2" gives
        // UMTS and "_OSSYS: 1,0" gives GPRS, while a value other than 0 and 2 gives None.
        device_.ReadNumber();
        device_.ExpectChar(u',');
        const INT t = device_.ReadNumber();
        device_.WaitForFinalResult();
        device_.SetAccessTechnology(t == 0   ? PacketSwitchedTechnologyGprs
                                    : t == 2 ? PacketSwitchedTechnologyUmts
                                             : PacketSwitchedTechnologyNone);
      }
    } else if (IsBroadcom()) {
      Command(device_, u"AT+CFUN=1", 30000);
    }
  }

  void Voice() {
    bool candidate = false;
    // This stack type is a candidate without being asked; other models except kModelNoCreg are
    // queried.
    if (Started() && card_.StackType == 1) {
      candidate = true;
    } else if (card_.Model != kModelNoCreg) {
      Tolerant([&] {
        device_.SetTimeout(Modem::kDefaultTimeoutMs);
        device_.Append(u"AT_OPCMENABLE?").Send();
        device_.ExpectLiteral(u"_OPCMENABLE:");
        candidate = device_.ReadNumber() == 1;
        device_.WaitForFinalResult();
      });
    }
    bool voice = false;
    if (candidate) {
      // The card counts as voice capable only if it accepts caller and connected line
      // identification. OperationBoundary is used instead of Tolerant, so even a time-out here
      // means "no voice" and does not end the start-up.
      voice = OperationBoundary([&] {
                Command(device_, u"AT+CLIP=1;+COLP=1", 5000);
                return S_OK;
              }) == S_OK;
    }
    device_.SetFeatureFlags(device_.IsTechnologySelectionSupported(), voice);
    XLogEx(XLOG_DETAIL, u"Cx: Voice %s supported by this card", voice ? u"is" : u"is not");
  }

  void SimHomeCodes() {
    std::u16string imsi;
    if (FAILED(ReadImsiOnce(device_, imsi))) return;  // a locked SIM cannot be read
    // Network codes have two or three digits after the three-digit country code, so both lengths
    // are kept. An IMSI starting with 2620112 gives 262011 and 26201. A text no longer than the
    // prefix, or a character that is not a digit within it, gives 0.
    auto prefix = [&](std::size_t digits) -> INT {
      if (imsi.size() <= digits) return 0;
      INT value = 0;
      for (std::size_t i = 0; i < digits; ++i) {
        if (imsi[i] < u'0' || imsi[i] > u'9') return 0;
        value = value * 10 + (imsi[i] - u'0');
      }
      return value;
    };
    device_.SetSimHomeCodes(prefix(6), prefix(5));
  }

  void SmartAntenna() {
    if (card_.Model != 0x1C01 && card_.Model != 0x1C02) return;
    SmartAntennaPosition position = SmartAntennaPushedIn;
    // Any failure in this exchange means the card has no smart antenna; the start-up goes on with
    // the position reported as pushed in.
    const HRESULT hr = OperationBoundary([&] {
      Command(device_, u"AT_OANTPOS=1", 5000);
      device_.SetTimeout(Modem::kDefaultTimeoutMs);
      device_.Append(u"AT_OANTPOS?").Send();
      device_.ExpectLiteral(u"_OANTPOS: ");
      device_.ReadNumber();
      device_.ExpectChar(u',');
      position = device_.ReadNumber() == 1 ? SmartAntennaPulledOut : SmartAntennaPushedIn;
      device_.WaitForFinalResult();
      return S_OK;
    });
    device_.SetSmartAntenna(SUCCEEDED(hr));
    device_.SetAntennaPosition(SUCCEEDED(hr) ? position : SmartAntennaPushedIn);
  }

  void HsxpaCategory() {
    // Bit rates by category, stored from category 1 on. Download category 8 with upload category 5
    // gives kDownload[7] = 7200000 and kUpload[4] = 2000000.
    static constexpr INT kDownload[] = {1200000, 1200000, 1800000, 1800000, 3600000, 3600000,
                                        7200000, 7200000, 10200000, 14400000, 900000, 1800000};
    static constexpr INT kUpload[] = {710000, 1450000, 1450000, 2890000, 2000000, 5740000};
    if (card_.Model > kModelLastOwn || card_.Model < 0xB00) return;
    // The result is dropped on purpose of control flow: a modem that does not answer this leaves
    // the rates unset, and the start-up still succeeds.
    OperationBoundary([&] {
      device_.SetTimeout(3000);
      device_.Append(u"AT_OHSPACAT?").Send();
      device_.ExpectLiteral(u"_OHSPACAT:");
      const INT down = device_.ReadNumber();
      device_.ExpectChar(u',');
      const INT up = device_.ReadNumber();
      device_.WaitForFinalResult();
      // Protects the table accesses below, which subtract 1 from numbers sent by the modem.
      if (down < 1 || down > 12 || up < 1 || up > 6) CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
      const INT download = kDownload[down - 1];
      const INT upload = kUpload[up - 1];
      device_.SetHsxpaRates(download, upload);
      XLogEx(XLOG_DETAIL, u"Cx: HSxPA category has been set to download=%d bps, upload=%d bps", download, upload);
      return S_OK;
    });
  }

  void LookAtSim() {
    PinPukState pin = PinPukStateUnknown;
    const HRESULT hr = QueryPinPukState(device_, &pin);
    // Returns without touching the SIM state, so a locked SIM does not make the start-up fail.
    if (FAILED(hr) || pin != PinPukStateReady) return;  // the client asks the user for the PIN
    BOOL ready = FALSE;
    const HRESULT simHr = QuerySimReady(device_, &ready);
    if (FAILED(simHr)) {
      XLogEx(XLOG_ERROR, u"Cx: Could not query SIM status (rc=0x%x), assuming SIM is not initialized", simHr);
      ready = FALSE;
    }
    device_.SetSimState(ready ? SimStateInitialized : SimStateUninitialized, false, !ready);
  }

  Device& device_;
  const VkCardInfo card_;
  bool full_;
  DWORD waitMs_;
  bool sms_;
};

}  // namespace

HRESULT RunStartUp(Device& device, bool fullStartup, DWORD waitMs, bool smsConcatenation) {
  return StartUp(device, fullStartup, waitMs, smsConcatenation).Run();
}

HRESULT EnableExtendedErrors(Device& device) {
  if (const HRESULT hr = InitializedAndReady(device); FAILED(hr)) return hr;
  // Applies only when called again later. During start-up the device is not Initialized yet, and
  // the check is passed over.
  if (device.GetDeviceState() == DeviceStateInitialized && device.IsPortBusy()) {
    return CxMakeLibraryError(CX_E_PORT_BUSY);
  }
  return OperationBoundary([&] {
    // Turns the echo off, so that the answers parsed from here on do not begin with the command
    // itself.
    Command(device, u"ATE0", 3000);
    Command(device, u"AT+CMEE=1", 3000);
    return S_OK;
  });
}

HRESULT EnableRegistrationEvents(Device& device) {
  if (const HRESULT hr = InitializedAndReady(device); FAILED(hr)) return hr;
  const LONG model = device.CardModel();
  return OperationBoundary([&] {
    // The setting makes the modem report later changes only; the query after it obtains the
    // registration that already exists. The pairs below follow the same pattern.
    Command(device, u"AT+CGREG=1", 15000);
    Command(device, u"AT+CGREG?", 15000);
    if (model != kModelNoCreg) {
      Command(device, u"AT+CREG=1", 15000);
      Command(device, u"AT+CREG?", 15000);
    }
    if (model >= kModelMaker2G3G) {
      Command(device, u"AT_OCTI=1", 15000);
      Command(device, u"AT_OCTI?", 15000);
    }
    return S_OK;
  });
}

HRESULT SetCharacterSet(Device& device) {
  if (const HRESULT hr = InitializedAndReady(device); FAILED(hr)) return hr;
  const VkCardInfo card = device.CardInfo();
  const bool started = card.State == CardStateStarted;
  const bool gsm = started && (card.StackType == 3 || card.Model == 0x6000 || card.Model == 0x6100);
  return OperationBoundary([&] {
    Command(device, gsm ? u"AT+CSCS=\"GSM\"" : u"AT+CSCS=\"UCS2\"", 3000);
    // Reached only after the modem said "OK", so the flag cannot claim a character set that was
    // refused.
    device.SetUcs2StringSupport(!gsm);
    return S_OK;
  });
}

HRESULT EnableRadioInformation(Device& device) {
  if (const HRESULT hr = InitializedAndReady(device); FAILED(hr)) return hr;
  const VkCardInfo card = device.CardInfo();
  // Other cards have nothing to enable, and this counts as success so that callers need not test
  // the card first.
  if (!(card.State == CardStateStarted && card.StackType == 3)) return S_OK;
  return OperationBoundary([&] {
    Command(device, u"AT*MRINFO=1", 3000);
    Command(device, u"AT*MRINFO?", 3000);
    return S_OK;
  });
}

HRESULT EnableNewMessageIndications(Device& device) {
  if (const HRESULT hr = InitializedAndReady(device); FAILED(hr)) return hr;
  const VkCardInfo card = device.CardInfo();
  const bool model6000 = card.State == CardStateStarted && (card.Model == 0x6000 || card.Model == 0x6100);
  return OperationBoundary([&] {
    // New messages are announced by their storage index, and the fourth value 1 also routes status
    // reports to the computer; the two models get the shorter form without it. +CMGF=0 selects PDU
    // mode.
    Command(device, model6000 ? u"AT+CNMI=2,1,0;+CMGF=0" : u"AT+CNMI=2,1,0,1;+CMGF=0", 5000);
    return S_OK;
  });
}

HRESULT SendOspds(Device& device) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    Command(device, u"AT_OSPDS");
    return S_OK;
  });
}

HRESULT SendRawCommand(Device& device, LPCWSTR text, DWORD timeoutMs, WCHAR* out, DWORD length) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  // A null out is allowed and means the answer is not wanted; a null text is not.
  if ((out != nullptr && length < 2) || text == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  return OperationBoundary([&] {
    device.SetTimeout(timeoutMs);
    device.Append(text).Send();
    std::u16string result;
    // Collects each line before the final result, joined by CR LF. The final line is not part of
    // the text, and if it reports a failure the exception leaves out unwritten.
    while (!device.AtFinalResult()) {
      result += device.RestOfLine();
      result += u"\r\n";
      device.PopLine();
    }
    device.WaitForFinalResult();
    if (out != nullptr) CxTextOut(out, length, result);
    return S_OK;
  });
}

HRESULT QuerySimReady(Device& device, BOOL* ready) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (ready == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT_OBLS").Send();
    device.ExpectLiteral(u"_OBLS:");
    // All three numbers must be 1: "_OBLS: 1,1,0" gives FALSE. The output is written only after
    // the final "OK".
    const INT a = device.ReadNumber();
    device.ExpectChar(u',');
    const INT b = device.ReadNumber();
    device.ExpectChar(u',');
    const INT c = device.ReadNumber();
    device.WaitForFinalResult();
    *ready = a == 1 && b == 1 && c == 1 ? TRUE : FALSE;
    return S_OK;
  });
}

HRESULT QueryRegisteredOperatorCode(Device& device, INT* code) {
  if (const HRESULT hr = CommonGuards(device, Device::kNotExiting | Device::kPortUp); FAILED(hr)) return hr;
  if (code == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  const VkCardInfo card = device.CardInfo();
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    // +COPS=3,2 only switches the operator format to numeric and leaves the registration alone.
    // The query then answers in the form +COPS: 0,2,"26201", which gives 26201.
    device.Append(u"AT+COPS=3,2;+COPS?").Send();
    device.ExpectLiteral(u"+COPS:");
    device.ReadNumber();
    device.ExpectChar(u',');
    device.ReadNumber();
    device.ExpectChar(u',');
    INT value = 0;
    // This stack type sends the code without quotes, so it is read directly as a number.
    if (card.State == CardStateStarted && card.StackType == 3) {
      value = device.ReadNumber();
    } else {
      std::u16string text;
      QuotedString quoted(text);
      device.ReadQuotedString(quoted);
      // The digit count is not kept: "00101" becomes 101.
      for (char16_t ch : text) {
        if (ch < u'0' || ch > u'9') CxThrowLibraryError(CX_E_UNEXPECTED_ANSWER);
        value = value * 10 + (ch - u'0');
      }
    }
    device.WaitForFinalResult();
    *code = value;
    return S_OK;
  });
}

HRESULT QueryPinPukState(Device& device, PinPukState* state) {
  // The order must match the PinPukState values, because a match at position i is cast from i + 1.
  // "SIM PUK" at position 2 becomes the value 3.
  static constexpr const char16_t* kStates[] = {
      u"READY",         u"SIM PIN",       u"SIM PUK",   u"SIM PIN2",  u"SIM PUK2",    u"PH-NET PIN", u"PH-NET PUK",
      u"PH-NETSUB PIN", u"PH-NETSUB PUK", u"PH-SP PIN", u"PH-SP PUK", u"PH-CORP PIN", u"PH-CORP PUK"};
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  if (state == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  const VkCardInfo card = device.CardInfo();
  int retries = 0;
  std::u16string text;
  for (;;) {
    // Tested again in each round, so that the wait for a slow SIM ends when the device goes down.
    if (device.GetDeviceState() != DeviceStateInitialized || device.IsGoingDown()) return kNotReady;
    const HRESULT hr = OperationBoundary([&] {
      device.SetTimeout(Modem::kDefaultTimeoutMs);
      device.Append(u"AT+CPIN?").Send();
      device.ExpectLiteral(u"+CPIN: ");
      text = device.RestOfLine();
      device.WaitForFinalResult();
      return S_OK;
    });
    if (SUCCEEDED(hr)) break;
    if (hr == CxMakeCmeError(522)) {
      XLogEx(XLOG_DETAIL, u"Cx: Qualcomm SIM is not ready, waiting a sec...");
      Sleep(1000);
      // Thirty answers of this kind use up about 30 seconds of waiting. The text is then cleared,
      // matches no entry, and the caller gets S_OK with the unknown state.
      if (++retries < 30) continue;
      text.clear();
      break;
    }
    if (hr == CxMakeCmeError(13) && (card.Model == 0x0B00 || (card.StackType == 2 && card.Family == 3))) {
      return CxMakeCmeError(900);
    }
    // Codes 11 and 12 mean that the SIM wants its PIN or PUK, so they count as a successful
    // answer. Both return before the post-PIN set-up below.
    if (hr == CxMakeCmeError(11)) {
      *state = PinPukStateSimPin;
      XLogEx(XLOG_WARNING, u"Cx: Strange, CPIN should have returned \"SIM PIN\" - forcing state");
      return S_OK;
    }
    if (hr == CxMakeCmeError(12)) {
      *state = PinPukStateSimPuk;
      XLogEx(XLOG_WARNING, u"Cx: Strange, CPIN should have returned \"SIM PUK\" - forcing state");
      return S_OK;
    }
    return hr;
  }
  PinPukState found = PinPukStateUnknown;
  for (int i = 0; i < 13; ++i) {
    if (text == kStates[i]) found = static_cast<PinPukState>(i + 1);
  }
  if (found == PinPukStateUnknown) XLogEx(XLOG_WARNING, u"Cx: Unknown PIN status (%s)", text.c_str());
  *state = found;
  if (found == PinPukStateReady && !device.IsPostPinSetUpDone()) {
    // The second step runs even when the first fails, and the log shows the earlier failure. The
    // set-up is then marked done either way, so a failure is not retried by the next query and
    // does not change the result.
    HRESULT first = EnableRadioInformation(device);
    const HRESULT second = EnableNewMessageIndications(device);
    if (SUCCEEDED(first)) first = second;
    if (FAILED(first)) XLogEx(XLOG_ERROR, u"Cx: Post-PIN operation failed with 0x%x", first);
    device.SetPostPinSetUpDone();
  }
  return S_OK;
}

HRESULT ReadImsiOnce(Device& device, std::u16string& imsi) {
  if (const HRESULT hr = CommonGuards(device, Device::kNotExiting | Device::kPortUp); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT+CIMI").Send();
    // The answer to AT+CIMI has no prefix to check, so the whole line is taken. It is stored
    // before the final result is known; callers must look at the HRESULT before using imsi.
    imsi = device.RestOfLine();
    device.WaitForFinalResult();
    return S_OK;
  });
}

RemovabilityType DetermineRemovability(Device& device) {
  // No command is sent before the device is found; the answer is then the same as for a model not
  // listed below.
  if (device.GetDeviceState() < DeviceStateFound) return 2;
  switch (device.CardModel()) {
    case 0xC00:
    case 0xC20: {
      std::u16string line;
      const HRESULT hr = OperationBoundary([&] {
        device.SetTimeout(5000);
        device.Append(u"AT+CGSN").Send();
        line = device.RestOfLine();
        device.WaitForFinalResult();
        return S_OK;
      });
      // These two models are told apart by the serial number after the comma: one starting with Z
      // gives 3, another gives 1. Without a comma, or when the command fails, the result is 0 and
      // the start-up continues.
      if (FAILED(hr) || line.find(u',') == std::u16string::npos) {
        XLogEx(XLOG_WARNING, u"Cx: No serial number found in the answer, removability type is undeterminable");
        return 0;
      }
      return line.find(u",Z") != std::u16string::npos ? 3 : 1;
    }
    case 0x900: case 0x901: case 0xE00: case 0xE20: case 0xE80: case 0xEA0: case 0x1000: case 0x1020:
    case 0x1100: case 0x1120: case 0x1B00: case 0x1B20: case 0x1F00: case 0x8400: case 0x8401:
      return 1;
    case 0xA00: case 0xD00: case 0x1200: case 0x1220: case 0x1300: case 0x1320: case 0x1400: case 0x1420:
    case 0x1600: case 0x1620: case 0x1800: case 0x1900: case 0x1A00: case 0x1E00: case 0x1D00:
      return 3;
    default:
      return 2;
  }
}

}  // namespace GSM
