// Mobile Broadband detection (the updater's build, Windows 7 and later): the
// list of Mobile Broadband interfaces whose ready state is not off, the
// generic Mobile Broadband card, and the event sink that tells the
// notification window about arrivals, removals and ready-state changes.
#include <atomic>
#include <vector>

#include "carddetect/internal/VkState.h"
#include "platform/devices/MbnApi.h"
#include "platform/system/Com.h"
#include "platform/windows/Windows.h"
#include "support/XLog.h"

namespace veskor {
namespace {

constexpr std::size_t kMaxMbDevices = 32;
constexpr const char16_t* kDashes =
    u"------------------------------------------------------------------------------------------------------";

// The two Advised flags record which subscriptions succeeded, so that UndoAdvises can unwind a
// half-finished setup. listLock guards devices alone. genericIndex stays at -1 until
// VkMbnInitialize succeeds, which keeps VkDetectMbDevice from reporting a card.
struct MbState {
  IMbnInterfaceManager* manager = nullptr;
  IConnectionPoint* managerPoint = nullptr;
  IConnectionPoint* interfacePoint = nullptr;
  DWORD managerCookie = 0;
  DWORD interfaceCookie = 0;
  bool managerAdvised = false;
  bool interfaceAdvised = false;
  IUnknown* sink = nullptr;
  std::mutex listLock;
  std::vector<std::u16string> devices;
  bool comInitialized = false;
  std::atomic<bool> initialDetectionDone{false};
  int genericIndex = -1;
};

MbState& M() {
  static MbState state;
  return state;
}

void Post(UINT message) {
  HWND window;
  {
    std::lock_guard<std::recursive_mutex> lock(LibMutex());
    window = Lib().window;
  }
  if (window != nullptr) PostMessageW(window, message, 0, 0);
}

// Copies the id and frees the BSTR; SysFreeString accepts null, so the failure path needs no test.
// ok tells a failed query from an id that is merely empty.
std::u16string InterfaceId(IMbnInterface* item, bool* ok) {
  BSTR id = nullptr;
  *ok = item != nullptr && SUCCEEDED(item->get_InterfaceID(&id)) && id != nullptr;
  std::u16string out = *ok ? std::u16string(id) : std::u16string();
  SysFreeString(id);
  return out;
}

// One object serves both event interfaces. Its callbacks may come on COM's threads, so they touch
// no card state and only post messages to the notification window. The count starts at 0, so the
// creator must call AddRef; the private destructor leaves Release as the way to delete it.
class CMbnSinks final : public IMbnInterfaceManagerEvents, public IMbnInterfaceEvents {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IUnknown is inherited twice, once through each interface. COM identity requires the same
    // pointer for each IUnknown query, hence the fixed choice of the manager interface.
    if (iid == IID_IUnknown || iid == IID_IMbnInterfaceManagerEvents) {
      *object = static_cast<IMbnInterfaceManagerEvents*>(this);
    } else if (iid == IID_IMbnInterfaceEvents) {
      *object = static_cast<IMbnInterfaceEvents*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT OnInterfaceArrival(IMbnInterface* item) override { return OnManagerEvent(item, u"OnInterfaceArrival", WM_VK_MB_ARRIVAL); }
  HRESULT OnInterfaceRemoval(IMbnInterface* item) override { return OnManagerEvent(item, u"OnInterfaceRemoval", WM_VK_MB_CHANGE); }

  // Covers a device that was off when it arrived and so was left out of the list: once it reports
  // another state, the arrival message makes the window refresh the list. A change to off is only
  // logged.
  HRESULT OnReadyStateChange(IMbnInterface* item) override {
    MBN_READY_STATE state = MBN_READY_STATE_OFF;
    const HRESULT hr = item != nullptr ? item->GetReadyState(&state) : E_POINTER;
    bool ok = false;
    const std::u16string id = InterfaceId(item, &ok);
    if (SUCCEEDED(hr)) {
      XLogEx(XLOG_DETAIL, u"Vk: MB OnReadyStateChange event for device [%s] with state %d",
             ok ? id.c_str() : u"<NULL>", static_cast<int>(state));
    } else {
      XLogEx(XLOG_DETAIL, u"Vk: MB OnReadyStateChange event for device [%s], status query failed with 0x%x",
             ok ? id.c_str() : u"<NULL>", static_cast<DWORD>(hr));
    }
    if (!M().initialDetectionDone) {
      XLogEx(XLOG_DETAIL, u"Vk: MB OnReadyStateChange event is ignored since initial detection has not yet been done.");
    } else if (SUCCEEDED(hr) && state != MBN_READY_STATE_OFF) {
      Post(WM_VK_MB_ARRIVAL);
    }
    return S_OK;
  }
  HRESULT OnInterfaceCapabilityAvailable(IMbnInterface*) override { return S_OK; }
  HRESULT OnSubscriberInformationChange(IMbnInterface*) override { return S_OK; }
  HRESULT OnEmergencyModeChange(IMbnInterface*) override { return S_OK; }
  HRESULT OnHomeProviderAvailable(IMbnInterface*) override { return S_OK; }
  HRESULT OnPreferredProvidersChange(IMbnInterface*) override { return S_OK; }
  HRESULT OnSetPreferredProvidersComplete(IMbnInterface*, ULONG, HRESULT) override { return S_OK; }
  HRESULT OnScanNetworkComplete(IMbnInterface*, ULONG, HRESULT) override { return S_OK; }

 private:
  ~CMbnSinks() = default;

  // Until the initial detection is done the event can be dropped, because that detection reads the
  // whole list anyway.
  HRESULT OnManagerEvent(IMbnInterface* item, const char16_t* name, UINT message) {
    bool ok = false;
    const std::u16string id = InterfaceId(item, &ok);
    if (ok) {
      XLogEx(XLOG_DETAIL, u"Vk: MB %s event for device [%s]", name, id.c_str());
    } else {
      XLogEx(XLOG_DETAIL, u"Vk: MB %s event (unknown device)", name);
    }
    if (M().initialDetectionDone) {
      Post(message);
    } else {
      XLogEx(XLOG_DETAIL, u"Vk: MB %s event is ignored since initial detection has not yet been done.", name);
    }
    return S_OK;
  }

  std::atomic<ULONG> refs_{0};
};

// Appends the ids of the interfaces that are not off; an element that cannot be read is skipped.
// Pass lock as false when listLock is already held, as UpdateMbDevices does, since std::mutex is
// not recursive and would deadlock.
HRESULT CopyMbDevices(SAFEARRAY* array, bool lock) {
  MbState& m = M();
  LONG lower = 0;
  LONG upper = -1;
  HRESULT hr = SafeArrayGetLBound(array, 1, &lower);
  if (FAILED(hr)) return hr;
  hr = SafeArrayGetUBound(array, 1, &upper);
  if (FAILED(hr)) return hr;
  if (upper < lower) return S_OK;
  std::unique_lock<std::mutex> guard(m.listLock, std::defer_lock);
  if (lock) guard.lock();
  // Caps the copy at kMaxMbDevices elements: with lower 0 and upper 39, last is 31, so indexes 0
  // to 31 are read.
  const LONG last = std::min<LONG>(upper, lower + static_cast<LONG>(kMaxMbDevices) - 1);
  for (LONG i = lower; i <= last; ++i) {
    IUnknown* element = nullptr;
    hr = SafeArrayGetElement(array, &i, &element);
    if (FAILED(hr) || element == nullptr) continue;
    IMbnInterface* item = nullptr;
    hr = element->QueryInterface(IID_IMbnInterface, reinterpret_cast<void**>(&item));
    // SafeArrayGetElement returned a counted reference. item holds its own, so this one can go at
    // once.
    element->Release();
    if (FAILED(hr) || item == nullptr) continue;
    MBN_READY_STATE state = MBN_READY_STATE_OFF;
    hr = item->GetReadyState(&state);
    if (SUCCEEDED(hr) && state != MBN_READY_STATE_OFF) {
      bool ok = false;
      const std::u16string id = InterfaceId(item, &ok);
      if (ok) m.devices.push_back(id);
    }
    item->Release();
  }
  return hr;
}

// Folds ASCII letters only, which is enough for ids made of hexadecimal digits.
char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Unsubscribes before releasing the connection points, since Unadvise needs them. Each pointer and
// flag is cleared, so a second call does nothing. The sink deletes itself when the last reference,
// ours or a connection point's, is gone.
void UndoAdvises() {
  MbState& m = M();
  if (m.managerAdvised) m.managerPoint->Unadvise(m.managerCookie);
  if (m.interfaceAdvised) m.interfacePoint->Unadvise(m.interfaceCookie);
  m.managerAdvised = m.interfaceAdvised = false;
  m.managerCookie = m.interfaceCookie = 0;
  if (m.managerPoint != nullptr) m.managerPoint->Release();
  if (m.interfacePoint != nullptr) m.interfacePoint->Release();
  m.managerPoint = m.interfacePoint = nullptr;
  if (m.sink != nullptr) m.sink->Release();
  m.sink = nullptr;
}

// Each step runs only if the one before it succeeded, and the first failure undoes the earlier
// ones. Both Advise calls get the same pointer; the connection point asks it for the interface it
// needs through QueryInterface.
HRESULT VkMbnAdviseSinks() {
  MbState& m = M();
  auto* sinks = new (std::nothrow) CMbnSinks();
  if (sinks == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
  m.sink = static_cast<IMbnInterfaceManagerEvents*>(sinks);
  m.sink->AddRef();
  IConnectionPointContainer* container = nullptr;
  HRESULT hr = m.manager->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(IID_IMbnInterfaceManagerEvents, &m.managerPoint);
  if (SUCCEEDED(hr)) hr = m.managerPoint->Advise(m.sink, &m.managerCookie);
  if (SUCCEEDED(hr)) m.managerAdvised = true;
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(IID_IMbnInterfaceEvents, &m.interfacePoint);
  if (SUCCEEDED(hr)) hr = m.interfacePoint->Advise(m.sink, &m.interfaceCookie);
  if (SUCCEEDED(hr)) m.interfaceAdvised = true;
  if (container != nullptr) container->Release();
  if (FAILED(hr)) UndoAdvises();
  return hr;
}

}  // namespace

// After a failure the caller still has to call VkMbnUninitialize, which releases the manager and
// balances COM for whatever was reached.
HRESULT VkMbnInitialize(int genericIndex) {
  MbState& m = M();
  m.initialDetectionDone = false;
  m.managerAdvised = m.interfaceAdvised = false;
  const HRESULT co = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(co)) {
    // S_FALSE, meaning COM was already initialised on this thread, also counts as success and
    // needs its own CoUninitialize. RPC_E_CHANGED_MODE means that COM is usable in another mode;
    // that call must not be balanced, so the flag stays false.
    m.comInitialized = true;
  } else if (co != RPC_E_CHANGED_MODE) {
    return co;
  }
  HRESULT hr = CreateMbnInterfaceManager(IID_IMbnInterfaceManager, reinterpret_cast<void**>(&m.manager));
  if (FAILED(hr)) {
    return hr;
  }
  hr = VkMbnAdviseSinks();
  UpdateMbDevices();
  if (SUCCEEDED(hr)) m.genericIndex = genericIndex;
  return hr;
}

// Must run on the thread that called VkMbnInitialize, because COM is initialised per thread. The
// sinks and the manager are released before CoUninitialize, while COM is still there to serve the
// calls.
DWORD VkMbnUninitialize() {
  MbState& m = M();
  UndoAdvises();
  if (m.manager != nullptr) m.manager->Release();
  m.manager = nullptr;
  {
    std::lock_guard<std::mutex> lock(m.listLock);
    m.devices.clear();
  }
  m.genericIndex = -1;
  m.initialDetectionDone = false;
  if (m.comInitialized) {
    CoUninitialize();
    m.comInitialized = false;
  }
  return ERROR_SUCCESS;
}

// Rebuilds the list from nothing, so a failed query leaves it empty rather than out of date.
// ERROR_NOT_FOUND is the normal answer when there are no devices; it is logged as detail but still
// returned.
HRESULT UpdateMbDevices() {
  MbState& m = M();
  if (m.manager == nullptr) return HRESULT_FROM_WIN32(ERROR_NOT_READY);
  std::lock_guard<std::mutex> lock(m.listLock);
  m.devices.clear();
  SAFEARRAY* array = nullptr;
  const HRESULT hr = m.manager->GetInterfaces(&array);
  if (hr == HRESULT_FROM_WIN32(ERROR_NOT_FOUND)) {
    XLogEx(XLOG_DETAIL, u"Vk: No MB devices are listed over MBAPI");
  } else if (FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Vk: UpdateMbDevices(): Querying MB devices via GetInterfaces() failed with 0x%x",
           static_cast<DWORD>(hr));
  } else {
    const HRESULT copy = CopyMbDevices(array, false);
    if (FAILED(copy)) {
      XLogEx(XLOG_ERROR, u"Vk: UpdateMbDevices(): Copying MB devices via CopyMbDevices() failed with 0x%x",
             static_cast<DWORD>(copy));
    }
  }
  SafeArrayDestroy(array);
  return hr;
}

BOOL VkIsMbDevicePresent(const std::u16string& id) {
  MbState& m = M();
  std::lock_guard<std::mutex> lock(m.listLock);
  for (const auto& listed : m.devices) {
    if (SameNoCase(listed, id)) return TRUE;
  }
  return FALSE;
}

// Fills in the card data for the first listed device and returns TRUE, but leaves the change of
// state to the caller. It acts only in the Stopped state, so a card already in use is not
// replaced.
BOOL VkDetectMbDevice(DWORD reason) {
  MbState& m = M();
  LibraryState& s = Lib();
  // The first state check marks the initial detection done whatever its
  // reason, so that a start in Suspended does not leave the sink's events
  // ignored for good.
  if (!m.initialDetectionDone) {
    // Set before the list is read, so that a device arriving during the query is posted to the
    // window instead of being ignored.
    m.initialDetectionDone = true;
    UpdateMbDevices();
  }
  (void)reason;
  if (m.genericIndex < 0 || s.info.State != CardStateStopped) return FALSE;
  std::u16string first;
  {
    std::lock_guard<std::mutex> lock(m.listLock);
    if (m.devices.empty()) return FALSE;
    first = m.devices.front();
  }
  const VkCardDbRecord& r = s.db[static_cast<std::size_t>(m.genericIndex)];
  // Clears the previous card first; a reset after the assignments would wipe them.
  VkResetCardInfo();
  s.card.dbIndex = m.genericIndex;
  s.info.Model = r.Model;
  s.info.Family = r.Family;
  s.info.StackType = r.StackType;
  s.info.WwanCap = r.WwanCap;
  s.info.WlanCap = r.WlanCap;
  s.info.cardDriverCapabilities = r.DriverCap;
  s.info.PortType = r.PortType;
  s.card.needsSpecialHandling = r.NeedsSpecialHandling;
  // The WM_VK_MB_CHANGE handler later looks this id up in the refreshed list to find out whether
  // the card has gone.
  SetName(s.info.WwanNicNetCfgInstanceId, first);
  s.card.finalPortOpened = true;
  XLogEx(XLOG_DETAIL, u"Vk: %s", kDashes);
  XLogEx(XLOG_DETAIL, u"Vk: Generic Mobile Broadband card detected with GUID [%s]", first.c_str());
  XLogEx(XLOG_DETAIL, u"Vk: %s", kDashes);
  return TRUE;
}

}  // namespace veskor
