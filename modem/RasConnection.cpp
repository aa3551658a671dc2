// The dial-up data connection (see RasConnection.h). Flow of a call:
//   Connect: guards -> entry prepared -> totals zeroed -> Connecting ->
//   AT+CGDCONT -> single-port card: port closed -> RasDialW (async)
//   notifier: connected -> Connected; error -> error posted, Disconnecting,
//   hang-up
//   monitor: Connected/Disconnecting and the call gone -> Disconnected
//   (call hung up and forgotten, temporary entry deleted before Vista, port
//   reopened, WM_ENABLE_EX_ERRORS posted)
#include "modem/RasConnection.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "modem/Communicator.h"
#include "modem/DataOperations.h"
#include "modem/Device.h"
#include "modem/Operation.h"
#include "platform/net/IpHelper.h"
#include "platform/net/Ras.h"
#include "platform/net/RasDial.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"
#include "support/XMemory.h"
#include "support/XSystem.h"

namespace GSM {
namespace {

constexpr HRESULT kNotConnected = CxMakeLibraryError(CX_E_NOT_CONNECTED);
constexpr DWORD kEntrySize = 4048;

// The one dial-up connection the notifier reaches (RAS gives the notifier no
// context of its own).
std::mutex g_instanceLock;
// Guarded by g_instanceLock. The object constructed last receives the events.
RasConnection* g_instance = nullptr;

// A code of 0 becomes E_FAIL, so that a failure without a reason does not read as success. Code
// 691 (0x2B3), for example, becomes 0x800702B3.
HRESULT FromRas(DWORD code) { return code == 0 ? E_FAIL : HRESULT_FROM_WIN32(code & 0xFFFF); }

// Text that is too long is cut and the field is still terminated: a capacity of 257 keeps at most
// 256 characters. The capacity must be at least 1.
void CopyField(WCHAR* field, std::size_t capacity, std::u16string_view text) {
  const std::size_t n = std::min(capacity - 1, text.size());
  std::copy_n(text.data(), n, field);
  field[n] = 0;
}

template <std::size_t N>
std::u16string_view FieldOf(const WCHAR (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return {field, n};
}

// RAS takes a null phone book as the default one. Connect stores null as empty text, and this
// turns it back.
LPCWSTR OrNull(const std::u16string& text) { return text.empty() ? nullptr : text.c_str(); }

// A dotted IPv4 address as the address table keeps it (network byte order in
// memory); false when text is no such address.
bool ParseIpv4(const std::string& text, DWORD& address) {
  BYTE bytes[4] = {};
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // At most three digits are taken per part. In "1234.0.0.1" the fourth digit then stands where
    // a dot is required, and the text is refused.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(text[i++] - '0');
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    bytes[part] = static_cast<BYTE>(value);
  }
  // Anything after the fourth part makes the text invalid.
  if (i != text.size()) return false;
  std::memcpy(&address, bytes, 4);
  return true;
}

}  // namespace

RasConnection::RasConnection(Device& device) : device_(device) {
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    g_instance = this;
  }
  // Why a dial-up link ended (pppd's exit and last words) goes to the log.
  platform::net::SetLinkLog([](const std::u16string& line) { XLogEx(XLOG_INFO, u"Cx: %s", line.c_str()); });
}

// The order matters. RasEvent holds g_instanceLock for the whole of its work, so after the first
// block no notifier is inside this object and none can enter it. Then the monitor ends, and only
// after that is the handle taken out and hung up, with no lock held.
RasConnection::~RasConnection() {
  {
    std::lock_guard<std::mutex> guard(g_instanceLock);
    if (g_instance == this) g_instance = nullptr;
  }
  StopAndWait();
  HRASCONN handle = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::swap(handle, handle_);
  }
  if (handle != nullptr) RasHangUpW(handle);
}

// A device that has not reached DeviceStateFound counts as single-port too, whatever its
// capabilities say.
bool RasConnection::SinglePort() {
  return (device_.CardInfo().cardDriverCapabilities & CardDriverCapabilitiesMultiplexing) == 0 ||
         device_.GetDeviceState() < DeviceStateFound;
}

