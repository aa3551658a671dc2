/*
 * Implements the fake's call table and the bookkeeping behind it. A table entry typically passes
 * its name to Call, and on success copies a field of the single FakeCx out to the caller or stores
 * the caller's value in one. Lists leave through Hand and return through the freeing entry, which
 * checks them against the set of live blocks. Because the state is shared by the whole process, it
 * carries over from test to test until Reset.
 */
#include "connmgr/services/tests/FakeCx.h"

#include <cstring>

#include <gtest/gtest.h>

#include "modem/GsmAlphabet.h"

namespace {

// The table's lambdas must capture nothing to convert to plain function pointers, so they reach
// their state through this.
FakeCx& F() { return FakeCx::Instance(); }

// A result set by the test wins over the argument check, and the call is recorded in both cases. A
// null buffer or one shorter than two characters gives the library's invalid-argument error.
HRESULT Text(const std::string& name, const std::u16string& value, LPWSTR buffer, DWORD length) {
  HRESULT hr = F().Call(name);
  if (FAILED(hr)) return hr;
  if (buffer == nullptr || length < 2) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  CxTextOut(buffer, length, value);
  return S_OK;
}

// T is deduced from both the pointer and the value, so a field whose type differs from the output
// parameter does not compile. On failure the output keeps what the caller had in it.
template <class T>
HRESULT Value(const std::string& name, T* out, T value) {
  HRESULT hr = F().Call(name);
  if (SUCCEEDED(hr) && out != nullptr) *out = value;
  return hr;
}

// Turns null into an empty string, so an entry that must tell the two apart has to note the null
// itself.
std::u16string Text(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }

// Entries are bound by position and must follow the member order of CxApi. Many share a signature,
// such as the text getters, so swapping two of them would still compile and answer with the wrong
// field.
const CxApi kTable = {
    [](HINSTANCE, CxEventCallback events, CxErrorCallback errors) {
      // Callbacks and flag are stored before the result is looked up, so they are set even when
      // the test makes Initialize fail.
      F().events = events;
      F().errors = errors;
      F().initialized = TRUE;
      return F().Call("Initialize");
    },
    [] {
      F().initialized = FALSE;
      return F().Call("Shutdown");
    },
    [](CxEventCallback events, CxErrorCallback errors) {
      F().events = events;
      F().errors = errors;
      return F().Call("SetCallbacks");
    },
    [](LPCWSTR) { return F().Call("SetRasEntryName"); },
    [](VkCardInfo* info) -> DWORD {
      // The result of Call is dropped here: a failure is set through cardResult, not through the
      // results map. The card's fields are filled in just when cardResult is 0.
      F().Call("GetCardInfo");
      if (F().cardResult != 0) return F().cardResult;
      info->Family = static_cast<LONG>(F().cardFamily);
      info->cardDriverCapabilities = F().cardCapabilities;
      return 0;
    },
    [](INT* s) { return Value("GetDeviceState", s, F().deviceState); },
    [](BOOL* p) { return Value("IsDevicePresent", p, F().present); },
    [](BOOL, DWORD, BOOL) { return F().Call("InitDevice"); },
    [](INT* r) { return Value("IsRemovable", r, F().removability); },
    [](BOOL* s) { return Value("IsPinPukRetryCountersSupported", s, F().retryCountersSupported); },
    [](BOOL* s) { return Value("IsWcdmaSignalStrengthSupported", s, F().wcdmaSupported); },
    [](BOOL* s) { return Value("IsSoftwareLedSupported", s, F().ledSupported); },
    [](BOOL* s) { return Value("GetSoftwareLedState", s, F().ledOn); },
    [](BOOL on) {
      // The field changes on success alone, so after a refused call the getter still reports the
      // old state. The other setters with a matching getter work the same way.
      HRESULT hr = F().Call("SetSoftwareLedState");
      if (SUCCEEDED(hr)) F().ledOn = on;
      return hr;
    },
    [](LPWSTR b, DWORD n) { return Text("GetDeviceName", F().deviceName, b, n); },
    [](LPWSTR b, DWORD n) { return Text("GetFirmwareInfo", F().firmware, b, n); },
    [](LPWSTR b, DWORD n) { return Text("GetHardwareInfo", F().hardware, b, n); },
    [](DWORD* high, DWORD* low) {
      HRESULT hr = F().Call("GetDriverVersion");
      // The comma joins both assignments into one statement, so the condition covers the two of
      // them.
      if (SUCCEEDED(hr)) *high = F().driverHigh, *low = F().driverLow;
      return hr;
    },
    [](LPWSTR b, DWORD n) { return Text("GetOwnPhoneNumbers", F().ownNumbers, b, n); },
    [](LPWSTR b, DWORD n) { return Text("GetImeiNumber", F().imei, b, n); },
    [](LPWSTR b, DWORD n) { return Text("GetDeviceSerialNumber", F().serial, b, n); },
    [](LPWSTR b, DWORD n) { return Text("GetSimSerialNumber", F().iccid, b, n); },
    [](LPWSTR b, DWORD n) { return Text("GetImsiNumber", F().imsi, b, n); },
    [](LPWSTR b, DWORD n) { return Text("GetWhCode", F().whCode, b, n); },
    [](INT* s) { return Value("GetSimState", s, F().simState); },
    [](INT* s) { return Value("GetCsNetworkState", s, F().csState); },
    [](INT* s) { return Value("GetPsNetworkState", s, F().psState); },
    [](INT* s) { return Value("GetEdgeNetworkState", s, F().edgeState); },
    [](INT* s) { return Value("GetHsdpaNetworkState", s, F().hsdpaState); },
    [](CxNetworkInformation* info) { return Value("GetNetworkInformation", info, F().network); },
    [](INT* m) { return Value("GetTechnologySelectionMode", m, F().technologyMode); },
    [](INT m) {
      HRESULT hr = F().Call("SetTechnologySelectionMode");
      if (SUCCEEDED(hr)) F().technologyMode = m;
      return hr;
    },
    [](BOOL* s) { return Value("IsTechnologySelectionSupported", s, F().technologySupported); },
    [](INT* v, INT* e) {
      HRESULT hr = F().Call("GetSignalStrength");
      if (SUCCEEDED(hr)) {
        *v = F().signal;
        // The extended value is optional for the caller; the plain one is not.
        if (e != nullptr) *e = F().extendedSignal;
      }
      return hr;
    },
    [](INT* v) { return Value("GetWcdmaSignalStrength", v, F().wcdmaSignal); },
    [](INT* m) { return Value("GetNetworkSelectionMode", m, F().selectionMode); },
    [](INT mode, INT, INT) {
      HRESULT hr = F().Call("SetNetworkSelectionMode");
      if (SUCCEEDED(hr)) F().selectionMode = mode;
      return hr;
    },
    [](CxNetworkInformation** list, DWORD* count) {
      // On failure neither list nor count is touched. An empty scan still hands out a block, with
      // count 0, and the caller has to free it as well.
      HRESULT hr = F().Call("ScanNetworks");
      if (FAILED(hr)) return hr;
      *count = static_cast<DWORD>(F().scan.size());
      *list = static_cast<CxNetworkInformation*>(
          F().Hand(F().scan.data(), F().scan.size() * sizeof(CxNetworkInformation)));
      return hr;
    },
    [](INT* a) { return Value("GetPsAttachedState", a, F().psAttached); },
    [](INT* s) { return Value("GetPinPukState", s, F().pinPukState); },
    [](LPCWSTR pin) {
      // The PIN is kept before the result is known, so a test can see what was sent even when the
      // call is refused.
      F().lastPin = Text(pin);
      return F().Call("EnterPinCode");
    },
    [](LPCWSTR puk, LPCWSTR pin) {
      F().lastPuk = Text(puk);
      F().lastNewPin = Text(pin);
      return F().Call("EnterPukCode");
    },
    [](BOOL* m) { return Value("GetPinMode", m, F().pinMode); },
    [](BOOL enable, LPCWSTR pin) {
      F().lastPin = Text(pin);
      HRESULT hr = F().Call("SetPinMode");
      if (SUCCEEDED(hr)) F().pinMode = enable;
      return hr;
    },
    [](LPCWSTR oldPin, LPCWSTR newPin) {
      F().lastOldPin = Text(oldPin);
      F().lastNewPin = Text(newPin);
      return F().Call("ChangePinCode");
    },
    [](INT* pin, INT* puk) {
      HRESULT hr = F().Call("GetPinPukRetryCounters");
      if (SUCCEEDED(hr)) *pin = F().pinRetries, *puk = F().pukRetries;
      return hr;
    },
    [](INT* s) { return Value("GetConnectionState", s, F().connectionState); },
    [](LPCWSTR apn, LPCWSTR user, LPCWSTR password, BOOL authenticate) {
      // Text turns null into an empty string, so these flags are what tells "no value given" from
      // "empty value given". Connecting leaves connectionState as it is; a test that wants a
      // connected modem sets the field itself.
      F().connectApnNull = apn == nullptr;
      F().connectUserNull = user == nullptr;
      F().connectPasswordNull = password == nullptr;
      F().connectApn = Text(apn);
      F().connectUser = Text(user);
      F().connectPassword = Text(password);
      F().connectAuthenticate = authenticate;
      return F().Call("Connect");
    },
    [] { return F().Call("Disconnect"); },
    [](DWORD, LPWSTR b, DWORD n) { return Text("GetApn", F().apn, b, n); },
    [](DWORD, LPCWSTR apn) {
      // The first argument is ignored, so one APN serves whatever index the caller names.
      HRESULT hr = F().Call("SetApn");
      if (SUCCEEDED(hr)) F().apn = Text(apn);
      return hr;
    },
    [](LPWSTR user, DWORD userLength, LPWSTR password, DWORD passwordLength) {
      HRESULT hr = F().Call("GetNdisCredentials");
      if (SUCCEEDED(hr)) {
        CxTextOut(user, userLength, F().ndisUser);
        CxTextOut(password, passwordLength, F().ndisPassword);
      }
      return hr;
    },
    [](LPCWSTR user, LPCWSTR password) {
      HRESULT hr = F().Call("SetNdisCredentials");
      if (SUCCEEDED(hr)) F().ndisUser = Text(user), F().ndisPassword = Text(password);
      return hr;
    },
    [](ULONGLONG* sent, ULONGLONG* received, ULONGLONG* duration) {
      HRESULT hr = F().Call("GetConnectionStatistics");
      // The duration has no field behind it and is reported as 0.
      if (SUCCEEDED(hr)) *sent = F().bytesSent, *received = F().bytesReceived, *duration = 0;
      return hr;
    },
    [](INT* s) { return Value("GetCurrentRadioState", s, F().radioState); },
    [](BOOL* s) { return Value("IsSmartAntennaSupported", s, F().antennaSupported); },
    [](INT* p) { return Value("GetSmartAntennaPosition", p, F().antennaPosition); },
    [](LPWSTR b, DWORD n) { return Text("GetSimSca", F().sca, b, n); },
    [](INT* total, INT* used) {
      HRESULT hr = F().Call("GetSimPhysicalSmsMessageStorageSize");
      if (SUCCEEDED(hr)) *total = F().smsTotal, *used = F().smsUsed;
      return hr;
    },
    [](INT index, CxPhysicalSmsMessage* message) {
      HRESULT hr = F().Call("ReadPhysicalSmsMessage");
      if (FAILED(hr)) return hr;
      // The search goes by the index stored in the message, not by its position in the list. If
      // none matches, the call ends in CMS error 321 although its own result was a success.
      for (const auto& m : F().sms) {
        if (m.index == index) {
          *message = m;
          return hr;
        }
      }
      return CxMakeCmsError(321);
    },
    [](CxPhysicalSmsMessage** list, DWORD* count) {
      HRESULT hr = F().Call("ReadAllPhysicalSmsMessages");
      if (FAILED(hr)) return hr;
      *count = static_cast<DWORD>(F().sms.size());
      *list = static_cast<CxPhysicalSmsMessage*>(F().Hand(F().sms.data(), F().sms.size() * sizeof(CxPhysicalSmsMessage)));
      return hr;
    },
    [](CxPhysicalSmsMessage* message) {
      HRESULT hr = F().Call("WriteSmsMessage");
      if (SUCCEEDED(hr)) {
        // The index is written into the caller's record before the copy is stored, so both agree.
        // Numbering starts at 5 after a reset: the first message written gets 5, the next 6.
        message->index = F().nextSmsIndex++;
        F().sms.push_back(*message);
      }
      return hr;
    },
    [](INT index) {
      HRESULT hr = F().Call("DeleteSmsMessage");
      // Deleting just notes the index. The message stays in sms, and a later read still finds it
      // unless the test removes it.
      if (SUCCEEDED(hr)) F().deletedSms.push_back(index);
      return hr;
    },
    [](INT index) {
      HRESULT hr = F().Call("SendSmsMessageFromSim");
      if (SUCCEEDED(hr)) F().sentSms.push_back(index);
      return hr;
    },
    [](LPCWSTR text) {
      F().ussdSent = Text(text);
      return F().Call("SendUssd");
    },
    [](INT* s) { return Value("GetSimPhonebookState", s, F().phonebookState); },
    [](CxSimPhonebookInformation* info) { return Value("GetSimPhonebookInformation", info, F().phonebookInfo); },
    [](CxSimPhonebookEntry** list, DWORD* count) {
      HRESULT hr = F().Call("ReadAllSimPhonebookEntries");
      if (FAILED(hr)) return hr;
      *count = static_cast<DWORD>(F().phonebook.size());
      *list = static_cast<CxSimPhonebookEntry*>(
          F().Hand(F().phonebook.data(), F().phonebook.size() * sizeof(CxSimPhonebookEntry)));
      return hr;
    },
    [](const CxSimPhonebookEntry* entry) {
      HRESULT hr = F().Call("WriteSimPhonebookEntry");
      // The entry is stored as given; unlike an SMS it gets no index assigned.
      if (SUCCEEDED(hr)) F().phonebook.push_back(*entry);
      return hr;
    },
    [](INT index) {
      HRESULT hr = F().Call("DeleteSimPhonebookEntry");
      // As with SMS, the entry itself stays in phonebook.
      if (SUCCEEDED(hr)) F().deletedEntries.push_back(index);
      return hr;
    },
    [](BOOL* a) { return Value("IsDynamicTcpWindowSizeAvailable", a, F().tcpAvailable); },
    [](BOOL) { return F().Call("EnableDynamicTcpWindowSizeHandling"); },
    [](INT, INT, INT, INT) { return F().Call("SetDynamicTcpWindowSizeValues"); },
    [](WCHAR ch, INT coding, UINT) -> INT {
      // Gives the units a character takes: 1 for UCS-2, else 0 if GSM cannot encode it, 2 if it
      // needs the escape and 1 otherwise, so 'a' is 1, the euro sign 2 and a Japanese character 0.
      // This entry bypasses Call, so it leaves no trace in calls and cannot be made to fail.
      if (coding == SmsCodingUcs2) return 1;
      BYTE escape = 0;
      if (GSM::UnicodeToGsmChar(ch, &escape) == GSM::kGsmNotEncodable) return 0;
      return escape != 0 ? 2 : 1;
    },
    [](void* block) {
      // A block that is not live was freed before or never handed out. The test fails and the
      // function returns before std::free, which would corrupt the heap. Null passes through,
      // since freeing it does nothing.
      if (block != nullptr && F().live.erase(block) == 0) {
        ADD_FAILURE_AT(__FILE__, __LINE__);
        return E_INVALIDARG;
      }
      std::free(block);
      // Recorded directly, not through Call, so a result set for this name has no effect.
      F().calls.push_back("FreeMemory");
      return S_OK;
    },
    [](BOOL* d) { return Value("IsPortAccessDenied", d, F().portDenied); },
};

}  // namespace

