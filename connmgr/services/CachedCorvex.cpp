/*
 * Keeps the last known state of the modem, its SIM, network, messages and phone book in one record
 * guarded by a mutex. Changes are small functions passed to Write; readers get copies of the whole
 * record or of one part, so a value may be out of date by the time it is used. Two getters called
 * in a row can see different states, while Read gives one consistent snapshot. The message and
 * phone book lists do no locking themselves. Package details live in a separate singleton with its
 * own mutex.
 */
#include "connmgr/services/CachedCorvex.h"

#include <algorithm>
#include <cstring>

#include "connmgr/services/ServiceEnvironment.h"
#include "connmgr/services/UssdApi.h"

namespace {

// Copies text into a fixed field, cut to the field, always terminated.
template <std::size_t N>
void CopyField(WCHAR (&field)[N], LPCWSTR text) {
  // At most N - 1 characters are taken, so the fill below has at least one element to zero: a
  // field of 4 given "abcdef" ends as "abc" and a zero. A null text zeroes the whole field.
  std::size_t n = 0;
  if (text != nullptr) {
    while (n < N - 1 && text[n] != 0) {
      field[n] = text[n];
      ++n;
    }
  }
  std::fill(field + n, field + N, WCHAR{0});
}

// The first three are bits tested in cardDriverCapabilities; kFamilyApnInDevice is no bit but a
// value that Family must equal.
constexpr DWORD kCapabilityNdisCredentials = 0x10;
constexpr DWORD kCapabilityApnInDevice = 0x20;
constexpr DWORD kCapabilityTechnologySelection = 0x40;
constexpr LONG kFamilyApnInDevice = 7;

CString LoadText(UINT id) {
  CString text;
  // The null module is the fallback for a text that the text module lacks. If the text module is
  // null itself, the first call has already looked there and a second would be pointless.
  if (!text.LoadString(connmgr::GetTextModule(), id) && connmgr::GetTextModule() != nullptr) {
    text.LoadString(nullptr, id);
  }
  return text;
}

}  // namespace

// ---- CNetwork -----------------------------------------------------------------

void CNetwork::Clear() {
  std::memset(&information_, 0, sizeof information_);
  csState_ = psState_ = edgeState_ = hsdpaState_ = selectionMode_ = psAttached_ = 0;
}

bool CNetwork::operator==(const CNetwork& other) const {
  const CxNetworkInformation& a = information_;
  const CxNetworkInformation& b = other.information_;
  // Compared member by member, since padding bytes would make a comparison of raw memory
  // unreliable; the names are compared as texts.
  return a.numeric == b.numeric && a.status == b.status && a.accessTechnology == b.accessTechnology &&
         CxFieldText(a.longName) == CxFieldText(b.longName) && CxFieldText(a.shortName) == CxFieldText(b.shortName) &&
         csState_ == other.csState_ && psState_ == other.psState_ && edgeState_ == other.edgeState_ &&
         hsdpaState_ == other.hsdpaState_ && selectionMode_ == other.selectionMode_ && psAttached_ == other.psAttached_;
}

void CDiagnostics::Reset() {
  // A text field added to the diagnostics must also join this list, or it would keep its old value
  // across a reset.
  for (CString* text : {&deviceName, &driverVersion, &serialNumber, &firmware, &hardware, &imsi, &imei, &iccid, &ownNumbers}) {
    text->Empty();
  }
}

// ---- CSmsMessages -------------------------------------------------------------

bool CSmsMessages::RemoveByIndex(INT simIndex) {
  // The index is the message's own number on the SIM, not its position in the vector. Only the
  // first match is removed.
  auto found = std::find_if(messages_.begin(), messages_.end(), [simIndex](const auto& m) { return m.index == simIndex; });
  if (found == messages_.end()) return false;
  messages_.erase(found);
  return true;
}

std::optional<CxPhysicalSmsMessage> CSmsMessages::FindByIndex(INT simIndex) const {
  for (const auto& m : messages_) {
    if (m.index == simIndex) return m;
  }
  return std::nullopt;
}

