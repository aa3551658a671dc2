// The dial-up backend that runs pppd (Debian's ppp) on the modem's tty.
//
// A call: a private directory (mode 0700) gets a chat script that dials the
// entry's number and an options file with the user name and password (mode
// 0600; pppd reads it through its "file" option, so no secret is ever on a
// command line); then
//   pppd <tty> 115200 nodetach logfd 2 noauth noipdefault usepeerdns
//        defaultroute lock crtscts connect "<chat> -v -f <script>" file <options>
// runs with its standard output and error read line by line: "Using interface
// pppN" names the interface, "local  IP address a.b.c.d" reports the call
// connected with that address. When pppd ends before that, its exit status
// becomes the dial error (8 connect script failed: ERROR_NO_ANSWER; 11 and 19
// authentication: ERROR_AUTHENTICATION_FAILURE; 3, 4, 6, 7 the port or the
// kernel's PPP support: ERROR_PORT_NOT_AVAILABLE; 10: ERROR_PPP_TIMEOUT;
// anything else: ERROR_PORT_DISCONNECTED). Hang-up sends SIGTERM and waits
// for pppd to end; after kTerminateWaitMs (platform clock) it sends SIGKILL. Counters come from <net root>/pppN/statistics/tx_bytes and
// rx_bytes (the low 32 bits, as the RAS counters are), the duration from the
// platform clock. The directory is removed when the call ends.
//
// Real dial-up needs pppd and chat installed, /dev/ppp present, and the
// right to run pppd (the "dip" group on Debian, or root).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/net/RasDial.h"

namespace platform::net {

class PppdBackend : public RasBackend {
 public:
  struct Options {
    std::string program = "pppd";  // looked up on PATH
    std::string chat = "chat";     // looked up on PATH by the connect command's shell
    // Where the call directories go; empty: $XDG_RUNTIME_DIR, else /tmp.
    std::string workRoot;
    // The tty of the entry's device: the modem whose friendly name it is (its
    // "PortName"), or the device name itself when it is a port name.
    std::function<std::string(const std::u16string& deviceName)> portFor;
    std::string netRoot = "/sys/class/net";
  };

  // How long a hang-up gives pppd to end the link after SIGTERM (pppd's own
  // LCP terminate takes up to 3 tries of 3 s).
  static constexpr unsigned kTerminateWaitMs = 10000;

  PppdBackend();
  explicit PppdBackend(Options options);

  DWORD Dial(const DialRequest& request, DialProgress progress, std::unique_ptr<RasCall>& call) override;

  // The argument vector of a call (program first).
  std::vector<std::string> CommandLine(const std::string& tty, const std::string& chatScript,
                                       const std::string& optionsFile) const;
  // The chat script that dials number; empty when the number holds anything
  // but dialling characters (0-9 * # + A-D, and "," "W" "P" pauses).
  static std::string ChatScript(const std::u16string& number);
  // The options file with the credentials; empty (refused) when a text holds
  // a line end or other control character.
  static std::string SecretsFile(const std::u16string& user, const std::u16string& password);
  // The RAS error of pppd's exit status.
  static DWORD ErrorOfExit(int status);

 private:
  Options options_;
};

// The tty of a modem device: SetupAPI's modem class by friendly name, then
// the port name itself; empty when neither leads to a tty.
std::string ModemPortForDevice(const std::u16string& deviceName);

}  // namespace platform::net
