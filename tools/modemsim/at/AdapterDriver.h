// The modem's network adapter driver as the simulated card plays it: it
// serves the control device "WHNDIS<n>" (platform/devices'
// ControlDeviceServer) with the driver's requests (WhndisIoctl.h) and
// follows the modem's packet data state.
//
//   idle (2,0) --CONNECT--> connecting (3,0), (4,0) --delay--> connected (1,0)
//   connected --DISCONNECT--> disconnecting (6,0) --100 ms--> idle (2,0)
//   connected, context 1 no longer active (AT_OWANCALL=1,0, +CGACT=0, radio
//   off) --> idle (2,0)
//   CONNECT without packet service, or after FailNextConnect(reason) -->
//   connecting (3,0) --delay--> failed (7,reason)
// A CONNECT is accepted when the modem's data call is up or the modem is
// registered for packet service (the driver then sets the call up itself);
// connected, context 1 is active with its address. Times run on the platform
// clock. The counters are what the test sets; the duration counts from
// connected, in milliseconds. The configuration block (3813 bytes) starts
// with the driver's polling entries "AT+CREG?^0,1~0,5~" and
// "AT+CGREG?^0,1~0,5~" and bytes of its own that must come back unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/devices/ControlDeviceServer.h"
#include "platform/devices/WhndisIoctl.h"
#include "tools/modemsim/at/AtModem.h"

namespace modemsim {

class AdapterDriver {
 public:
  AdapterDriver(AtModem& modem, std::u16string deviceName = u"WHNDIS0", std::u16string instanceId = {});
  ~AdapterDriver();
  AdapterDriver(const AdapterDriver&) = delete;
  AdapterDriver& operator=(const AdapterDriver&) = delete;

  // Plays the Broadcom stack's driver instead, on its control port, which
  // carries the modem's AT bytes on `line` too (a port name: the pty's slave
  // path, "mem:<name>"): idle is (0,0), a call goes (2,0), (3,0), (4,0) to
  // connected, a failing one shows its reason from (4,reason) on. Called
  // before Start.
  void ServeBroadcomPort(std::string line);

  // Serves the device; false when it cannot.
  bool Start();

  // Called (on the thread of the request that finds the change) with the
  // adapter's address when the call comes up, with "" when it ends.
  void SetLinkListener(std::function<void(const std::string& address)> listener);

  void FailNextConnect(std::uint32_t reason);
  // The next CONNECT request fails with `error`, nothing else changes.
  void RefuseNextConnect(DWORD error);
  // The network ends the call, whatever its phase: the driver is idle.
  void DropCall();
  // The next CONNECT is taken up only after ms: until then the driver
  // answers `pair` (a driver that has not started the call yet).
  void HoldNextConnect(whndis::DriverState pair, unsigned ms);
  // Every request from now on fails with ERROR_ACCESS_DENIED, as for a
  // handle whose adapter went away.
  void DenyRequests();
  void SetConnectDelay(unsigned ms);
  void SetCounters(std::uint32_t sent, std::uint32_t received);
  whndis::DriverState State();
  std::vector<std::uint8_t> Config();
  void SetConfig(std::vector<std::uint8_t> block);
  std::uint32_t TcpWindow();
  int Connects();
  int Disconnects();
  int ConfigWrites();
  // The last connect request's dial string, user and password.
  std::string LastDial();
  std::string LastUser();
  std::string LastPassword();

 private:
  DWORD OnRequest(DWORD code, const std::vector<BYTE>& in, DWORD outSize, std::vector<BYTE>& out);
  // Moves the state along the clock (lock held).
  void Advance();

  AtModem& modem_;
  std::u16string instanceId_;
  std::mutex lock_;
  enum class Phase { kIdle, kConnecting, kConnected, kDisconnecting, kFailed } phase_ = Phase::kIdle;
  // Enters phase (lock held), telling the link listener when the call comes
  // up or ends.
  void Enter(Phase phase);
  std::uint64_t phaseAt_ = 0;
  std::uint32_t failReason_ = 0;
  std::uint32_t pendingFailure_ = 0;
  whndis::DriverState hold_{}, pendingHold_{};
  unsigned holdMs_ = 0, pendingHoldMs_ = 0;
  bool denied_ = false;
  DWORD refusal_ = ERROR_SUCCESS;
  bool broadcom_ = false;
  unsigned connectDelayMs_ = 300;
  std::uint32_t sent_ = 0;
  std::uint32_t received_ = 0;
  std::uint64_t connectedAt_ = 0;
  std::vector<std::uint8_t> config_;
  std::uint32_t tcpWindow_ = 0;
  int connects_ = 0;
  int disconnects_ = 0;
  int configWrites_ = 0;
  std::string lastDial_, lastUser_, lastPassword_;
  std::function<void(const std::string& address)> linkListener_;
  std::unique_ptr<platform::devices::ControlDeviceServer> server_;
};

}  // namespace modemsim
