/*
 * Feeds bytes to an AtModem and compares what it sends back byte for byte. A Wire registers as the
 * modem's output and gathers bytes under a lock; a test calls Receive() and then blocks in
 * TakeThrough() until an expected tail has come. The table test adds a script, an input and a
 * fixed closing exchange, so surplus bytes show up as a wrong closing. The two tests about delays
 * enter virtual time before they make the modem, and advance the clock once a timed waiter is
 * registered.
 */
#include "tools/modemsim/at/AtModem.h"

#include <gtest/gtest.h>

#include <cctype>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/Clock.h"

namespace modemsim {
namespace {

using namespace std::chrono_literals;

// Collects what the modem sends.
class Wire {
 public:
  // The callback keeps a pointer to this object, so a Wire must not be copied or moved while it is
  // installed, and the modem must outlive it because the destructor still uses the reference.
  explicit Wire(AtModem& modem) : modem_(modem) {
    modem.SetOutput([this](std::string_view bytes) {
      // The callback may run on another thread than the one waiting in TakeThrough(), and both
      // touch bytes_.
      std::lock_guard<std::mutex> guard(lock_);
      bytes_.append(bytes);
      cv_.notify_all();
    });
  }
  // Tests declare the wire after the modem, so it is destroyed first. Clearing the output keeps
  // the modem from being left with a callback into a dead object.
  ~Wire() { modem_.SetOutput(nullptr); }

  // Waits (bounded, real time; the bound is reached only on failure) until
  // at least `before` bytes and then `tail` have come; returns all of it and
  // starts afresh.
  std::string TakeThrough(const std::string& tail, std::size_t before = 0) {
    std::unique_lock<std::mutex> lock(lock_);
    // The result is ignored on purpose: after a timeout the bytes so far are returned, and the
    // caller's comparison fails and prints them. The predicate is tested before sleeping too, so
    // bytes that came before the call count.
    cv_.wait_for(lock, 10s, [&] {
      // The size test must come first, since size() - tail.size() would wrap around on a shorter
      // buffer. The tail has to be at the very end of the buffer: with before = 4 and the tail
      // "OK\r\n", at least 8 bytes are needed and the last 4 must match.
      return bytes_.size() >= before + tail.size() &&
             bytes_.compare(bytes_.size() - tail.size(), tail.size(), tail) == 0;
    });
    std::string out;
    // Swapped while the lock is held, so a byte that comes later belongs to the next call and none
    // is lost between the two.
    out.swap(bytes_);
    return out;
  }

