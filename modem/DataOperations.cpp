// Packet data, band, radio and voice operations of the device (see
// DataOperations.h). Flow of each: guards -> texts checked -> command ->
// answer lines parsed until the final result -> state set only after the
// modem accepted the command.
#include "modem/DataOperations.h"

#include <array>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "modem/AtArgument.h"
#include "modem/Device.h"
#include "modem/Operation.h"
#include "modem/Modem.h"
#include "modem/PortLog.h"
#include "platform/registry/Registry.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XRegistry.h"

namespace GSM {
namespace {

constexpr HRESULT kInvalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);

constexpr std::array<std::u16string_view, kBandCount> kBandNames{
    u"EGSM", u"DCS", u"PCS", u"G850", u"U2100", u"U1900", u"U1700", u"U17IV", u"U850", u"U800", u"U900", u"U17IX"};

constexpr char16_t kModemClassKey[] =
    u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";

constexpr int kRadioWaitRounds = 300;
constexpr DWORD kRadioWaitStepMs = 100;

// The common guards: library, device state, and (unless the caller holds the
// port for its own call) the single AT port taken by a data call.
HRESULT Guard(Device& device, bool checkPortBusy = true) {
  return CommonGuards(device, Device::kNotExiting | Device::kInitialized | Device::kPortUp |
                                  (checkPortBusy ? Device::kPortFree : 0u));
}

// Outside texts are checked by the one set of checks in AtArgument.h. The
// APN, user name and password are kept by the modem byte for byte: they go
// in IRA, quoted or (the maker's password form) bare.
bool IsSafeQuotedText(std::u16string_view text) {
  const std::u16string copy(text);
  return IsQuotableIraText(copy.c_str());
}
bool IsSafeBareText(std::u16string_view text) {
  const std::u16string copy(text);
  return IsUnquotedIraParameter(copy.c_str());
}

std::u16string_view TextOf(LPCWSTR text) { return text == nullptr ? std::u16string_view() : std::u16string_view(text); }

bool IsStarted(const VkCardInfo& card) { return card.State == CardStateStarted; }

// The maker's quoted form (AT_OPDPP) on the cards of stack types 4 and 5,
// else the bare one (AT$QCPDPP).
bool UsesQuotedAuthentication(const VkCardInfo& card) {
  return IsStarted(card) && (card.StackType == 4 || card.StackType == 5);
}

// Sends one command with its time-out and waits for "OK"; throws the failure.
void Command(Device& device, std::u16string_view text, DWORD timeoutMs = Modem::kDefaultTimeoutMs) {
  device.SetTimeout(timeoutMs);
  device.Append(text).Send();
  device.WaitForFinalResult();
}

// Sends a query and hands each answer line whole to take, up to the final
// result; throws the failure.
template <class Take>
void Lines(Device& device, std::u16string_view text, DWORD timeoutMs, Take&& take) {
  device.SetTimeout(timeoutMs);
  device.Append(text).Send();
  while (!device.AtFinalResult()) {
    const std::u16string line = device.RestOfLine();
    device.PopLine();
    take(line);
  }
  device.WaitForFinalResult();
}

// The number at the start of text (after blanks); false when there is none.
bool LeadingNumber(std::u16string_view& text, INT& value) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  std::size_t n = 0;
  INT v = 0;
  while (n < text.size() && text[n] >= u'0' && text[n] <= u'9' && n < 9) v = v * 10 + (text[n++] - u'0');
  if (n == 0) return false;
  text.remove_prefix(n);
  value = v;
  return true;
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The lowest set bit of a band mask; -1 when it names no band.
int LowestBand(DWORD mask) {
  if (mask == 0) return -1;
  int bit = 0;
  while ((mask & (DWORD{1} << bit)) == 0) ++bit;
  return bit < kBandCount ? bit : -1;
}

// Waits until the radio change shows in the packet-switched registration
// (up to 30 s); the result is success either way.
void WaitForRadioChange(Device& device, bool on) {
  if (on) {
    try {
      INT a = 0, b = 0, c = 0;
      device.SetTimeout(Modem::kDefaultTimeoutMs);
      device.Append(u"AT_OBLS").Send();
      device.ExpectLiteral(u"_OBLS:");
      a = device.ReadNumber();
      device.ExpectChar(u',');
      b = device.ReadNumber();
      device.ExpectChar(u',');
      c = device.ReadNumber();
      device.WaitForFinalResult();
      static_cast<void>(b);
      if (a != 1 || c != 1) {
        XLogEx(XLOG_DETAIL, u"Cx: No wait for radio state change is necessary since SIM is not ready");
        return;
      }
    } catch (const CxException& e) {
      XLogEx(XLOG_ERROR, u"Cx: Could not determine SIM state (0x%x), blindly waiting for radio state change...",
             e.Code());
    }
  }
  for (int round = 0; round < kRadioWaitRounds; ++round) {
    if (device.GetDeviceState() != DeviceStateInitialized || device.IsGoingDown()) return;
    const NetworkState ps = device.GetPsState();
    if (on && (ps == NetworkStateRegistered || ps == NetworkStateRegistering || ps == NetworkStateRegisteredRoaming)) {
      return;
    }
    if (!on && ps == NetworkStateNotRegistered) return;
    Sleep(kRadioWaitStepMs);
  }
  XLogEx(XLOG_WARNING, u"Cx: Radio state did not seem to change in 30 seconds, giving up...");
}

bool IsBroadcomCard(const VkCardInfo& card) { return IsStarted(card) && card.StackType == 3; }

struct BroadcomKeys {
  std::mutex lock;
  std::map<std::u16string, std::u16string> byModemName;
};
BroadcomKeys& Keys() {
  static BroadcomKeys* keys = new BroadcomKeys();  // lives for the process
  return *keys;
}

bool BeginsIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char16_t a = text[i], b = prefix[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::u16string FindBroadcomModemKey(const std::u16string& modemName) {
  HKEY classKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kModemClassKey, 0, KEY_READ, &classKey) != ERROR_SUCCESS) {
    XLogEx(XLOG_ERROR, u"GetBroadcomModemIndex(): Could not open registry key %s", kModemClassKey);
    return {};
  }
  std::u16string found;
  for (DWORD index = 0;; ++index) {
    WCHAR name[260] = {};
    DWORD chars = 260;
    const LSTATUS rc = RegEnumKeyExW(classKey, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      XLogEx(XLOG_ERROR, u"GetBroadcomModemIndex(): RegEnumKeyEx failed with 0x%x", static_cast<DWORD>(rc));
      break;
    }
    LPWSTR model = nullptr;
    const DWORD q = XRegQueryKeyString(classKey, name, u"Model", &model, FALSE);
    if (q != ERROR_SUCCESS) {
      XLogEx(XLOG_ERROR, u"GetBroadcomModemIndex: Could not query Model value for %s, rc=%d", name, q);
      continue;
    }
    const bool match = BeginsIgnoringCase(model, modemName);
    XRelease(model);
    if (match) {
      found = std::u16string(kModemClassKey) + u"\\" + name;
      break;
    }
  }
  RegCloseKey(classKey);
  return found;
}

