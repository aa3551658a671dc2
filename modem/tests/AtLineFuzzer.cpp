// Feeds arbitrary modem output through line assembly, decoding,
// classification and the reading operations.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem/AnswerLine.h"
#include "modem/AtText.h"
#include "modem/LineAssembler.h"

namespace {

class Reader : public GSM::LineAssembler::Listener {
 public:
  using Verdict = GSM::LineAssembler::Verdict;

  Verdict OnLine(std::string_view bytes, bool joined) override {
    GSM::AnswerLine line(GSM::DecodeAnswerLine(bytes));
    GSM::ClassifyLine(line);
    // Asking for a join only while joined is false exercises both outcomes and never requests
    // another join for a joined line.
    if (!joined && line.UnsolicitedIndex() == 12) return Verdict::kJoinNext;
    // The readers throw CxException on text they cannot read, an expected outcome here; other
    // exceptions escape and end the run.
    try {
      line.ReadNumber(true, 0);
      line.CharIfPresent(u',');
      line.ReadQuoted(true);
      line.ReadNumber();
    } catch (const CxException&) {
    }
    line.RestOfLine();
    return Verdict::kDone;
  }
  void OnLineTooLong() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader reader;
  GSM::LineAssembler assembler(reader);
  // The first byte's low bit picks the mode, and the byte is still pushed as input: 0x41 turns
  // tracking on, 0x40 off.
  assembler.SetQuoteTracking(size > 0 && (data[0] & 1) != 0);
  for (std::size_t i = 0; i < size; ++i) assembler.Push(data[i]);
  return 0;
}
