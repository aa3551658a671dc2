// The Broadcom stack's network-adapter connection (see
// BroadcomNdisConnection.h). Flow of a call:
//   Connect: guards -> Connecting -> context 1 -> driver CONNECT "*99***1#"
//   monitor: driver 2..5 connecting, 1 with an address -> Connected
//   Disconnect: driver DISCONNECT -> state check -> Disconnected
#include "modem/BroadcomNdisConnection.h"

#include <algorithm>
#include <vector>

#include "modem/AdapterConnection.h"
#include "modem/Communicator.h"
#include "modem/DataOperations.h"
#include "modem/Device.h"
#include "modem/Operation.h"
#include "platform/core/LastError.h"
#include "platform/devices/IoControl.h"
#include "platform/devices/WhndisIoctl.h"
#include "platform/threads/Threads.h"
#include "platform/time/Clock.h"
#include "support/XLog.h"

namespace GSM {

BroadcomNdisConnection::BroadcomNdisConnection(Device& device) : device_(device), port_(INVALID_HANDLE_VALUE) {}

BroadcomNdisConnection::~BroadcomNdisConnection() { StopAndWait(); }

ConnectionState BroadcomNdisConnection::MapState(DWORD driverState) {
  return adapter::MapDriverState(driverState, adapter::Driver::kBroadcom);
}

HRESULT BroadcomNdisConnection::Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
  std::lock_guard<std::mutex> guard(portLock_);
  if (port_ == INVALID_HANDLE_VALUE) return CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED);
  DWORD count = 0;
  if (!DeviceIoControl(port_, code, const_cast<void*>(in), inSize, out, outSize, &count, nullptr)) {
    return adapter::FromWin32(GetLastError());
  }
  return S_OK;
}

HRESULT BroadcomNdisConnection::GetNdisState(DWORD* state, DWORD* reason) {
  whndis::DriverState answer{};
  const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GET_STATE, nullptr, 0, &answer, sizeof answer);
  if (FAILED(hr)) return hr;
  *state = answer.state;
  *reason = answer.reason;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Life cycle

HRESULT BroadcomNdisConnection::Init() {
  interfaceIndex_.store(0);
  {
    std::lock_guard<std::mutex> guard(checkLock_);
    lastState_ = 0;
    lastReason_ = 0;
  }
  // The device has just opened its port; it closes it only after Exit.
  const HANDLE port = device_.Handle();
  if (port == INVALID_HANDLE_VALUE) return CxMakeLibraryError(CX_E_DEVICE_NOT_INITIALIZED);
  {
    std::lock_guard<std::mutex> guard(portLock_);
    port_ = port;
  }
  const VkCardInfo card = device_.CardInfo();
  {
    std::lock_guard<std::mutex> guard(dataLock_);
    adapterId_ = card.Model != 0 ? adapter::Oem(CxFieldText(card.WwanNicNetCfgInstanceId), 63) : std::string();
  }
  {
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = false;
  }
  try {
    Start();
  } catch (const CxException& e) {
    std::lock_guard<std::mutex> guard(portLock_);
    port_ = INVALID_HANDLE_VALUE;
    return e.Code();
  }
  internalDisconnect_.store(false);
  connecting_.store(false);
  requesting_.store(false);
  device_.SetConnectionState(ConnectionStateDisconnected);
  return S_OK;
}

void BroadcomNdisConnection::Exit(bool hangUp) {
  if (hangUp && device_.GetConnectionState() != ConnectionStateDisconnected) {
    // The connection's own ending: no error report for it.
    internalDisconnect_.store(true);
    Disconnect();
  }
  // The monitor may be inside a request: it ends first, then the port is let
  // go, before the device closes it.
  StopAndWait();
  {
    std::lock_guard<std::mutex> guard(portLock_);
    port_ = INVALID_HANDLE_VALUE;
  }
  if (hangUp) device_.SetConnectionState(ConnectionStateDisconnected);
  connecting_.store(false);
  internalDisconnect_.store(false);
  interfaceIndex_.store(0);
}

BOOL BroadcomNdisConnection::Stop() {
  {
    std::lock_guard<std::mutex> guard(stopLock_);
    stop_ = true;
  }
  stopCv_.notify_all();
  return TRUE;
}

void BroadcomNdisConnection::Run() {
  XLogEx(XLOG_DETAIL, u"Cx: BroadcomNdisConnection status monitor thread 0x%x has started", GetCurrentThreadId());
  CheckNdisState();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(stopLock_);
      platform::time::WaitUntil(lock, stopCv_, platform::time::DeadlineAfter(kPollMs), [&] { return stop_; });
      if (stop_) break;
    }
    CheckNdisState();
  }
  XLogEx(XLOG_DETAIL, u"Cx: BroadcomNdisConnection status monitor thread 0x%x has ended", GetCurrentThreadId());
}

