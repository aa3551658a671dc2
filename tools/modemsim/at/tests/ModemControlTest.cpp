// Control lines from outside the AT port, as the program reads them from
// its standard input: each row a line, what it answers, and what the modem
// then says unasked.
#include "tools/modemsim/at/ModemControl.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <utility>

#include "tools/modemsim/at/tests/PortWire.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;

// Feeds one control line at a time to ModemControl and checks both sides of the result: the text
// Run returns, where an empty string means the line was taken, and the bytes the modem puts out on
// its AT port. Those bytes come through an output callback into a string guarded by a mutex, and a
// condition variable wakes the test when more arrive. The set-up answer is waited for and cleared
// before the line runs, and a marker sent after it bounds what is compared. Separate tests cover
// unplugging and replugging, and the flash listing.
struct ControlCase {
  const char* label;
  const char* line;
  // True when Run is to return an empty string. A line answered with text counts as not accepted,
  // so the help row is false too.
  bool accepted;
  const char* reported;  // what the modem sends unasked ("" for nothing)
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.label; }

class Control : public testing::TestWithParam<ControlCase> {};

TEST_P(Control, Line) {
  const ControlCase& c = GetParam();
  AtModem modem;
  std::mutex lock;
  std::condition_variable cv;
  std::string bytes;
  modem.SetOutput([&](std::string_view out) {
    std::lock_guard<std::mutex> guard(lock);
    bytes.append(out);
    cv.notify_all();
  });
  // Every report switched on, echo off; the set-up's own answer is taken.
  modem.Receive("ATE0;+CREG=1;+CGREG=2;_OSQI=1;_OCTI=1;_OSSYS=1;_OIDLETEXT=1;_OANTPOS=1;_OEANT=1;*MRINFO=1\r");
  // The card starts unplugged, and each callback tells whether it changed anything: plug turns
  // false into true and succeeds, while unplug finds false already there and is refused.
  bool plugged = false;
  ModemControl control(modem, ModemControl::Device{[&] { return !std::exchange(plugged, true); },
                                                    [&] { return std::exchange(plugged, false); }, {}});
  {
    // The set-up line is still echoed and ends in OK; both must have arrived before the clear, or
    // they would be compared as reports of the control line.
    std::unique_lock<std::mutex> guard(lock);
    cv.wait_for(guard, 10s, [&] { return bytes.find("OK\r\n") != std::string::npos; });
    bytes.clear();
  }
  const std::string answer = control.Run(c.line);
  EXPECT_EQ(answer.empty(), c.accepted) << c.label << ": " << answer;
  // A closing marker shows that everything reported has come.
  modem.SendUnsolicited("END");
  std::unique_lock<std::mutex> guard(lock);
  cv.wait_for(guard, 10s, [&] { return bytes.find("END\r\n") != std::string::npos; });
  // The comparison is exact, so a refused line must leave nothing but the marker. A wait that
  // timed out shows here as a missing marker.
  EXPECT_EQ(bytes, std::string(c.reported) + "\r\nEND\r\n") << c.label;
}

// Unplugged, a stick loses its power: plugged again it asks for the PIN,
// has lost its registration, its data call and its volatile settings.
TEST(ModemControl, UnplugAndPlugStartTheStickAfresh) {
  AtModem modem;
  modem.WithState([](ModemState& s) {
    s.sim.pinEnabled = true;
    s.Restart();
  });
  testing_support::PortWire wire(modem);
  modem.Receive("ATE0;+CMEE=2;+CREG=1\r");
  EXPECT_EQ(wire.Through("OK\r\n"), "ATE0;+CMEE=2;+CREG=1\r\r\nOK\r\n");
  modem.Receive("AT+CPIN=\"1234\"\r");
  EXPECT_EQ(wire.Through("+CREG: 1\r\n"), "\r\nOK\r\n\r\n+CREG: 1\r\n");
  modem.Receive("ATD*99***1#\r");
  EXPECT_EQ(wire.Through("CONNECT\r\n"), "\r\nCONNECT\r\n");

  // This card starts plugged in, so unplug and then plug each change the flag and succeed.
  bool plugged = true;
  ModemControl control(modem, ModemControl::Device{[&] { return !std::exchange(plugged, true); },
                                                    [&] { return std::exchange(plugged, false); }, {}});
  EXPECT_EQ(control.Run("unplug"), "");
  EXPECT_EQ(wire.Through("NO CARRIER\r\n"), "\r\nNO CARRIER\r\n");
  EXPECT_EQ(control.Run("plug"), "");
  // Echo was switched off with ATE0, but the expected answer starts with the command itself: the
  // restart has put echo, +CREG and +CMEE back to their defaults.
  modem.Receive("AT+CPIN?;+CREG?;+CMEE?\r");
  EXPECT_EQ(wire.Through("OK\r\n"),
            "AT+CPIN?;+CREG?;+CMEE?\r\r\n+CPIN: SIM PIN\r\n\r\n+CREG: 0,0\r\n\r\n+CMEE: 0\r\n\r\nOK\r\n");
}

