// The patch computation of the update for 10k and 50k entries: the server's list read and
// accepted (ReadUpdateVersionList) and the download list worked out (GetAddFilesForDown) against
// a store that holds a tenth of the bundles and a package that carries a third; then the 50k/10k
// time ratio (5 is linear; the goal is within 6).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "RatioReporter.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "hotupdate/LocalPatchStore.h"
#include "platform/Engine.h"

namespace {

using DezezOvuridIrived::AssetInfoMap;
using DezezOvuridIrived::BundleUpdate;
using DezezOvuridIrived::BundleUtility;

std::string Md5(std::mt19937& rng) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string md5(32, '0');
  for (char& c : md5)
    c = kHex[rng() & 15];
  return md5;
}

void BM_PatchComputation(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  // One data folder for every size: the store's path is computed once per process.
  const std::string root = (std::filesystem::temp_directory_path() / "patch-list-bench").string();
  std::filesystem::remove_all(root);
  platform::EngineConfig config;
  config.app.dataPath = root;
  config.app.packagePath = LAUNCHER_DEMO_PACKAGE_DIR;
  config.prefsFile = "-";
  platform::Engine engine(config);
  const std::string& store = BundleUtility::LocalAssetBundlePath();
  std::filesystem::create_directories(store);
  std::mt19937 rng(7);
  std::string list = "1.0.0.2\n";
  BundleUpdate::StreamingAssetMD5Infos.clear();
  for (int i = 0; i < entries; ++i) {
    const std::string md5 = Md5(rng);
    char name[64];
    std::snprintf(name, sizeof name, "bundles/group%03d/asset_%06d", i % 200, i);
    list += std::string(name) + "\t" + md5 + "\t" + std::to_string(rng() % 5000000) + "\t" +
            std::to_string(i % 9 == 0) + "\t0\n";
    if (i % 10 == 0) ::close(::open((store + "/" + md5).c_str(), O_WRONLY | O_CREAT, 0644));
    if (i % 3 == 0)
      BundleUpdate::StreamingAssetMD5Infos.emplace(md5, DezezOvuridIrived::AssetInfo{name, md5});
  }
  auto* patch =
      AppEntry::ComponentSingleton<AppEntry::AppUpdatePatchMgr>::CreateInstance(false, {}, "UpdateMgr");
  size_t downloads = 0;
  std::shared_ptr<AssetInfoMap> infos;
  std::vector<DezezOvuridIrived::AssetInfo> addFiles;
  double readSeconds = 0, diffSeconds = 0;
  for (auto _ : state) {
    // The update keeps what it computed; dropping the last round's results is not timed.
    state.PauseTiming();
    infos.reset();
    addFiles = {};
    state.ResumeTiming();
    std::string versionID;
    std::optional<std::string> error;
    const auto t0 = std::chrono::steady_clock::now();
    if (!AppEntry::detail::ReadUpdateVersionList(list, infos, versionID, error))
      state.SkipWithError("read failed");
    const auto t1 = std::chrono::steady_clock::now();
    addFiles = patch->GetAddFilesForDown(*infos);
    const auto t2 = std::chrono::steady_clock::now();
    readSeconds += std::chrono::duration<double>(t1 - t0).count();
    diffSeconds += std::chrono::duration<double>(t2 - t1).count();
    downloads = addFiles.size();
    benchmark::DoNotOptimize(downloads);
  }
  state.counters["entries"] = entries;
  // Milliseconds an iteration of each half: the list read and accepted, the download list.
  state.counters["read_ms"] = 1e3 * readSeconds / static_cast<double>(state.iterations());
  state.counters["diff_ms"] = 1e3 * diffSeconds / static_cast<double>(state.iterations());
  state.counters["downloads"] = static_cast<double>(downloads);
  BundleUpdate::StreamingAssetMD5Infos.clear();
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PatchComputation)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!RatioReporter::Initialize(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_PatchComputation/10000", "BM_PatchComputation/50000", "50k/10k time ratio",
                      "linear: 5; goal: within 6");
  benchmark::Shutdown();
  return 0;
}