// ---------------------------------------------------------------------------
// Connecting and disconnecting

HRESULT BroadcomNdisConnection::RollBack(HRESULT failure) {
  internalDisconnect_.store(true);
  {
    std::lock_guard<std::mutex> guard(checkLock_);
    device_.SetConnectionState(ConnectionStateDisconnected);
    requesting_.store(false);
  }
  connecting_.store(false);
  internalDisconnect_.store(false);
  return failure;
}

HRESULT BroadcomNdisConnection::Connect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL /*authenticate*/) {
  if (const HRESULT hr = adapter::RequestGuards(device_, true); FAILED(hr)) return hr;
  if (device_.GetConnectionState() != ConnectionStateDisconnected) return CxMakeLibraryError(CX_E_ALREADY_CONNECTING);
  const std::u16string user = userName != nullptr ? userName : u"";
  const std::u16string secret = password != nullptr ? password : u"";
  // Every argument is checked before the first command goes out: the
  // driver's request carries the credentials whole or not at all.
  HRESULT checked = accessPoint != nullptr ? CheckAccessPoint(accessPoint) : S_OK;
  if (SUCCEEDED(checked)) checked = adapter::CheckConnectCredentials(user, secret);
  if (FAILED(checked)) return checked;
  XLogEx(XLOG_DETAIL, u"Cx: Broadcom NDIS connect");
  {
    std::lock_guard<std::mutex> guard(dataLock_);
    totals_ = {};
  }
  connecting_.store(true);
  // Until the driver has the request its state is the previous call's: the
  // state check leaves it alone.
  requesting_.store(true);
  device_.SetConnectionState(ConnectionStateConnecting);
  // Without an access point the context stays as it is: a step not taken
  // has not failed.
  if (accessPoint != nullptr) {
    if (const HRESULT hr = SetAccessPoint(device_, 1, accessPoint); FAILED(hr)) return RollBack(hr);
  }
  std::vector<BYTE> request = adapter::ConnectRequest(whndis::kBroadcomConnectRequestSize, "*99***1#", user, secret);
  BYTE answer[whndis::kBroadcomAnswerSize] = {};
  const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GPRS_CONNECT, request.data(), static_cast<DWORD>(request.size()),
                             answer, sizeof answer);
  std::fill(request.begin(), request.end(), 0);
  if (FAILED(hr)) return RollBack(hr);
  {
    // The call asked for counts as the driver's first connecting step, so
    // that a fall back to idle before the monitor has seen any step is still
    // a change (idle may be the pair the last check accepted).
    std::lock_guard<std::mutex> guard(checkLock_);
    lastState_ = 2;
    lastReason_ = 0;
    requesting_.store(false);
  }
  return S_OK;
}

