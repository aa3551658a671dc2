// Throughput of the SMS PDU codec: messages decoded and encoded per second for
// single and concatenated messages in each coding.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "modem/SmsPdu.h"
#include "platform/core/CodePage.h"

namespace {

// Builds two sample messages per coding and times the codec over them in both directions. Samples
// supplies the texts and Message turns each into a submit message, which the encode benchmark
// passes through EncodeSubmit. The decode benchmark runs the same encoder before its timed loop
// and then times constructing SmsPdu objects from the result, so its input depends on the encoder.
struct Sample {
  INT coding;
  bool concatenated;
  std::u16string text;
};

// Appends whole copies and then cuts: 160 characters of the 45-character fox sentence take four
// copies, 180 characters, cut back to 160. The text must not be empty, or the loop would not end.
std::u16string Repeat(std::u16string_view s, std::size_t chars) {
  std::u16string out;
  while (out.size() < chars) out += s;
  out.resize(chars);
  return out;
}

// A full single part and a full part of a concatenated message per coding.
std::vector<Sample> Samples(INT coding) {
  switch (coding) {
    case SmsCodingGsm7bit:
      return {{coding, false, Repeat(u"The quick brown fox jumps over the lazy dog. ", 160)},
              {coding, true, Repeat(u"Meet me at 8 [sharp] for 5\u20AC. ", 150)}};
    case SmsCodingUcs2:
      // UCS-2 takes two bytes per character, so 70 characters fill the 140 bytes of a message. A
      // 6-byte concatenation header leaves 134 bytes, room for 67.
      return {{coding, false, Repeat(u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440! ", 70)},
              {coding, true, Repeat(u"\u4E2D\u6587\u77ED\u4FE1 ", 67)}};
    default:
      return {{coding, false, Repeat(u"\uC548\uB155\uD558\uC138\uC694 ", 70)},
              {coding, true, Repeat(u"\uBB38\uC790 \uBA54\uC2DC\uC9C0 ", 67)}};
  }
}

SMS::SmsPdu Message(const Sample& s) {
  SMS::SmsPdu m;
  m.type = CxSmsTypeSubmit;
  m.coding = s.coding;
  m.text = s.text;
  m.number = u"+491701234567";
  SMS::EncodeAddress(u"+491710760000", m.serviceCentre);
  if (s.concatenated) {
    m.headerPresent = 1;
    m.reference = 42;
    m.total = 3;
    m.part = 2;
  }
  return m;
}

// Only the 8-bit samples depend on code page 949. A true result tells the caller to return before
// its timed loop.
bool Skip(benchmark::State& state, INT coding) {
  if (coding == SmsCoding8bit && !IsValidCodePage(949)) {
    state.SkipWithError("code page 949 is not installed");
    return true;
  }
  return false;
}

void BM_Encode(benchmark::State& state) {
  const INT coding = static_cast<INT>(state.range(0));
  if (Skip(state, coding)) return;
  const std::vector<Sample> samples = Samples(coding);
  std::vector<SMS::SmsPdu> messages;
  for (const Sample& s : samples) messages.push_back(Message(s));
  int length = 0;
  for (auto _ : state)
    for (const SMS::SmsPdu& m : messages) benchmark::DoNotOptimize(m.EncodeSubmit(length));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(messages.size()));
}

void BM_Decode(benchmark::State& state) {
  const INT coding = static_cast<INT>(state.range(0));
  if (Skip(state, coding)) return;
  std::vector<std::pair<std::u16string, int>> pdus;
  for (const Sample& s : Samples(coding)) {
    int length = 0;
    std::u16string pdu = Message(s).EncodeSubmit(length);
    // The length is kept beside the text because the decoding constructor takes both.
    pdus.emplace_back(std::move(pdu), length);
  }
  for (auto _ : state)
    for (const auto& [pdu, length] : pdus) {
      SMS::SmsPdu m(pdu, length);
      benchmark::DoNotOptimize(m.text.data());
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pdus.size()));
}

}  // namespace

BENCHMARK(BM_Decode)->Arg(SmsCodingGsm7bit)->Arg(SmsCoding8bit)->Arg(SmsCodingUcs2)->ArgName("coding");
BENCHMARK(BM_Encode)->Arg(SmsCodingGsm7bit)->Arg(SmsCoding8bit)->Arg(SmsCodingUcs2)->ArgName("coding");
