// The dial-up backend that runs pppd (Debian's ppp) on the modem's tty, as a
// plain user runs it.
//
// pppd is setuid root and runnable by the group "dip"; a plain user may not
// give it privileged options (noauth, defaultroute, replacedefaultroute, ...)
// on its command line. Those live in the peers file /etc/ppp/peers/wanderhawk
// (dist/ppp/peers/wanderhawk, installed once by root: scripts/install-system),
// which pppd reads with privilege through its "call" option. A call:
// a private directory (mode 0700) gets a chat script that dials the entry's
// number and an options file with the user name and password (mode 0600;
// pppd reads it through its "file" option, so no secret is ever on a command
// line); then
//   /usr/sbin/pppd call wanderhawk <tty> 115200 nodetach logfd 2 noipdefault
//        lock crtscts connect "'/usr/sbin/chat' -v -f '<script>'" file <options>
// runs with its standard output and error read line by line. pppd and chat
// are looked for in /usr/sbin, then /sbin, never through PATH (a plain user's
// PATH lacks both). "Using interface pppN" names the interface, "local  IP
// address a.b.c.d" reports the call connected with that address.
//
// Before anything is started the backend checks what a plain user needs and
// refuses the call with its own RAS error when something is missing, logging
// the reason (RasGetErrorStringW gives the text the user sees):
//   pppd not installed                         ERROR_RASMAN_CANNOT_INITIALIZE
//   pppd present but not runnable (not in dip) ERROR_NO_DIALIN_PERMISSION
//   peers file missing or unreadable           ERROR_CANNOT_FIND_PHONEBOOK_ENTRY
//   modem port not readable and writable       ERROR_PORT_NOT_AVAILABLE
//   no kernel PPP (/dev/ppp)                   ERROR_PPP_NO_PROTOCOLS_CONFIGURED
//
// When pppd ends before the link is up, its exit status becomes the dial
// error (8 connect script failed: ERROR_NO_ANSWER; 11 and 19 authentication:
// ERROR_AUTHENTICATION_FAILURE; 4 no kernel PPP:
// ERROR_PPP_NO_PROTOCOLS_CONFIGURED; 3, 6, 7 the port:
// ERROR_PORT_NOT_AVAILABLE; 10: ERROR_PPP_TIMEOUT; anything else:
// ERROR_PORT_DISCONNECTED), and the log gets the line of its output that says
// why (withheld when it could hold the password). Hang-up sends SIGTERM and
// waits for pppd to end; after kTerminateWaitMs (platform clock) it sends
// SIGKILL. Counters come from <net root>/pppN/statistics/tx_bytes and
// rx_bytes (the low 32 bits, as the RAS counters are), the duration from the
// platform clock. The directory is removed when the call ends.
//
// Real dial-up needs the set-up step run, the user in the group "dip", access
// to the modem port and the kernel's PPP support (/dev/ppp).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/net/RasDial.h"

namespace platform::net {

class PppdBackend : public RasBackend {
 public:
  struct Options {
    // The pppd to run; empty: the first of /usr/sbin/pppd and /sbin/pppd that
    // exists. A program given here is run as it is (tests use stand-ins).
    std::string program;
    // chat, for the connect command; empty: /usr/sbin/chat, else /sbin/chat.
    std::string chat;
    // The peers file that "call" names, in the folder pppd reads it from.
    std::string peersDirectory = "/etc/ppp/peers";
    std::string peer = "wanderhawk";
    // The kernel's PPP device.
    std::string kernelDevice = "/dev/ppp";
    // Where the call directories go; empty: $XDG_RUNTIME_DIR, else /tmp.
    std::string workRoot;
    // The tty of the entry's device: the modem whose friendly name it is (its
    // "PortName"), or the device name itself when it is a port name.
    std::function<std::string(const std::u16string& deviceName)> portFor;
    std::string netRoot = "/sys/class/net";
    // Arguments put before pppd's own on the spawned command (tests run the
    // real pppd as another user through a wrapper); empty for a real call.
    std::vector<std::string> wrapper;
  };

  // What a plain user lacks to dial, checked before pppd is started.
  enum class Readiness { kReady, kNoPppd, kPppdNotRunnable, kNoPeersFile, kNoPortAccess, kNoKernelPpp };

  // How long a hang-up gives pppd to end the link after SIGTERM (pppd's own
  // LCP terminate takes up to 3 tries of 3 s).
  static constexpr unsigned kTerminateWaitMs = 10000;

  PppdBackend();
  explicit PppdBackend(Options options);

  DWORD Dial(const DialRequest& request, DialProgress progress, std::unique_ptr<RasCall>& call) override;

  // The argument vector of a call (pppd first; the wrapper is not part of it).
  std::vector<std::string> CommandLine(const std::string& tty, const std::string& chatScript,
                                       const std::string& optionsFile) const;
  // What the caller lacks to dial on tty, with the access of the calling
  // process's real user; allocates nothing, so a forked child may call it.
  // pppd is the program to run (empty: none found).
  static Readiness CheckReadiness(const char* pppd, const char* peersFile, const char* tty, const char* kernelDevice);
  // The RAS error of a readiness problem (0 when ready), and its log line.
  static DWORD ErrorOfReadiness(Readiness readiness);
  static std::string ExplainReadiness(Readiness readiness, const std::string& pppd, const std::string& peersFile,
                                      const std::string& tty, const std::string& kernelDevice);
  // The chat script that dials number; empty when the number holds anything
  // but dialling characters (0-9 * # + A-D, and "," "W" "P" pauses).
  static std::string ChatScript(const std::u16string& number);
  // The options file with the credentials; empty (refused) when a text holds
  // a line end or other control character.
  static std::string SecretsFile(const std::u16string& user, const std::u16string& password);
  // The RAS error of pppd's exit status.
  static DWORD ErrorOfExit(int status);
  // Of pppd's output lines, the one that says why it ended: the last line
  // reporting a failure, else the last line; empty without output. Hints
  // pppd prints after the cause ("mknod /dev/ppp c 108 0") are passed over.
  static std::string CauseLine(const std::vector<std::string>& lines);

  // The first of dir/name for dir in /usr/sbin, /sbin that exists; empty when none.
  static std::string FindSystemProgram(const std::string& name);

 private:
  Options options_;
};

// The tty of a modem device: SetupAPI's modem class by friendly name, then
// the port name itself; empty when neither leads to a tty.
std::string ModemPortForDevice(const std::u16string& deviceName);

}  // namespace platform::net