// The empty name returned for a device not yet found makes CheckRasEntry fail with
// CX_E_INVALID_ARGUMENT.
std::u16string RasConnection::ModemName() {
  if (device_.GetDeviceState() < DeviceStateFound) return {};
  const VkCardInfo card = device_.CardInfo();
  return std::u16string(CxFieldText(card.ModemName));
}

HRESULT RasConnection::Guards() {
  // The port of a single-port card is down for this connection's own call:
  // that is no reason to refuse hanging the call up.
  const bool ownCall = SinglePort() && device_.GetConnectionState() != ConnectionStateDisconnected;
  return CommonGuards(device_, Device::kNotExiting | Device::kInitialized | (ownCall ? 0u : Device::kPortUp));
}

// ---------------------------------------------------------------------------
// Life cycle

HRESULT RasConnection::Init() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    interfaceIndex_ = 0;
  }
  {
    // Reset before Start, since a flag left over from an earlier Stop would end the new monitor in
    // its first round.
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = false;
  }
  try {
    Start();
  } catch (const CxException& e) {
    return e.Code();
  }
  SetState(ConnectionStateDisconnected);
  return S_OK;
}

// The monitor is stopped first, so that it does not handle the same disconnection at the same
// time. HangUp(true) takes the handle away, which leaves SetState nothing to hang up a second
// time. Without hangUp the call, its handle and the connection state stay as they are.
void RasConnection::Exit(bool hangUp) {
  StopAndWait();
  if (hangUp) {
    HangUp(true);
    SetState(ConnectionStateDisconnected);
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  interfaceIndex_ = 0;
}

BOOL RasConnection::Stop() {
  {
    // The flag changes under the lock the monitor waits with; otherwise the notification could
    // fall between its check of stop_ and its sleep and be lost until the next poll.
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = true;
  }
  stopCv_.notify_all();
  return TRUE;
}

// Completes disconnections by polling. It covers both a call dropped by the network and one being
// hung up by Disconnect or OnRasEvent, which leave the final change to Disconnected to this loop.
void RasConnection::Run() {
  XLogEx(XLOG_DETAIL, u"Cx: RasConnection status monitor has started");
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(stopLock_);
      platform::time::WaitUntil(lock, stopCv_, platform::time::DeadlineAfter(kPollMs), [&] { return stop_; });
      if (stop_) break;
    }
    const ConnectionState state = device_.GetConnectionState();
    // Connecting is left out: until the call is up, the notifier and Connect itself deal with its
    // failure.
    if (state != ConnectionStateConnected && state != ConnectionStateDisconnecting) continue;
    HRASCONN handle = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      handle = handle_;
    }
    if (handle == nullptr) continue;
    RASCONNSTATUSW status{};
    status.dwSize = sizeof status;
    const DWORD rc = RasGetConnectStatusW(handle, &status);
    // An invalid handle counts as a disconnection, because RAS no longer knows a call once it has
    // been hung up. Other errors are only logged, and the query is repeated in the next round.
    if (rc == ERROR_INVALID_HANDLE || (rc == 0 && status.rasconnstate == RASCS_Disconnected)) {
      XLogEx(XLOG_DETAIL, u"Cx: RAS monitor detected a disconnection event");
      SetState(ConnectionStateDisconnected);
    } else if (rc != 0) {
      XLogEx(XLOG_WARNING, u"Cx: RasGetConnectStatus() failed with 0x%x", rc);
    }
  }
  XLogEx(XLOG_DETAIL, u"Cx: RasConnection status monitor has ended");
}

// ---------------------------------------------------------------------------
// Connecting

HRESULT RasConnection::Connect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL) {
  // The name is held in a local string so that the pointer passed on stays valid for the whole
  // call.
  const std::u16string entry = device_.RasEntryName();
  return Connect(nullptr, entry.c_str(), TRUE, accessPoint, userName, password);
}

HRESULT RasConnection::ConnectWithEntry(LPCWSTR phoneBook, LPCWSTR entryName, LPCWSTR accessPoint, LPCWSTR userName,
                                        LPCWSTR password) {
  return Connect(phoneBook, entryName, FALSE, accessPoint, userName, password);
}