TEST(ModemControl, FlashLineShowsTheListingOfTheFlash) {
  AtModem modem;
  EXPECT_EQ(ModemControl(modem).Run("flash"), "modemsim: no flash memory (start with --diag)");
  ModemControl::Device device;
  // The listing ends in a line feed, which Run drops from the text it returns.
  device.flash = [] { return std::string("partition 5 (amss): 3 bytes, sha256 ab\npartition 6 (apps): 0 bytes, sha256 cd\n"); };
  EXPECT_EQ(ModemControl(modem, device).Run("flash"),
            "partition 5 (amss): 3 bytes, sha256 ab\npartition 6 (apps): 0 bytes, sha256 cd");
}

// Each row gets a fresh modem, so inserting a SIM that is already there reports nothing. The order
// of the reports counts: a change to GSM gives _OSSYSI, *MRINFO, +CGREG, but a lost network starts
// with +CREG and +CGREG.
INSTANTIATE_TEST_SUITE_P(
    Lines, Control,
    testing::Values(
        ControlCase{"unsolicited line", "urc +CMTI: \"SM\",3", true, "\r\n+CMTI: \"SM\",3\r\n"},
        ControlCase{"unsolicited line without text", "urc", false, ""},
        ControlCase{"signal", "signal 9 2", true, "\r\n_OSIGQ: 9,2\r\n"},
        ControlCase{"signal unknown", "signal 99", true, "\r\n_OSIGQ: 99,99\r\n"},
        ControlCase{"signal out of range", "signal 40", false, ""},
        ControlCase{"signal not a number", "signal strong", false, ""},
        ControlCase{"cell types", "cells 2 3", true, "\r\n_OCTI: 2\r\n"},
        ControlCase{"WCDMA signal", "wcdma 4", true, "\r\n_OEANT: 4\r\n"},
        ControlCase{"WCDMA signal not a number", "wcdma x", false, ""},
        ControlCase{"cell type out of range", "cells 4 0", false, ""},
        ControlCase{"home network out of reach: roaming", "home 23415", true, "\r\n+CREG: 5\r\n\r\n+CGREG: 5,\"1A2B\",\"00C0FFEE\",2\r\n"},
        ControlCase{"home network forbidden", "forbid 26201", true,
                    "\r\n+CREG: 5\r\n\r\n+CGREG: 5,\"1A2B\",\"00C0FFEE\",2\r\n"},
        ControlCase{"cell moved", "cell 2b3c 1234abcd", true, "\r\n+CGREG: 1,\"2B3C\",\"1234ABCD\",2\r\n"},
        ControlCase{"cell code malformed", "cell 2b3c 1234abcdef", false, ""},
        ControlCase{"network falls back to GSM", "tech gsm", true,
                    "\r\n_OSSYSI: 0\r\n\r\n*MRINFO: 3,0\r\n\r\n+CGREG: 1,\"1A2B\",\"00C0FFEE\",0\r\n"},
        ControlCase{"technology unknown", "tech lte", false, ""},
        ControlCase{"unknown operator", "forbid 99999", false, ""},
        ControlCase{"network code malformed", "allow 26x01", false, ""},
        ControlCase{"networks out of reach", "radio off", true,
                    "\r\n+CREG: 2\r\n\r\n+CGREG: 2\r\n\r\n_OSSYSI: 3\r\n\r\n*MRINFO: 0,3\r\n"},
        ControlCase{"SIM removed", "sim remove", true, "\r\n+CREG: 0\r\n\r\n+CGREG: 0\r\n\r\n_OSSYSI: 3\r\n\r\n*MRINFO: 0,3\r\n"},
        ControlCase{"SIM inserted again", "sim insert", true, ""},
        ControlCase{"idle text", "idle Hello world", true, "\r\n_OIDLETEXT: 0,\"Hello world\"\r\n"},
        ControlCase{"antenna pulled out", "antenna 1", true, "\r\n_OANTPOSI: 1\r\n"},
        ControlCase{"plug", "plug", true, ""},
        ControlCase{"unplug when not plugged", "unplug", false, ""},
        ControlCase{"call on a modem without voice calls", "call +4930123", false, ""},
        ControlCase{"call from no number", "call 030x1", false, ""},
        ControlCase{"call from a number with a plus inside", "call 030+1", false, ""},
        ControlCase{"hang-up without a call", "hangup", false, ""},
        ControlCase{"help", "help", false, ""},
        ControlCase{"empty line", "  ", true, ""},
        ControlCase{"unknown command", "explode now", false, ""}),
    [](const testing::TestParamInfo<ControlCase>& info) {
      // Test names may hold only letters, digits and underscores, so "SIM removed" becomes
      // SIM_removed. The cast keeps isalnum defined for negative char values.
      std::string name;
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
}  // namespace modemsim
