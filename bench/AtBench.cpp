// AT -> OK round trips with the simulated modem on a pty: through the AT
// command engine (port, receiver thread, line assembly, answer queue) and,
// as the baseline, with plain write/read on the same kind of pty.
//
// The engine pauses 10 ms before each command by default (a modem that has
// just sent its final result gets a moment); BM_EngineAtOk/0 measures the
// engine without that pause, BM_EngineAtOk/10 with it.
#include <benchmark/benchmark.h>

#include <string>

#include "modem/Cx.h"
#include "modem/CxLibrary.h"
#include "modem/Modem.h"
#include "platform/windows/TestLoop.h"
#include "platform/windows/Windows.h"
#include "platform/files/Files.h"
#include "platform/serial/PtyPair.h"
#include "platform/serial/Serial.h"
#include "tools/modemsim/at/AtModem.h"
#include "tools/modemsim/at/PtyServer.h"

namespace {

class BenchModem : public GSM::Modem {
 public:
  ~BenchModem() override {
    StopAndWait();
    Close();
  }
  void OnPortGone(DWORD) override {
    SetGoingDown(true);
    AbortWaits();
  }
  void HandleUnsolicited(GSM::AnswerLine&, INT) override {}
};

void Exchange(BenchModem& modem, const char16_t* command) {
  modem.Append(command).Send();
  modem.WaitForFinalResult();
}

void BM_EngineAtOk(benchmark::State& state) {
  modemsim::AtModem sim;
  modemsim::PtyServer server(sim);
  BenchModem modem;
  modem.ResetEngine();
  modem.Open(server.Path(), true);
  modem.SetCommandPause(static_cast<DWORD>(state.range(0)));
  Exchange(modem, u"ATE0");
  for (auto _ : state) {
    try {
      Exchange(modem, u"AT");
    } catch (const CxException& e) {
      state.SkipWithError("AT failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EngineAtOk)->Arg(0)->Arg(10)->UseRealTime();

void BM_RawAtOk(benchmark::State& state) {
  modemsim::AtModem sim;
  modemsim::PtyServer server(sim);
  platform::serial::PtyPair::RawSlave slave(server.SlavePath());
  auto exchange = [&](const std::string& command) {
    slave.WriteAll(command.data(), command.size());
    std::string answer;
    char buffer[256];
    while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "OK\r\n") != 0) {
      const std::size_t n = slave.ReadSome(buffer, sizeof buffer);
      if (n == 0) return false;
      answer.append(buffer, n);
    }
    return true;
  };
  exchange("ATE0\r\n");
  for (auto _ : state) {
    if (!exchange("AT\r\n")) {
      state.SkipWithError("AT failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawAtOk)->UseRealTime();

// The same exchange through the platform's serial port alone (ReadFile
// returning with the first bytes to come), without the engine: what the port
// layer costs by itself.
void BM_PortAtOk(benchmark::State& state) {
  modemsim::AtModem sim;
  modemsim::PtyServer server(sim);
  HANDLE port = CreateFileW(server.Path().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    state.SkipWithError("open failed");
    return;
  }
  COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, 5000, 0, 0};
  SetCommTimeouts(port, &timeouts);
  auto exchange = [&](const std::string& command) {
    DWORD count = 0;
    if (!WriteFile(port, command.data(), static_cast<DWORD>(command.size()), &count, nullptr)) return false;
    std::string answer;
    char buffer[256];
    while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "OK\r\n") != 0) {
      if (!ReadFile(port, buffer, sizeof buffer, &count, nullptr) || count == 0) return false;
      answer.append(buffer, count);
    }
    return true;
  };
  exchange("ATE0\r\n");
  for (auto _ : state) {
    if (!exchange("AT\r\n")) {
      state.SkipWithError("AT failed");
      break;
    }
  }
  CloseHandle(port);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortAtOk)->UseRealTime();


// The round trip through the whole library: the C interface on a client
// thread that pumps the communicator window, the device with its guards, the
// command platform and the engine, against the simulated modem on a pty.
// A cached getter (no command) and a command through the platform, beside
// the raw pty exchange above.
class BenchCardLayer : public GSM::CardLayer {
 public:
  explicit BenchCardLayer(const std::u16string& port) {
    info_.cbSize = VkCardInfoSizeDriverVersionLS;
    info_.State = CardStateStarted;
    info_.Model = 0x1000;
    info_.WwanCap = 1;
    info_.cardDriverCapabilities = CardDriverCapabilitiesPrimaryAppPort | CardDriverCapabilitiesMultiplexing;
    CxTextOut(info_.ApplicationPortName, VK_NAME_CHARS, port);
  }
  VkResult Initialize(HMODULE) override { return 0; }
  VkResult Shutdown() override { return 0; }
  VkResult RegisterListener(HWND window, UINT message) override {
    PostMessageW(window, message, VkEventReasonListenerRegistered, 0);
    return 0;
  }
  VkResult UnregisterListener() override { return 0; }
  VkResult GetCardInfo(VkCardInfo* info) override {
    *info = info_;
    return 0;
  }
  VkResult AcknowledgeSuspension() override { return 0; }
  BOOL IsFirstInsertionsFakeRemoval() override { return FALSE; }
  BOOL IsApplicationPortDenied() override { return FALSE; }

 private:
  VkCardInfo info_{};
};

constexpr const char* kBenchStartUp =
    "AT_OSQI=1 OK\nAT_OEANT=1 OK\nAT_OPCMENABLE? _OPCMENABLE: 0|OK\nAT+CGREG=1 OK\nAT+CGREG? +CGREG: 1,1|OK\n"
    "AT+CREG=1 OK\nAT+CREG? +CREG: 1,1|OK\nAT_OCTI=1 OK\nAT_OCTI? _OCTI: 1,3|OK\nAT+CIMI 262019876543210|OK\n"
    "AT_OWIND=1 OK\nAT_OIDLETEXT=1 OK\nAT_OIDLETEXT? _OIDLETEXT: 0,\"Home\"|OK\nAT_OHSPACAT? _OHSPACAT: 8,2|OK\n"
    "AT+CPIN? +CPIN: READY|OK\nAT+CNMI=* OK\nAT_OBLS _OBLS: 1,1,1|OK\nAT+CPBS=\"SM\" OK\n"
    "AT+CPBR=? +CPBR: (1-250),40,16|OK\n";

// Brings the library up on the calling thread against `server`; false when
// the device did not become Initialized.
bool LibraryUp(BenchCardLayer& card) {
  GSM::CxUseCardLayerForTesting(&card);
  if (FAILED(CxInitialize(nullptr, nullptr, nullptr))) return false;
  for (int i = 0; i < 100; ++i) {
    platform::windows::PumpUntilIdle();
    DeviceState state = DeviceStateNotFound;
    CxGetDeviceState(&state);
    if (state == DeviceStateFound) break;
    Sleep(10);
  }
  if (FAILED(CxInitDevice(TRUE, 0, FALSE))) return false;
  platform::windows::PumpUntilIdle();
  DeviceState state = DeviceStateNotFound;
  CxGetDeviceState(&state);
  return state == DeviceStateInitialized;
}

void LibraryDown() {
  CxShutdown();
  GSM::CxUseCardLayerForTesting(nullptr);
}

void BM_CxCachedGetter(benchmark::State& state) {
  modemsim::AtModem sim;
  sim.AddScript(kBenchStartUp);
  modemsim::PtyServer server(sim);
  BenchCardLayer card(server.Path());
  if (!LibraryUp(card)) {
    state.SkipWithError("library did not come up");
    LibraryDown();
    return;
  }
  NetworkState network = NetworkStateUnknown;
  for (auto _ : state) {
    if (FAILED(CxGetCsNetworkState(&network))) {
      state.SkipWithError("getter failed");
      break;
    }
    benchmark::DoNotOptimize(network);
  }
  LibraryDown();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CxCachedGetter)->UseRealTime();

void BM_CxCommand(benchmark::State& state) {
  modemsim::AtModem sim;
  sim.AddScript(kBenchStartUp);
  modemsim::PtyServer server(sim);
  BenchCardLayer card(server.Path());
  if (!LibraryUp(card)) {
    state.SkipWithError("library did not come up");
    LibraryDown();
    return;
  }
  GSM::Library().device.SetCommandPause(static_cast<DWORD>(state.range(0)));
  for (auto _ : state) {
    // AT_OBLS through the platform's SIM-ready slot: guards, command, answer.
    BOOL ready = FALSE;
    if (FAILED(GSM::Library().device.GetPlatform().IsSimReady(&ready)) || !ready) {
      state.SkipWithError("command failed");
      break;
    }
  }
  GSM::Library().device.SetCommandPause(GSM::Modem::kDefaultCommandPauseMs);
  LibraryDown();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CxCommand)->Arg(0)->Arg(10)->UseRealTime();

}  // namespace
