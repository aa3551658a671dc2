// Feeds arbitrary host bytes to the simulated device in each of its modes:
// raw bytes through the strict deframer, and the same bytes framed as one
// request so that the request handlers see them.
#include <cstddef>
#include <cstdint>

#include "tools/modemsim/download/DlFraming.h"
#include "tools/modemsim/download/DownloadTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace modemsim::download;
  for (Mode mode : {Mode::Online, Mode::Dmss, Mode::Streaming}) {
    DownloadTarget target;
    target.SetMode(mode);
    target.Write(target.Generation(), data, size);
    const Bytes framed = Frame(Bytes(data, data + size));
    target.Write(target.Generation(), framed.data(), framed.size());
    std::uint8_t out[4096];
    std::size_t got = 0;
    while (target.Read(target.Generation(), out, sizeof out, got) && got > 0) {
    }
  }
  return 0;
}