HRESULT BroadcomPowerUpKey(Device& device, std::u16string& key, const char16_t* caller) {
  const VkCardInfo card = device.CardInfo();
  key = device.GetDeviceState() < DeviceStateFound ? std::u16string() : BroadcomModemKey(std::u16string(CxFieldText(card.ModemName)));
  if (!key.empty()) return S_OK;
  XLogEx(XLOG_ERROR, u"Cx: %s(): Broadcom modem registry path not found", caller);
  return CxMakeLibraryError(CX_E_NOT_SUPPORTED);
}

// The cards of families 1 and 2 and the models 0x300, 0x400 and 0x500 keep
// no power-up radio state.
bool HasPowerUpRadioState(const VkCardInfo& card) {
  if (card.Family == 1 || card.Family == 2) return false;
  return card.Model != 0x300 && card.Model != 0x400 && card.Model != 0x500;
}

HRESULT VoiceGuard(Device& device) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (!device.IsVoiceSupported()) return CxMakeLibraryError(CX_E_VOICE_NOT_SUPPORTED);
  return S_OK;
}

}  // namespace

std::u16string_view BandName(int bit) { return bit >= 0 && bit < kBandCount ? kBandNames[bit] : std::u16string_view(); }

// ---------------------------------------------------------------------------
// Packet data context