HRESULT BroadcomNdisConnection::Disconnect() {
  // The requests go through the port: none once it goes down.
  if (const HRESULT hr = CommonGuards(device_, Device::kInitialized | Device::kPortUp); FAILED(hr)) return hr;
  const ConnectionState state = device_.GetConnectionState();
  if (state != ConnectionStateConnecting && state != ConnectionStateConnected) {
    return CxMakeLibraryError(CX_E_NOT_CONNECTED);
  }
  XLogEx(XLOG_DETAIL, u"Cx: Broadcom NDIS disconnect");
  connecting_.store(false);
  BYTE answer[whndis::kBroadcomAnswerSize] = {};
  const HRESULT result = Request(whndis::IOCTL_WH_NDIS_GPRS_DISCONNECT, nullptr, 0, answer, sizeof answer);
  XLogEx(XLOG_DETAIL, u"Cx: IOCTL_WH_NDIS_GPRS_DISCONNECT has finished");
  CheckNdisState();
  {
    std::lock_guard<std::mutex> guard(checkLock_);
    const ConnectionState now = device_.GetConnectionState();
    if (now == ConnectionStateConnecting || now == ConnectionStateConnected) {
      device_.SetConnectionState(ConnectionStateDisconnected);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// The state check (monitor and disconnect)

void BroadcomNdisConnection::CheckNdisState() {
  std::lock_guard<std::mutex> guard(checkLock_);
  if (requesting_.load()) return;
  DWORD state = 0;
  DWORD reason = 0;
  if (const HRESULT hr = GetNdisState(&state, &reason); FAILED(hr)) {
    XLogEx(XLOG_ERROR, u"Cx: BroadcomNdisConnection::CheckNdisState(): GetNdisState failed with 0x%x", hr);
    return;
  }
  if (state == lastState_ && reason == lastReason_) return;
  XLogEx(XLOG_DETAIL, u"Cx: Broadcom NDIS state=%d reason=%d", static_cast<INT>(state), static_cast<INT>(reason));

  std::string adapterId;
  {
    std::lock_guard<std::mutex> dataGuard(dataLock_);
    adapterId = adapterId_;
  }
  if (state == whndis::kStateConnected && !adapterId.empty()) {
    bool valid = false;
    if (const HRESULT hr = adapter::HasValidIpAddress(adapterId, u"BroadcomNdisConnection", &valid); FAILED(hr)) {
      XLogEx(XLOG_ERROR,
             u"BroadcomNdisConnection::CheckNdisState(): Could not query the validity of the device's IP address (0x%x)",
             hr);
      valid = false;  // not Connected until a check succeeds
    }
    if (valid) {
      lastState_ = state;
      lastReason_ = reason;
    } else {
      state = lastState_;
      reason = lastReason_;
    }
  } else {
    lastState_ = state;
    lastReason_ = reason;
  }

  ConnectionState mapped = MapState(state);
  if (mapped != ConnectionStateDisconnected) connecting_.store(false);
  const ConnectionState current = device_.GetConnectionState();
  Communicator& communicator = device_.GetCommunicator();
  if (current != ConnectionStateDisconnected && (state == whndis::kStateFailed || (reason != 0 && reason != 1))) {
    // A failure while the connection undoes its own attempt is the caller's
    // to report: it has the failure as its result.
    if (!internalDisconnect_.load()) {
      XLogEx(XLOG_ERROR, u"Cx: Broadcom NDIS connection failed with reason %d", static_cast<INT>(reason));
      communicator.PostError(ErrorTypeNdis, static_cast<HRESULT>(adapter::kFacilityConnection | reason));
    }
    mapped = ConnectionStateDisconnected;
  } else if (!device_.IsDisconnectRequested() && !internalDisconnect_.load() && current == ConnectionStateConnecting &&
             (mapped == ConnectionStateDisconnecting || mapped == ConnectionStateDisconnected)) {
    XLogEx(XLOG_ERROR, u"Cx: Broadcom NDIS connection silently disconnected during connecting phase, assuming a failure");
    communicator.PostError(ErrorTypeNdis, CxMakeLibraryError(CX_E_NDIS_CONNECTION_DROPPED));
  }
  device_.SetConnectionState(mapped);
}

// ---------------------------------------------------------------------------
// Statistics, interface, receive window

HRESULT BroadcomNdisConnection::GetStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) {
  if (const HRESULT hr = adapter::RequestGuards(device_, true); FAILED(hr)) return hr;
  const ConnectionState state = device_.GetConnectionState();
  if (state == ConnectionStateDisconnected) return CxMakeLibraryError(CX_E_NOT_CONNECTED);
  if (state == ConnectionStateConnecting) {
    // Before the call carries data the driver's counters are not this call's.
    DWORD driverState = 0, reason = 0;
    if (const HRESULT hr = GetNdisState(&driverState, &reason); FAILED(hr)) {
      XLogEx(XLOG_ERROR, u"BroadcomNdisDevice::GetConnectionStatistics(): GetNdisState() failed with 0x%x", hr);
    } else if (driverState != whndis::kStateConnected && driverState != 5) {
      if (bytesSent != nullptr) *bytesSent = 0;
      if (bytesReceived != nullptr) *bytesReceived = 0;
      if (duration != nullptr) *duration = 0;
      return S_OK;
    }
  }
  whndis::Statistics stats{};
  if (const HRESULT hr = Request(whndis::IOCTL_WH_NDIS_GET_STATISTICS, nullptr, 0, &stats, sizeof stats); FAILED(hr)) {
    return hr;
  }
  std::lock_guard<std::mutex> guard(dataLock_);
  totals_.Fold(stats.bytesSent, stats.bytesReceived, stats.duration, bytesSent, bytesReceived, duration);
  return S_OK;
}

HRESULT BroadcomNdisConnection::GetInterfaceIndex(DWORD* index) {
  return adapter::InterfaceIndex(device_, interfaceIndex_, index);
}

HRESULT BroadcomNdisConnection::SetTcpWindowSize(DWORD size) {
  return Request(whndis::IOCTL_WH_NDIS_SET_TCP_WINDOW, &size, sizeof size, nullptr, 0);
}

}  // namespace GSM
