// Framing throughput, and a streaming download of a 64 MiB image to the
// simulated modem over a pty against a raw transfer of the same bytes over the
// same kind of pty.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "flashlib/CArmprg6Interface.h"
#include "flashlib/CComPort.h"
#include "flashlib/CDataProvider.h"
#include "flashlib/CErrorLog.h"
#include "flashlib/HdlcCodec.h"
#include "flashlib/tests/support/PackageBuilder.h"
#include "flashlib/tests/support/PtyServer.h"

namespace {

// The payload is made once, outside the timed loop; the allocation of each returned frame is part
// of what is timed.
void BM_HdlcEncode(benchmark::State& state) {
  const auto payload = flashtest::Pattern(static_cast<std::size_t>(state.range(0)), 7);
  for (auto _ : state) {
    auto frame = flash::EncodeHdlcFrame(payload.data(), payload.size());
    benchmark::DoNotOptimize(frame.data());
  }
  // Throughput counts payload bytes, not the longer frame with its escapes and framing, so that
  // encode, decode and receive figures can be compared.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HdlcEncode)->Arg(1024)->Arg(65536);

// Un-escaping and checking a whole raw frame.
void BM_HdlcDecode(benchmark::State& state) {
  const auto payload = flashtest::Pattern(static_cast<std::size_t>(state.range(0)), 7);
  // Encoded ahead of the loop, so that the timing covers un-escaping and checking alone.
  const auto frame = flash::EncodeHdlcFrame(payload.data(), payload.size());
  for (auto _ : state) {
    // The check works on un-escaped bytes, so this step has to come first.
    auto out = flash::UnescapeHdlc(frame.data(), frame.size());
    benchmark::DoNotOptimize(flash::CheckHdlcFrame(out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HdlcDecode)->Arg(1024)->Arg(65536);

// The receive path: collecting the frame from the bytes read, then decoding it.
void BM_HdlcReceive(benchmark::State& state) {
  const auto payload = flashtest::Pattern(static_cast<std::size_t>(state.range(0)), 7);
  const auto frame = flash::EncodeHdlcFrame(payload.data(), payload.size());
  for (auto _ : state) {
    // A new collector on each pass starts empty, so Raw() holds bytes of this frame alone.
    flash::HdlcCollector collector;
    bool ended = false;
    collector.Feed(frame.data(), frame.size(), ended);
    auto out = flash::UnescapeHdlc(collector.Raw().data(), collector.Raw().size());
    benchmark::DoNotOptimize(flash::CheckHdlcFrame(out.data(), out.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_HdlcReceive)->Arg(1024)->Arg(4096);

// 64 * 1048576 = 67108864 bytes, shared by the download and the raw transfer so that their rates
// compare directly.
constexpr std::size_t kImage = 64u << 20;

// Streams the image with the library's protocol over a pty to the simulator
// (real time), at the device's block size.
void BM_StreamDownloadOverPty(benchmark::State& state) {
  flashtest::PackageBuilder builder(3);
  // The image is added under id 12 and fetched below with the same id. The stream is opened with
  // 11, and the simulator's partition 11 is where the bytes are looked for afterwards.
  builder.Add({12, "", flashtest::Pattern(kImage, 12), 0, "1.0.0", "1.0.0", 0, 0});
  const auto package = builder.Build();
  CDataProvider images;
  images.SetPackage(package.data(), static_cast<DWORD>(package.size()));
  const CDataProvider::Image* image = images.GetImage(12);
  // Simulator, pty and server are built anew on each pass, so their set-up and the handshake count
  // towards the measured time along with the streaming.
  for (auto _ : state) {
    modemsim::download::Config config;
    // The benchmark argument sets the block limit: 64 MiB makes 65536 blocks of 1024 bytes, but
    // 2048 blocks of 32768.
    config.maxBlock = static_cast<std::uint32_t>(state.range(0));
    modemsim::download::DownloadTarget target(config);
    target.SetMode(modemsim::download::Mode::Streaming);
    platform::serial::PtyPair pty;
    flashtest::PtyServer server(target, pty, false);
    CComPort* port = flash::DiagnosticsPort();
    // Kept in a local so that the pointer given to AssignName stays valid while the port is opened
    // and used.
    const std::u16string name = pty.Path();
    port->AssignName(name.c_str());
    port->SetTimeoutMode(2);
    if (!port->Open(460800)) state.SkipWithError("open failed");
    CArmprg6Interface streaming;
    // The order is the protocol's handshake: hello, security mode and its acknowledgement, then
    // the open request and its response, where 0 means success. The && chain stops at the first
    // step that fails, so no later request is sent.
    bool ok = streaming.DoHelloV3() && streaming.DoSecurityMode() && streaming.GetSecurityModeAck() &&
              streaming.DoOpenMultiImage(11, nullptr, 0) && streaming.GetOpenMultiImageResponse() == 0;
    streaming.SetImage(image->first.get());
    streaming.SetBlockCount(static_cast<DWORD>(image->blocks));
    streaming.SetSection(8);
    // If the handshake failed, ok is already false and neither the stream nor the close request
    // goes out.
    ok = ok && streaming.StreamImage() && streaming.DoClose() && streaming.GetCloseAck();
    // The port is closed while the server and the pty still exist; these are destroyed at the end
    // of the pass, in reverse order of construction.
    port->Close();
    // Success on the sending side is not enough: the simulator must also have received exactly
    // kImage bytes. The length is compared, not the content.
    if (!ok || target.Partitions()[11].size() != kImage) state.SkipWithError("download failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImage));
  // The port object is reused across passes and released once, after the last of them.
  flash::ReleasePorts();
}
// One pass for each block size. Real time is used because the transfer involves waiting on the
// other end of the pty, which CPU time of this thread would not show.
BENCHMARK(BM_StreamDownloadOverPty)->Arg(1024)->Arg(32768)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same bytes written raw into a pty slave and read from its master.
void BM_RawPtyTransfer(benchmark::State& state) {
  const auto data = flashtest::Pattern(kImage, 12);
  for (auto _ : state) {
    platform::serial::PtyPair pty;
    platform::serial::PtyPair::RawSlave slave(pty.SlavePath());
    // The writer needs its own thread: a pty buffers far less than 64 MiB, so WriteAll blocks
    // until the loop below drains the master.
    std::thread writer([&] { slave.WriteAll(data.data(), data.size()); });
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t total = 0;
    while (total < data.size()) {
      // A read may return less than the buffer holds, so the bytes are summed; even with full
      // reads of 64 KiB the image takes 1024 of them.
      const std::size_t n = pty.ReadMaster(buffer.data(), buffer.size(), std::chrono::milliseconds(2000));
      if (n == 0) break;
      total += n;
    }
    // Joined before the slave, which the thread uses by reference, goes out of scope; destroying a
    // thread that is still joinable would end the program.
    writer.join();
    if (total != data.size()) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImage));
}
BENCHMARK(BM_RawPtyTransfer)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
