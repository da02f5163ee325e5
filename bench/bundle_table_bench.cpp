// Building the runtime bundle table (ResVersionABMode::ReadSync) from a local version list of
// 5k, 10k and 20k entries with every bundle file present in the local store: time per build over
// 5 repetitions, then the 20k/5k time ratio from the fastest and the median ones (4 is linear).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bundles/ResVersionABMode.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace {

using DezezOvuridIrived::BundleUtility;
using DezezOvuridIrived::ResVersionABMode;

// A fresh engine over a store of `entries` bundle files and their version list, in random
// name order; removed with its folder.
class Store {
 public:
  explicit Store(int entries) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bundle-table-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root_ = tmpl;
    platform::TestReset::ResetAll();
    platform::EngineConfig config;
    config.app.dataPath = root_ + "/data";
    config.app.packagePath = root_ + "/package";
    config.prefsFile = "-";
    engine_ = std::make_unique<platform::Engine>(config);
    const std::string store = BundleUtility::LocalAssetBundlePath();
    std::filesystem::create_directories(store);

    std::mt19937 rng(42);
    std::vector<int> order(entries);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    std::string list = "1.0.0.1\n";
    for (int i : order) {
      char md5[33], name[64];
      std::snprintf(md5, sizeof md5, "%08x%08x%08x%08x", i, static_cast<unsigned>(rng()),
                    static_cast<unsigned>(rng()), static_cast<unsigned>(rng()));
      std::snprintf(name, sizeof name, "bundles/group%03d/asset_%06d", i % 200, i);
      std::ofstream(store + "/" + md5) << "x";
      list += std::string(name) + "\t" + md5 + "\t" + std::to_string(rng() % 5000000) + "\t0\t" +
              std::to_string(i % 7) + "\n";
    }
    std::ofstream(store + "/" + BundleUtility::VersionFileName) << list;
  }
  ~Store() {
    engine_.reset();
    platform::TestReset::ResetAll();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
  std::unique_ptr<platform::Engine> engine_;
};

void BM_BuildTable(benchmark::State& state) {
  const auto entries = static_cast<size_t>(state.range(0));
  Store store(static_cast<int>(entries));
  ResVersionABMode table;
  for (auto _ : state) {
    bool ok = table.ReadSync();
    benchmark::DoNotOptimize(ok);
    if (!ok || table.DataMap.size() != entries) state.SkipWithError("build failed");
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_BuildTable)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!RatioReporter::Initialize(argc, argv)) return 1;
  platform::Log::SetConsole(false);  // one info line per build
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_BuildTable/5000", "BM_BuildTable/20000", "20k/5k time ratio", "linear: 4");
  benchmark::Shutdown();
  return 0;
}
