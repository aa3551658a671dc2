// The C interface: thin entries that answer from the device's cached state,
// call the command platform, or reach the active data connection.
#include <cstdlib>
#include <mutex>

#include <string>
#include <string_view>

#include "modem/CodecLog.h"
#include "modem/Cx.h"
#include "modem/CxLibrary.h"
#include "modem/BroadcomNdisConnection.h"
#include "modem/NdisConnection.h"
#include "modem/RasConnection.h"
#include "support/XLog.h"

namespace GSM {
namespace {

// Null selects the library's own vkCardLayer. The pointer is neither owned nor locked, so the
// object behind it must outlive its use and may be swapped only while no other thread can read it.
CardLayer* g_testCardLayer = nullptr;

// The pure codecs' lines go to the process log.
void ForwardCodecLine(WORD severity, std::u16string_view line, void*) {
  // A view need not end in a null character, which %s relies on, hence the copy. Passing the line
  // as an argument also keeps a percent sign in it from being read as a format.
  const std::u16string text(line);
  XLogEx(severity, u"%s", text.c_str());
}

CardLayer& ActiveCardLayer(CxLibrary& library) {
  return g_testCardLayer != nullptr ? *g_testCardLayer : static_cast<CardLayer&>(library.vkCardLayer);
}

// A card layer that forwards to whichever is in use, so the device keeps one
// reference while tests swap the layer between runs.
class CardLayerSwitch : public CardLayer {
 public:
  VkResult Initialize(HMODULE module) override { return Target().Initialize(module); }
  VkResult Shutdown() override { return Target().Shutdown(); }
  VkResult RegisterListener(HWND window, UINT message) override { return Target().RegisterListener(window, message); }
  VkResult UnregisterListener() override { return Target().UnregisterListener(); }
  VkResult GetCardInfo(VkCardInfo* info) override { return Target().GetCardInfo(info); }
  VkResult AcknowledgeSuspension() override { return Target().AcknowledgeSuspension(); }
  BOOL IsFirstInsertionsFakeRemoval() override { return Target().IsFirstInsertionsFakeRemoval(); }
  BOOL IsApplicationPortDenied() override { return Target().IsApplicationPortDenied(); }

 private:
  // The choice is made anew on each call, so a swapped layer takes effect at the next one. Nothing
  // may call through the switch while CxLibrary's constructor runs: Library() would be entered
  // again before its static is set.
  static CardLayer& Target() { return ActiveCardLayer(Library()); }
};

CardLayerSwitch g_cardLayerSwitch;

void TeardownAtExit() { CxTeardownAtExit(); }

}  // namespace

void CxTeardownAtExit() {
  CxLibrary& library = Library();
  // After a CxShutdown the flag is already clear, so the exit hook does nothing and the device is
  // not taken down twice.
  if (!library.window.IsInitialized()) return;
  // An exception that left a function run by atexit would end in std::terminate, and the window
  // steps below would be skipped.
  try {
    library.device.Exit(true);
  } catch (...) {
    // The process ends regardless.
  }
  // A window belongs to its thread: only there can it be destroyed.
  if (library.window.Window() != nullptr && library.window.OnWindowThread()) library.window.Destroy();
  // Cleared even when the window had to stay because another thread ends the process, so that
  // entries with the library guard refuse from here on.
  library.window.SetInitialized(false);
}

// Window and device refer to each other. The members are built in the order the struct declares
// them, so the window exists when the device takes its reference; the way back is set once both
// are there. Moving device above window in CxLibrary would break this.
CxLibrary::CxLibrary() : device(window, g_cardLayerSwitch) {
  window.SetDevice(&device);
  device.SetConnections(std::make_unique<RasConnection>(device), std::make_unique<NdisConnection>(device),
                        std::make_unique<BroadcomNdisConnection>(device));
  // Registered with the construction, so the hook exists as soon as there is something to tear
  // down, even if CxInitialize is not reached.
  std::atexit(&TeardownAtExit);
}

CxLibrary::~CxLibrary() = default;

// The first caller builds the objects, whichever entry it came through; the language runs a
// static's initialisation once even when several threads arrive together.
CxLibrary& Library() {
  // Never destroyed: threads of the client may still look at it while the
  // process ends; CxShutdown (or the exit hook) has released what it holds.
  static CxLibrary* library = new CxLibrary();
  return *library;
}

void CxUseCardLayerForTesting(CardLayer* cardLayer) { g_testCardLayer = cardLayer; }

}  // namespace GSM