// Prepares the entry and starts dialling. S_OK means only that dialling has begun; whether the
// call comes up is reported later through OnRasEvent. The checks up to the access point change
// nothing, so a refusal there leaves the previous phone book and entry names in place.
HRESULT RasConnection::Connect(LPCWSTR phoneBook, LPCWSTR entryName, BOOL temporary, LPCWSTR accessPoint,
                               LPCWSTR userName, LPCWSTR password) {
  if (const HRESULT hr = Guards(); FAILED(hr)) return hr;
  if (device_.IsPortBusy()) return CxMakeLibraryError(CX_E_PORT_BUSY);
  if (device_.GetConnectionState() != ConnectionStateDisconnected) return CxMakeLibraryError(CX_E_ALREADY_CONNECTING);
  if (entryName == nullptr || *entryName == 0) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  // Checked before anything is prepared: an access point the modem cannot be
  // given would fail the call only after the entry is made and the state has
  // changed.
  if (accessPoint != nullptr) {
    if (const HRESULT hr = CheckAccessPoint(accessPoint); FAILED(hr)) return hr;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Copies are kept because the entry may be deleted at disconnection, long after the caller's
    // pointers have become invalid.
    phoneBook_ = phoneBook != nullptr ? phoneBook : u"";
    entryName_ = entryName;
    temporary_ = temporary != FALSE;
  }

  const std::u16string modem = ModemName();
  // There are three cases. From Vista on, a temporary entry is kept between calls: it is created
  // only when missing and then checked. Before Vista it is made anew for each call and deleted at
  // disconnection. An entry named by the caller is corrected where needed but never created or
  // deleted.
  if (temporary != FALSE && XIsWinVistaOrLater()) {
    // ERROR_ALREADY_EXISTS is the answer for a valid name that is in the phone book; any other
    // result leads to creation.
    if (RasValidateEntryNameW(phoneBook, entryName) != ERROR_ALREADY_EXISTS) {
      if (const HRESULT hr = CreateRasEntry(modem); FAILED(hr)) {
        XLogEx(XLOG_ERROR, u"Cx: RasConnection::Connect(): CreateRasEntry() failed with 0x%x", hr);
        return hr;
      }
    }
    if (const HRESULT hr = CheckRasEntry(modem); FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"Cx: RasConnection::Connect(): CheckRasEntry() failed with 0x%x", hr);
      return hr;
    }
  } else if (temporary != FALSE) {
    if (const HRESULT hr = CreateRasEntry(modem); FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"Cx: RasConnection::Connect(): CreateRasEntry() failed with 0x%x", hr);
      return hr;
    }
  } else if (const HRESULT hr = CheckRasEntry(modem); FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: RasConnection::Connect(): CheckRasEntry() failed with 0x%x", hr);
    return hr;
  }

  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // GetStatistics carries these totals forward from one reading to the next, so a new call has
    // to start from zero.
    sent_ = received_ = duration_ = 0;
  }
  XLogEx(XLOG_DETAIL, u"Cx: RAS connect with phonebook=[%s], entry=[%s], temporary=%d",
         phoneBook != nullptr ? phoneBook : u"", entryName, temporary != FALSE ? 1 : 0);
  SetState(ConnectionStateConnecting);

  // This has to run while the port is still open. A failure is kept in hr instead of being
  // returned here: the state is already Connecting, and the common exit below sets it back to
  // Disconnected, which also reopens a single port.
  HRESULT hr = accessPoint != nullptr ? SetAccessPoint(device_, 1, accessPoint, false) : S_OK;
  // The call needs the modem's only port.
  if (SinglePort()) device_.ClosePort();

  if (SUCCEEDED(hr)) {
    auto params = std::make_unique<RASDIALPARAMSW>();
    std::memset(params.get(), 0, sizeof(RASDIALPARAMSW));
    params->dwSize = sizeof(RASDIALPARAMSW);
    CopyField(params->szEntryName, 257, entryName);
    CopyField(params->szUserName, 257, userName != nullptr ? std::u16string_view(userName) : std::u16string_view());
    CopyField(params->szPassword, 257, password != nullptr ? std::u16string_view(password) : std::u16string_view());
    HRASCONN handle = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      handle_ = nullptr;
      // Events can arrive before RasDialW has returned and handle_ is known. While this flag is
      // set, OnRasEvent accepts a handle that differs from handle_.
      dialling_ = true;
    }
    // Notifier type 1 selects the five-parameter callback RasDialFunc1, so the signature of
    // RasEvent has to match that form. With a notifier given, RasDialW does not wait for the call
    // to come up.
    const DWORD rc = RasDialW(nullptr, phoneBook, params.get(), 1, reinterpret_cast<LPVOID>(&RasConnection::RasEvent),
                              &handle);
    std::memset(params->szPassword, 0, sizeof params->szPassword);
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      // Both change in one locked step, so there is no moment at which an event of this call finds
      // neither the flag nor its handle.
      dialling_ = false;
      handle_ = handle;
    }
    if (rc != 0) {
      XLogEx(XLOG_ERROR, u"Cx: RasConnection::Connect(): RasDial failed with 0x%x", rc);
      // RasDialW can hand back a handle even when it fails, and that handle has to be hung up to
      // free the connection.
      HangUp(true);
      hr = FromRas(rc);
    }
  }
  if (FAILED(hr)) {
    SetState(ConnectionStateDisconnected);
    return hr;
  }
  return S_OK;
}

