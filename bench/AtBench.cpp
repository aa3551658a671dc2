// AT -> OK round trips with the simulated modem on a pty: through the AT
// command engine (port, receiver thread, line assembly, answer queue) and,
// as the baseline, with plain write/read on the same kind of pty.
//
// The engine pauses 10 ms before each command by default (a modem that has
// just sent its final result gets a moment); BM_EngineAtOk/0 measures the
// engine without that pause, BM_EngineAtOk/10 with it.
#include <benchmark/benchmark.h>

#include <string>

#include "modem/Modem.h"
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

}  // namespace