FakeCx& FakeCx::Instance() {
  static FakeCx fake;
  return fake;
}

const CxApi& FakeCx::Table() { return kTable; }
// Swaps the table alone; recorded calls and changed fields stay as they were.
void FakeCx::Install() { SetCxApi(&kTable); }

void FakeCx::Reset() {
  // Blocks still out are freed first, because the assignment replaces the set that knows them. It
  // also restores the defaults of all fields, callbacks included. Pointers obtained earlier are
  // invalid from here on.
  for (void* block : live) std::free(block);
  *this = FakeCx();
}

HRESULT FakeCx::Call(const std::string& name) {
  // Recording comes before the lookup, so refused calls are counted too.
  calls.push_back(name);
  auto found = results.find(name);
  return found == results.end() ? S_OK : found->second;
}

bool FakeCx::Called(const std::string& name) const { return CallCount(name) > 0; }

int FakeCx::CallCount(const std::string& name) const {
  int n = 0;
  for (const auto& c : calls) n += c == name;
  return n;
}

// A test can note calls.size() before a step and pass it here to see just that step: with
// Initialize, GetDeviceState and Connect recorded, Calls(1) gives "GetDeviceState Connect". A
// position at or past the end gives an empty string.
std::string FakeCx::Calls(std::size_t from) const {
  std::string out;
  for (std::size_t i = from; i < calls.size(); ++i) out += (out.empty() ? "" : " ") + calls[i];
  return out;
}

void* FakeCx::Hand(const void* bytes, std::size_t size) {
  // Uses malloc because the freeing entry uses std::free. Size 0 asks for one byte, as malloc(0)
  // may return null and the block could then not be tracked.
  void* block = std::malloc(size == 0 ? 1 : size);
  // The data pointer of an empty vector may be null, which memcpy does not allow even for zero
  // bytes.
  if (size != 0) std::memcpy(block, bytes, size);
  live.insert(block);
  return block;
}