HRESULT GetAccessPoint(Device& device, INT contextId, WCHAR* out, DWORD length) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (out == nullptr || length < 2 || contextId > 10) return kInvalid;
  CxTextOut(out, length, u"");
  return OperationBoundary([&] {
    std::u16string found;
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    // The access point is read in IRA, as SetAccessPoint wrote it.
    device.Append(u"AT+CGDCONT?").QuotedInIra().Send();
    while (!device.AtFinalResult()) {
      device.ExpectLiteral(u"+CGDCONT: ");
      const INT cid = device.ReadNumber();
      device.ExpectChar(u',');
      std::u16string type, apn;
      QuotedString typeText(type, true, QuotedString::kIra);
      device.ReadQuotedString(typeText);
      device.ExpectChar(u',');
      QuotedString apnText(apn, true, QuotedString::kIra);
      device.ReadQuotedString(apnText);
      device.PopLine();
      if (cid == contextId) found = apn;
    }
    device.WaitForFinalResult();
    CxTextOut(out, length, found);
    return S_OK;
  });
}

HRESULT CheckAccessPoint(LPCWSTR accessPoint) {
  if (accessPoint == nullptr) return kInvalid;
  if (!IsSafeQuotedText(accessPoint)) {
    XLogEx(XLOG_ERROR, u"Cx: CxSetApn(): the APN holds a character that cannot be sent (printable ASCII only)");
    return kInvalid;
  }
  return S_OK;
}

HRESULT SetAccessPoint(Device& device, INT contextId, LPCWSTR accessPoint, bool checkPortBusy) {
  if (const HRESULT hr = Guard(device, checkPortBusy); FAILED(hr)) return hr;
  if (contextId > 10) return kInvalid;
  if (const HRESULT hr = CheckAccessPoint(accessPoint); FAILED(hr)) return hr;
  std::u16string apn(accessPoint);
  return OperationBoundary([&] {
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT+CGDCONT=").Append(contextId).Append(u",\"IP\",").Append(QuotedString(apn, false, QuotedString::kIra)).Send();
    device.WaitForFinalResult();
    return S_OK;
  });
}

HRESULT CheckPacketDataAuthentication(Device& device, INT type, LPCWSTR userName, LPCWSTR password) {
  const std::u16string_view user = TextOf(userName);
  const std::u16string_view secret = TextOf(password);
  if (type < 0 || type > 2) return kInvalid;
  if (type == 1 && (user.empty() || secret.empty())) return kInvalid;
  if (type == 2 && secret.empty()) return kInvalid;
  if (UsesQuotedAuthentication(device.CardInfo())
          ? !IsSafeQuotedText(user) || !IsSafeQuotedText(secret)
          : (type != 0 && !IsSafeBareText(secret)) || (type == 1 && !IsSafeBareText(user))) {
    XLogEx(XLOG_ERROR, u"Cx: The user name or password holds a character that cannot be sent (printable ASCII only)");
    return kInvalid;
  }
  return S_OK;
}