HRESULT RasConnection::CreateRasEntry(const std::u16string& modemName) {
  // An existing entry of this name goes first, so that none of its old settings survive. The
  // result is not checked; if the entry stays, the write below replaces its properties.
  DeleteRasEntry();
  auto entry = std::make_unique<RASENTRYW>();
  std::memset(entry.get(), 0, sizeof(RASENTRYW));
  entry->dwSize = kEntrySize;
  entry->dwfOptions = 0x10118;  // IP header compression, remote default gateway, modem lights, secure local files
  entry->dwCountryID = 1;
  entry->dwCountryCode = 1;
  CopyField(entry->szLocalPhoneNumber, RAS_MaxPhoneNumber + 1, kNumber);
  entry->dwfNetProtocols = RASNP_Ip;
  entry->dwFramingProtocol = RASFP_Ppp;
  CopyField(entry->szDeviceType, RAS_MaxDeviceType + 1, RASDT_Modem);
  CopyField(entry->szDeviceName, RAS_MaxDeviceName + 1, modemName);
  entry->dwSubEntries = 1;
  entry->dwDialMode = 2;
  entry->dwIdleDisconnectSeconds = static_cast<DWORD>(-1);
  std::u16string phoneBook, name;
  {
    // The names are copied out so that the RAS call runs without lock_ held, as in the two methods
    // below.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    phoneBook = phoneBook_;
    name = entryName_;
  }
  const DWORD rc = RasSetEntryPropertiesW(OrNull(phoneBook), name.c_str(), entry.get(), kEntrySize, nullptr, 0);
  return rc == 0 ? S_OK : FromRas(rc);
}

HRESULT RasConnection::CheckRasEntry(const std::u16string& modemName) {
  if (modemName.empty()) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  std::u16string phoneBook, name;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    phoneBook = phoneBook_;
    name = entryName_;
  }
  // The block belongs to this method and is given back with XRelease at the end, whether or not
  // the correction succeeded.
  auto* entry = static_cast<RASENTRYW*>(XRasGetEntryProperties(OrNull(phoneBook), name.c_str()));
  if (entry == nullptr) {
    const DWORD error = XGetLastError();
    return error == 0 ? E_FAIL : HRESULT_FROM_WIN32(error);
  }
  bool changed = false;
  // Compares with the wanted text as CopyField would cut it. Without the cut, a name longer than
  // the field would differ on every connect and the entry would be rewritten each time.
  auto correct = [&](WCHAR* field, std::size_t capacity, std::u16string_view want) {
    std::size_t n = 0;
    while (n < capacity && field[n] != 0) ++n;
    if (std::u16string_view(field, n) == want.substr(0, capacity - 1)) return;
    CopyField(field, capacity, want);
    changed = true;
  };
  correct(entry->szDeviceName, RAS_MaxDeviceName + 1, modemName);
  correct(entry->szDeviceType, RAS_MaxDeviceType + 1, RASDT_Modem);
  correct(entry->szLocalPhoneNumber, RAS_MaxPhoneNumber + 1, kNumber);
  if (changed) {
    // Written back only after a change, with the size found in the entry itself, not with
    // kEntrySize.
    const DWORD rc = RasSetEntryPropertiesW(OrNull(phoneBook), name.c_str(), entry, entry->dwSize, nullptr, 0);
    if (rc == 0) {
      XLogEx(XLOG_DETAIL, u"Cx: RAS entry has been corrected");
    } else {
      // The call goes on with the entry as it is; the failure is on record.
      XLogEx(XLOG_ERROR, u"Cx: RasConnection::CheckRasEntry(): Correcting the RAS entry failed with 0x%x", rc);
    }
  } else {
    XLogEx(XLOG_DETAIL, u"Cx: RAS entry is o.k.");
  }
  XRelease(entry);
  return S_OK;
}

