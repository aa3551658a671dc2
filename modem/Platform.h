// The command platform: the one doorway through which the C interface and
// the communicator window reach the device's AT operations. One virtual
// operation per slot, in slot order; GenericPlatform forwards each to the
// device's operation and wraps the busy slots in the busy retry: while the
// modem answers "+CME ERROR: 769" (busy, try again), the operation is run
// again every second for up to 30 s; a port going down or the 30 s ending
// give CX_E_RETRY_GAVE_UP.
//
// Every operation returns a result code and runs on the client's thread.
#pragma once

#include <functional>

#include "modem/CxResult.h"
#include "modem/CxSmsTypes.h"
#include "modem/CxTypes.h"
#include "platform/core/WinTypes.h"

namespace GSM {

// A forward declaration is enough, because the class below holds only a reference to the device.
class Device;

// The interface alone, without state. The number after each operation is the one GenericPlatform
// hands to Run, so inserting an operation in the middle shifts the literals in Platform.cpp and
// the table of retried slots.
class Platform {
 public:
  // Lets an implementation be deleted through a Platform pointer.
  virtual ~Platform() = default;
  // The flags are BOOL, so GenericPlatform treats any nonzero value as true. waitMs applies to one
  // attempt, and a busy modem can lead to several.
  virtual HRESULT StartUp(BOOL fullStartup, DWORD waitMs, BOOL smsConcatenation) = 0;   // 0
  virtual HRESULT Ospds() = 0;                                                          // 1
  virtual HRESULT EnableExtendedErrorReporting() = 0;                                   // 2
  // text goes on as the caller gave it, and timeoutMs belongs to the command itself, not to any
  // retry.
  virtual HRESULT RawCommand(LPCWSTR text, DWORD timeoutMs, WCHAR* out, DWORD length) = 0;  // 3
  virtual HRESULT GetExtendedErrorReport(WCHAR* out, DWORD length) = 0;                 // 4
  virtual HRESULT ReadConfigurationItem(INT id, WCHAR* out, DWORD length) = 0;          // 5
  virtual HRESULT WriteConfigurationItem(INT id, LPCWSTR value) = 0;                    // 6
  virtual HRESULT GetDeviceName(WCHAR* out, DWORD length) = 0;                          // 7
  virtual HRESULT GetFirmwareInfo(WCHAR* out, DWORD length) = 0;                        // 8
  virtual HRESULT GetHardwareInfo(WCHAR* out, DWORD length) = 0;                        // 9
  virtual HRESULT GetOwnPhoneNumbers(WCHAR* out, DWORD length) = 0;                     // 10
  virtual HRESULT GetImeiNumber(WCHAR* out, DWORD length) = 0;                          // 11
  virtual HRESULT GetDeviceSerialNumber(WCHAR* out, DWORD length) = 0;                  // 12
  virtual HRESULT GetSimSerialNumber(WCHAR* out, DWORD length) = 0;                     // 13
  virtual HRESULT GetImsiNumber(WCHAR* out, DWORD length) = 0;                          // 14
  virtual HRESULT GetWhCode(WCHAR* out, DWORD length) = 0;                              // 15
  virtual HRESULT IsSimReady(BOOL* ready) = 0;                                          // 16
  virtual HRESULT QueryOsrls(INT* value) = 0;                                           // 17
  virtual HRESULT Osudl() = 0;                                                          // 18
  virtual HRESULT GetNetworkInformation(CxNetworkInformation* info) = 0;                // 19
  virtual HRESULT GetTechnologySelectionMode(TechnologySelectionMode* mode) = 0;        // 20
  virtual HRESULT SetTechnologySelectionMode(TechnologySelectionMode mode) = 0;         // 21
  virtual HRESULT GetSignalQuality(INT* rssi, INT* ber) = 0;                            // 22
  virtual HRESULT GetWcdmaSignalQuality(INT* value) = 0;                                // 23
  virtual HRESULT GetNetworkSelectionMode(NetworkSelectionMode* mode) = 0;              // 24
  virtual HRESULT SetNetworkSelectionMode(NetworkSelectionMode mode, INT operatorCode, INT technology) = 0;  // 25
  // Hands its result back through two outputs, a list and a count, as slots 53 and 62 do.
  virtual HRESULT ScanNetworks(CxNetworkInformation** networks, INT* count) = 0;        // 26
  virtual HRESULT GetPsAttachedState(BOOL* attached) = 0;                               // 27
  virtual HRESULT GetRegisteredOperatorCode(INT* code) = 0;                             // 28
  virtual HRESULT EnableAllBands() = 0;                                                 // 29
  // Switches one band; slot 32 is the form that takes several at once.
  virtual HRESULT SetBand(DWORD band, BOOL on) = 0;                                     // 30
  virtual HRESULT GetBand(DWORD band, BOOL* supported, BOOL* enabled) = 0;                  // 31
  // Each set bit of mask is one band, and clear bits leave their bands alone. It is not all or
  // nothing: the first failure ends the call, and bands already switched stay switched. A mask of
  // 0 changes nothing and succeeds if the device is ready.
  virtual HRESULT SetBandsByMask(DWORD mask, BOOL on) = 0;                              // 32
  // Gives two masks, whereas slot 31 answers for one band with two BOOLs.
  virtual HRESULT GetBandStates(DWORD* supported, DWORD* enabled) = 0;                  // 33
  virtual HRESULT GetPinPukState(PinPukState* state) = 0;                               // 34
  virtual HRESULT EnterPinCode(LPCWSTR pin) = 0;                                        // 35
  virtual HRESULT EnterPukCode(LPCWSTR puk, LPCWSTR newPin) = 0;                        // 36
  virtual HRESULT GetPinMode(BOOL* enabled) = 0;                                        // 37
  virtual HRESULT SetPinMode(BOOL enable, LPCWSTR pin) = 0;                             // 38
  virtual HRESULT ChangePinCode(LPCWSTR oldPin, LPCWSTR newPin) = 0;                    // 39
  virtual HRESULT GetPinPukRetryCounters(INT* pin, INT* puk) = 0;                       // 40
  virtual HRESULT GetApn(INT contextId, WCHAR* out, DWORD length) = 0;                  // 41
  virtual HRESULT SetApn(INT contextId, LPCWSTR accessPoint) = 0;                       // 42
  virtual HRESULT DialVoiceCall(LPCWSTR number) = 0;                                    // 43
  virtual HRESULT AnswerVoiceCall() = 0;                                                // 44
  virtual HRESULT HangUpVoiceCall() = 0;                                                // 45
  virtual HRESULT GetRadioState(RadioState* state) = 0;                                 // 46
  virtual HRESULT SetRadioState(RadioState state) = 0;                                  // 47
  virtual HRESULT GetPowerUpRadioState(RadioState* state) = 0;                          // 48
  virtual HRESULT SetPowerUpRadioState(RadioState state) = 0;                           // 49
  virtual HRESULT GetSimSca(WCHAR* out, DWORD length) = 0;                              // 50
  virtual HRESULT GetSmsStorageSize(INT* total, INT* used) = 0;                         // 51
  virtual HRESULT ReadSms(INT index, CxPhysicalSmsMessage* message) = 0;                // 52
  virtual HRESULT ReadAllSms(CxPhysicalSmsMessage** messages, INT* count) = 0;          // 53
  // Unlike slot 56, this takes the message without const, so the operation may write to the
  // caller's record.
  virtual HRESULT WriteSms(CxPhysicalSmsMessage* message) = 0;                          // 54
  virtual HRESULT DeleteSms(INT index) = 0;                                             // 55
  virtual HRESULT SendSms(const CxPhysicalSmsMessage* message) = 0;                     // 56
  // Names a stored message by its index instead of taking one from the caller.
  virtual HRESULT SendSmsFromSim(INT index) = 0;                                        // 57
  virtual HRESULT SendUssd(LPCWSTR text) = 0;                                           // 58
  virtual HRESULT CancelUssd() = 0;                                                     // 59
  // Needs two commands, one for the text lengths and one for the used and total counts. A failure
  // in either leaves info untouched, and a null info is refused.
  virtual HRESULT GetPhonebookInformation(CxSimPhonebookInformation* info) = 0;         // 60
  // index counts from 0, whatever number the modem gives its first location. An empty location is
  // a success with empty texts, so the caller must look at the texts to tell whether an entry is
  // there. A negative index or a null entry is refused.
  virtual HRESULT ReadPhonebookEntry(INT index, CxSimPhonebookEntry* entry) = 0;        // 61
  // On success with no entries the list is null and the count 0. Otherwise the list is one XAlloc
  // block that passes to the caller, holding only occupied locations, so a record must be
  // addressed by its index field and not by its place in the list.
  virtual HRESULT ReadAllPhonebookEntries(CxSimPhonebookEntry** entries, INT* count) = 0;  // 62
  // Refuses a negative index, a number that is not a dialling number and a name that no character
  // set of the modem can carry. The character set may be switched for the length of the command.
  virtual HRESULT WritePhonebookEntry(const CxSimPhonebookEntry* entry) = 0;            // 63
  // Takes the same 0-based index that slots 61 and 62 report; a negative one is refused before
  // anything is sent.
  virtual HRESULT DeletePhonebookEntry(INT index) = 0;                                  // 64
};

// The busy retry: runs op, and while it answers CxMakeCmeError(769) runs it
// again after 1000 ms; CX_E_RETRY_GAVE_UP once more than 29999 ms passed since
// the first run or when goingDown() says the port is going down.
HRESULT RetryWhileBusy(const std::function<HRESULT()>& op, const std::function<bool()>& goingDown);

// Binds the interface to one device. A call passes through Run, which is not virtual, then through
// Invoke and, for the band slots 30 and 32, also SetBandOnce. A subclass can thus replace what a
// slot does while the retry around it stays the same.
class GenericPlatform : public Platform {
 public:
  // Slots run from 0 to 64, so this is the last slot plus one and must rise when an operation is
  // appended.
  static constexpr int kSlotCount = 65;
  // Whether a slot runs inside the busy retry.
  static bool IsRetried(int slot);

