// Loading a registry hive: the text of one key with many values parsed into
// the tree, as every process does when it first reads a hive or finds it
// changed by another process.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/registry/Hive.h"

namespace {

std::string HiveWithValues(int count) {
  std::string text = "WANDERHAWK REGISTRY 1\n\n[HKEY_CURRENT_USER\\Software\\Many]\n";
  char line[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "\"Value%d\"=dword:%08x\n", i, static_cast<unsigned>(i));
    text += line;
  }
  return text;
}

void BM_LoadKeyWithManyValues(benchmark::State& state) {
  const std::string text = HiveWithValues(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::registry::detail::Key root;
    auto fault = platform::registry::detail::Parse(text, "HKEY_CURRENT_USER", root);
    benchmark::DoNotOptimize(fault);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_LoadKeyWithManyValues)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