using GSM::Library;

namespace {

// Worked out by CxMakeCode: facility 0x400 shifted by 16 plus the failure bit gives 0x84000000, so
// these three are 0x84000001, 0x84000005 and 0x84000008, all negative as an HRESULT.
constexpr HRESULT kNotInitialized = CxMakeLibraryError(CX_E_NOT_INITIALIZED);
constexpr HRESULT kInvalid = CxMakeLibraryError(CX_E_INVALID_ARGUMENT);
constexpr HRESULT kNotReady = CxMakeLibraryError(CX_E_DEVICE_NOT_READY);

bool Initialized() { return Library().window.IsInitialized(); }

// L P: a cached value.
template <class T, class Get>
HRESULT Cached(T* out, Get&& get) {
  // The order of the checks is part of the interface: a null pointer passed before CxInitialize
  // reports CX_E_NOT_INITIALIZED, not the bad argument.
  if (!Initialized()) return kNotInitialized;
  if (out == nullptr) return kInvalid;
  *out = get(Library().device);
  return S_OK;
}

// L D P: a cached value of an initialised device.
template <class T, class Get>
HRESULT Guarded(T* out, Get&& get) {
  if (!Initialized()) return kNotInitialized;
  // The device is asked before the pointer is looked at, so a null pointer with no card present
  // gives CX_E_DEVICE_NOT_READY.
  if (const HRESULT hr = Library().device.DeviceGuard(); FAILED(hr)) return hr;
  if (out == nullptr) return kInvalid;
  *out = get(Library().device);
  return S_OK;
}

GSM::Platform& Slots() { return Library().device.GetPlatform(); }

bool DynamicTcpWindowAvailable() {
  GSM::Device& device = Library().device;
  const VkCardInfo card = device.CardInfo();
  // With the NDIS port capability set, model 0x1C01 passes on its number alone, while 0x1700 also
  // needs the 72-series capability. The upper bound applies to both.
  return device.GetDeviceState() >= DeviceStateFound && card.Model <= GSM::kModelLastOwn &&
         (card.cardDriverCapabilities & CardDriverCapabilitiesWwanNdisPort) != 0 &&
         ((card.cardDriverCapabilities & CardDriverCapabilities72SeriesNaming) != 0 || card.Model >= 0x1800);
}

}  // namespace

HRESULT CxInitialize(HINSTANCE instance, CxEventCallback eventCallback, CxErrorCallback errorCallback) {
  GSM::CxLibrary& library = Library();
  // A second call succeeds but drops its arguments; new callbacks have to go through
  // CxSetCallbacks.
  if (library.window.IsInitialized()) return S_OK;
  XLogEx(XLOG_INFO, u"Cx: Corvex v%d.%d.%d.%d (%s library)", 1, 0, 0, 1, u"Unicode");
  // Before the device's threads run; a sink installed already (a test's) stays.
  if (!GSM::detail::CodecLogEnabled()) GSM::SetCodecLogSink(&GSM::ForwardCodecLine, nullptr);
  const HRESULT hr = library.window.Create(instance, eventCallback, errorCallback, GSM::g_cardLayerSwitch);
  if (FAILED(hr)) return hr;
  // Set after Create has succeeded, because the guards, CxShutdown and the exit hook all go by
  // this flag. An entry with the library guard that is called while Create still runs is refused.
  library.window.SetInitialized(true);
  XLogEx(XLOG_INFO, u"Cx: Library has been initialized");
  return S_OK;
}

HRESULT CxShutdown() {
  GSM::CxLibrary& library = Library();
  if (!library.window.IsInitialized()) return S_OK;
  // Commands that fail while the device goes down fail with
  // CX_E_DEVICE_NOT_READY; teardown goes on regardless.
  library.device.Exit(true);
  // The device stops first because it holds a reference to the window and its events are delivered
  // there. The CxLibrary object itself stays, so a later CxInitialize works on the same one.
  library.window.Destroy();
  library.window.SetInitialized(false);
  XLogEx(XLOG_INFO, u"Cx: Library has been shut down");
  return S_OK;
}

