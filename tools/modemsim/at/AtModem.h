// The AT side of the simulated modem: a command interpreter that the code
// under test cannot tell from a modem at the byte level.
//
// It reads command lines (AtCommandLine), echoes them while echo is on
// (ATE1, the default), answers from its command table and frames every line
// as ATV says (V1, the default: CR LF text CR LF; V0: text CR LF and numeric
// final results followed by CR, ITU-T V.250 5.7.1). Failures come as
// "+CME ERROR: n" (AT+CMEE=1), with the text of 3GPP TS 27.007 9.2 (=2) or
// as "ERROR" (=0, the default); "+CMS ERROR: n" always comes as it is.
//
// The modem has the state of a real one (ModemState.h): identity, the DTE
// settings, a SIM with PIN and PUK, networks to register on and the maker's
// commands, answered by the handlers of each command family
// (CommandFamilies.h). Scripts add rows and faults on top.
//
// The command table: script rows (AtScript.h), rows written out in full
// before rows ending in "*", the most recently added first within each;
// then handlers by command name (a handler added later replaces the
// built-in one). A whole command line is looked up first, then each of its
// commands; one final result ends the line, the first failing command ends
// it early. A command that nothing knows answers "ERROR".
//
// A command whose answer is marked abortable (the operator scan) is cut
// short by the next bytes from the DTE: its rest is dropped, "ERROR" ends
// it, and the new command line is answered as usual (ITU-T V.250 5.6.1).
//
// Timing: every byte leaves in order through one output queue on the
// platform clock, so delays are virtual in tests. SendUnsolicited places a
// result line between or inside answers; SetAnswerDelay and "@delay" hold
// answers back; SetSilent and "@silence" make the modem say nothing.
//
// Data mode (ITU-T V.250 5.1, 3GPP TS 27.007 10.2.1.1): a packet call
// dialled with "D*99...#" or "+CGDATA" answers CONNECT and the line enters
// the online data state. Its bytes are data: they are kept for the test
// (TakeData) and, with SetDataLoopback, sent back as they came; SendRaw sends
// data the other way. Unsolicited results wait until the line is back in
// command state. "+++" with S12 of silence before, between and after its
// characters (S2, V.250 escape) gives the online command state with OK; "O"
// returns to data with CONNECT, "H" ends the call with OK. A DTR drop does
// what &D says (0 nothing, 1 online command state with OK, 2 the call ends
// with NO CARRIER); a call the network ends (the packet registration or the
// context gone) ends with NO CARRIER.
//
// Thread-safe: Receive may be called from the transport's thread while the
// test injects unsolicited lines from its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/time/Clock.h"
#include "tools/modemsim/at/AtCommandLine.h"
#include "tools/modemsim/at/AtScript.h"
#include "tools/modemsim/at/ModemState.h"

namespace modemsim {

class AtModem {
 public:
  using Output = std::function<void(std::string_view bytes)>;

  // What a handler answers: an answer column (AtScript.h) and, when it
  // contains "@prompt", what to answer for the text that follows.
  struct Reply {
    std::string answer;
    std::function<std::string(const std::string& text)> onText;
    bool abortable = false;  // the next bytes from the DTE end it
  };
  // command: the command without "AT", in upper case and without blanks
  // outside quotes ("+CPIN=\"1234\"").
  using Handler = std::function<Reply(AtModem& modem, const std::string& command)>;

  AtModem();
  // A second port of the same modem (a card's modem port beside its
  // application port): it shares the SIM, the networks and every other
  // state with `sibling`, and has its own interface settings (echo, result
  // codes, character set, S-registers), scripts and output. Changes it
  // causes are reported on it; changes made through WithState on the port
  // it is called on.
  explicit AtModem(AtModem& sibling);
  ~AtModem();
  AtModem(const AtModem&) = delete;
  AtModem& operator=(const AtModem&) = delete;

  // Where the modem's bytes go; null drops them. Returns once no write to
  // the old output is in progress.
  void SetOutput(Output output);

  // Bytes from the DTE.
  void Receive(std::string_view bytes);

  // Command table.
  void AddScript(std::string_view text);
  void AddRow(std::string command, std::string answer);
  // name: a basic command's letter(s) ("E", "&F") or an extended command's
  // name ("+CPIN"), without case; the handler gets every form of it.
  void AddHandler(const std::string& name, Handler handler);

  // Sends a result line (framed as the modem frames lines) delayMs from now,
  // after whatever is already queued for that time.
  void SendUnsolicited(std::string_view line, unsigned delayMs = 0);
  // Sends bytes as they are.
  void SendRaw(std::string_view bytes, unsigned delayMs = 0);

