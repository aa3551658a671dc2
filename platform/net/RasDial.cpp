// Dial-up connection handles over the backends (see RasDial.h).
#include "platform/net/RasDial.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/core/WinError.h"
#include "platform/net/PppdBackend.h"
#include "platform/time/Clock.h"

namespace platform::net {
namespace {

// One handle: the call, its notifier, and the guard that keeps the notifier
// from running after a hang-up.
struct Connection {
  // Assigned in RasDialW from Table::next while the table is locked, before the backend can report
  // anything, so the notifier is given the same value the caller holds.
  HRASCONN handle = nullptr;
  RasDialFunc1 notifier = nullptr;
  std::mutex lock;
  // Signalled each time a notifier call returns; RasHangUpW waits on it until no other thread is
  // inside the notifier.
  std::condition_variable idle;
  // Set by the first hang-up, or by RasDialW when the start fails. Once it is true no new notifier
  // call begins.
  bool hungUp = false;
  // A multiset because one thread can be inside the notifier more than once; each entry stands for
  // one running call.
  std::multiset<std::thread::id> notifying;  // threads inside the notifier
  // Empty until Dial has returned, after a failed start, and after a hang-up has taken the call
  // out. Read and moved under `lock`.
  std::unique_ptr<RasCall> call;
  std::u16string deviceName;
  std::u16string phoneNumber;
};

// `lock` guards the map, the counter and the backend pointer. It is held only for short lookups
// and changes, not while a backend dials or a notifier runs.
struct Table {
  std::mutex lock;
  std::map<HRASCONN, std::shared_ptr<Connection>> connections;
  // Starts at 1 so that the first handle differs from null, which RasDialW stores in *connection
  // to mean "no handle yet".
  std::uintptr_t next = 1;
  std::shared_ptr<RasBackend> backend;
};

Table& Connections() {
  static Table* table = new Table();  // lives for the process: backends' threads may still look
  return *table;
}

// Returns a shared pointer, so a connection stays usable for the caller even if another thread
// forgets the handle meanwhile. An unknown or forgotten handle gives null, which the Ras functions
// turn into ERROR_INVALID_HANDLE.
std::shared_ptr<Connection> Find(HRASCONN handle) {
  Table& table = Connections();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.connections.find(handle);
  return it == table.connections.end() ? nullptr : it->second;
}

// Drops only the table's reference. The callers hold their own pointer from Find, so the
// connection is not destroyed while the table is locked. Erasing a handle that is already gone
// does nothing.
void Forget(HRASCONN handle) {
  Table& table = Connections();
  std::lock_guard<std::mutex> guard(table.lock);
  table.connections.erase(handle);
}

// Reads a fixed-size text field that may lack its terminator: it stops at the first zero or after
// `most` characters, so `most` has to be the array's full length, for example 257 for an entry
// name.
std::u16string Field(const WCHAR* text, std::size_t most) {
  std::size_t n = 0;
  while (n < most && text[n] != 0) ++n;
  return std::u16string(text, n);
}

// Truncates to capacity - 1 characters and always terminates. The capacity must be at least 1,
// because capacity - 1 is unsigned and would wrap at 0.
void Copy(WCHAR* out, std::size_t capacity, const std::u16string& text) {
  const std::size_t n = std::min(capacity - 1, text.size());
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

// The progress of one call reaches its notifier unless the handle was hung up.
DialProgress ProgressFor(const std::shared_ptr<Connection>& connection) {
  // The backend holds this function for as long as it likes; a weak pointer keeps it from
  // prolonging the connection's life. Progress that arrives after the connection is gone is
  // dropped.
  std::weak_ptr<Connection> weak = connection;
  return [weak](RASCONNSTATE state, DWORD error) {
    std::shared_ptr<Connection> c = weak.lock();
    if (!c) return;
    {
      // The check of hungUp and the registration in `notifying` happen under one lock. A hang-up
      // therefore either comes first and suppresses this call, or finds the thread registered and
      // waits for it.
      std::lock_guard<std::mutex> guard(c->lock);
      if (c->hungUp) return;
      c->notifying.insert(std::this_thread::get_id());
    }
    // Called without the lock, so that the notifier may itself call RasHangUpW or
    // RasGetConnectStatusW on this handle, which take it.
    c->notifier(c->handle, WM_RASDIALEVENT, state, error, 0);
    {
      std::lock_guard<std::mutex> guard(c->lock);
      // Erases through an iterator to remove a single entry; erasing by value would also drop the
      // entries of outer notifier calls on the same thread.
      c->notifying.erase(c->notifying.find(std::this_thread::get_id()));
    }
    // `c` still owns the connection here, so the condition variable exists even if the notifier
    // hung up and the handle was forgotten.
    c->idle.notify_all();
  };
}

}  // namespace

namespace {
struct LinkLogSlot {
  std::mutex lock;
  LinkLog log;
};
LinkLogSlot& LinkLogs() {
  static LinkLogSlot* slot = new LinkLogSlot;  // lives past static destructors
  return *slot;
}
}  // namespace

void SetLinkLog(LinkLog log) {
  LinkLogSlot& slot = LinkLogs();
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.log = std::move(log);
}

// Copies the function under the lock and calls it outside, so a slow log does not block SetLinkLog
// and a log function may replace itself. A line already being written can still reach the previous
// function.
void WriteLinkLog(const std::u16string& line) {
  LinkLog log;
  {
    LinkLogSlot& slot = LinkLogs();
    std::lock_guard<std::mutex> guard(slot.lock);
    log = slot.log;
  }
  if (log) log(line);
}

void SetRasBackend(std::shared_ptr<RasBackend> backend) {
  Table& table = Connections();
  std::lock_guard<std::mutex> guard(table.lock);
  table.backend = std::move(backend);
}

// Creates the pppd backend on first use and keeps it. Setting a null backend therefore leads to a
// fresh default one at the next call.
std::shared_ptr<RasBackend> CurrentRasBackend() {
  Table& table = Connections();
  std::lock_guard<std::mutex> guard(table.lock);
  if (!table.backend) table.backend = std::make_shared<PppdBackend>();
  return table.backend;
}

}  // namespace platform::net

using platform::net::Connection;

DWORD RasValidateEntryNameW(LPCWSTR phoneBook, LPCWSTR entryName) {
  if (entryName == nullptr || *entryName == 0) return ERROR_INVALID_NAME;
  for (const WCHAR* p = entryName; *p != 0; ++p) {
    // The phone book stores each entry under an "[entry name]" line, so brackets and line ends
    // cannot be part of a name.
    if (*p == u'[' || *p == u']' || *p == u'\r' || *p == u'\n') return ERROR_INVALID_NAME;
  }
  // Existence is tested by really reading the entry; the record read is thrown away. The record is
  // several kilobytes, hence on the heap.
  auto entry = std::make_unique<RASENTRYW>();
  DWORD size = platform::net::RasEntrySizeForRunningVersion();
  entry->dwSize = size;
  const DWORD rc = RasGetEntryPropertiesW(phoneBook, entryName, entry.get(), &size, nullptr, nullptr);
  // A missing phone book counts like a missing entry: the name is free. Other read errors are
  // passed on unchanged.
  if (rc == ERROR_CANNOT_FIND_PHONEBOOK_ENTRY || rc == ERROR_CANNOT_OPEN_PHONEBOOK) return ERROR_SUCCESS;
  if (rc == ERROR_SUCCESS) return ERROR_ALREADY_EXISTS;
  return rc;
}

DWORD RasDialW(LPVOID, LPCWSTR phoneBook, RASDIALPARAMSW* params, DWORD notifierType, LPVOID notifier,
               HRASCONN* connection) {
  // dwSize must match exactly, since the fields below are read at this layout's offsets.
  // *connection is left untouched when this check or the next one fails.
  if (params == nullptr || connection == nullptr || params->dwSize != sizeof(RASDIALPARAMSW)) {
    return ERROR_INVALID_PARAMETER;
  }
  if (notifierType != 1 || notifier == nullptr) return ERROR_INVALID_PARAMETER;
  *connection = nullptr;
  const std::u16string entryName = platform::net::Field(params->szEntryName, RAS_MaxEntryName + 1);

  auto entry = std::make_unique<RASENTRYW>();
  DWORD size = platform::net::RasEntrySizeForRunningVersion();
  entry->dwSize = size;
  // An unreadable entry ends the call before a handle is made, so *connection stays null and there
  // is nothing to hang up.
  if (const DWORD rc = RasGetEntryPropertiesW(phoneBook, entryName.c_str(), entry.get(), &size, nullptr, nullptr);
      rc != ERROR_SUCCESS) {
    return rc;
  }

  platform::net::DialRequest request;
  request.entryName = entryName;
  request.deviceName = platform::net::Field(entry->szDeviceName, RAS_MaxDeviceName + 1);
  request.phoneNumber = platform::net::Field(params->szPhoneNumber, RAS_MaxPhoneNumber + 1);
  // A number in the dial parameters takes precedence over the one in the phone book; an empty one
  // means "use the entry's".
  if (request.phoneNumber.empty()) {
    request.phoneNumber = platform::net::Field(entry->szLocalPhoneNumber, RAS_MaxPhoneNumber + 1);
  }
  request.userName = platform::net::Field(params->szUserName, 257);
  request.password = platform::net::Field(params->szPassword, 257);

  auto c = std::make_shared<Connection>();
  c->notifier = reinterpret_cast<RasDialFunc1>(notifier);
  c->deviceName = request.deviceName;
  c->phoneNumber = request.phoneNumber;
  {
    platform::net::Table& table = platform::net::Connections();
    std::lock_guard<std::mutex> guard(table.lock);
    // The handle is published in the table and in *connection before Dial, because the backend's
    // thread can run the notifier, and the notifier can look up the handle, before Dial returns.
    c->handle = reinterpret_cast<HRASCONN>(table.next++);
    table.connections[c->handle] = c;
  }
  *connection = c->handle;

  std::unique_ptr<platform::net::RasCall> call;
  // The connection's lock is not held during Dial, since progress reported meanwhile needs it. The
  // temporary shared pointer keeps the backend alive even if SetRasBackend replaces it now.
  const DWORD rc = platform::net::CurrentRasBackend()->Dial(request, platform::net::ProgressFor(c), call);
  std::lock_guard<std::mutex> guard(c->lock);
  c->call = std::move(call);
  // A failed start leaves a handle with hungUp set and no call. The first RasHangUpW then takes
  // the `second` path and removes it at once.
  if (rc != ERROR_SUCCESS) c->hungUp = true;
  return rc;
}

// The first hang-up ends the call but leaves the handle in the table, so that its status can still
// be asked; a later hang-up removes it. The work has three steps: forbid new notifier calls, wait
// for running ones, then end the call outside the lock.
DWORD RasHangUpW(HRASCONN handle) {
  std::shared_ptr<Connection> c = platform::net::Find(handle);
  if (!c) return ERROR_INVALID_HANDLE;
  std::unique_ptr<platform::net::RasCall> call;
  {
    std::unique_lock<std::mutex> lock(c->lock);
    // Has to be computed before hungUp is set on the next line, or every hang-up without a call
    // would look like a repeated one.
    const bool second = c->hungUp && !c->call;
    c->hungUp = true;
    // The notifier may be running on the backend's thread: wait for it,
    // unless it is this thread that hangs up from inside the notifier.
    const auto self = std::this_thread::get_id();
    // Entries of the calling thread do not count, as waiting for them would never end. With {A, A}
    // thread A goes on (2 == 2); with {A, B} it waits until B has left (2 against 1).
    c->idle.wait(lock, [&] {
      return c->notifying.empty() || (c->notifying.size() == c->notifying.count(self));
    });
    // Moving the call out under the lock lets only one of several concurrent hang-ups end it.
    call = std::move(c->call);
    if (second) {
      lock.unlock();
      platform::net::Forget(handle);
      return ERROR_SUCCESS;
    }
  }
  // Runs without the connection's lock: the backend may join its thread, and that thread may need
  // the lock in ProgressFor to see that the handle was hung up.
  const DWORD rc = call ? call->HangUp() : ERROR_SUCCESS;
  return rc;
}

DWORD RasGetConnectStatusW(HRASCONN handle, RASCONNSTATUSW* status) {
  if (status == nullptr || status->dwSize != sizeof(RASCONNSTATUSW)) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Connection> c = platform::net::Find(handle);
  if (!c) return ERROR_INVALID_HANDLE;
  DWORD error = 0;
  RASCONNSTATE state = RASCS_Disconnected;
  bool ended = false;
  {
    std::lock_guard<std::mutex> guard(c->lock);
    // Holding the lock during State keeps a concurrent hang-up from taking the call away and
    // destroying it. The order is the connection's lock first, then the backend's own.
    if (c->call && !c->hungUp) {
      state = c->call->State(&error);
    } else {
      ended = true;
    }
  }
  // A hung-up handle answers once more, then no longer exists.
  if (ended) platform::net::Forget(handle);
  status->rasconnstate = state;
  status->dwError = error;
  platform::net::Copy(status->szDeviceType, RAS_MaxDeviceType + 1, RASDT_Modem);
  platform::net::Copy(status->szDeviceName, RAS_MaxDeviceName + 1, c->deviceName);
  platform::net::Copy(status->szPhoneNumber, RAS_MaxPhoneNumber + 1, c->phoneNumber);
  return ERROR_SUCCESS;
}

// Unlike the status query, this refuses a hung-up handle and does not forget it. Fields the
// backend does not supply, such as the frame and error counts, come back as 0.
DWORD RasGetConnectionStatistics(HRASCONN handle, RAS_STATS* statistics) {
  if (statistics == nullptr || statistics->dwSize != sizeof(RAS_STATS)) return ERROR_INVALID_PARAMETER;
  std::shared_ptr<Connection> c = platform::net::Find(handle);
  if (!c) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> guard(c->lock);
  if (!c->call || c->hungUp) return ERROR_INVALID_HANDLE;
  const DWORD size = statistics->dwSize;
  *statistics = RAS_STATS{};
  statistics->dwSize = size;
  return c->call->Statistics(&statistics->dwBytesXmited, &statistics->dwBytesRcved, &statistics->dwConnectDuration);
}

DWORD RasGetProjectionInfoW(HRASCONN handle, DWORD projection, LPVOID info, LPDWORD size) {
  if (projection != RASP_PppIp || info == nullptr || size == nullptr) return ERROR_INVALID_PARAMETER;
  // *size is tested first, so dwSize is read only when the caller says the buffer holds a whole
  // record. Either mismatch stores the needed size, 80, and answers 603.
  if (*size < sizeof(RASPPPIPW) || static_cast<RASPPPIPW*>(info)->dwSize != sizeof(RASPPPIPW)) {
    *size = sizeof(RASPPPIPW);
    return ERROR_BUFFER_TOO_SMALL;
  }
  std::shared_ptr<Connection> c = platform::net::Find(handle);
  if (!c) return ERROR_INVALID_HANDLE;
  std::string address;
  {
    std::lock_guard<std::mutex> guard(c->lock);
    if (!c->call || c->hungUp) return ERROR_INVALID_HANDLE;
    address = c->call->ClientAddress();
  }
  // The backend gives no address while the link is not up, which is a different answer from a bad
  // handle.
  if (address.empty()) return 730;  // ERROR_PROJECTION_NOT_COMPLETE
  auto* ip = static_cast<RASPPPIPW*>(info);
  *ip = RASPPPIPW{};
  ip->dwSize = sizeof(RASPPPIPW);
  platform::net::Copy(ip->szIpAddress, 16, std::u16string(address.begin(), address.end()));
  return ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------
// The simulated backend

namespace platform::net {

// Shared by the backend and its calls, so it outlives whichever goes first. The state, error and
// counters exist once, for the latest dial; calls compare their own generation with the current
// one before they answer from them.
struct SimulatedRasBackend::Shared {
  std::mutex lock;
  std::condition_variable cv;
  Script script;
  DialRequest last;
  int dials = 0;
  int live = 0;
  int open = 0;
  // The call in progress.
  std::uint64_t generation = 0;
  RASCONNSTATE state = RASCS_Disconnected;
  DWORD error = 0;
  DWORD sent = 0;
  DWORD received = 0;
  time::Ms connectedAt = 0;
};

namespace {

// The call's thread keeps what it uses alive by itself: a hang-up from inside
// the notifier (on that thread) may destroy the call object under it.
struct SimulatedCallState {
  std::shared_ptr<SimulatedRasBackend::Shared> shared;
  std::uint64_t generation = 0;
  bool stop = false;  // shared->lock: hung up
};

// Body of a call's thread: reports the dial states, waits out the delay, stores the outcome, then
// reports it. Each exit goes through done(), which keeps the count of live calls right. progress
// is called without sh.lock, because a notifier may hang up or query the call, and both take that
// lock.
void RunSimulatedCall(const std::shared_ptr<SimulatedCallState>& st, const DialProgress& progress) {
  SimulatedRasBackend::Shared& sh = *st->shared;
  auto done = [&] {
    {
      std::lock_guard<std::mutex> guard(sh.lock);
      --sh.live;
    }
    sh.cv.notify_all();
  };
  auto stopped = [&] {
    std::lock_guard<std::mutex> guard(sh.lock);
    return st->stop;
  };
  // A copy, so a SetScript during the call does not change its delay or outcome.
  SimulatedRasBackend::Script script;
  {
    std::lock_guard<std::mutex> guard(sh.lock);
    script = sh.script;
  }
  for (RASCONNSTATE step : {RASCS_OpenPort, RASCS_PortOpened, RASCS_ConnectDevice}) {
    if (stopped()) return done();
    progress(step, 0);
  }
  {
    std::unique_lock<std::mutex> lock(sh.lock);
    // The delay starts after the three dial states have been reported. HangUp sets stop and
    // signals cv, so a hang-up need not wait for the deadline.
    time::WaitUntil(lock, sh.cv, time::DeadlineAfter(script.connectDelayMs), [&] { return st->stop; });
    if (st->stop) {
      // done() takes the same non-recursive mutex, so it must be released first.
      lock.unlock();
      return done();
    }
    // The outcome is stored before it is reported, so a notifier that asks for the status or the
    // counters already finds it.
    if (script.failError != 0) {
      sh.state = RASCS_Disconnected;
      sh.error = script.failError;
    } else {
      sh.state = RASCS_Connected;
      sh.connectedAt = time::Now();
      sh.sent = script.sent;
      sh.received = script.received;
    }
  }
  if (script.failError != 0) {
    // The failure reaches the notifier as RASCS_DeviceConnected with an error code, whereas State
    // answers RASCS_Disconnected with the same code.
    progress(RASCS_DeviceConnected, script.failError);
  } else {
    for (RASCONNSTATE step : {RASCS_Authenticate, RASCS_Authenticated, RASCS_Connected}) {
      if (stopped()) break;
      progress(step, 0);
    }
  }
  done();
}

class SimulatedCall : public RasCall {
 public:
  SimulatedCall(std::shared_ptr<SimulatedRasBackend::Shared> shared, std::uint64_t generation, DialProgress progress)
      : st_(std::make_shared<SimulatedCallState>()) {
    st_->shared = std::move(shared);
    st_->generation = generation;
    {
      // Counted before the thread starts; otherwise a short call could decrement `live` before it
      // was incremented.
      std::lock_guard<std::mutex> guard(st_->shared->lock);
      ++st_->shared->live;
      ++st_->shared->open;
    }
    // The thread gets its own reference to the state and its own progress function and uses
    // nothing of this object, which may be destroyed while a detached thread finishes.
    thread_ = std::thread([st = st_, progress = std::move(progress)] { RunSimulatedCall(st, progress); });
  }
  ~SimulatedCall() override { HangUp(); }

  // Can run twice, as the destructor calls it again after RasHangUpW. `stop` makes sure `open` is
  // lowered once, and the thread is no longer joinable the second time.
  DWORD HangUp() override {
    SimulatedRasBackend::Shared& sh = *st_->shared;
    {
      std::lock_guard<std::mutex> guard(sh.lock);
      if (!st_->stop) --sh.open;
      st_->stop = true;
      // When a newer call has been dialled, the shared state belongs to that one and is left
      // alone.
      if (sh.generation == st_->generation) {
        sh.state = RASCS_Disconnected;
        sh.error = 0;
      }
    }
    sh.cv.notify_all();
    if (thread_.joinable()) {
      // A hang-up from inside the notifier runs on this very thread, which cannot join itself. It
      // is detached and ends on its own at its next check of `stop`.
      if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
      } else {
        thread_.join();
      }
    }
    return ERROR_SUCCESS;
  }
  RASCONNSTATE State(DWORD* error) override {
    SimulatedRasBackend::Shared& sh = *st_->shared;
    std::lock_guard<std::mutex> guard(sh.lock);
    if (sh.generation != st_->generation) {
      *error = 0;
      return RASCS_Disconnected;
    }
    *error = sh.error;
    return sh.state;
  }
  // Answers only for the current generation while connected. The duration is cut to 32 bits of
  // milliseconds, so it wraps after about 49.7 days.
  DWORD Statistics(DWORD* sent, DWORD* received, DWORD* durationMs) override {
    SimulatedRasBackend::Shared& sh = *st_->shared;
    std::lock_guard<std::mutex> guard(sh.lock);
    if (sh.generation != st_->generation || sh.state != RASCS_Connected) return ERROR_INVALID_HANDLE;
    *sent = sh.sent;
    *received = sh.received;
    *durationMs = static_cast<DWORD>(time::Now() - sh.connectedAt);
    return ERROR_SUCCESS;
  }
  // Reads the address from the script as it is set now, not from the copy the call's thread took.
  std::string ClientAddress() override {
    SimulatedRasBackend::Shared& sh = *st_->shared;
    std::lock_guard<std::mutex> guard(sh.lock);
    return sh.generation == st_->generation && sh.state == RASCS_Connected ? sh.script.address : std::string();
  }

 private:
  std::shared_ptr<SimulatedCallState> st_;
  std::thread thread_;
};

}  // namespace

SimulatedRasBackend::SimulatedRasBackend() : shared_(std::make_shared<Shared>()) {}
SimulatedRasBackend::~SimulatedRasBackend() = default;

void SimulatedRasBackend::SetScript(const Script& script) {
  std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->script = script;
}

// Meant for a connected call: the thread overwrites both counters with the script's values at the
// moment it connects.
void SimulatedRasBackend::SetCounters(DWORD sent, DWORD received) {
  std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->sent = sent;
  shared_->received = received;
}

// Changes only what State and Statistics answer; the notifier is not called, so a program notices
// the drop by polling. The call still counts in OpenCalls until it is hung up.
void SimulatedRasBackend::DropCall(DWORD error) {
  std::lock_guard<std::mutex> guard(shared_->lock);
  shared_->state = RASCS_Disconnected;
  shared_->error = error;
}

DialRequest SimulatedRasBackend::LastRequest() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->last;
}

int SimulatedRasBackend::Dials() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->dials;
}