 private:
  AtModem& modem_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::string bytes_;
};

struct SessionCase {
  const char* label;
  // Rows of a command, a blank and the answer's items separated by '|', each row ended by a line
  // feed. It may be empty, which leaves the modem with its built-in commands.
  std::string script;
  std::string input;
  std::string output;  // everything the modem sends for the input
};

// Found by GoogleTest through argument-dependent lookup. Without it a failing row would be printed
// as the raw bytes of the struct.
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.label; }

class SessionTable : public testing::TestWithParam<SessionCase> {};

TEST_P(SessionTable, Bytes) {
  const SessionCase& c = GetParam();
  AtModem modem;
  Wire wire(modem);
  modem.AddScript(c.script);
  // The input and the closing command are handed over without waiting for answers in between, so
  // the cases also rely on the modem working through its lines in order.
  modem.Receive(c.input);
  // A closing command proves that nothing else was on its way; its own
  // answer depends on the echo and verbose modes the case left.
  modem.Receive("ATE1V1\rAT\r");
  // The case's own output may end like the closing answer: wait past it.
  const std::string got = wire.TakeThrough("AT\r\r\nOK\r\n", c.output.size());
  // This has to be fatal, because substr() below throws when its start lies beyond the end of the
  // string.
  ASSERT_GE(got.size(), c.output.size()) << c.label;
  EXPECT_EQ(got.substr(0, c.output.size()), c.output) << c.label;
  const std::string closing = got.substr(c.output.size());
  // The first line's echo may be present or missing and its answer may be in words or the digit 0,
  // which gives four closings. The AT after it is echoed and answered in words in all of them,
  // since E1 and V1 are in force by then.
  EXPECT_TRUE(closing == "ATE1V1\r\r\nOK\r\nAT\r\r\nOK\r\n" || closing == "\r\nOK\r\nAT\r\r\nOK\r\n" ||
              closing == "ATE1V1\r0\rAT\r\r\nOK\r\n" || closing == "0\rAT\r\r\nOK\r\n")
      << c.label << ": " << testing::PrintToString(closing);
}

// An output reads as echo, then answer: "AT\r" comes back as sent and is followed by "\r\nOK\r\n",
// hence "AT\r\r\nOK\r\n". Many rows start with ATE0, whose own echo still appears while later
// lines have none. In numeric mode an answer shrinks to a digit and a carriage return: ATE0V0
// gives "0\r" and the unknown command "4\r". The line feed after the first row's AT is neither
// echoed nor answered.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionTable,
    testing::Values(
        SessionCase{"echo and verbose OK", "", "AT\r\n", "AT\r\r\nOK\r\n"},
        SessionCase{"lower case and blanks", "", "at e 0\r", "at e 0\r\r\nOK\r\n"},
        SessionCase{"echo off", "", "ATE0\rAT\r", "ATE0\r\r\nOK\r\n\r\nOK\r\n"},
        SessionCase{"numeric result codes", "", "ATE0V0\rAT+NOPE\r", "ATE0V0\r0\r4\r"},
        SessionCase{"information text in numeric mode", "AT+CGMR REV 1|OK\n", "ATE0V0\rAT+CGMR\r",
                    "ATE0V0\r0\rREV 1\r\n0\r"},
        SessionCase{"unknown command", "", "AT+NOPE\r", "AT+NOPE\r\r\nERROR\r\n"},
        SessionCase{"garbage before AT is ignored", "", "xyz\x01" "AT\r", "AT\r\r\nOK\r\n"},
        SessionCase{"backspace edits the line", "", "ATX\bE0\r", "ATX\bE0\r\r\nOK\r\n"},
        SessionCase{"repeat with A/", "AT+CSQ +CSQ: 9,9|OK\n", "ATE0\rAT+CSQ\rA/",
                    "ATE0\r\r\nOK\r\n\r\n+CSQ: 9,9\r\n\r\nOK\r\n\r\n+CSQ: 9,9\r\n\r\nOK\r\n"},
        SessionCase{"CME error without AT+CMEE", "AT+CPIN? +CME ERROR: 10\n", "ATE0\rAT+CPIN?\r",
                    "ATE0\r\r\nOK\r\n\r\nERROR\r\n"},
        SessionCase{"CME error with numbers", "AT+CPIN? +CME ERROR: 10\n", "ATE0+CMEE=1\rAT+CPIN?\r",
                    "ATE0+CMEE=1\r\r\nOK\r\n\r\n+CME ERROR: 10\r\n"},
        SessionCase{"CME error in words", "AT+CPIN? +CME ERROR: 10\n", "ATE0+CMEE=2\rAT+CPIN?\r",
                    "ATE0+CMEE=2\r\r\nOK\r\n\r\n+CME ERROR: SIM not inserted\r\n"},
        SessionCase{"CMS error stays numeric", "AT+CMGR=1 +CMS ERROR: 321\n", "ATE0\rAT+CMGR=1\r",
                    "ATE0\r\r\nOK\r\n\r\n+CMS ERROR: 321\r\n"},
        SessionCase{"two commands, one final result", "AT+CSQ +CSQ: 20,99|OK\nAT+CGMR REV 1|OK\n",
                    "ATE0\rAT+CSQ;+CGMR\r", "ATE0\r\r\nOK\r\n\r\n+CSQ: 20,99\r\n\r\nREV 1\r\n\r\nOK\r\n"},
        SessionCase{"failing command ends the line", "AT+CSQ ERROR\nAT+CGMR REV 1|OK\n", "ATE0\rAT+CSQ;+CGMR\r",
                    "ATE0\r\r\nOK\r\n\r\nERROR\r\n"},
        SessionCase{"whole line row wins", "AT+COPS=3,0;+COPS? +COPS: 0,0,\"Op\"|OK\n", "ATE0\rAT+COPS=3,0;+COPS?\r",
                    "ATE0\r\r\nOK\r\n\r\n+COPS: 0,0,\"Op\"\r\n\r\nOK\r\n"},
        SessionCase{"later row wins", "AT+CGMR A|OK\nAT+CGMR B|OK\n", "ATE0\rAT+CGMR\r",
                    "ATE0\r\r\nOK\r\n\r\nB\r\n\r\nOK\r\n"},
        SessionCase{"exact row beats a later wildcard row", "AT+CPIN=\"1234\" OK\nAT+CPIN=* +CME ERROR: 16\n",
                    "ATE0+CMEE=1\rAT+CPIN=\"1234\"\rAT+CPIN=\"9\"\r",
                    "ATE0+CMEE=1\r\r\nOK\r\n\r\nOK\r\n\r\n+CME ERROR: 16\r\n"},
        SessionCase{"script overrides a built-in", "ATE0 ERROR\n", "ATE0\r", "ATE0\r\r\nERROR\r\n"},
        SessionCase{"silence", "AT+COPS=? @silence\n", "ATE0\rAT+COPS=?\r", "ATE0\r\r\nOK\r\n"},
        SessionCase{"answer without a final result", "AT+X +X: 1|@nofinal\n", "ATE0\rAT+X\r",
                    "ATE0\r\r\nOK\r\n\r\n+X: 1\r\n"},
        SessionCase{"raw bytes", "AT+X @raw OK\\r\\n|@nofinal\n", "ATE0\rAT+X\r", "ATE0\r\r\nOK\r\nOK\r\n"},
        SessionCase{"prompt, text, Ctrl-Z", "AT+CMGS=* @prompt|+CMGS: 7|OK\n", "ATE0\rAT+CMGS=23\r0791AB\x1A",
                    "ATE0\r\r\nOK\r\n\r\n> \r\n+CMGS: 7\r\n\r\nOK\r\n"},
        SessionCase{"prompt cancelled with ESC", "AT+CMGS=* @prompt|+CMGS: 7|OK\n", "ATE0\rAT+CMGS=23\r0791\x1B",
                    "ATE0\r\r\nOK\r\n\r\n> \r\nOK\r\n"},
        SessionCase{"text is echoed while echo is on", "AT+CMGW=* @prompt|+CMGW: 1|OK\n", "AT+CMGW=5\rAB\x1A",
                    "AT+CMGW=5\r\r\n> AB\r\n+CMGW: 1\r\n\r\nOK\r\n"},
        SessionCase{"Z restores echo, verbose and error mode", "", "ATE0V0+CMEE=1\rATZ\rAT+CMEE?\r",
                    "ATE0V0+CMEE=1\r0\r\r\nOK\r\nAT+CMEE?\r\r\n+CMEE: 0\r\n\r\nOK\r\n"}),
    // Rows are named after their labels, so ctest shows what each shows.
    [](const testing::TestParamInfo<SessionCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores and must be unique within the
      // suite, so labels must differ in more than punctuation: "repeat with A/" becomes
      // repeat_with_A_. The cast is needed because isalnum() is undefined for negative char
      // values.
      for (const char* p = info.param.label; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST(AtModem, HandlersSeeTheCommandAndAnswerTheText) {
  AtModem modem;
  Wire wire(modem);
  std::string seen;
  // Registered in lower case and without arguments, the handler is still found for "+CMGS=12", and
  // it receives the command with its arguments but without the AT.
  modem.AddHandler("+cmgs", [&](AtModem&, const std::string& command) -> AtModem::Reply {
    seen = command;
    // The reply has two stages: the prompt goes out at once, and the function makes the rest of
    // the answer from the text typed after it. The ten characters 0011223344 give "+CMGS: 10|OK";
    // the closing Ctrl-Z is not part of the text.
    return {"@prompt", [](const std::string& text) { return "+CMGS: " + std::to_string(text.size()) + "|OK"; }};
  });
  modem.Receive("ATE0\r");
  // Takes the echo and answer of ATE0 off the wire, so the next comparison starts with an empty
  // buffer.
  wire.TakeThrough("OK\r\n");
  modem.Receive("AT+CMGS=12\r0011223344\x1A");
  EXPECT_EQ(wire.TakeThrough("OK\r\n"), "\r\n> \r\n+CMGS: 10\r\n\r\nOK\r\n");
  // Read after the final result has arrived, when the handler has already run.
  EXPECT_EQ(seen, "+CMGS=12");
  EXPECT_EQ(modem.Texts(), std::vector<std::string>{"0011223344"});
  EXPECT_EQ(modem.CommandLines(), (std::vector<std::string>{"ATE0", "AT+CMGS=12"}));
}

TEST(AtModem, DelaysAndUnsolicitedLinesRunOnTheClock) {
  // Declared before the modem, so that virtual time is in force for the modem's whole life and
  // ends after it.
  platform::time::VirtualTimeScope virtualTime;
  AtModem modem;
  Wire wire(modem);
  modem.AddScript("AT+COPS=? +COPS: (1)|@delay 1000|+COPS: (2)|@delay 1000|OK\n");
  modem.Receive("ATE0\r");
  wire.TakeThrough("OK\r\n");
  modem.Receive("AT+COPS=?\r");
  // The items before the first @delay need no movement of the clock.
  EXPECT_EQ(wire.TakeThrough("(1)\r\n"), "\r\n+COPS: (1)\r\n");
  // An unsolicited line now comes inside the answer, before its delayed rest.
  modem.SendUnsolicited("+CREG: 5");
  EXPECT_EQ(wire.TakeThrough("+CREG: 5\r\n"), "\r\n+CREG: 5\r\n");
  // The clock may move only after the modem has begun its timed wait. Advanced earlier, the 1000
  // ms could pass before the wait starts, and the wait would then count from the later time.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  platform::time::Advance(1000);
  EXPECT_EQ(wire.TakeThrough("(2)\r\n"), "\r\n+COPS: (2)\r\n");
  // The second delay is a new wait that begins after "(2)" was sent, so it has to be awaited again
  // before the next step.
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  platform::time::Advance(1000);
  EXPECT_EQ(wire.TakeThrough("OK\r\n"), "\r\nOK\r\n");
}

TEST(AtModem, AnswerDelayHoldsTheAnswerNotTheEcho) {
  platform::time::VirtualTimeScope virtualTime;
  AtModem modem;
  Wire wire(modem);
  modem.SetAnswerDelay(500);
  modem.Receive("AT\r");
  // The echo arrives although the clock has not moved yet.
  EXPECT_EQ(wire.TakeThrough("AT\r"), "AT\r");
  ASSERT_TRUE(platform::time::WaitForTimedWaiters(1, 10s));
  // The two steps add up to the 500 ms set above; the delay runs on across separate advances.
  platform::time::Advance(499);
  platform::time::Advance(1);
  EXPECT_EQ(wire.TakeThrough("OK\r\n"), "\r\nOK\r\n");
}

TEST(AtModem, SilentModemIgnoresEverything) {
  AtModem modem;
  Wire wire(modem);
  modem.SetSilent(true);
  modem.Receive("AT\r");
  modem.SetSilent(false);
  modem.Receive("AT\r");
  // The buffer holds one echo and one answer, both from the second AT. The first was neither
  // echoed nor answered while the modem was silent, nor is it kept to be handled later.
  EXPECT_EQ(wire.TakeThrough("OK\r\n"), "AT\r\r\nOK\r\n");
  // A line received while silent is not recorded as a command line either.
  EXPECT_EQ(modem.CommandLines().size(), 1u);
}

TEST(AtModem, OverlongCommandLineIsAnError) {
  AtModem modem;
  Wire wire(modem);
  modem.Receive("ATE0\r");
  wire.TakeThrough("OK\r\n");
  // With "AT+" in front the line is 13 characters over kMaxLine. Echo was turned off before, so
  // the single ERROR is all that is expected back.
  modem.Receive("AT+" + std::string(AtCommandLine::kMaxLine + 10, 'X') + "\r");
  EXPECT_EQ(wire.TakeThrough("ERROR\r\n"), "\r\nERROR\r\n");
}

}  // namespace
}  // namespace modemsim
