// The simulated Mobile Broadband interface manager.
#include "platform/devices/MbnApi.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// --- BSTR and SAFEARRAY --------------------------------------------------------

// A BSTR points after a 4-byte length in bytes, as on Windows.
BSTR SysAllocString(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  // Counts UTF-16 units up to the first NUL, so anything after an embedded NUL is not copied.
  std::size_t length = std::char_traits<char16_t>::length(text);
  // Room for the prefix, the text and its terminator: three characters take 4 + 4 * 2 = 12 bytes,
  // and the prefix then holds 6.
  auto* block = static_cast<unsigned char*>(std::malloc(4 + (length + 1) * sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  auto bytes = static_cast<std::uint32_t>(length * sizeof(WCHAR));
  std::memcpy(block, &bytes, 4);
  // The caller gets an address inside the block, so only SysFreeString, which steps back over the
  // prefix, may free it.
  auto* out = reinterpret_cast<BSTR>(block + 4);
  std::memcpy(out, text, (length + 1) * sizeof(WCHAR));
  return out;
}

void SysFreeString(BSTR text) {
  if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - 4);
}

// Reads the stored length instead of looking for a terminator: a prefix of 6 bytes gives 3
// characters.
UINT SysStringLen(BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, reinterpret_cast<unsigned char*>(text) - 4, 4);
  return bytes / sizeof(WCHAR);
}

namespace {

// Takes over the references in `items`: the pointers are copied without AddRef and
// SafeArrayDestroy releases them. When it returns null the references still belong to the caller.
// An empty vector leaves pvData null with a count of 0.
SAFEARRAY* NewUnknownArray(const std::vector<IUnknown*>& items) {
  auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (array == nullptr) return nullptr;
  array->cDims = 1;
  array->fFeatures = FADF_UNKNOWN;
  array->cbElements = sizeof(IUnknown*);
  array->rgsabound[0].cElements = static_cast<ULONG>(items.size());
  array->rgsabound[0].lLbound = 0;
  if (!items.empty()) {
    array->pvData = std::calloc(items.size(), sizeof(IUnknown*));
    if (array->pvData == nullptr) {
      std::free(array);
      return nullptr;
    }
    std::memcpy(array->pvData, items.data(), items.size() * sizeof(IUnknown*));
  }
  return array;
}

}  // namespace

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  // Dimensions count from 1, and these arrays have just one.
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

