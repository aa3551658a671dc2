// Loading a year of connection-history files, as the history dialog does
// when it shows a year: twelve month files read and decoded.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include "connmgr/services/ConnectionHistory.h"
#include "connmgr/services/ServiceEnvironment.h"
#include "platform/system/Environment.h"

namespace {

class YearOfHistory {
 public:
  // XDG_DATA_HOME is pointed at the private folder before the first StoreMonth, so that the
  // generated months are kept apart from the user's own data.
  explicit YearOfHistory(int recordsPerMonth) {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() / ("wh-history-bench-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    std::string native = dir_.string();
    SetEnvironmentVariableW(u"XDG_DATA_HOME", std::u16string(native.begin(), native.end()).c_str());
    for (int month = 1; month <= 12; ++month) {
      CConnectionHistory history;
      for (int i = 0; i < recordsPerMonth; ++i) {
        // The suffixes keep the arithmetic in 64 bits: with 3000 records the last i is 2999, and
        // 20'000'000 * 2999 = 59'980'000'000 would not fit in 32.
        history.Records().emplace_back(1262304000 + month * 2592000LL + i * 3600, 1800 + i, 5'000'000ULL * i, 20'000'000ULL * i);
      }
      // The key holds the year in the upper 16 bits and the month in the lower: January 2010 is
      // 131727360 + 1. LoadMonth below must be given the same form.
      history.StoreMonth((2010u << 16) | static_cast<DWORD>(month));
    }
  }
  ~YearOfHistory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
};

void BM_LoadYearOfHistory(benchmark::State& state) {
  YearOfHistory year(static_cast<int>(state.range(0)));
  std::size_t records = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter shows one year, 12 * 300 = 3600 records for the smaller
    // run, while the item total multiplies it by the passes.
    records = 0;
    for (DWORD month = 1; month <= 12; ++month) {
      CConnectionHistory history;
      history.LoadMonth((2010u << 16) | month);
      records += history.Records().size();
    }
    benchmark::DoNotOptimize(records);
  }
  state.counters["records"] = static_cast<double>(records);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(records));
}
// 10 connections a day, then a heavy user's 100 a day.
BENCHMARK(BM_LoadYearOfHistory)->Arg(300)->Arg(3000)->Unit(benchmark::kMicrosecond);

}  // namespace
