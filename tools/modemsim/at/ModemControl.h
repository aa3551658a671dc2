// Control lines for the simulated modem from outside the AT port: the
// program reads them from its standard input, tests may pass them too. Each
// line is a command and its arguments, separated by blanks:
//   urc TEXT              sends TEXT as an unsolicited result line
//   signal RSSI [BER]     new signal quality (reported when switched on)
//   cells C2G C3G         new 2G and 3G cell types
//   wcdma N               new WCDMA signal value
//   cell LAC CI           the serving cell moved (hexadecimal codes)
//   tech gsm|umts         the serving network's technology changed
//   home PLMN             the SIM's home network (another one is roaming)
//   forbid PLMN / allow PLMN
//   radio off|on          the network's side: every operator out of reach or back
//   sim remove|insert
//   idle TEXT             new idle text
//   antenna 0|1           antenna pushed in or pulled out
//   plug / unplug         the whole device (when it is presented as one);
//                         unplugged it loses power and starts afresh
//                         (SIM locked again, no registration or call), and
//                         every port goes at once, the diagnostics port
//                         with a transfer running on it too
//   flash                 what each flash partition holds: its length and
//                         SHA-256 (with --diag)
//   sms FROM TEXT         a short message from FROM (a number or a name)
//                         arrives; a long TEXT comes in parts
//   smsparts ORDER FROM TEXT  the same, its parts arriving in ORDER ("3,1,2")
//   ussd TEXT             the network sends a USSD notice
//   ussdask TEXT          the network asks by USSD and waits for an answer
//   drop                  the network ends the dial-up (packet) call
//   call NUMBER           a voice call comes in from NUMBER and rings
//                         (modems with voice calls only)
//   hangup                the other side ends the voice call
//   help
// Run returns what to tell the operator: an empty text for success, else
// an error or the help.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/modemsim/at/AtModem.h"

namespace modemsim {

class ModemControl {
 public:
  struct Device {
    std::function<bool()> plug;    // false: already plugged
    std::function<bool()> unplug;  // false: not plugged
    std::function<std::string()> flash;  // the flash listing, one line per area
  };

  explicit ModemControl(AtModem& modem, Device device = {}) : modem_(modem), device_(std::move(device)) {}

  std::string Run(std::string_view line);

  static const char* Help();

 private:
  AtModem& modem_;
  Device device_;
  std::vector<Operator> outOfReach_;  // operators taken away by "radio off"
};

}  // namespace modemsim