HRESULT RasConnection::DeleteRasEntry() {
  std::u16string phoneBook, name;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    phoneBook = phoneBook_;
    name = entryName_;
  }
  // An entry that does not exist counts as deleted, so the method can be called without knowing
  // whether there is one.
  if (RasValidateEntryNameW(OrNull(phoneBook), name.c_str()) != ERROR_ALREADY_EXISTS) return S_OK;
  const DWORD rc = RasDeleteEntryW(OrNull(phoneBook), name.c_str());
  return rc == 0 ? S_OK : FromRas(rc);
}

// ---------------------------------------------------------------------------
// The notifier

void RasConnection::RasEvent(HRASCONN handle, UINT, RASCONNSTATE state, DWORD error, DWORD) {
  // Held until OnRasEvent returns, which is what lets the destructor wait for a running notifier.
  // The mutex is not recursive: nothing called from here may construct or destroy a RasConnection
  // on this thread.
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance != nullptr) g_instance->OnRasEvent(handle, state, error);
}

void RasConnection::OnRasEvent(HRASCONN handle, RASCONNSTATE state, DWORD error) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A late report of a call this connection has already let go.
    if (handle != handle_ && !dialling_) return;
    lastRasState_ = state;
  }
  XLogEx(XLOG_DETAIL, u"Cx: Ras event %d arrived, error=%d", static_cast<INT>(state), static_cast<INT>(error));
  if (error != 0) {
    XLogEx(XLOG_ERROR, u"Cx: RasConnection::RasEvent(): Connection failed with error %d", static_cast<INT>(error));
    // The error is posted inside the state step, before the change to Disconnecting and only if
    // the state is still Connecting. An error that follows a requested disconnect is therefore not
    // reported as a failed call.
    if (!SetStateFrom(ConnectionStateConnecting, ConnectionStateDisconnecting,
                      [&] { device_.GetCommunicator().PostError(ErrorTypeRas, FromRas(error)); })) {
      XLogEx(XLOG_WARNING, u"Cx: ...RAS error ignored since there is no active connection in progress");
    }
    // The monitor completes the disconnection.
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      // While RasDialW is still running, handle_ is null. Storing the handle here lets HangUp find
      // the call.
      if (handle_ == nullptr) handle_ = handle;
    }
    // The handle is kept, because the monitor skips its query when there is none and would then
    // never reach Disconnected.
    HangUp(false);
    return;
  }
  // Checked and changed in one step: a disconnect in between must not be
  // followed by Connected.
  if (state == RASCS_Connected) SetStateFrom(ConnectionStateConnecting, ConnectionStateConnected);
}

// ---------------------------------------------------------------------------
// State, hang-up, disconnect

void RasConnection::SetState(ConnectionState state) {
  if (state == ConnectionStateDisconnected) {
    // The change forgets the handle: the call is hung up first, so that the
    // backend releases it also when nobody did (the network dropped the
    // call); a call hung up already answers at once. Not under the state
    // lock: the hang-up waits for a notifier in progress, which may be
    // waiting for that lock. From the notifier's own thread it does not wait.
    HRASCONN handle = nullptr;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      handle = handle_;
    }
    if (handle != nullptr) RasHangUpW(handle);
  }
  // Lock order: stateLock_ comes before lock_, which ChangeState takes inside it. Calling SetState
  // with lock_ held would reverse that order and could deadlock.
  std::lock_guard<std::mutex> guard(stateLock_);
  ChangeState(state);
}

