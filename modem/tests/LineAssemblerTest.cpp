/*
 * Pushes byte strings one at a time into a LineAssembler and compares the lines that reach its
 * listener with the expected ones. The listener's verdict steers the assembler: after a message
 * header it asks for the next line to be joined on with a semicolon. The table covers line ends,
 * prompts, joins, quotes and the length limit, each case with a fresh assembler. The separate
 * tests keep one assembler over several steps: a quote reset between commands, a switch flipped
 * from another thread, and the fill level after each byte.
 */
#include "modem/LineAssembler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace GSM {
namespace {

// Collects the lines; asks for a join after a line that begins with one of
// the join prefixes, as the engine does for "+CMT:" and "+CDS:".
class Recorder : public LineAssembler::Listener {
 public:
  LineAssembler::Verdict OnLine(std::string_view bytes, bool joined) override {
    std::string line(bytes);
    // A joined line still begins with its header, so without the check of joined it would ask for
    // another join each time and never be recorded.
    if (!joined && (line.rfind("+CMT:", 0) == 0 || line.rfind("+CDS:", 0) == 0)) {
      return LineAssembler::Verdict::kJoinNext;
    }
    lines.push_back(line);
    return LineAssembler::Verdict::kDone;
  }
  // The marker goes into the same list as the lines, so a test also sees where between them the
  // overlong line was dropped.
  void OnLineTooLong() override { lines.push_back("<too long>"); }

  std::vector<std::string> lines;
};

struct AssemblyCase {
  const char* label;
  std::string input;
  std::vector<std::string> lines;
  bool quoteTracking = false;
};
void PrintTo(const AssemblyCase& c, std::ostream* os) { *os << c.label; }

// The input is not followed by any flush: a line whose CR LF is missing stays in the assembler and
// does not appear in the result.
std::vector<std::string> Assemble(const std::string& input, bool quoteTracking = false) {
  Recorder recorder;
  LineAssembler assembler(recorder);
  assembler.SetQuoteTracking(quoteTracking);
  for (char c : input) assembler.Push(static_cast<BYTE>(c));
  return recorder.lines;
}

class LineAssemblyTable : public testing::TestWithParam<AssemblyCase> {};

TEST_P(LineAssemblyTable, Lines) {
  const AssemblyCase& c = GetParam();
  EXPECT_EQ(Assemble(c.input, c.quoteTracking), c.lines) << c.label;
}

const std::string k1023(1023, 'a');
// One byte more than the longest line that is kept, so the two constants stand on either side of
// the limit.
const std::string k1024(1024, 'b');

// A CR is held back until the next byte shows whether it ends the line. In the echo case the first
// of two CRs is therefore a byte of the line, giving "AT+CGMR\r". At the limit, 1023 bytes and a
// held CR followed by X would make the CR byte 1024: the line is dropped and X begins a new one.
// The join case has 6 + 1017 = 1023 bytes, so the added semicolon is one too many, and the PDU
// arrives as a line of its own. A prompt is passed on at its blank, without a line end.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineAssemblyTable,
    testing::Values(
        AssemblyCase{"answer framed by CR LF", "\r\nOK\r\n", {"OK"}},
        AssemblyCase{"echo with its CR then the answer", "AT+CGMR\r\r\nREV 1.0\r\n\r\nOK\r\n",
                     {"AT+CGMR\r", "REV 1.0", "OK"}},
        AssemblyCase{"empty lines are not passed on", "\r\n\r\n\r\n", {}},
        AssemblyCase{"lone LF is a byte of the line", "A\nB\r\n", {"A\nB"}},
        AssemblyCase{"CR not followed by LF is a byte", "A\rB\r\n", {"A\rB"}},
        AssemblyCase{"line without its end is held", "\r\nOK", {}},
        AssemblyCase{"prompt after an empty line", "\r\n> ", {"> "}},
        AssemblyCase{"prompt then the next answer", "\r\n> \r\n+CMGS: 4\r\n\r\nOK\r\n", {"> ", "+CMGS: 4", "OK"}},
        AssemblyCase{"prompt needs an empty line before it", "OK\r\n> ", {"OK"}},
        AssemblyCase{"no prompt without a preceding empty line", "> x\r\n", {"> x"}},
        AssemblyCase{"'>' and another character is no prompt", "\r\n>x\r\n", {">x"}},
        AssemblyCase{"pending CR before the space: no prompt", "\r\n>\r \r\n", {">\r "}},
        AssemblyCase{"CMT header joined with its PDU", "\r\n+CMT: ,24\r\n0791AB\r\n", {"+CMT: ,24;0791AB"}},
        AssemblyCase{"CDS header joined across an empty line", "\r\n+CDS: 25\r\n\r\n0791CD\r\n",
                     {"+CDS: 25;0791CD"}},
        AssemblyCase{"line after a joined PDU is its own", "+CMT: ,2\r\nAB\r\nOK\r\n", {"+CMT: ,2;AB", "OK"}},
        AssemblyCase{"line of 1023 bytes is kept", k1023 + "\r\n", {k1023}},
        AssemblyCase{"line of 1024 bytes is dropped", k1024 + "\r\nOK\r\n", {"<too long>", "OK"}},
        AssemblyCase{"rest of an overlong line arrives as a new line", k1024 + "tail\r\n", {"<too long>", "tail"}},
        AssemblyCase{"pending CR and byte stored at the limit", k1023 + "\rX\r\nOK\r\n", {"<too long>", "X", "OK"}},
        AssemblyCase{"second CR stored at the limit", k1023 + "\r\r\r\nOK\r\n", {"<too long>", "OK"}},
        AssemblyCase{"join marker at the limit", "+CMT: " + std::string(1017, '1') + "\r\nPDU\r\nOK\r\n",
                     {"<too long>", "PDU", "OK"}},
        AssemblyCase{"quote tracking keeps line ends inside quotes", "+CUSD: 0,\"a\r\nb\",15\r\n",
                     {"+CUSD: 0,\"a\r\nb\",15"}, true},
        AssemblyCase{"without quote tracking the quote does not bind", "+CUSD: 0,\"a\r\nb\",15\r\n",
                     {"+CUSD: 0,\"a", "b\",15"}},
        AssemblyCase{"stray bytes before CR LF", "\x01\x02OK\r\n", {"\x01\x02OK"}}));

