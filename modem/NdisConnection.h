// The data connection through the modem's own network adapter: requests to
// the adapter driver's control device ("\\.\WHNDIS<n>", the card's WWAN NDIS
// port), and on cards with the wide-area call capability the call set up
// with AT commands first (context, authentication, AT_OWANCALL) and polled
// once a second until it is up, before the driver is asked to connect.
//
// A status monitor polls the driver's state every 200 ms and maps it onto
// the connection state; a driver failure, or a fall back to idle while
// connecting that nobody asked for, reaches the application as an error of
// type ErrorTypeNdis.
//
// Threads: the caller (Init, Exit, Connect, Disconnect, statistics,
// credentials, the data-call poll on the communicator's timer) and the
// monitor. Both run the state check: it runs under one lock, and the flags
// are atomics. The driver handle is used under its own lock and closed only
// after the monitor has ended (stop flag, join, close).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "modem/AdapterConnection.h"
#include "modem/Connection.h"
#include "modem/CxTypes.h"
#include "modem/Thread.h"

namespace GSM {

class Device;

class NdisConnection : public Connection, public Thread {
 public:
  explicit NdisConnection(Device& device);
  // Stops the monitor and closes the driver handle; the device is not
  // touched (it is being destroyed).
  ~NdisConnection() override;

  Kind GetKind() const override { return Kind::kNdis; }
  HRESULT Init() override;
  void Exit(bool hangUp) override;
  HRESULT Connect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL authenticate) override;
  HRESULT Disconnect() override { return Disconnect(false); }
  HRESULT GetStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) override;
  HRESULT SetTcpWindowSize(DWORD size) override;
  // The communicator's data-call timer (every second while a wide-area call
  // is being set up).
  void PollDataCall() override { CheckDataCallState(); }
  HRESULT GetInterfaceIndex(DWORD* index);

  // The credentials the adapter's own call uses (the driver's configuration).
  HRESULT GetCredentials(WCHAR* userName, DWORD userLength, WCHAR* password, DWORD passwordLength);
  HRESULT SetCredentials(LPCWSTR userName, LPCWSTR password);

  void Run() override;
  BOOL Stop() override;

  // The driver state as a connection state.
  static ConnectionState MapState(DWORD driverState);
  static constexpr DWORD kPollMs = 200;

 private:
  HRESULT Disconnect(bool skipContextPolling);
  void CheckDataCallState();
  void CheckNdisState(INT caller);
  HRESULT HasValidIpAddress(bool* valid);
  HRESULT DevIoConnect(const std::u16string& userName, const std::u16string& password);
  HRESULT AdjustPollingEntries();
  // One driver request on the open handle; the Win32 error as HRESULT, or
  // CX_E_DEVICE_NOT_INITIALIZED without a handle.
  HRESULT Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned = nullptr);
  HRESULT Guards(bool goingDownCounts);
  bool HasWanCall();
  bool IsIcera();
  void CloseHandleOnce();

  Device& device_;

  std::mutex handleLock_;  // the driver handle and every request on it
  HANDLE handle_;

  std::mutex stopLock_;
  std::condition_variable stopCv_;
  bool stop_ = false;

  std::atomic<bool> connecting_{false};
  std::atomic<bool> internalDisconnect_{false};
  std::atomic<DWORD> interfaceIndex_{0};

  std::mutex checkLock_;  // the state check and the last accepted pair
  DWORD lastState_ = 0;
  DWORD lastReason_ = 0;

  std::mutex dataLock_;  // totals, kept credentials, adapter id
  adapter::Totals totals_;
  std::u16string userName_;
  std::u16string password_;
  std::string adapterId_;
};

}  // namespace GSM