// Has no library guard and reports success in any state.
HRESULT CxSetCallbacks(CxEventCallback eventCallback, CxErrorCallback errorCallback) {
  Library().window.SetCallbacks(eventCallback, errorCallback);
  return S_OK;
}

// Goes to the card layer and not to the device's cached state, without a library guard, so it can
// be called before CxInitialize.
DWORD CxGetCardInfo(VkCardInfo* info) { return GSM::ActiveCardLayer(Library()).GetCardInfo(info); }

HRESULT CxGetDeviceState(DeviceState* state) {
  return Cached(state, [](GSM::Device& d) { return d.GetDeviceState(); });
}
HRESULT CxIsDevicePresent(BOOL* present) {
  return Cached(present, [](GSM::Device& d) { return d.IsPresent() ? TRUE : FALSE; });
}
HRESULT CxIsPortAccessDenied(BOOL* denied) {
  return Cached(denied, [](GSM::Device& d) { return d.IsPortDenied() ? TRUE : FALSE; });
}
HRESULT CxIsRemovable(RemovabilityType* type) {
  return Guarded(type, [](GSM::Device& d) { return d.GetRemovability(); });
}
HRESULT CxIsWcdmaSignalStrengthSupported(BOOL* supported) {
  return Guarded(supported, [](GSM::Device& d) { return d.IsWcdmaSupported() ? TRUE : FALSE; });
}
HRESULT CxIsTechnologySelectionSupported(BOOL* supported) {
  return Guarded(supported, [](GSM::Device& d) { return d.IsTechnologySelectionSupported() ? TRUE : FALSE; });
}
HRESULT CxIsSmartAntennaSupported(BOOL* supported) {
  return Guarded(supported, [](GSM::Device& d) { return d.IsSmartAntennaSupported() ? TRUE : FALSE; });
}
HRESULT CxGetSmartAntennaPosition(SmartAntennaPosition* position) {
  return Guarded(position, [](GSM::Device& d) { return d.GetAntennaPosition(); });
}
HRESULT CxIsPinPukRetryCountersSupported(BOOL* supported) {
  return Guarded(supported, [](GSM::Device& d) {
    const VkCardInfo card = d.CardInfo();
    // Own models qualify whatever the card's state: 0xB00 and 0xD01 do, 0xAFF and 0xD00 do not. A
    // Gobi module must also be started.
    const bool own = card.Model >= 0xB00 && card.Model <= GSM::kModelLastOwn && card.Model != 0xD00;
    const bool gobi = card.State == CardStateStarted && GSM::IsGobi(card.Model);
    return own || gobi ? TRUE : FALSE;
  });
}
HRESULT CxGetDriverVersion(DWORD* high, DWORD* low) {
  if (!Initialized()) return kNotInitialized;
  GSM::Device& device = Library().device;
  // DeviceGuard would be too strict: it refuses a device that is Found but has not been through
  // CxInitDevice, and the driver version can be given by then.
  if (device.GetDeviceState() < DeviceStateFound || device.IsExiting()) return kNotReady;
  if (high == nullptr || low == nullptr) return kInvalid;
  // One snapshot supplies the model and both version halves, so they belong to the same card. The
  // card may have gone since the state check; the model is then 0 and so are both halves.
  const VkCardInfo card = device.CardInfo();
  *high = card.Model == 0 ? 0 : card.DriverVersionMS;
  *low = card.Model == 0 ? 0 : card.DriverVersionLS;
  return S_OK;
}
HRESULT CxGetSimState(SimState* state) {
  return Cached(state, [](GSM::Device& d) { return d.GetSimState(); });
}
HRESULT CxGetSimPhonebookState(SimPhonebookState* state) {
  return Cached(state, [](GSM::Device& d) { return d.GetSimPhonebookState(); });
}
HRESULT CxGetCsNetworkState(NetworkState* state) {
  return Cached(state, [](GSM::Device& d) { return d.GetCsState(); });
}
HRESULT CxGetPsNetworkState(NetworkState* state) {
  return Cached(state, [](GSM::Device& d) { return d.GetPsState(); });
}
HRESULT CxGetEdgeNetworkState(BOOL* registered) {
  return Cached(registered, [](GSM::Device& d) { return d.GetEdgeState() != 0 ? TRUE : FALSE; });
}
HRESULT CxGetHsdpaNetworkState(BOOL* registered) {
  return Cached(registered, [](GSM::Device& d) { return d.GetHsdpaState() != 0 ? TRUE : FALSE; });
}
HRESULT CxGetConnectionState(ConnectionState* state) {
  return Cached(state, [](GSM::Device& d) { return d.GetConnectionState(); });
}
HRESULT CxIsSoftwareLedSupported(BOOL* supported) {
  // The pointer is the one thing that can fail here: a missing card is answered with FALSE and
  // success.
  if (supported == nullptr) return kInvalid;
  GSM::Device& device = Library().device;
  const LONG model = device.CardModel();
  *supported = device.GetDeviceState() >= DeviceStateFound && (model == 0x1C01 || model == 0x1C02) ? TRUE : FALSE;
  return S_OK;
}