  // The DTE's DTR line (circuit 108/2): raised at start; lowering it acts as
  // &D says. A pty carries no modem lines: its server lowers DTR when the
  // last opener of the slave closes it, as a tty's close does with HUPCL.
  void SetDtr(bool on);
  // A packet call is up on this port (in data or online command state), and
  // the line is in the online data state.
  bool CallUp();
  bool InDataMode();
  // The data bytes the DTE sent during calls, taken (the latest megabyte at
  // least); WaitForData waits up to realLimit of real time until n bytes are
  // there.
  std::string TakeData();
  bool WaitForData(std::size_t n, std::chrono::milliseconds realLimit);
  // Waits up to realLimit of real time until a call is up (or down) on this port.
  bool WaitForCall(bool up, std::chrono::milliseconds realLimit);
  // Data bytes go back to the DTE as they came.
  void SetDataLoopback(bool on);

  // For handlers (state lock held). StartDataCall: the packet call on
  // context cid is set up; once the handler's CONNECT is sent the line is in
  // data mode. ResumeData: back to the online data state after CONNECT ("O").
  // EndDataCall: the call ends (context deactivated) and the line returns to
  // command state; result, when not empty, is sent as the final result.
  void StartDataCall(int cid);
  void ResumeData();
  void EndDataCall(std::string_view result = {});
  bool InOnlineCommand() const { return line_ == Line::kOnlineCommand; }

  // A pause before every answer (after the echo).
  void SetAnswerDelay(unsigned ms);
  // While silent the modem neither echoes nor answers.
  void SetSilent(bool silent);

  bool EchoOn();
  bool Verbose();
  int ErrorMode();

  // The modem's state, for handlers (which run with the state lock held).
  ModemState& State() { return state_; }
  // Runs f on the state with the lock held, then sends what the change
  // reports unasked (registration, technology, signal) at once. For tests
  // and the program; never from a handler.
  template <typename F>
  auto WithState(F&& f) {
    PortLock guard(*this);
    struct Flush {
      AtModem& modem;
      ~Flush() { modem.AfterStateChange(); }
    } flush{*this};
    return f(state_);
  }

  // The output queue, for drivers of virtual time: when the next queued
  // bytes are due (kNoDeadline: nothing queued); whether bytes are due now or
  // being handed to the output; how many bytes have been handed over so far.
  platform::time::Ms NextDue();
  bool Busy();
  std::uint64_t BytesSent();

  // Command lines received so far, "AT" included, and texts sent after
  // prompts (the latest 10000 at least: older ones are dropped).
  std::vector<std::string> CommandLines();
  std::vector<std::string> Texts();
  // Test helper: waits up to realLimit of real time until n command lines
  // have come in all.
  bool WaitForCommandLines(std::size_t n, std::chrono::milliseconds realLimit);

 private:
  using TextAnswer = std::function<std::vector<AnswerItem>(const std::string& text)>;

  // The interpreter; run with stateLock_ held.
  void OnCommandLine(const std::string& line);
  void OnText(const std::string& text);
  // Answers one command; false when the line ends here (a failure, a prompt,
  // silence). final receives the command's final result ("" for none).
  bool RunCommand(const std::string& command, std::vector<AnswerItem>& info, std::string& final);
  // The script row for a command line or command ("AT" included); null for none.
  const ScriptRow* FindRow(const std::string& line) const;
  // Answers a line command by command.
  void RunLine(const std::string& line);
  // Looks the command up: row answer items, or a handler's reply.
  std::vector<AnswerItem> Lookup(const std::string& command, TextAnswer& onText);
  // An answer column's items, its information texts joined.
  static std::vector<AnswerItem> AnswerItems(std::string_view column);
  // Sends items; returns false when they hold "@silence" or "@prompt" (which
  // it handles) so that the line ends.
  bool Emit(const std::vector<AnswerItem>& items, const TextAnswer& onText, bool answer);
  // A line framed as ATV says; continued: a further line of the information
  // text before it (no header). A report's lines are separated by '\n'.
  std::string FrameLine(std::string_view text, bool continued = false) const;
  std::string FrameReport(std::string_view report) const;
  std::string FrameFinal(std::string_view text) const;
  // Sends the state's queued unsolicited lines: after the answer just
  // queued (afterAnswer) or now.
  void FlushReports(bool afterAnswer);
  // Drops the rest of an abortable answer still queued; true when there was
  // one (its "ERROR" is then queued).
  bool AbortPending();
  // After a change from outside: calls that lost their carrier end, then the
  // queued reports go out.
  void AfterStateChange();
  // Ends the call of every port of this modem whose packet registration or
  // context has gone.
  void CheckCarriers();
  // Bytes in the online data state; the escape's guard time after "+++".
  void ReceiveData(std::string_view bytes);
  void OnEscapeGuard(std::uint64_t sequence);
  // An incoming voice call rings every kRingMs while it waits: "RING" (or
  // "+CRING: VOICE" with +CRC=1), then "+CLIP:" with +CLIP=1; after S0 rings
  // (S0 > 0) the modem answers it.
  void StartRinging();
  void OnRing(std::uint64_t sequence);
  // Sends the unsolicited lines held during data mode.
  void ReleaseHeld();
  void RecordCall(bool up);
  // Runs action on the scheduler thread at due (platform clock), in order
  // with the queued bytes.
  void RunAt(platform::time::Ms due, std::function<void()> action);

