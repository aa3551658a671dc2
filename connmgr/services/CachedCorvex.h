// The modem state cache: the connection manager's one copy of what it knows
// about the modem (device, SIM, network, signal, connection, SMS store, SIM
// phone book, diagnostics, card capabilities and the current profile).
//
// The worker thread writes it from the modem library and then posts to the
// main window, which reads it to redraw. One mutex guards every field:
// readers take copies (Read, or the getters below, each one locked copy),
// writers change fields inside Write. No pointer into the cache leaves it; a
// request that names a stored SMS, phone-book entry or network carries its
// SIM index or a copy of the record. Library calls and file writes never run
// under the mutex.
//
// The user interface writes only the connection state (1 or 3 before it
// posts a connect or disconnect), the suspended and device-state-reliable
// flags, the removal-warning flag, the read status of a received SMS and the
// phone-book changes the worker confirmed.
#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "carddetect/Veskor.h"
#include "connmgr/services/ConnectionStatistics.h"
#include "connmgr/services/Profile.h"
#include "modem/CxSmsTypes.h"
#include "modem/CxTypes.h"
#include "platform/core/CString.h"

// Device state 4: the initialisation failed (the library's states end at 3).
inline constexpr INT kDeviceStateInitFailed = 4;
// Size of the card information record the connection manager asks for.
inline constexpr DWORD kCardInfoSize = 5248;

class CNetwork {
 public:
  CNetwork() { Clear(); }
  virtual ~CNetwork() = default;
  CNetwork(const CNetwork&) = default;
  CNetwork& operator=(const CNetwork&) = default;

  void Clear();
  void SetNetworkInformation(const CxNetworkInformation& information) { information_ = information; }
  const CxNetworkInformation& GetNetworkInformation() const { return information_; }

  INT GetCsState() const { return csState_; }
  INT GetPsState() const { return psState_; }
  INT GetEdgeState() const { return edgeState_; }
  INT GetHsdpaState() const { return hsdpaState_; }
  INT GetSelectionMode() const { return selectionMode_; }
  INT GetPsAttached() const { return psAttached_; }
  void SetCsState(INT v) { csState_ = v; }
  void SetPsState(INT v) { psState_ = v; }
  void SetEdgeState(INT v) { edgeState_ = v; }
  void SetHsdpaState(INT v) { hsdpaState_ = v; }
  void SetSelectionMode(INT v) { selectionMode_ = v; }
  void SetPsAttached(INT v) { psAttached_ = v; }

  // Numeric code, status, access technology, both names and the six states.
  bool operator==(const CNetwork& other) const;

 private:
  CxNetworkInformation information_;
  INT csState_, psState_, edgeState_, hsdpaState_, selectionMode_, psAttached_;
};

class CDiagnostics {
 public:
  virtual ~CDiagnostics() = default;
  // Empties the nine strings; the busy flag stays.
  void Reset();

  BOOL busy = FALSE;
  CString deviceName, driverVersion, serialNumber, firmware, hardware, imsi, imei, iccid, ownNumbers;
};

// The SIM's messages, held by value in list order.
class CSmsMessages {
 public:
  enum Folder : INT { FolderAll = 0, FolderInbox = 1, FolderSent = 2, FolderOutbox = 3 };

  virtual ~CSmsMessages() = default;

  void Add(const CxPhysicalSmsMessage& message) { messages_.push_back(message); }
  // Removes the stored record with that SIM index; false when there is none.
  bool RemoveByIndex(INT simIndex);
  std::optional<CxPhysicalSmsMessage> FindByIndex(INT simIndex) const;
  // Sets the status of the stored record with that index (the SMS centre marks
  // a received message read); false when there is none.
  bool SetStatus(INT simIndex, INT status);
  // Copies of the records of a folder, in list order: inbox type 1 with status
  // 0 or 1, sent type 3 with status 3, outbox status 2.
  std::vector<CxPhysicalSmsMessage> GetMessages(INT folder) const;
  const std::vector<CxPhysicalSmsMessage>& All() const { return messages_; }