  // Keeps a reference and takes no ownership: the device must outlive this object. Explicit, so
  // that a Device does not turn into a platform unnoticed.
  explicit GenericPlatform(Device& device) : device_(device) {}

  HRESULT StartUp(BOOL fullStartup, DWORD waitMs, BOOL smsConcatenation) override;
  // Slots 1 to 18, from here to Osudl, run once: a busy modem shows up as its own error code.
  HRESULT Ospds() override;
  HRESULT EnableExtendedErrorReporting() override;
  HRESULT RawCommand(LPCWSTR text, DWORD timeoutMs, WCHAR* out, DWORD length) override;
  HRESULT GetExtendedErrorReport(WCHAR* out, DWORD length) override;
  HRESULT ReadConfigurationItem(INT id, WCHAR* out, DWORD length) override;
  HRESULT WriteConfigurationItem(INT id, LPCWSTR value) override;
  HRESULT GetDeviceName(WCHAR* out, DWORD length) override;
  HRESULT GetFirmwareInfo(WCHAR* out, DWORD length) override;
  HRESULT GetHardwareInfo(WCHAR* out, DWORD length) override;
  HRESULT GetOwnPhoneNumbers(WCHAR* out, DWORD length) override;
  HRESULT GetImeiNumber(WCHAR* out, DWORD length) override;
  HRESULT GetDeviceSerialNumber(WCHAR* out, DWORD length) override;
  HRESULT GetSimSerialNumber(WCHAR* out, DWORD length) override;
  HRESULT GetImsiNumber(WCHAR* out, DWORD length) override;
  HRESULT GetWhCode(WCHAR* out, DWORD length) override;
  HRESULT IsSimReady(BOOL* ready) override;
  HRESULT QueryOsrls(INT* value) override;
  HRESULT Osudl() override;
  // Slots 19 to 33 are retried except 22, 23 and 27. A retried call can hold the client's thread
  // for about 30 s, plus whatever the last attempt takes.
  HRESULT GetNetworkInformation(CxNetworkInformation* info) override;
  HRESULT GetTechnologySelectionMode(TechnologySelectionMode* mode) override;
  HRESULT SetTechnologySelectionMode(TechnologySelectionMode mode) override;
  // This slot and the next are not retried although their neighbours are, so a caller that polls
  // the signal gets the busy answer at once.
  HRESULT GetSignalQuality(INT* rssi, INT* ber) override;
  HRESULT GetWcdmaSignalQuality(INT* value) override;
  HRESULT GetNetworkSelectionMode(NetworkSelectionMode* mode) override;
  HRESULT SetNetworkSelectionMode(NetworkSelectionMode mode, INT operatorCode, INT technology) override;
  HRESULT ScanNetworks(CxNetworkInformation** networks, INT* count) override;
  // Also outside the retry, unlike the slots on either side of it.
  HRESULT GetPsAttachedState(BOOL* attached) override;
  HRESULT GetRegisteredOperatorCode(INT* code) override;
  HRESULT EnableAllBands() override;
  HRESULT SetBand(DWORD band, BOOL on) override;
  HRESULT GetBand(DWORD band, BOOL* supported, BOOL* enabled) override;
  // The whole mask shares one retry, and so one 30 s limit, however many bits are set. An attempt
  // after a busy answer goes through the bits from the lowest again, including those that had
  // already succeeded.
  HRESULT SetBandsByMask(DWORD mask, BOOL on) override;
  HRESULT GetBandStates(DWORD* supported, DWORD* enabled) override;
  // Slots 34 to 59, from here to CancelUssd, run once for each call. For PIN entry, dialling and
  // sending, this means that repeating after a busy answer is left to the caller.
  HRESULT GetPinPukState(PinPukState* state) override;
  HRESULT EnterPinCode(LPCWSTR pin) override;
  HRESULT EnterPukCode(LPCWSTR puk, LPCWSTR newPin) override;
  HRESULT GetPinMode(BOOL* enabled) override;
  HRESULT SetPinMode(BOOL enable, LPCWSTR pin) override;
  HRESULT ChangePinCode(LPCWSTR oldPin, LPCWSTR newPin) override;
  HRESULT GetPinPukRetryCounters(INT* pin, INT* puk) override;
  HRESULT GetApn(INT contextId, WCHAR* out, DWORD length) override;
  HRESULT SetApn(INT contextId, LPCWSTR accessPoint) override;
  HRESULT DialVoiceCall(LPCWSTR number) override;
  HRESULT AnswerVoiceCall() override;
  HRESULT HangUpVoiceCall() override;
  HRESULT GetRadioState(RadioState* state) override;
  HRESULT SetRadioState(RadioState state) override;
  HRESULT GetPowerUpRadioState(RadioState* state) override;
  HRESULT SetPowerUpRadioState(RadioState state) override;
  HRESULT GetSimSca(WCHAR* out, DWORD length) override;
  HRESULT GetSmsStorageSize(INT* total, INT* used) override;
  HRESULT ReadSms(INT index, CxPhysicalSmsMessage* message) override;
  HRESULT ReadAllSms(CxPhysicalSmsMessage** messages, INT* count) override;
  HRESULT WriteSms(CxPhysicalSmsMessage* message) override;
  HRESULT DeleteSms(INT index) override;
  HRESULT SendSms(const CxPhysicalSmsMessage* message) override;
  HRESULT SendSmsFromSim(INT index) override;
  HRESULT SendUssd(LPCWSTR text) override;
  HRESULT CancelUssd() override;
  // From here on the slots are retried again, each attempt repeating the whole operation. For slot
  // 62 that means reading the storage counts and all ranges anew.
  HRESULT GetPhonebookInformation(CxSimPhonebookInformation* info) override;
  HRESULT ReadPhonebookEntry(INT index, CxSimPhonebookEntry* entry) override;
  HRESULT ReadAllPhonebookEntries(CxSimPhonebookEntry** entries, INT* count) override;
  HRESULT WritePhonebookEntry(const CxSimPhonebookEntry* entry) override;
  HRESULT DeletePhonebookEntry(INT index) override;

 protected:
  // Runs one slot's operation: inside the busy retry for the retried slots.
  HRESULT Run(int slot, const std::function<HRESULT()>& op);
  // The step every slot's run goes through; tests put their answers here.
  virtual HRESULT Invoke(int slot, const std::function<HRESULT()>& op);
  // One band, without the retry: slot 30's operation, also the step of
  // slot 32, which runs inside a retry of its own.
  virtual HRESULT SetBandOnce(DWORD band, BOOL on);

  // Reached by the slot lambdas through this, and asked by the retry whether the port is going
  // down. It is protected so that subclasses can use it in their own steps.
  Device& device_;
};

}  // namespace GSM