// Since folders are worked out from type and status, a new status can move a message: a submitted
// one going from 2 to 3 leaves the outbox and appears among the sent. Returns false if the index
// is not in the list.
bool CSmsMessages::SetStatus(INT simIndex, INT status) {
  for (auto& m : messages_) {
    if (m.index == simIndex) {
      m.status = status;
      return true;
    }
  }
  return false;
}

std::vector<CxPhysicalSmsMessage> CSmsMessages::GetMessages(INT folder) const {
  std::vector<CxPhysicalSmsMessage> out;
  for (const auto& m : messages_) {
    // Folders are not stored but derived here. A delivered message with status 0 or 1 is in the
    // inbox; one with status 3 matches no folder but FolderAll.
    bool in = folder == FolderAll || (folder == FolderInbox && m.type == CxSmsTypeDeliver && (m.status == 0 || m.status == 1)) ||
              (folder == FolderSent && m.type == CxSmsTypeSubmit && m.status == 3) ||
              (folder == FolderOutbox && m.status == 2);
    if (in) out.push_back(m);
  }
  return out;
}

// Only builds the message: the list is unchanged and the caller owns the result. A null recipient
// or text gives null, while texts too long for their fields are cut without notice.
std::unique_ptr<CxPhysicalSmsMessage> CSmsMessages::CreateOutgoingMessage(LPCWSTR recipient, LPCWSTR text, INT coding,
                                                                           INT simIndex) const {
  if (recipient == nullptr || text == nullptr) return nullptr;
  auto message = std::make_unique<CxPhysicalSmsMessage>();
  // Zeroed first, so that members not set below hold zero instead of leftover memory.
  std::memset(message.get(), 0, sizeof *message);
  message->location = 1;
  message->index = simIndex;
  message->type = CxSmsTypeSubmit;
  // Status 2 is what GetMessages counts as the outbox.
  message->status = 2;
  message->coding = coding;
  message->validity = 255;
  CopyField(message->number, recipient);
  CopyField(message->centre, serviceCentre_);
  CopyField(message->text, text);
  return message;
}

void CSmsMessages::Clear() {
  messages_.clear();
  serviceCentre_.Empty();
  total_ = used_ = 0;
}

// ---- CSimPhoneBook ------------------------------------------------------------

INT CSimPhoneBook::GetFreeIndex() const {
  // Gives the lowest unused index, counting from 0: with entries 0, 1 and 3 in a book that is not
  // full, the result is 2. A full book gives -1, which callers must check before writing.
  if (IsFull()) return -1;
  for (INT index = 0; index < information_.totalEntries; ++index) {
    if (!FindByIndex(index)) return index;
  }
  return information_.totalEntries;
}

std::optional<CxSimPhonebookEntry> CSimPhoneBook::FindByIndex(INT index) const {
  for (const auto& e : entries_) {
    if (e.index == index) return e;
  }
  return std::nullopt;
}

std::optional<CxSimPhonebookEntry> CSimPhoneBook::FindByNumber(LPCWSTR number) const {
  // A null number is searched for as an empty text, so it can find an entry without a number. The
  // match is exact: "+49170" does not find "0170".
  std::u16string_view wanted = number != nullptr ? std::u16string_view(number) : std::u16string_view();
  for (const auto& e : entries_) {
    if (CxFieldText(e.number) == wanted) return e;
  }
  return std::nullopt;
}

// Takes a place in the list, unlike FindByIndex, which takes the entry's own index; after a
// removal the two can differ.
std::optional<CxSimPhonebookEntry> CSimPhoneBook::GetAt(std::size_t position) const {
  if (position >= entries_.size()) return std::nullopt;
  return entries_[position];
}

void CSimPhoneBook::AddOrReplace(const CxSimPhonebookEntry& entry) {
  // Replacing in place keeps one entry per index and leaves the order of the list unchanged.
  for (auto& e : entries_) {
    if (e.index == entry.index) {
      e = entry;
      return;
    }
  }
  entries_.push_back(entry);
}

bool CSimPhoneBook::Remove(INT index) {
  auto found = std::find_if(entries_.begin(), entries_.end(), [index](const auto& e) { return e.index == index; });
  if (found == entries_.end()) return false;
  entries_.erase(found);
  return true;
}

void CSimPhoneBook::Clear() {
  entries_.clear();
  state_ = 0;
}

// ---- CPackageInfo ---------------------------------------------------------------