  // A new outgoing record (SIM location, type submit, status stored unsent,
  // validity 255) with this list's service centre; null when the recipient
  // or the text is null. Texts longer than their fields are cut to them (21
  // characters for numbers, 160 for the text).
  std::unique_ptr<CxPhysicalSmsMessage> CreateOutgoingMessage(LPCWSTR recipient, LPCWSTR text, INT coding,
                                                              INT simIndex) const;

  void SetServiceCentre(LPCWSTR text) { serviceCentre_ = text; }
  CString GetServiceCentre() const { return serviceCentre_; }
  void SetSimStorageSize(INT total, INT used) { total_ = total, used_ = used; }
  INT GetSimStorageTotal() const { return total_; }
  INT GetSimStorageUsed() const { return used_; }
  // Every place of a store of known size used; FALSE while the size is not
  // known (0 of 0), so an unread store is never shown as full.
  BOOL IsSimStorageFull() const { return total_ > 0 && used_ >= total_; }
  void Clear();

 private:
  std::vector<CxPhysicalSmsMessage> messages_;
  CString serviceCentre_;
  INT total_ = 0, used_ = 0;
};

// The SIM phone book, held by value in list order.
class CSimPhoneBook {
 public:
  virtual ~CSimPhoneBook() = default;

  INT GetState() const { return state_; }
  void SetState(INT state) { state_ = state; }
  void SetInformation(const CxSimPhonebookInformation& information) { information_ = information; }
  const CxSimPhonebookInformation& GetInformation() const { return information_; }
  INT GetUsedCount() const { return information_.usedEntries; }
  INT GetMaxNumberLength() const { return information_.maxNumberLength; }
  INT GetMaxNameLength() const { return information_.maxNameLength; }
  BOOL IsFull() const { return information_.usedEntries >= information_.totalEntries; }
  // -1 when full; else the lowest index from 0 up that no entry uses, trying
  // the indexes below the total (the total itself when all are used).
  INT GetFreeIndex() const;
  std::optional<CxSimPhonebookEntry> FindByIndex(INT index) const;
  std::optional<CxSimPhonebookEntry> FindByNumber(LPCWSTR number) const;
  std::optional<CxSimPhonebookEntry> GetAt(std::size_t position) const;
  std::size_t GetCount() const { return entries_.size(); }
  // Replaces the stored entry with the same index, else appends a copy.
  void AddOrReplace(const CxSimPhonebookEntry& entry);
  // Removes the stored entry with that index; false when there is none.
  bool Remove(INT index);
  // Empties the list and sets the state to 0; the information stays.
  void Clear();

 private:
  INT state_ = 0;
  std::vector<CxSimPhonebookEntry> entries_;
  CxSimPhonebookInformation information_{};
};

// The identity the live-update library needs.
class CPackageInfo {
 public:
  static CPackageInfo& GetInstance();
  virtual ~CPackageInfo() = default;

  // Empties the four texts, then splits string 271 at its first ";" into
  // application version and build.
  void Reset();
  void SetWhCode(LPCWSTR text);
  void SetFirmwareVersion(LPCWSTR text);
  CString GetWhCode() const;
  CString GetAppVersion() const;
  CString GetAppBuild() const;
  CString GetFirmwareVersion() const;
  // TRUE when all four texts are set.
  BOOL IsValid() const;

 private:
  mutable std::mutex mutex_;
  CString whCode_, appVersion_, appBuild_, firmwareVersion_;
};