HRESULT SetPacketDataAuthentication(Device& device, INT type, LPCWSTR userName, LPCWSTR password) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (const HRESULT hr = CheckPacketDataAuthentication(device, type, userName, password); FAILED(hr)) return hr;
  const std::u16string_view user = TextOf(userName);
  const std::u16string_view secret = TextOf(password);
  const bool quotedForm = UsesQuotedAuthentication(device.CardInfo());
  std::u16string command;
  std::u16string logCopy;
  if (quotedForm) {
    const std::u16string t = std::u16string(1, static_cast<char16_t>(u'0' + type));
    command = u"AT_OPDPP=1," + t + u",\"" + std::u16string(secret) + u"\",\"" + std::u16string(user) + u"\"";
    logCopy = u"AT_OPDPP=1," + t + u",<password>,\"" + std::u16string(user) + u"\"";
  } else {
    command = u"AT$QCPDPP=1," + std::u16string(1, static_cast<char16_t>(u'0' + type));
    logCopy = command;
    if (type == 1 || type == 2) {
      command += u"," + std::u16string(secret);
      logCopy += u",<password>";
    }
    if (type == 1) {
      command += u"," + std::u16string(user);
      logCopy += u"," + std::u16string(user);
    }
  }
  return OperationBoundary([&] {
    LogMaskedCommand(logCopy);
    device.SetTimeout(10000);
    device.Append(command).QuotedInIra().Send(Modem::SendMode::kSensitive);
    device.WaitForFinalResult();
    return S_OK;
  });
}

HRESULT SetWanDataCall(Device& device, bool on) {
  if (const HRESULT hr = CommonGuards(device); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    Command(device, on ? u"AT_OWANCALL=1,1,1" : u"AT_OWANCALL=1,0,1");
    return S_OK;
  });
}

HRESULT QueryWanDataCall(Device& device, INT* state) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (state == nullptr) return kInvalid;
  return OperationBoundary([&] {
    INT found = 0;
    Lines(device, u"AT_OWANCALL?", Modem::kDefaultTimeoutMs, [&](std::u16string_view line) {
      if (!StartsWith(line, u"_OWANCALL:")) return;
      line.remove_prefix(10);
      INT cid = 0, value = 0;
      if (!LeadingNumber(line, cid) || line.empty() || line.front() != u',') return;
      line.remove_prefix(1);
      if (LeadingNumber(line, value) && cid == 1) found = value;
    });
    *state = found;
    return S_OK;
  });
}

// ---------------------------------------------------------------------------
// Bands

HRESULT EnableAllBands(Device& device) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  return OperationBoundary([&] {
    Command(device, u"AT_OPBM=\"ANY\",1");
    return S_OK;
  });
}

HRESULT SetBand(Device& device, DWORD band, BOOL on) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  const int bit = LowestBand(band);
  if (bit < 0) return kInvalid;
  return OperationBoundary([&] {
    Command(device, u"AT_OPBM=\"" + std::u16string(kBandNames[bit]) + (on ? u"\",1" : u"\",0"));
    return S_OK;
  });
}

HRESULT GetBand(Device& device, DWORD band, BOOL* supported, BOOL* enabled) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  const int bit = LowestBand(band);
  if (supported == nullptr || enabled == nullptr || bit < 0) return kInvalid;
  const VkCardInfo card = device.CardInfo();
  const std::u16string name = IsStarted(card) && card.StackType == 5
                                  ? u"\"" + std::u16string(kBandNames[bit]) + u"\""
                                  : std::u16string(kBandNames[bit]);
  *supported = FALSE;
  *enabled = FALSE;
  return OperationBoundary([&] {
    BOOL s = FALSE, e = FALSE;
    bool malformed = false;
    Lines(device, u"AT_OPBM?", Modem::kDefaultTimeoutMs, [&](std::u16string_view line) {
      if (malformed || !StartsWith(line, name)) return;
      const char16_t last = line.empty() ? 0 : line.back();
      if (line.size() == name.size() || (last != u'0' && last != u'1')) {
        malformed = true;
        return;
      }
      s = TRUE;
      e = last == u'1' ? TRUE : FALSE;
    });
    if (malformed) return CxMakeLibraryError(CX_E_UNEXPECTED_ANSWER);
    *supported = s;
    *enabled = e;
    return S_OK;
  });
}

