// The C interface's SMS and USSD entries, through the command platform.
#include "modem/Cx.h"
#include "modem/CxLibrary.h"

namespace {

GSM::Platform& Slots() { return GSM::Library().device.GetPlatform(); }

}  // namespace

HRESULT CxGetSimSca(WCHAR* buffer, DWORD length) { return Slots().GetSimSca(buffer, length); }
HRESULT CxGetSimPhysicalSmsMessageStorageSize(INT* total, INT* used) { return Slots().GetSmsStorageSize(total, used); }
HRESULT CxReadPhysicalSmsMessage(INT index, CxPhysicalSmsMessage* message) { return Slots().ReadSms(index, message); }
HRESULT CxReadAllPhysicalSmsMessages(CxPhysicalSmsMessage** messages, INT* count) {
  return Slots().ReadAllSms(messages, count);
}
HRESULT CxWriteSmsMessage(CxPhysicalSmsMessage* message) { return Slots().WriteSms(message); }
HRESULT CxDeleteSmsMessage(INT index) { return Slots().DeleteSms(index); }
HRESULT CxSendSmsMessageFromSim(INT index) { return Slots().SendSmsFromSim(index); }
HRESULT CxSendUssd(LPCWSTR text) { return Slots().SendUssd(text); }
