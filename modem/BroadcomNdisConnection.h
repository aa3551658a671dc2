// The data connection through the network adapter of a Broadcom-stack card:
// the adapter driver's requests (connect with the dial string "*99***1#",
// disconnect, state, counters) go through the application port's handle,
// the same handle the AT engine reads and writes ("\\.\BCMWW_CTRL<n>").
//
// A status monitor polls the driver's state every 200 ms and maps it onto
// the connection state (AdapterConnection.h, Broadcom column); a failed
// state, a failure reason, or a fall back to idle while connecting that
// nobody asked for reaches the application once as an error of type
// ErrorTypeNdis. The connection is not Connected before the adapter has an
// address; a failed address check keeps it connecting until a check
// succeeds.
//
// Threads: the caller (Init, Exit, Connect, Disconnect, statistics) and the
// monitor. Both run the state check, under one lock; the flags are atomics.
// The port handle is the device's: it is taken at Init, while the port is
// open, and let go at Exit only after the monitor has ended, before the
// device closes the port. The connection never closes it.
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

class BroadcomNdisConnection : public Connection, public Thread {
 public:
  explicit BroadcomNdisConnection(Device& device);
  // Stops the monitor; the device is not touched (it is being destroyed).
  ~BroadcomNdisConnection() override;

  Kind GetKind() const override { return Kind::kBroadcomNdis; }
  HRESULT Init() override;
  void Exit(bool hangUp) override;
  HRESULT Connect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL authenticate) override;
  HRESULT Disconnect() override;
  HRESULT GetStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) override;
  HRESULT SetTcpWindowSize(DWORD size) override;
  void PollDataCall() override {}
  HRESULT GetInterfaceIndex(DWORD* index);

  void Run() override;
  BOOL Stop() override;

  static ConnectionState MapState(DWORD driverState);
  static constexpr DWORD kPollMs = 200;

 private:
  void CheckNdisState();
  HRESULT GetNdisState(DWORD* state, DWORD* reason);
  // One driver request through the port; CX_E_DEVICE_NOT_INITIALIZED when
  // the connection holds no port.
  HRESULT Request(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize);
  // Connect's failure: back to Disconnected without a report of its own.
  HRESULT RollBack(HRESULT failure);

  Device& device_;

  std::mutex portLock_;  // the port handle and every request on it
  HANDLE port_;

  std::mutex stopLock_;
  std::condition_variable stopCv_;
  bool stop_ = false;

  std::atomic<bool> connecting_{false};
  std::atomic<bool> internalDisconnect_{false};
  std::atomic<bool> requesting_{false};  // Connect has not yet handed the driver its request
  std::atomic<DWORD> interfaceIndex_{0};

  std::mutex checkLock_;  // the state check, the last accepted pair, state changes after it
  DWORD lastState_ = 0;
  DWORD lastReason_ = 0;

  std::mutex dataLock_;  // totals, adapter id
  adapter::Totals totals_;
  std::string adapterId_;
};

}  // namespace GSM