// Does nothing, not even before(), when the state is no longer from. If Disconnect has just set
// Disconnecting, a late RASCS_Connected finds the wrong starting state and the connection stays on
// its way down.
bool RasConnection::SetStateFrom(ConnectionState from, ConnectionState to, const std::function<void()>& before) {
  std::lock_guard<std::mutex> guard(stateLock_);
  if (device_.GetConnectionState() != from) return false;
  if (before) before();
  ChangeState(to);
  return true;
}

// The caller holds stateLock_. A repeated state ends at the first line, so when two threads report
// the same disconnection, the port is reopened and the message posted only once.
void RasConnection::ChangeState(ConnectionState state) {
  if (device_.GetConnectionState() == state) return;
  if (state == ConnectionStateDisconnected) {
    // The call (hung up by SetState) and its entry go before the client
    // hears of the end: a client that sees Disconnected finds neither left.
    bool deleteEntry = false;
    {
      std::lock_guard<std::recursive_mutex> lock(lock_);
      handle_ = nullptr;
      interfaceIndex_ = 0;
      lastRasState_ = RASCS_Disconnected;
      // From Vista on the temporary entry stays for the next call.
      deleteEntry = temporary_ && !XIsWinVistaOrLater();
    }
    if (deleteEntry) DeleteRasEntry();
  }
  device_.SetConnectionState(state);
  if (state == ConnectionStateDisconnected) {
    if (SinglePort()) {
      // A port that cannot be reopened is logged but does not hold up the change: the state is
      // Disconnected by then.
      if (const HRESULT hr = device_.OpenPort(); FAILED(hr)) {
        XLogEx(XLOG_ERROR, u"Cx: Could not reopen application port after non-mux RAS data connection (0x%x)", hr);
      }
    }
    device_.GetCommunicator().PostInternal(WM_ENABLE_EX_ERRORS, 0, 0);
  } else if (state == ConnectionStateConnected) {
    device_.GetCommunicator().PostInternal(WM_ENABLE_EX_ERRORS, 0, 0);
  }
}

// With forget, the handle is read and cleared in one locked step, so no later caller finds it
// again. Without it, the handle stays for the monitor, which needs it to see the call end. Returns
// 0 when there is no call.
DWORD RasConnection::HangUp(bool forget) {
  HRASCONN handle = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    handle = handle_;
    if (forget) handle_ = nullptr;
  }
  if (handle == nullptr) return 0;
  // Not under the connection lock: the hang-up waits for a notifier call in
  // progress, which takes that lock.
  const DWORD rc = RasHangUpW(handle);
  XLogEx(XLOG_DETAIL, u"Cx: RAS connection has been hung up");
  return rc;
}

// Only starts the disconnection: the call returns in state Disconnecting, and the monitor sets
// Disconnected once RAS reports the call gone.
HRESULT RasConnection::Disconnect() {
  if (const HRESULT hr = Guards(); FAILED(hr)) return hr;
  const ConnectionState state = device_.GetConnectionState();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A call still inside RasDialW has no handle yet, so it is refused here although the state is
    // already Connecting.
    if ((state != ConnectionStateConnecting && state != ConnectionStateConnected) || handle_ == nullptr) {
      return kNotConnected;
    }
  }
  XLogEx(XLOG_DETAIL, u"Cx: RAS disconnect");
  // Set before the hang-up, so that an error event caused by it no longer finds Connecting and is
  // not posted to the client.
  SetState(ConnectionStateDisconnecting);
  if (const DWORD rc = HangUp(false); rc != 0) {
    XLogEx(XLOG_WARNING, u"Cx: RasConnection::Disconnect(): HangUp failed with 0x%x", FromRas(rc));
  }
  return S_OK;
}

// ---------------------------------------------------------------------------
// Statistics and the interface

