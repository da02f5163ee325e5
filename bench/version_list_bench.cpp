// Version-list read (ResolveDecryptedVersionData with entries into a new map) of 10k and 50k
// entries in random name order: time and MB/s of each over 5 repetitions, then the 50k/10k time
// ratio from the fastest and the median ones (5 is linear; the name sort's log factor alone would
// give about 5.9).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "hotupdate/BundleUtility.h"

namespace {

using DezezOvuridIrived::AssetInfoMap;
using DezezOvuridIrived::BundleUtility;

std::string MakeList(int entries) {
  std::mt19937 rng(42);
  std::vector<int> order(entries);
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), rng);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "1.0.0.1\n";
  for (int i : order) {
    char name[64];
    std::snprintf(name, sizeof name, "bundles/group%03d/asset_%06d", i % 200, i);
    std::string md5(32, '0');
    for (char& c : md5)
      c = kHex[rng() & 15];
    text += std::string(name) + "\t" + md5 + "\t" + std::to_string(rng() % 5000000) + "\t" +
            std::to_string(i % 2) + "\t" + std::to_string(i % 7) + "\n";
  }
  return text;
}

void BM_ResolveVersionList(benchmark::State& state) {
  const std::string list = MakeList(static_cast<int>(state.range(0)));
  std::shared_ptr<AssetInfoMap> infos;
  std::string versionID;
  std::optional<std::string> error;
  for (auto _ : state) {
    // Each read fills a new map, as the update's reads do; dropping the last one is not timed.
    state.PauseTiming();
    infos.reset();
    state.ResumeTiming();
    bool ok = BundleUtility::ResolveDecryptedVersionData(list, infos, versionID, error);
    benchmark::DoNotOptimize(ok);
    if (!ok || infos->size() != static_cast<size_t>(state.range(0))) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(list.size()));
  state.counters["entries"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ResolveVersionList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!RatioReporter::Initialize(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ResolveVersionList/10000", "BM_ResolveVersionList/50000", "time ratio 50k/10k",
                      "5.00 is linear");
  benchmark::Shutdown();
  return 0;
}
