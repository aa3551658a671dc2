// The dial-up data connection: a call through the Remote Access Service over
// the card's modem device, with a phone-book entry of its own (device type
// "modem", number "*99***1#"), the access point set with AT+CGDCONT, an
// asynchronous dial whose notifier drives Connecting -> Connected, and a
// status monitor that polls the call every 250 ms while it is Connected or
// Disconnecting.
//
// Threads: the caller (Init, Exit, Connect, Disconnect, statistics), the
// monitor, and the RAS notifier on the backend's thread. The handle, the last
// RAS state, the entry, the flags and the totals are guarded by the
// connection lock; the lock is never held across a hang-up (which waits for
// a notifier in progress) or an AT command. A state change of this
// connection runs under its own state lock, so that two threads finding the
// call gone reopen the port once. Once a hang-up returned, the notifier is
// never called for that call again (the platform guarantees it).
//
// On a card with a single AT port the port is closed for the call and
// reopened when the connection state becomes Disconnected.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include "modem/Connection.h"
#include "modem/CxTypes.h"
#include "modem/Thread.h"
#include "platform/net/RasDial.h"

namespace GSM {

class Device;

class RasConnection : public Connection, public Thread {
 public:
  explicit RasConnection(Device& device);
  // Stops the monitor and hangs up a call still up; the device is not
  // touched (it is being destroyed).
  ~RasConnection() override;

  Kind GetKind() const override { return Kind::kRas; }
  HRESULT Init() override;
  void Exit(bool hangUp) override;
  HRESULT Connect(LPCWSTR accessPoint, LPCWSTR userName, LPCWSTR password, BOOL authenticate) override;
  // A call with a phone-book entry that the library does not own.
  HRESULT ConnectWithEntry(LPCWSTR phoneBook, LPCWSTR entryName, LPCWSTR accessPoint, LPCWSTR userName,
                           LPCWSTR password);
  HRESULT Disconnect() override;
  HRESULT GetStatistics(ULONGLONG* bytesSent, ULONGLONG* bytesReceived, ULONGLONG* duration) override;
  HRESULT GetInterfaceIndex(DWORD* index);
  HRESULT SetTcpWindowSize(DWORD size) override;
  void PollDataCall() override {}

  // The monitor.
  void Run() override;
  BOOL Stop() override;

  // The dial notifier (RasDialFunc1).
  static void RasEvent(HRASCONN handle, UINT message, RASCONNSTATE state, DWORD error, DWORD extendedError);

  // The monitor's poll interval.
  static constexpr DWORD kPollMs = 250;
  // The entry's number.
  static constexpr const char16_t* kNumber = u"*99***1#";

 private:
  HRESULT Connect(LPCWSTR phoneBook, LPCWSTR entryName, BOOL temporary, LPCWSTR accessPoint, LPCWSTR userName,
                  LPCWSTR password);
  HRESULT CreateRasEntry(const std::u16string& modemName);
  HRESULT CheckRasEntry(const std::u16string& modemName);
  HRESULT DeleteRasEntry();
  DWORD HangUp(bool forget);
  void SetState(ConnectionState state);
  // Changes the state to `to` only when it is `from`, after running before;
  // the test and the change are one step under the state lock. False when
  // the state was another.
  bool SetStateFrom(ConnectionState from, ConnectionState to, const std::function<void()>& before = nullptr);
  // The change itself; the state lock is held.
  void ChangeState(ConnectionState state);
  void OnRasEvent(HRASCONN handle, RASCONNSTATE state, DWORD error);
  DWORD DetermineRasInterfaceIndex(HRASCONN handle);
  HRESULT Guards();
  bool SinglePort();
  std::u16string ModemName();

  Device& device_;
  std::recursive_mutex lock_;  // the connection lock
  std::mutex stateLock_;       // one state change at a time
  std::u16string phoneBook_;
  std::u16string entryName_;
  bool temporary_ = true;
  HRASCONN handle_ = nullptr;
  bool dialling_ = false;  // inside RasDialW: the handle is not known yet
  RASCONNSTATE lastRasState_ = RASCS_Disconnected;
  DWORD interfaceIndex_ = 0;
  ULONGLONG received_ = 0;
  ULONGLONG sent_ = 0;
  ULONGLONG duration_ = 0;

  std::mutex stopLock_;
  std::condition_variable stopCv_;
  bool stop_ = false;
};

}  // namespace GSM