HRESULT GetBandStates(Device& device, DWORD* supported, DWORD* enabled) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (supported == nullptr || enabled == nullptr) return kInvalid;
  *supported = 0;
  *enabled = 0;
  const VkCardInfo card = device.CardInfo();
  const bool quotedNames = IsStarted(card) && card.StackType == 5;
  return OperationBoundary([&] {
    DWORD s = 0, e = 0;
    Lines(device, u"AT_OPBM?", Modem::kDefaultTimeoutMs, [&](std::u16string_view line) {
      std::u16string_view name;
      if (quotedNames) {
        const std::size_t close = line.size() > 1 && line.front() == u'"' ? line.find(u'"', 1) : std::u16string_view::npos;
        if (close == std::u16string_view::npos) return;
        name = line.substr(1, close - 1);
      } else {
        const std::size_t colon = line.find(u':');
        if (colon == std::u16string_view::npos || colon == 0) return;
        name = line.substr(0, colon);
      }
      const char16_t last = line.empty() ? 0 : line.back();
      if (last != u'0' && last != u'1') {
        XLogEx(XLOG_WARNING, u"Cx: CxGetBandStates(): _OPBM answer is incorrectly formatted, ignoring line...");
        return;
      }
      for (int bit = 0; bit < kBandCount; ++bit) {
        if (name != kBandNames[bit]) continue;
        s |= DWORD{1} << bit;
        if (last == u'1') e |= DWORD{1} << bit;
      }
    });
    *supported = s;
    *enabled = e;
    return S_OK;
  });
}

// ---------------------------------------------------------------------------
// Radio

HRESULT GetRadioState(Device& device, RadioState* state) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (state == nullptr) return kInvalid;
  return OperationBoundary([&] {
    device.SetTimeout(10000);
    device.Append(u"AT+CFUN?").Send();
    device.ExpectLiteral(u"+CFUN:");
    const INT n = device.ReadNumber();
    device.WaitForFinalResult();
    *state = n == 1 ? RadioStateOn : (n == 0 || n == 4) ? RadioStateOff : RadioStateUnknown;
    return S_OK;
  });
}

HRESULT SetRadioState(Device& device, RadioState state) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (state != RadioStateOn && state != RadioStateOff) return kInvalid;
  return OperationBoundary([&] {
    Command(device, state == RadioStateOn ? u"AT+CFUN=1" : u"AT+CFUN=4");
    WaitForRadioChange(device, state == RadioStateOn);
    return S_OK;
  });
}

HRESULT GetPowerUpRadioState(Device& device, RadioState* state) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (state == nullptr) return kInvalid;
  const VkCardInfo card = device.CardInfo();
  if (!HasPowerUpRadioState(card)) return CxMakeLibraryError(CX_E_NOT_SUPPORTED);
  if (IsBroadcomCard(card)) {
    std::u16string key;
    if (const HRESULT hr = BroadcomPowerUpKey(device, key, u"CxGetBroadcomPowerUpRadioState"); FAILED(hr)) return hr;
    BYTE value[16] = {};
    DWORD type = 0;
    DWORD bytes = sizeof(value);
    const DWORD rc = XRegQueryKeyValueBuffer(HKEY_LOCAL_MACHINE, key.c_str(), u"xFuncMode", value, &type, &bytes);
    if (rc != ERROR_SUCCESS || bytes == 0) {
      XLogEx(XLOG_ERROR, u"Cx: CxGetBroadcomPowerUpRadioState(): Broadcom power-up radio state key not found");
      return CxResultFromWin32(rc == ERROR_SUCCESS ? ERROR_INVALID_DATA : rc);
    }
    *state = value[0] == 1 ? RadioStateOn : value[0] == 4 ? RadioStateOff : RadioStateUnknown;
    return S_OK;
  }
  return OperationBoundary([&] {
    device.SetTimeout(15000);
    device.Append(u"AT_OAIR?").Send();
    device.ExpectLiteral(u"_OAIR:");
    const INT n = device.ReadNumber();
    device.WaitForFinalResult();
    *state = (n & 1) != 0 ? RadioStateOff : RadioStateOn;
    return S_OK;
  });
}

