// A data connection of the device: dial-up, the modem's network adapter, or
// the network adapter of the Broadcom stack. The device owns three and makes
// one active when a card comes; the C interface's connect, disconnect and
// statistics go to the active one. Each connection sets the device's
// connection state from its own status monitor thread.
#pragma once

#include "modem/CxResult.h"
#include "platform/core/WinTypes.h"

namespace GSM {

class Connection {
 public:
  enum class Kind { kRas, kNdis, kBroadcomNdis };

  virtual ~Connection() = default;
  virtual Kind GetKind() const = 0;
  // A card came (device thread, port open): prepare, start the monitor.
  virtual HRESULT Init() = 0;
  // The device goes down: stop the monitor, disconnect when asked to.
  virtual void Exit(bool forceDisconnect) = 0;
  // Starts a call. Every argument is checked before the first command or
  // request goes out: one that cannot be sent whole (an access point or
  // credentials the modem's commands or the adapter driver's request cannot
  // carry) gives CX_E_INVALID_ARGUMENT with nothing sent and the state left
  // Disconnected.
  virtual HRESULT Connect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL authenticate) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT GetStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) = 0;
  // The network adapter's receive window (the adapter driver's request);
  // dial-up has none.
  virtual HRESULT SetTcpWindowSize(DWORD size) = 0;
  // The adapter connections' once-a-second data-call poll (timer 2).
  virtual void PollDataCall() = 0;
};

// The connections a device has until it is given its three (devices of
// tests that do not look at data connections): it prepares and goes down
// without doing anything, and refuses every request with E_NOTIMPL.
class PendingConnection : public Connection {
 public:
  explicit PendingConnection(Kind kind) : kind_(kind) {}
  Kind GetKind() const override { return kind_; }
  HRESULT Init() override { return S_OK; }
  void Exit(bool) override {}
  HRESULT Connect(LPCWSTR, LPCWSTR, LPCWSTR, BOOL) override { return E_NOTIMPL; }
  HRESULT Disconnect() override { return E_NOTIMPL; }
  HRESULT GetStatistics(ULONGLONG*, ULONGLONG*, ULONGLONG*) override { return E_NOTIMPL; }
  HRESULT SetTcpWindowSize(DWORD) override { return E_NOTIMPL; }
  void PollDataCall() override {}

 private:
  Kind kind_;
};

}  // namespace GSM