CPackageInfo& CPackageInfo::GetInstance() {
  static CPackageInfo instance;
  return instance;
}

void CPackageInfo::Reset() {
  // Loaded before the lock is taken, so the mutex is not held during resource access.
  CString version = LoadText(271);
  std::lock_guard lock(mutex_);
  whCode_.Empty();
  firmwareVersion_.Empty();
  // "1.2;345" gives version "1.2" and build "345". Without a semicolon the whole text becomes the
  // build and the version stays empty, which makes IsValid return FALSE.
  int semicolon = version.Find(u';');
  appVersion_ = semicolon < 0 ? CString() : version.Left(semicolon);
  appBuild_ = semicolon < 0 ? version : version.Mid(semicolon + 1);
}

void CPackageInfo::SetWhCode(LPCWSTR text) {
  std::lock_guard lock(mutex_);
  whCode_ = text;
}
void CPackageInfo::SetFirmwareVersion(LPCWSTR text) {
  std::lock_guard lock(mutex_);
  firmwareVersion_ = text;
}
CString CPackageInfo::GetWhCode() const {
  std::lock_guard lock(mutex_);
  return whCode_;
}
CString CPackageInfo::GetAppVersion() const {
  std::lock_guard lock(mutex_);
  return appVersion_;
}
CString CPackageInfo::GetAppBuild() const {
  std::lock_guard lock(mutex_);
  return appBuild_;
}
CString CPackageInfo::GetFirmwareVersion() const {
  std::lock_guard lock(mutex_);
  return firmwareVersion_;
}
BOOL CPackageInfo::IsValid() const {
  std::lock_guard lock(mutex_);
  // All four are checked under one lock, so a Reset on another thread can't be seen half done.
  // After a Reset this stays FALSE until both the code and the firmware version are set again.
  return !whCode_.IsEmpty() && !appVersion_.IsEmpty() && !appBuild_.IsEmpty() && !firmwareVersion_.IsEmpty();
}

// ---- CachedCorvexData -----------------------------------------------------------

BOOL CachedCorvexData::IsTechnologySelectionSupported() const {
  // Without card information the answer is FALSE, here and in the next two queries.
  return cardInfo && (cardInfo->cardDriverCapabilities & kCapabilityTechnologySelection) != 0;
}

BOOL CachedCorvexData::IsApnStoredInDevice() const {
  // Family and bit are both needed: family 7 with capabilities 0x60 qualifies, family 6 with the
  // same bits does not.
  return cardInfo && cardInfo->Family == kFamilyApnInDevice && (cardInfo->cardDriverCapabilities & kCapabilityApnInDevice) != 0;
}

BOOL CachedCorvexData::AreNdisCredentialsSupported() const {
  return cardInfo && (cardInfo->cardDriverCapabilities & kCapabilityNdisCredentials) != 0;
}

BOOL CachedCorvexData::IsNetworkSelectionPossible() const {
  return !scanBusy && deviceState == DeviceStateInitialized && connectionState == ConnectionStateDisconnected &&
         radioState == 1;
}

// ---- CachedCorvex ---------------------------------------------------------------

CachedCorvex& CachedCorvex::GetInstance() {
  static CachedCorvex instance;
  return instance;
}

CachedCorvex::CachedCorvex() { Reset(); }

CachedCorvexData CachedCorvex::Read() const {
  std::lock_guard lock(mutex_);
  return data_;
}

void CachedCorvex::Reset() {
  // The default profile is prepared before locking, which keeps the time under the mutex short.
  CProfile profile;
  profile.LoadDefault();
  CConnectionStatistics ended;
  {
    std::lock_guard lock(mutex_);
    // Copied out before the record is replaced, because the ended connection's figures would
    // otherwise be lost.
    ended = data_.statistics;
    CachedCorvexData fresh;
    fresh.profile = profile;
    // The scan list and the two flags below survive a reset; whatever is not carried over here
    // starts from its initial value. Moving the list out of data_ is fine, as data_ is overwritten
    // before the lock is released.
    fresh.scanList = std::move(data_.scanList);
    fresh.deviceStateReliable = data_.deviceStateReliable;
    fresh.suspended = data_.suspended;
    data_ = std::move(fresh);
  }
  ended.Reset();  // saves the ended record outside the lock
}