HRESULT CxInitDevice(BOOL fullStartup, DWORD waitMs, BOOL smsConcatenation) {
  return Slots().StartUp(fullStartup, waitMs, smsConcatenation);
}

HRESULT CxIsDynamicTcpWindowSizeAvailable(BOOL* available) {
  // The answer goes through the pointer: a null one is refused rather than
  // written through.
  if (available == nullptr) return kInvalid;
  *available = DynamicTcpWindowAvailable() ? TRUE : FALSE;
  return S_OK;
}

HRESULT CxEnableDynamicTcpWindowSizeHandling(BOOL on) {
  // Availability depends on the card present now, so a call made before the device is Found gets
  // CX_E_NOT_SUPPORTED, not a not-ready code.
  if (!DynamicTcpWindowAvailable()) return CxMakeLibraryError(CX_E_NOT_SUPPORTED);
  Library().device.EnableDynamicTcpWindow(on != FALSE);
  return S_OK;
}

HRESULT CxSetDynamicTcpWindowSizeValues(DWORD gprs, DWORD edge, DWORD umts, DWORD hsxpa) {
  if (!DynamicTcpWindowAvailable()) return CxMakeLibraryError(CX_E_NOT_SUPPORTED);
  // The sizes are passed on without a range check, and handling need not have been enabled first.
  Library().device.SetTcpWindowSizes(gprs, edge, umts, hsxpa);
  return S_OK;
}

HRESULT CxSetRasEntryName(LPCWSTR name) {
  if (!Initialized()) return kNotInitialized;
  if (name == nullptr) return kInvalid;
  // Needs the library but no card, so the name can be set before a device is found.
  Library().device.SetRasEntryName(name);
  return S_OK;
}

HRESULT CxConnect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL authenticate) {
  if (!Initialized()) return kNotInitialized;
  // The active connection is looked up at each call. Checks on the device's state and on the
  // strings are left to it.
  return Library().device.ActiveConnection().Connect(accessPoint, userName, password, authenticate);
}

HRESULT CxDisconnect() {
  if (!Initialized()) return kNotInitialized;
  GSM::Device& device = Library().device;
  // The flag tells the connection's monitor that the drop it is about to see
  // was asked for. It is set before the request, so that no drop comes
  // between; a disconnect the connection refuses asked for nothing.
  const bool before = device.IsDisconnectRequested();
  device.SetDisconnectRequested(true);
  const HRESULT hr = device.ActiveConnection().Disconnect();
  // The earlier value is restored, not false: if a first request was accepted and a second is
  // refused, the flag must stay true, or the drop from the first would look unasked for.
  if (FAILED(hr)) device.SetDisconnectRequested(before);
  return hr;
}

HRESULT CxGetConnectionStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) {
  if (!Initialized()) return kNotInitialized;
  return Library().device.ActiveConnection().GetStatistics(bytesSent, bytesReceived, duration);
}