// The upper bound is inclusive: three elements from 0 give 2, and an empty array gives -1, so a
// loop from lower to upper bound runs zero times.
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (array == nullptr || bound == nullptr) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound + static_cast<LONG>(array->rgsabound[0].cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* out) {
  if (array == nullptr || index == nullptr || out == nullptr) return E_INVALIDARG;
  LONG offset = *index - array->rgsabound[0].lLbound;
  if (offset < 0 || static_cast<ULONG>(offset) >= array->rgsabound[0].cElements) return DISP_E_BADINDEX;
  IUnknown* item = static_cast<IUnknown**>(array->pvData)[offset];
  // The caller gets a reference of its own and must release it; the element then outlives
  // SafeArrayDestroy.
  if (item != nullptr) item->AddRef();
  std::memcpy(out, &item, sizeof item);
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (array == nullptr) return S_OK;
  auto** items = static_cast<IUnknown**>(array->pvData);
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
    if (items[i] != nullptr) items[i]->Release();
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

// --- The simulation -----------------------------------------------------------

namespace {

// Folds ASCII letters only. Ids are compared through it, so "{ab}" and "{AB}" name the same
// interface.
std::u16string Upper(std::u16string text) {
  for (auto& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// One subscription. `manager` is only compared, with no reference held, so a subscription does not
// keep its manager alive.
struct Advise {
  DWORD cookie;
  const void* manager;
  bool managerEvents;  // else interface events
  IUnknown* sink;      // the point's interface, one reference held
};

// State shared by all managers and the event thread, guarded by `lock`. `changed` serves both
// directions: an event was queued, or one has finished.
struct Sim {
  std::mutex lock;
  std::vector<std::pair<std::u16string, MBN_READY_STATE>> interfaces;
  HRESULT queryResult = S_OK;
  std::vector<Advise> advises;
  DWORD nextCookie = 1;
  // The event thread.
  std::deque<std::function<void()>> events;
  // True while an event already taken off the queue is running; an empty queue alone does not mean
  // that delivery is over.
  bool busy = false;
  bool started = false;
  std::condition_variable changed;
};

Sim& M() {
  // Never deleted, so the detached event thread can still use the lock while the process runs its
  // static destructors.
  static Sim* s = new Sim;
  return *s;
}

// Holds only an id and looks the state up at each call. An object may therefore outlive its
// interface, and GetReadyState then answers ERROR_NOT_FOUND. It is born with one reference, which
// belongs to whoever created it.
class Interface final : public IMbnInterface {
 public:
  explicit Interface(std::u16string id) : id_(std::move(id)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IMbnInterface)) return E_NOINTERFACE;
    *object = static_cast<IMbnInterface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // Kept in a local because refs_ is gone after the delete.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT get_InterfaceID(BSTR* id) override {
    if (id == nullptr) return E_POINTER;
    *id = SysAllocString(id_.c_str());
    return *id == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT GetReadyState(MBN_READY_STATE* state) override {
    if (state == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(M().lock);
    for (const auto& [id, s] : M().interfaces) {
      if (Upper(id) == Upper(id_)) {
        *state = s;
        return S_OK;
      }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  }

 private:
  ~Interface() = default;
  std::u16string id_;
  std::atomic<ULONG> refs_{1};
};

// Runs events one at a time in the order they were queued. The lock is dropped around each,
// because the event takes it itself and sinks may call back into GetReadyState or GetInterfaces,
// which lock too.
void EventThread() {
  std::unique_lock<std::mutex> lock(M().lock);
  for (;;) {
    M().changed.wait(lock, [] { return !M().events.empty(); });
    std::function<void()> event = std::move(M().events.front());
    M().events.pop_front();
    M().busy = true;
    lock.unlock();
    event();
    lock.lock();
    M().busy = false;
    M().changed.notify_all();
  }
}

// Caller holds the lock.
void RaiseLocked(bool managerEvents, const std::u16string& id, int which) {
  // The thread starts with the first event; the caller's lock ensures that only one is started.
  if (!M().started) {
    M().started = true;
    std::thread(EventThread).detach();
  }
  // `id` is copied, since the event runs after the caller has returned. Sinks are chosen when the
  // event runs, not when it is raised: one advised in between still hears it, one unadvised by
  // then does not.
  M().events.push_back([managerEvents, id, which] {
    std::vector<IUnknown*> sinks;
    {
      std::lock_guard<std::mutex> guard(M().lock);
      for (const auto& a : M().advises) {
        if (a.managerEvents != managerEvents) continue;
        // This extra reference keeps the sink alive if Unadvise runs during delivery. A sink can
        // thus still be called shortly after Unadvise has returned.
        a.sink->AddRef();
        sinks.push_back(a.sink);
      }
    }
    // One object serves all sinks and the event drops its reference at the end, so a sink that
    // keeps it must AddRef.
    auto* subject = new Interface(id);
    for (IUnknown* sink : sinks) {
      if (managerEvents) {
        // The cast holds because Advise stored the pointer the sink returned for this very event
        // interface.
        auto* events = static_cast<IMbnInterfaceManagerEvents*>(sink);
        if (which == 0)
          events->OnInterfaceArrival(subject);
        else
          events->OnInterfaceRemoval(subject);
      } else {
        static_cast<IMbnInterfaceEvents*>(sink)->OnReadyStateChange(subject);
      }
      sink->Release();
    }
    subject->Release();
  });
  M().changed.notify_all();
}

class Manager;

// Lives inside its Manager and passes reference counting on to it, so holding a point keeps the
// whole manager alive.
class Point final : public IConnectionPoint {
 public:
  Point(IUnknown* owner, bool managerEvents) : owner_(owner), managerEvents_(managerEvents) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IConnectionPoint)) return E_NOINTERFACE;
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return owner_->AddRef(); }
  ULONG Release() override { return owner_->Release(); }
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    void* face = nullptr;
    // Runs before the lock is taken, so no sink code runs under it. The reference QueryInterface
    // returns is the one the list keeps, hence no AddRef.
    if (FAILED(sink->QueryInterface(managerEvents_ ? IID_IMbnInterfaceManagerEvents : IID_IMbnInterfaceEvents,
                                    &face)) ||
        face == nullptr)
      return CONNECT_E_CANNOTCONNECT;
    std::lock_guard<std::mutex> guard(M().lock);
    *cookie = M().nextCookie++;
    M().advises.push_back({*cookie, owner_, managerEvents_, static_cast<IUnknown*>(face)});
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    IUnknown* sink = nullptr;
    {
      std::lock_guard<std::mutex> guard(M().lock);
      for (auto it = M().advises.begin(); it != M().advises.end(); ++it) {
        // A cookie counts only at the point that issued it: one from the interface events is
        // refused by the manager events.
        if (it->cookie == cookie && it->manager == owner_ && it->managerEvents == managerEvents_) {
          sink = it->sink;
          M().advises.erase(it);
          break;
        }
      }
    }
    if (sink == nullptr) return CONNECT_E_NOCONNECTION;
    // Released after the lock is dropped, because a last Release may run the sink's destructor,
    // and that could call back in here.
    sink->Release();
    return S_OK;
  }

 private:
  IUnknown* owner_;
  bool managerEvents_;
};

class Manager final : public IMbnInterfaceManager, public IConnectionPointContainer {
 public:
  // Both points get the same base pointer, which ~Manager compares to find its subscriptions.
  Manager() : managerPoint_(static_cast<IMbnInterfaceManager*>(this), true),
              interfacePoint_(static_cast<IMbnInterfaceManager*>(this), false) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IUnknown is answered through one fixed base, since COM compares that pointer to tell whether
    // two interfaces belong to one object.
    if (iid == IID_IUnknown || iid == IID_IMbnInterfaceManager)
      *object = static_cast<IMbnInterfaceManager*>(this);
    else if (iid == IID_IConnectionPointContainer)
      *object = static_cast<IConnectionPointContainer*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT GetInterfaces(SAFEARRAY** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    std::vector<IUnknown*> items;
    {
      std::lock_guard<std::mutex> guard(M().lock);
      // Only a failing code takes effect; a success code falls through to the real list.
      if (FAILED(M().queryResult)) return M().queryResult;
      // Windows answers ERROR_NOT_FOUND when no interface exists.
      if (M().interfaces.empty()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
      // Each call makes new objects whose first references pass to the array, or are released
      // below when no array could be made.
      for (const auto& entry : M().interfaces) items.push_back(new Interface(entry.first));
    }
    *out = NewUnknownArray(items);
    if (*out == nullptr) {
      for (IUnknown* i : items) i->Release();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) override {
    if (point == nullptr) return E_POINTER;
    *point = nullptr;
    if (iid == IID_IMbnInterfaceManagerEvents)
      *point = &managerPoint_;
    else if (iid == IID_IMbnInterfaceEvents)
      *point = &interfacePoint_;
    else
      return CONNECT_E_NOCONNECTION;
    // Counts for the returned point, whose Release goes to this manager.
    AddRef();
    return S_OK;
  }

 private:
  ~Manager() {
    // Sinks still advised when the last reference goes are released with it.
    std::vector<IUnknown*> sinks;
    {
      std::lock_guard<std::mutex> guard(M().lock);
      for (auto it = M().advises.begin(); it != M().advises.end();) {
        if (it->manager == static_cast<IMbnInterfaceManager*>(this)) {
          sinks.push_back(it->sink);
          it = M().advises.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (IUnknown* s : sinks) s->Release();
  }
  // Starts at 0, unlike Interface, so CreateMbnInterfaceManager must AddRef before anything else.
  std::atomic<ULONG> refs_{0};
  Point managerPoint_;
  Point interfacePoint_;
};

}  // namespace

HRESULT CreateMbnInterfaceManager(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  auto* manager = new Manager;
  // Holds the manager during QueryInterface. On success one reference remains, the caller's; for
  // an unknown iid the Release below deletes the manager and *object stays null.
  manager->AddRef();
  HRESULT result = static_cast<IMbnInterfaceManager*>(manager)->QueryInterface(iid, object);
  static_cast<IMbnInterfaceManager*>(manager)->Release();
  return result;
}

namespace platform::devices::mbn {

// For an id already present this only updates the state, and raises a ready-state event just when
// it differs. A new id is appended and raises an arrival.
void AddInterface(const std::u16string& id, MBN_READY_STATE state) {
  std::lock_guard<std::mutex> guard(M().lock);
  for (auto& entry : M().interfaces) {
    if (Upper(entry.first) != Upper(id)) continue;
    if (entry.second != state) {
      entry.second = state;
      RaiseLocked(false, entry.first, 0);
    }
    return;
  }
  M().interfaces.emplace_back(id, state);
  RaiseLocked(true, id, 0);
}

void RemoveInterface(const std::u16string& id) {
  std::lock_guard<std::mutex> guard(M().lock);
  for (auto it = M().interfaces.begin(); it != M().interfaces.end(); ++it) {
    if (Upper(it->first) != Upper(id)) continue;
    // Copied first, because erase destroys the string the event still needs.
    std::u16string name = it->first;
    M().interfaces.erase(it);
    RaiseLocked(true, name, 1);
    return;
  }
}

// Raises the event even when the state is unchanged, unlike AddInterface. An unknown id does
// nothing.
void SetReadyState(const std::u16string& id, MBN_READY_STATE state) {
  std::lock_guard<std::mutex> guard(M().lock);
  for (auto& entry : M().interfaces) {
    if (Upper(entry.first) != Upper(id)) continue;
    entry.second = state;
    RaiseLocked(false, entry.first, 0);
    return;
  }
}

void SetInterfaceQueryResult(HRESULT result) {
  std::lock_guard<std::mutex> guard(M().lock);
  M().queryResult = result;
}

// Waits until the queue is empty and the last event has returned. Calling it from a sink would
// never return, as `busy` stays true while that sink runs.
void WaitForEvents() {
  std::unique_lock<std::mutex> lock(M().lock);
  M().changed.wait(lock, [] { return M().events.empty() && !M().busy; });
}

// Clears the interfaces without raising removals. Subscriptions, the cookie counter and events
// already queued stay as they are.
void Reset() {
  std::lock_guard<std::mutex> guard(M().lock);
  M().interfaces.clear();
  M().queryResult = S_OK;
}

}  // namespace platform::devices::mbn
