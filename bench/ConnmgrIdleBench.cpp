// The connection manager at rest: how much CPU it and the X server use while
// nothing happens. The program runs as scripts/run runs it without a display:
// on a private Xvfb without a window manager, against the simulated modem
// program. After it has settled (the card found, the connection made), the
// CPU time both use over one minute of real time is measured
// (WH_IDLE_BENCH_SECONDS changes the minute, WH_IDLE_BENCH_SETTLE the 20 s
// of settling). Counters, in percent of one core:
//   program   the connection manager, all its threads
//   xserver   the X server drawing what it is sent
// Run by hand: build/plain/bench/connmgr_idle_bench (Xvfb must be installed).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/system/ChildProgram.h"

namespace {

namespace fs = std::filesystem;
using platform::system::ChildProgram;

int Seconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  int value = text != nullptr ? std::atoi(text) : 0;
  return value > 0 ? value : fallback;
}

// A run's private folder, gone afterwards.
struct RunFolder {
  fs::path path;
  RunFolder() {
    path = fs::temp_directory_path() /
           ("wh-idle-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (const char* sub : {"card", "registry", "data", "runtime"}) fs::create_directories(path / sub);
    for (const char* sub : {"registry", "runtime"}) fs::permissions(path / sub, fs::perms::owner_all);
  }
  ~RunFolder() {
    std::error_code error;
    fs::remove_all(path, error);
  }
};

void MeasureIdle(benchmark::State& state, bool card) {
  RunFolder run;
  const fs::path& dir = run.path;
  if (card) {
    // The profile connects by itself once the card is registered.
    std::ofstream hive(dir / "registry" / "HKU.reg");
    hive << "WANDERHAWK REGISTRY 1\n\n"
            "[HKEY_USERS\\.DEFAULT\\Software\\Velmar\\Wanderhawk Connect\\Profiles\\Default]\n"
            "\"AutoConnect\"=\"True\"\n";
    hive.close();
    fs::permissions(dir / "registry" / "HKU.reg", fs::perms::owner_read | fs::perms::owner_write);
  }
  ChildProgram xserver, modem, program;
  if (!xserver.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                     "", true)) {
    state.SkipWithError("Xvfb cannot be started");
    return;
  }
  if (card && !modem.Start({WH_MODEMSIM, "--root", (dir / "card").string(), "--card", "Wanderhawk Stick 2300"}, {},
                           (dir / "modemsim.log").string())) {
    state.SkipWithError("the simulated modem cannot be started");
    return;
  }
  if (card) std::this_thread::sleep_for(std::chrono::seconds(1));  // its card tree in place
  std::string name = "whidle" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 100000);
  if (!program.Start({WH_CONNMGR},
                     {{"DISPLAY", ":" + xserver.FirstLine()},
                      {"WH_UI_BACKEND", ""},
                      {"WAYLAND_DISPLAY", ""},
                      {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
                      {"WH_OBJECT_NAMESPACE", name},
                      {"WH_SYSFS_ROOT", (dir / "card" / "sys").string()},
                      {"WH_DEVNODE_ROOT", (dir / "card" / "dev").string()},
                      {"WH_DEVICE_ROOT", (dir / "card" / "ctl").string()},
                      {"WH_REGISTRY_ROOT", (dir / "registry").string()},
                      {"XDG_DATA_HOME", (dir / "data").string()}},
                     (dir / "program.log").string())) {
    state.SkipWithError("the connection manager cannot be started");
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(Seconds("WH_IDLE_BENCH_SETTLE", 20)));
  const int seconds = Seconds("WH_IDLE_BENCH_SECONDS", 60);
  double programCpu = 0, serverCpu = 0, wall = 0;
  for (auto _ : state) {
    double program0 = program.CpuSeconds(), server0 = xserver.CpuSeconds();
    auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    programCpu += program.CpuSeconds() - program0;
    serverCpu += xserver.CpuSeconds() - server0;
    state.SetIterationTime(seconds);
  }
  state.counters["program"] = 100.0 * programCpu / wall;
  state.counters["xserver"] = 100.0 * serverCpu / wall;
  program.Stop();
  modem.WriteLine("quit");
  modem.Stop();
  xserver.Stop();
}

void BM_IdleWithoutCard(benchmark::State& state) { MeasureIdle(state, false); }
void BM_IdleConnected(benchmark::State& state) { MeasureIdle(state, true); }

BENCHMARK(BM_IdleWithoutCard)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleConnected)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