HRESULT SetPowerUpRadioState(Device& device, RadioState state) {
  if (const HRESULT hr = Guard(device); FAILED(hr)) return hr;
  if (state != RadioStateOn && state != RadioStateOff) return kInvalid;
  const bool on = state == RadioStateOn;
  const VkCardInfo card = device.CardInfo();
  if (!HasPowerUpRadioState(card)) return CxMakeLibraryError(CX_E_NOT_SUPPORTED);
  if (IsBroadcomCard(card)) {
    std::u16string key;
    if (const HRESULT hr = BroadcomPowerUpKey(device, key, u"CxSetBroadcomPowerUpRadioState"); FAILED(hr)) return hr;
    const BYTE value = on ? 1 : 4;
    const DWORD rc = XRegSetBinary(HKEY_LOCAL_MACHINE, key.c_str(), u"xFuncMode", &value, 1, TRUE);
    if (rc != ERROR_SUCCESS) {
      XLogEx(XLOG_ERROR, u"Cx: CxSetBroadcomPowerUpRadioState(): Broadcom power-up radio state key cound not be set (0x%x)",
             rc);
      return CxResultFromWin32(rc);
    }
    return S_OK;
  }
  return OperationBoundary([&] {
    device.SetTimeout(10000);
    device.Append(u"AT_OAIR?").Send();
    device.ExpectLiteral(u"_OAIR:");
    const INT n = device.ReadNumber();
    device.WaitForFinalResult();
    // Only bit 0 says "radio off at power-up"; the other bits are the
    // modem's own and stay as they are.
    const INT m = on ? (n & ~1) : (n | 1);
    device.SetTimeout(Modem::kDefaultTimeoutMs);
    device.Append(u"AT_OAIR=").Append(m).Send();
    device.WaitForFinalResult();
    WaitForRadioChange(device, on);
    return S_OK;
  });
}

std::u16string BroadcomModemKey(const std::u16string& modemName) {
  if (modemName.empty()) return {};
  BroadcomKeys& keys = Keys();
  {
    std::lock_guard<std::mutex> guard(keys.lock);
    if (auto it = keys.byModemName.find(modemName); it != keys.byModemName.end()) return it->second;
  }
  std::u16string key = FindBroadcomModemKey(modemName);
  if (key.empty()) return key;
  std::lock_guard<std::mutex> guard(keys.lock);
  keys.byModemName[modemName] = key;
  return key;
}

void ForgetBroadcomModemKeys() {
  BroadcomKeys& keys = Keys();
  std::lock_guard<std::mutex> guard(keys.lock);
  keys.byModemName.clear();
}

// ---------------------------------------------------------------------------
// Voice

HRESULT DialVoiceCall(Device& device, LPCWSTR number) {
  if (const HRESULT hr = VoiceGuard(device); FAILED(hr)) return hr;
  if (number == nullptr) return kInvalid;
  if (device.GetVoiceState() != VoiceStateDisconnected) return CxMakeLibraryError(CX_E_CANNOT_DIAL);
  if (*number == 0 || !IsDiallingNumber(number)) return kInvalid;
  return OperationBoundary([&] {
    Command(device, u"ATD" + std::u16string(number) + u";", 5000);
    device.SetVoiceState(VoiceStateDialing);
    return S_OK;
  });
}

HRESULT AnswerVoiceCall(Device& device) {
  if (const HRESULT hr = VoiceGuard(device); FAILED(hr)) return hr;
  if (device.GetVoiceState() != VoiceStateRinging) return CxMakeLibraryError(CX_E_VOICE_STATE);
  return OperationBoundary([&] {
    Command(device, u"ATA", 3000);
    device.SetVoiceState(VoiceStateConnected);
    return S_OK;
  });
}

HRESULT HangUpVoiceCall(Device& device) {
  if (const HRESULT hr = VoiceGuard(device); FAILED(hr)) return hr;
  const VoiceState state = device.GetVoiceState();
  if (state != VoiceStateDialing && state != VoiceStateRinging && state != VoiceStateConnected) {
    return CxMakeLibraryError(CX_E_VOICE_STATE);
  }
  return OperationBoundary([&] {
    Command(device, u"ATH", 3000);
    device.SetVoiceState(VoiceStateDisconnected);
    return S_OK;
  });
}

}  // namespace GSM