  // tag: nonzero for the bytes of an abortable answer.
  void Queue(std::string bytes, unsigned delayMs, bool keepOrder, std::uint64_t tag = 0);
  // Queues the echo collected so far (stateLock_ held): the echo of one
  // received chunk leaves in one piece, before any answer to it.
  void FlushEcho();
  void SchedulerLoop();

  // What the ports of one modem share: the state and its lock. Recursive:
  // handlers may call back (SendUnsolicited). state.dte holds the interface
  // settings of the active port; the others keep theirs in portDte_.
  struct Shared {
    std::recursive_mutex lock;
    ModemState state;
    AtModem* active = nullptr;
    bool poweredOn = false;
    std::vector<AtModem*> ports;
  };
  explicit AtModem(std::shared_ptr<Shared> shared);
  // Takes the shared lock and makes this port the active one.
  class PortLock {
   public:
    explicit PortLock(AtModem& port) : guard_(port.stateLock_) { port.Activate(); }

   private:
    std::lock_guard<std::recursive_mutex> guard_;
  };
  void Activate();

  std::shared_ptr<Shared> shared_;
  std::recursive_mutex& stateLock_;
  ModemState& state_;
  DteSettings portDte_;
  DteSettings portStored_;
  AtCommandLine reader_;
  std::vector<ScriptRow> rows_;
  std::map<std::string, Handler> handlers_;
  TextAnswer textAnswer_;
  bool silent_ = false;
  bool lineAbortable_ = false;  // the line being answered holds an abortable answer
  unsigned answerDelayMs_ = 0;
  std::string pendingEcho_;

  // The data call (stateLock_).
  enum class Line { kCommand, kOnlineData, kOnlineCommand };
  Line line_ = Line::kCommand;
  int callCid_ = 0;
  bool enterData_ = false;  // the line being answered ends in CONNECT
  bool dtr_ = true;
  bool loopback_ = false;
  platform::time::Ms lastDataAt_ = 0;
  int escapeCount_ = 0;
  std::uint64_t escapeSequence_ = 0;
  std::uint64_t ringSequence_ = 0;  // the call now ringing; 0 none
  std::uint64_t ringCount_ = 0;     // calls rung so far
  std::vector<std::string> held_;

  std::mutex recordLock_;
  std::condition_variable recordCv_;
  std::vector<std::string> commandLines_;
  std::vector<std::string> texts_;
  std::size_t commandCount_ = 0;
  std::string data_;
  bool callRecord_ = false;  // mirrors CallUp for WaitForCall

  // Output queue: due time and sequence number keep the order.
  std::mutex queueLock_;
  std::condition_variable queueCv_;
  struct Queued {
    std::string bytes;
    std::uint64_t tag;
    std::function<void()> action;  // instead of bytes
  };
  std::multimap<std::pair<platform::time::Ms, std::uint64_t>, Queued> queue_;
  std::uint64_t emitTag_ = 0;     // tag for what Emit queues now (stateLock_)
  std::uint64_t pendingTag_ = 0;  // the abortable answer that may still be queued (stateLock_)
  std::uint64_t nextTag_ = 0;
  std::uint64_t sequence_ = 0;
  platform::time::Ms lastDue_ = 0;
  std::uint64_t generation_ = 0;
  bool stop_ = false;
  int writing_ = 0;             // batches taken from the queue, not yet handed over
  std::uint64_t bytesSent_ = 0;
  std::mutex outputLock_;  // held while bytes are handed to the output
  Output output_;
  std::thread scheduler_;
};

}  // namespace modemsim