TEST(LineAssembler, QuoteResetRequestEndsAnOpenQuote) {
  Recorder recorder;
  LineAssembler assembler(recorder);
  assembler.SetQuoteTracking(true);
  for (char c : std::string("\"open")) assembler.Push(static_cast<BYTE>(c));
  // A new command was sent: the quote left open by the old answer ends.
  assembler.RequestQuoteReset();
  // With the quote still open, this CR LF would count as text and "OK" would be swallowed into the
  // old line.
  for (char c : std::string("\r\nOK\r\n")) assembler.Push(static_cast<BYTE>(c));
  EXPECT_EQ(recorder.lines, (std::vector<std::string>{"\"open", "OK"}));
}

// The engine turns quote tracking on and off from its caller's thread while
// the receiver pushes bytes (ThreadSanitizer checks the flag is shared
// soundly); every line still arrives whole.
TEST(LineAssembler, QuoteTrackingChangesWhileBytesArrive) {
  Recorder recorder;
  LineAssembler assembler(recorder);
  std::atomic<bool> done{false};
  std::thread receiver([&] {
    for (int i = 0; i < 2000; ++i)
      for (char c : std::string("OK\r\n")) assembler.Push(static_cast<BYTE>(c));
    done = true;
  });
  // Flips the switch as fast as it can until the receiver is done. The pushed text has no quote,
  // so both settings must give the same lines.
  for (bool on = true; !done; on = !on) assembler.SetQuoteTracking(on);
  // The recorder is filled by the receiver thread without a lock, so its lines may be read only
  // after the join.
  receiver.join();
  EXPECT_EQ(recorder.lines.size(), 2000u);
}

TEST(LineAssembler, NeverStoresBeyondItsBuffer) {
  // Every byte pattern that stores two bytes at once, long enough to cross
  // the end of the buffer several times.
  Recorder recorder;
  LineAssembler assembler(recorder);
  const std::string pattern = "\rX\r\r+CMT: 1\r\n";
  for (int i = 0; i < 2000; ++i) {
    for (char c : pattern) {
      assembler.Push(static_cast<BYTE>(c));
      // Checked after each byte and not just at line ends, so that even a brief overrun within a
      // line would be seen.
      ASSERT_LE(assembler.Length(), LineAssembler::kCapacity);
    }
  }
}

}  // namespace
}  // namespace GSM