HRESULT RasConnection::GetStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) {
  HRASCONN handle = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    handle = handle_;
  }
  if (handle == nullptr) return kNotConnected;
  RAS_STATS stats{};
  stats.dwSize = sizeof stats;
  if (const DWORD rc = RasGetConnectionStatistics(handle, &stats); rc != 0) {
    XLogEx(XLOG_ERROR, u"RasDevice::GetStatistics(): RasGetConnectionStatistics() failed with 0x%x", rc);
    return FromRas(rc);
  }
  // 32-bit readings into 64-bit totals: a reading below the total's low
  // half means the counter wrapped.
  auto fold = [](ULONGLONG& total, DWORD reading) {
    // Example: a total of 0x1FFFFFFF0 and a reading of 0x10. The reading is below the low half
    // 0xFFFFFFF0, so the total gains 0x100000000 and its low half is replaced, giving 0x200000010.
    // One wrap between two calls can be recognised this way, not several.
    if (reading < static_cast<DWORD>(total)) total += 0x100000000ull;
    total = (total & ~0xFFFFFFFFull) | reading;
  };
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // All three totals are brought up to date even if the caller passes null for some, so that no
  // wrap is missed in the values not asked for.
  fold(sent_, stats.dwBytesXmited);
  fold(received_, stats.dwBytesRcved);
  fold(duration_, stats.dwConnectDuration);
  if (bytesSent != nullptr) *bytesSent = sent_;
  if (bytesReceived != nullptr) *bytesReceived = received_;
  if (duration != nullptr) *duration = duration_;
  return S_OK;
}

HRESULT RasConnection::GetInterfaceIndex(DWORD* index) {
  if (index == nullptr) return CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
  if (const HRESULT hr = Guards(); FAILED(hr)) return hr;
  HRASCONN handle = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    handle = handle_;
    // An index of 0 means not yet determined. A known one is reused until the disconnection resets
    // it, which saves the RAS and address table queries.
    if (handle != nullptr && interfaceIndex_ != 0) {
      *index = interfaceIndex_;
      return S_OK;
    }
  }
  if (handle == nullptr) return kNotConnected;
  // Runs without lock_, since it makes several system calls; the lock is taken again just to store
  // the result.
  const DWORD found = DetermineRasInterfaceIndex(handle);
  if (found == 0) return kNotConnected;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  interfaceIndex_ = found;
  *index = found;
  return S_OK;
}

// Finds the interface by way of the address: RAS gives the client's IP address of the PPP link,
// and the row with that address in the system's table holds the index. Returns 0 when a step fails
// or no row matches, which GetInterfaceIndex turns into not connected.
DWORD RasConnection::DetermineRasInterfaceIndex(HRASCONN handle) {
  RASPPPIPW ip{};
  ip.dwSize = sizeof ip;
  DWORD size = sizeof ip;
  if (const DWORD rc = RasGetProjectionInfoW(handle, RASP_PppIp, &ip, &size); rc != 0) {
    XLogEx(XLOG_WARNING, u"Cx: DetermineRasInterfaceIndex(): RasGetProjectionInfo failed with 0x%x", rc);
    return 0;
  }
  std::string text;
  // The address consists of digits and dots, so narrowing each character loses nothing; other text
  // would fail in ParseIpv4.
  for (std::size_t i = 0; i < 16 && ip.szIpAddress[i] != 0; ++i) text.push_back(static_cast<char>(ip.szIpAddress[i]));
  DWORD address = 0;
  if (!ParseIpv4(text, address)) return 0;
  XLogEx(XLOG_DETAIL, u"Cx: Client IP address: %s", std::u16string(text.begin(), text.end()).c_str());
  ULONG tableSize = 0;
  // Called without a buffer to learn the size needed; the code 122 is an expected answer here and
  // not a failure.
  const DWORD first = GetIpAddrTable(nullptr, &tableSize, FALSE);
  if (first != 0 && first != 122) return 0;
  std::vector<BYTE> buffer(tableSize);
  auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
  // The table can grow between the two calls. The second then fails and the result is 0, which is
  // not stored, so a later request tries again.
  if (GetIpAddrTable(table, &tableSize, FALSE) != 0) return 0;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (table->table[i].dwAddr == address) return table->table[i].dwIndex;
  }
  return 0;
}

HRESULT RasConnection::SetTcpWindowSize(DWORD) { return CxMakeLibraryError(CX_E_NOT_SUPPORTED); }

}  // namespace GSM