#define CACHE_GETTER(Type, Name, expression) \
  Type CachedCorvex::Name() const {          \
    std::lock_guard lock(mutex_);            \
    return expression;                       \
  }
// Each expression is evaluated under the lock and returned by value; a reference would outlive the
// lock. The expressions use data_ directly, since calling another getter would take mutex_ a
// second time.
CACHE_GETTER(BOOL, IsDeviceLocked, data_.IsDeviceLocked())
CACHE_GETTER(BOOL, IsTechnologySelectionSupported, data_.IsTechnologySelectionSupported())
CACHE_GETTER(BOOL, IsApnStoredInDevice, data_.IsApnStoredInDevice())
CACHE_GETTER(BOOL, AreNdisCredentialsSupported, data_.AreNdisCredentialsSupported())
CACHE_GETTER(BOOL, IsNetworkSelectionPossible, data_.IsNetworkSelectionPossible())
CACHE_GETTER(BOOL, IsWcdmaSignalSupported, data_.wcdmaSignalSupported)
CACHE_GETTER(INT, GetDeviceStateValue, data_.deviceState)
CACHE_GETTER(INT, GetConnectionState, data_.connectionState)
CACHE_GETTER(CProfile, GetProfile, data_.profile)
CACHE_GETTER(CNetwork, GetNetwork, data_.network)
CACHE_GETTER(CDiagnostics, GetDiagnostics, data_.diagnostics)
CACHE_GETTER(CSmsMessages, GetSmsMessages, data_.sms)
CACHE_GETTER(CSimPhoneBook, GetPhoneBook, data_.phoneBook)
CACHE_GETTER(CConnectionStatistics, GetStatistics, data_.statistics)
CACHE_GETTER(std::vector<CxNetworkInformation>, GetScanList, data_.scanList)
#undef CACHE_GETTER

CString CachedCorvex::GetPinStatusText() const {
  INT state = 0;
  BOOL locked = FALSE;
  {
    // Both values are read under one lock so that they belong together; the text is loaded after
    // it is released.
    std::lock_guard lock(mutex_);
    state = data_.pinPukState;
    locked = data_.IsDeviceLocked();
  }
  // A locked device takes precedence over any PIN state.
  if (locked) return LoadText(203);
  switch (state) {
    case 0: return LoadText(176);
    case 1: return LoadText(175);
    case 2: return LoadText(177);
    case 3: return LoadText(178);
    default: return LoadText(57349);
  }
}

void CachedCorvex::SetConnectionState(INT state) {
  Write([state](CachedCorvexData& d) { d.connectionState = state; });
}
void CachedCorvex::SetSuspended(BOOL suspended) {
  Write([suspended](CachedCorvexData& d) { d.suspended = suspended; });
}
void CachedCorvex::SetDeviceStateReliable(BOOL reliable) {
  Write([reliable](CachedCorvexData& d) { d.deviceStateReliable = reliable; });
}
void CachedCorvex::ClearRemovalWarning() {
  Write([](CachedCorvexData& d) { d.removalWarningPending = FALSE; });
}
bool CachedCorvex::SetSmsStatus(INT simIndex, INT status) {
  // Changes the cached copy only. The result is that of the function passed in: false when no
  // cached message has this index.
  return Write([=](CachedCorvexData& d) { return d.sms.SetStatus(simIndex, status); });
}
void CachedCorvex::ApplyPhoneBookWrite(const CxSimPhonebookEntry& entry) {
  // The entry is captured by reference, which relies on Write running the function before it
  // returns.
  Write([&entry](CachedCorvexData& d) { d.phoneBook.AddOrReplace(entry); });
}
bool CachedCorvex::ApplyPhoneBookDelete(INT index) {
  return Write([index](CachedCorvexData& d) { return d.phoneBook.Remove(index); });
}

BOOL IsUssdSupportedBySim() {
  CString imsi = CachedCorvex::GetInstance().GetDiagnostics().imsi;
  BOOL supported = FALSE;
  // A failed query counts as not supported, whatever it may have left in the output value.
  if (GetUssdApi().IsSimSupported(imsi, &supported) != 0) return FALSE;
  return supported;
}