// Every field of the cache, copied whole by CachedCorvex::Read.
struct CachedCorvexData {
  CProfile profile;
  BOOL wcdmaSignalSupported = FALSE;
  INT signal = 0;
  INT extendedSignal = 0;
  INT deviceState = DeviceStateNotFound;
  // A card is there but this user may not open its port (the device stays
  // Searching or NotFound).
  BOOL portAccessDenied = FALSE;
  INT radioState = 0;
  BOOL retryCountersOffered = FALSE;
  INT pinRetries = -1;
  INT pukRetries = -1;
  INT pinPukState = 0;
  BOOL simMissing = FALSE;
  BOOL pinRequestEnabled = FALSE;
  CNetwork network;
  INT connectionState = ConnectionStateDisconnected;
  BOOL technologySelectionOffered = FALSE;
  CDiagnostics diagnostics;
  std::optional<VkCardInfo> cardInfo;
  INT simState = SimStateUninitialized;
  CSmsMessages sms;
  CSimPhoneBook phoneBook;
  INT removability = 0;
  CConnectionStatistics statistics;
  BOOL scanBusy = FALSE;
  std::vector<CxNetworkInformation> scanList;
  BOOL removalWarningPending = FALSE;
  BOOL deviceWasAbsent = FALSE;
  BOOL deviceStateReliable = FALSE;
  BOOL suspended = FALSE;
  BOOL smartAntennaSupported = FALSE;
  BOOL antennaPulledOut = FALSE;
  BOOL softwareLedSupported = FALSE;
  BOOL softwareLedOn = FALSE;

  BOOL IsDeviceLocked() const { return pinPukState >= 6 && pinPukState <= 13; }
  BOOL IsTechnologySelectionSupported() const;
  BOOL IsApnStoredInDevice() const;
  BOOL AreNdisCredentialsSupported() const;
  BOOL IsNetworkSelectionPossible() const;
};

class CachedCorvex {
 public:
  static CachedCorvex& GetInstance();

  CachedCorvex();
  virtual ~CachedCorvex() = default;
  CachedCorvex(const CachedCorvex&) = delete;
  CachedCorvex& operator=(const CachedCorvex&) = delete;

  // A copy of every field.
  CachedCorvexData Read() const;
  // Runs `change` on the fields under the mutex and returns its result.
  // `change` must not call the modem library, post, or touch files.
  template <class F>
  decltype(auto) Write(F&& change) {
    std::lock_guard lock(mutex_);
    return change(data_);
  }

  // Back to the defaults: the profile read again from the registry, the
  // device NotFound, lists cleared, the card information dropped, and the
  // running connection record ended (saved to its history file). The scan
  // list, the reliable and the suspended flag stay.
  void Reset();

  BOOL IsDeviceLocked() const;
  BOOL IsTechnologySelectionSupported() const;
  BOOL IsApnStoredInDevice() const;
  BOOL AreNdisCredentialsSupported() const;
  BOOL IsNetworkSelectionPossible() const;
  BOOL IsWcdmaSignalSupported() const;
  INT GetDeviceStateValue() const;
  INT GetConnectionState() const;
  CProfile GetProfile() const;
  CNetwork GetNetwork() const;
  CDiagnostics GetDiagnostics() const;
  CSmsMessages GetSmsMessages() const;
  CSimPhoneBook GetPhoneBook() const;
  CConnectionStatistics GetStatistics() const;
  std::vector<CxNetworkInformation> GetScanList() const;
  // The text of the PIN/PUK state: string 203 when locked, else 176, 175, 177,
  // 178 or 57349.
  CString GetPinStatusText() const;

  // The user interface's writes.
  void SetConnectionState(INT state);
  void SetSuspended(BOOL suspended);
  void SetDeviceStateReliable(BOOL reliable);
  void ClearRemovalWarning();
  bool SetSmsStatus(INT simIndex, INT status);
  void ApplyPhoneBookWrite(const CxSimPhonebookEntry& entry);
  bool ApplyPhoneBookDelete(INT index);

 private:
  mutable std::mutex mutex_;
  CachedCorvexData data_;
};

// Asks the USSD plug-in whether the SIM of the cached IMSI supports USSD.
BOOL IsUssdSupportedBySim();
