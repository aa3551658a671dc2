/*
 * Forwards the platform's operations to the free functions that talk to the device, and repeats
 * some of them while the modem is busy. A slot method wraps its call in a lambda and hands it to
 * Run with its slot number; Run looks the number up in one table and calls Invoke either directly
 * or inside RetryWhileBusy. The lambdas capture arguments by reference, which works because they
 * run before the method returns, on the same thread. The slot literals here, the table and the
 * order in the interface must therefore agree.
 */
#include "modem/Platform.h"

#include <array>

#include "modem/DataOperations.h"
#include "modem/Device.h"
#include "modem/Operation.h"
#include "modem/DeviceOperations.h"
#include "modem/IdentityOperations.h"
#include "modem/MessageOperations.h"
#include "modem/SimOperations.h"
#include "platform/time/Clock.h"

namespace GSM {
namespace {

// Pause after a busy answer, spent sleeping on the calling thread.
constexpr DWORD kRetryStepMs = 1000;
// Compared with "greater than", so the retry ends at 30000 ms. If op took no time and the sleeps
// were exact, it would run at 0, 1, 2 and so on to 30 s, 31 times, before giving up.
constexpr DWORD kRetryLimitMs = 29999;

// Slots whose busy answer is retried; a slot missing here hands that answer straight to the
// caller. The array size must grow with the list, or the compiler rejects the extra number.
constexpr std::array<int, 18> kRetriedSlots{0, 19, 20, 21, 24, 25, 26, 28, 29, 30, 31, 32, 33, 60, 61, 62, 63, 64};

}  // namespace

// Runs op at least once, before goingDown is first asked. The limit is tested only after a busy
// answer, so a slow op is not cut short: a run begun at 29 s that ends at 45 s with another result
// still returns that result.
HRESULT RetryWhileBusy(const std::function<HRESULT()>& op, const std::function<bool()>& goingDown) {
  // The unsigned difference taken below stays right when the tick count wraps: from 0xFFFFFF00 to
  // 0x00000100 it gives 0x200, or 512 ms.
  const DWORD start = GetTickCount();
  for (;;) {
    const HRESULT hr = op();
    // Success and failures other than busy end the loop at once and go back unchanged.
    if (hr != CX_E_CME_BUSY) return hr;
    // Tested before the sleep, so no further second is spent once the port is going down. A port
    // that starts closing during the sleep is noticed only after op has run again.
    if (goingDown() || GetTickCount() - start > kRetryLimitMs) return CxMakeLibraryError(CX_E_RETRY_GAVE_UP);
    Sleep(kRetryStepMs);
  }
}

// Works from the table alone, so it needs no device; a number outside the slots simply gives
// false.
bool GenericPlatform::IsRetried(int slot) {
  for (int retried : kRetriedSlots) {
    if (retried == slot) return true;
  }
  return false;
}

// The slot number is ignored here and passed only for overrides that answer by slot.
HRESULT GenericPlatform::Invoke(int, const std::function<HRESULT()>& op) { return op(); }

// The only place that decides between one run and the retry.
HRESULT GenericPlatform::Run(int slot, const std::function<HRESULT()>& op) {
  if (!IsRetried(slot)) return Invoke(slot, op);
  // Invoke sits inside the retry, so an override is called again for each attempt, and the device
  // is asked afresh each time whether it is going down.
  return RetryWhileBusy([&] { return Invoke(slot, op); }, [&] { return device_.IsGoingDown(); });
}

HRESULT GenericPlatform::StartUp(BOOL full, DWORD waitMs, BOOL sms) {
  // A busy answer repeats the whole start-up, with waitMs handed over again in full on each
  // attempt. The comparisons with FALSE let any nonzero BOOL count as true.
  return Run(0, [&] { return RunStartUp(device_, full != FALSE, waitMs, sms != FALSE); });
}
HRESULT GenericPlatform::Ospds() { return Run(1, [&] { return SendOspds(device_); }); }
HRESULT GenericPlatform::EnableExtendedErrorReporting() {
  return Run(2, [&] { return EnableExtendedErrors(device_); });
}
HRESULT GenericPlatform::RawCommand(LPCWSTR text, DWORD timeoutMs, WCHAR* out, DWORD length) {
  // Not a retried slot: the caller's text is handed on once, and a busy answer comes back as it
  // is.
  return Run(3, [&] { return SendRawCommand(device_, text, timeoutMs, out, length); });
}
HRESULT GenericPlatform::GetExtendedErrorReport(WCHAR* out, DWORD length) {
  return Run(4, [&] { return QueryExtendedErrorReport(device_, out, length); });
}
HRESULT GenericPlatform::ReadConfigurationItem(INT id, WCHAR* out, DWORD length) {
  return Run(5, [&] { return ReadConfigItem(device_, id, out, length); });
}
HRESULT GenericPlatform::WriteConfigurationItem(INT id, LPCWSTR value) {
  return Run(6, [&] { return WriteConfigItem(device_, id, value); });
}
HRESULT GenericPlatform::GetDeviceName(WCHAR* out, DWORD length) {
  return Run(7, [&] { return QueryDeviceName(device_, out, length); });
}
HRESULT GenericPlatform::GetFirmwareInfo(WCHAR* out, DWORD length) {
  return Run(8, [&] { return QueryFirmwareInfo(device_, out, length); });
}
HRESULT GenericPlatform::GetHardwareInfo(WCHAR* out, DWORD length) {
  return Run(9, [&] { return QueryHardwareInfo(device_, out, length); });
}
HRESULT GenericPlatform::GetOwnPhoneNumbers(WCHAR* out, DWORD length) {
  return Run(10, [&] { return QueryOwnNumbers(device_, out, length); });
}
HRESULT GenericPlatform::GetImeiNumber(WCHAR* out, DWORD length) {
  return Run(11, [&] { return QueryImei(device_, out, length); });
}
HRESULT GenericPlatform::GetDeviceSerialNumber(WCHAR* out, DWORD length) {
  return Run(12, [&] { return QuerySerialNumber(device_, out, length); });
}
HRESULT GenericPlatform::GetSimSerialNumber(WCHAR* out, DWORD length) {
  return Run(13, [&] { return QueryIccid(device_, out, length); });
}
HRESULT GenericPlatform::GetImsiNumber(WCHAR* out, DWORD length) {
  return Run(14, [&] { return QueryImsi(device_, out, length); });
}
HRESULT GenericPlatform::GetWhCode(WCHAR* out, DWORD length) {
  return Run(15, [&] { return QueryProductCode(device_, out, length); });
}
HRESULT GenericPlatform::IsSimReady(BOOL* ready) { return Run(16, [&] { return QuerySimReady(device_, ready); }); }
// The GSM:: prefix is needed where a member has the same name as the free function: inside the
// class the plain name finds the member and hides the other.
HRESULT GenericPlatform::QueryOsrls(INT* value) { return Run(17, [&] { return GSM::QueryOsrls(device_, value); }); }
HRESULT GenericPlatform::Osudl() { return Run(18, [&] { return SendOsudl(device_); }); }
HRESULT GenericPlatform::GetNetworkInformation(CxNetworkInformation* info) {
  return Run(19, [&] { return QueryNetworkInformation(device_, info); });
}
HRESULT GenericPlatform::GetTechnologySelectionMode(TechnologySelectionMode* mode) {
  return Run(20, [&] { return QueryTechnologySelection(device_, mode); });
}
HRESULT GenericPlatform::SetTechnologySelectionMode(TechnologySelectionMode mode) {
  return Run(21, [&] { return SelectTechnology(device_, mode); });
}
HRESULT GenericPlatform::GetSignalQuality(INT* rssi, INT* ber) {
  return Run(22, [&] { return QuerySignalQuality(device_, rssi, ber); });
}
HRESULT GenericPlatform::GetWcdmaSignalQuality(INT* value) {
  return Run(23, [&] { return QueryWcdmaSignal(device_, value); });
}
HRESULT GenericPlatform::GetNetworkSelectionMode(NetworkSelectionMode* mode) {
  return Run(24, [&] { return QueryNetworkSelection(device_, mode); });
}
HRESULT GenericPlatform::SetNetworkSelectionMode(NetworkSelectionMode mode, INT operatorCode, INT technology) {
  return Run(25, [&] { return SelectNetwork(device_, mode, operatorCode, technology); });
}
// The 30 s limit spans the attempts together, but is looked at only when a scan answers busy, so
// one long scan can run past it.
HRESULT GenericPlatform::ScanNetworks(CxNetworkInformation** networks, INT* count) {
  return Run(26, [&] { return GSM::ScanNetworks(device_, networks, count); });
}
HRESULT GenericPlatform::GetPsAttachedState(BOOL* attached) {
  return Run(27, [&] { return QueryPsAttached(device_, attached); });
}
HRESULT GenericPlatform::GetRegisteredOperatorCode(INT* code) {
  return Run(28, [&] { return QueryRegisteredOperatorCode(device_, code); });
}
HRESULT GenericPlatform::EnableAllBands() { return Run(29, [&] { return GSM::EnableAllBands(device_); }); }
// Goes through the virtual SetBandOnce rather than GSM::SetBand, so one override serves both this
// slot and slot 32.
HRESULT GenericPlatform::SetBand(DWORD band, BOOL on) { return Run(30, [&] { return SetBandOnce(band, on); }); }
HRESULT GenericPlatform::GetBand(DWORD band, BOOL* supported, BOOL* enabled) {
  return Run(31, [&] { return GSM::GetBand(device_, band, supported, enabled); });
}
HRESULT GenericPlatform::SetBandsByMask(DWORD mask, BOOL on) {
  return Run(32, [&]() -> HRESULT {
    // Needed for a mask of 0, which runs no step: without this guard it would report success even
    // on a device that is not ready.
    if (const HRESULT guard = CommonGuards(device_); FAILED(guard)) return guard;
    // Bands are switched one at a time, lowest bit first: mask 0x5 gives 0x1, then 0x4. If 0x4
    // answers busy, the retry starts the lambda again, so 0x1 is set a second time.
    for (DWORD bit = 0; bit < 32; ++bit) {
      // The unsigned 1 keeps the shift well defined up to bit 31, which gives 0x80000000.
      const DWORD band = DWORD{1} << bit;
      if ((mask & band) == 0) continue;
      // The step itself, not slot 30: this loop already runs inside the
      // busy retry, and a retry inside it would multiply the waits.
      if (const HRESULT hr = SetBandOnce(band, on); FAILED(hr)) return hr;
    }
    return S_OK;
  });
}
HRESULT GenericPlatform::SetBandOnce(DWORD band, BOOL on) { return GSM::SetBand(device_, band, on); }
HRESULT GenericPlatform::GetBandStates(DWORD* supported, DWORD* enabled) {
  return Run(33, [&] { return GSM::GetBandStates(device_, supported, enabled); });
}
HRESULT GenericPlatform::GetPinPukState(PinPukState* state) {
  return Run(34, [&] { return QueryPinPukState(device_, state); });
}
HRESULT GenericPlatform::EnterPinCode(LPCWSTR pin) {
  // Runs once for each call, so a PIN is not presented again by this layer after a busy answer.
  return Run(35, [&] { return EnterPin(device_, pin); });
}
HRESULT GenericPlatform::EnterPukCode(LPCWSTR puk, LPCWSTR newPin) {
  return Run(36, [&] { return EnterPuk(device_, puk, newPin); });
}
HRESULT GenericPlatform::GetPinMode(BOOL* enabled) {
  return Run(37, [&] { return QueryPinMode(device_, enabled); });
}
HRESULT GenericPlatform::SetPinMode(BOOL enable, LPCWSTR pin) {
  return Run(38, [&] { return SwitchPinRequest(device_, enable, pin); });
}
HRESULT GenericPlatform::ChangePinCode(LPCWSTR oldPin, LPCWSTR newPin) {
  return Run(39, [&] { return ChangePin(device_, oldPin, newPin); });
}
HRESULT GenericPlatform::GetPinPukRetryCounters(INT* pin, INT* puk) {
  return Run(40, [&] { return QueryPinPukRetries(device_, pin, puk); });
}
HRESULT GenericPlatform::GetApn(INT contextId, WCHAR* out, DWORD length) {
  return Run(41, [&] { return GetAccessPoint(device_, contextId, out, length); });
}
HRESULT GenericPlatform::SetApn(INT contextId, LPCWSTR accessPoint) {
  return Run(42, [&] { return SetAccessPoint(device_, contextId, accessPoint); });
}
HRESULT GenericPlatform::DialVoiceCall(LPCWSTR number) {
  return Run(43, [&] { return GSM::DialVoiceCall(device_, number); });
}
HRESULT GenericPlatform::AnswerVoiceCall() { return Run(44, [&] { return GSM::AnswerVoiceCall(device_); }); }
HRESULT GenericPlatform::HangUpVoiceCall() { return Run(45, [&] { return GSM::HangUpVoiceCall(device_); }); }
HRESULT GenericPlatform::GetRadioState(RadioState* state) {
  return Run(46, [&] { return GSM::GetRadioState(device_, state); });
}
HRESULT GenericPlatform::SetRadioState(RadioState state) {
  return Run(47, [&] { return GSM::SetRadioState(device_, state); });
}
HRESULT GenericPlatform::GetPowerUpRadioState(RadioState* state) {
  return Run(48, [&] { return GSM::GetPowerUpRadioState(device_, state); });
}
HRESULT GenericPlatform::SetPowerUpRadioState(RadioState state) {
  return Run(49, [&] { return GSM::SetPowerUpRadioState(device_, state); });
}
HRESULT GenericPlatform::GetSimSca(WCHAR* out, DWORD length) {
  return Run(50, [&] { return ReadServiceCentre(device_, out, length); });
}
HRESULT GenericPlatform::GetSmsStorageSize(INT* total, INT* used) {
  return Run(51, [&] { return ReadSmsStorageSize(device_, total, used); });
}
HRESULT GenericPlatform::ReadSms(INT index, CxPhysicalSmsMessage* message) {
  return Run(52, [&] { return ReadSmsMessage(device_, index, message); });
}
HRESULT GenericPlatform::ReadAllSms(CxPhysicalSmsMessage** messages, INT* count) {
  return Run(53, [&] { return ReadAllSmsMessages(device_, messages, count); });
}
HRESULT GenericPlatform::WriteSms(CxPhysicalSmsMessage* message) {
  return Run(54, [&] { return WriteSmsMessage(device_, message); });
}
HRESULT GenericPlatform::DeleteSms(INT index) { return Run(55, [&] { return DeleteSmsMessage(device_, index); }); }
HRESULT GenericPlatform::SendSms(const CxPhysicalSmsMessage* message) {
  // Not retried, so this layer does not hand the same message over a second time.
  return Run(56, [&] { return SendSmsMessage(device_, message); });
}
HRESULT GenericPlatform::SendSmsFromSim(INT index) {
  return Run(57, [&] { return SendStoredSmsMessage(device_, index); });
}
HRESULT GenericPlatform::SendUssd(LPCWSTR text) { return Run(58, [&] { return SendUssdRequest(device_, text); }); }
HRESULT GenericPlatform::CancelUssd() { return Run(59, [&] { return CancelUssdSession(device_); }); }
HRESULT GenericPlatform::GetPhonebookInformation(CxSimPhonebookInformation* info) {
  return Run(60, [&] { return QueryPhonebookInformation(device_, info); });
}
HRESULT GenericPlatform::ReadPhonebookEntry(INT index, CxSimPhonebookEntry* entry) {
  return Run(61, [&] { return GSM::ReadPhonebookEntry(device_, index, entry); });
}
HRESULT GenericPlatform::ReadAllPhonebookEntries(CxSimPhonebookEntry** entries, INT* count) {
  // A busy answer in any range ends that run with nothing allocated; the next attempt resets the
  // outputs and reads from the first location again.
  return Run(62, [&] { return GSM::ReadAllPhonebookEntries(device_, entries, count); });
}
HRESULT GenericPlatform::WritePhonebookEntry(const CxSimPhonebookEntry* entry) {
  // A repeated run writes the same location with the same texts, so a retry adds no second entry.
  return Run(63, [&] { return GSM::WritePhonebookEntry(device_, entry); });
}
HRESULT GenericPlatform::DeletePhonebookEntry(INT index) {
  return Run(64, [&] { return GSM::DeletePhonebookEntry(device_, index); });
}

}  // namespace GSM