int SimulatedRasBackend::LiveCalls() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->live;
}

int SimulatedRasBackend::OpenCalls() {
  std::lock_guard<std::mutex> guard(shared_->lock);
  return shared_->open;
}

// A scripted dialError is returned after the dial has been counted and its request kept, but with
// no call created and the generation unchanged. Otherwise the new generation takes over the shared
// state, reset here before the call's thread can touch it, and earlier calls answer as
// disconnected from then on.
DWORD SimulatedRasBackend::Dial(const DialRequest& request, DialProgress progress, std::unique_ptr<RasCall>& call) {
  std::uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> guard(shared_->lock);
    ++shared_->dials;
    shared_->last = request;
    if (shared_->script.dialError != 0) return shared_->script.dialError;
    generation = ++shared_->generation;
    shared_->state = RASCS_OpenPort;
    shared_->error = 0;
  }
  call = std::make_unique<SimulatedCall>(shared_, generation, std::move(progress));
  return ERROR_SUCCESS;
}

}  // namespace platform::net

DWORD RasGetErrorStringW(UINT code, LPWSTR buffer, DWORD size) {
  struct Text {
    UINT code;
    const char16_t* text;
  };
  static constexpr Text kTexts[] = {
      {ERROR_PORT_DISCONNECTED, u"The dial-up connection was closed."},
      {ERROR_CANNOT_FIND_PHONEBOOK_ENTRY,
       u"Dial-up is not set up on this computer: /etc/ppp/peers/wanderhawk is missing or cannot be read. Run the "
       u"one-time system set-up as root (scripts/install-system)."},
      {ERROR_PORT_NOT_AVAILABLE,
       u"The modem port cannot be opened: another program uses it, or your user may not open it (run the one-time "
       u"system set-up, or join the group dialout)."},
      {ERROR_NO_DIALIN_PERMISSION,
       u"You may not run the dial-up program pppd: add your user to the group dip and log in again."},
      {ERROR_NO_ANSWER, u"The modem did not answer the dial command."},
      {ERROR_AUTHENTICATION_FAILURE, u"The network refused the user name or password."},
      {ERROR_RASMAN_CANNOT_INITIALIZE, u"The dial-up program pppd is not installed: install the package ppp."},
      {ERROR_PPP_TIMEOUT, u"The network did not answer in time."},
      {ERROR_PPP_NO_PROTOCOLS_CONFIGURED,
       u"This computer has no PPP support in its kernel (/dev/ppp is missing): load the module ppp_generic."},
  };
  if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
  for (const Text& t : kTexts) {
    if (t.code != code) continue;
    const std::size_t length = std::char_traits<char16_t>::length(t.text);
    // The size must also cover the terminator: a text of 42 characters needs a buffer of at least
    // 43. Nothing is written when it does not fit.
    if (size <= length) return ERROR_INSUFFICIENT_BUFFER;
    std::char_traits<char16_t>::copy(buffer, t.text, length + 1);
    return 0;
  }
  return ERROR_INVALID_PARAMETER;
}
