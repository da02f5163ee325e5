// Objects keyed by outside data, at 100k and 1M keys: ParseJson of a flat object (a cluster
// list's shape) beside the library's reader into its sorted object over the same text, the
// download record of the patch update (RecordForCheckMD5 of new entries, then the next start's
// InitCheckMD5Dict reading it back), the preferences' start (a file of that many keys read, then
// one value set, which writes it whole), and an object of a UI package whose children each name
// a component of the package (10k and 100k: an object holds at most 100,000 widgets). After the
// table, the time ratio of each: 10 is linear, an object searched key by key gives 100; the peer's
// ratio shows what this machine's caches add to a reader whose index outgrows them.
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/PlayerPrefs.h"
#include "platform/ui/Container.h"
#include "platform/ui/Package.h"
#include "platform/ui/Packages.h"
#include "platform/ui/Toolkit.h"

namespace {

using DezezOvuridIrived::AssetInfo;
using DezezOvuridIrived::BundleUtility;

// Keys in random order, so that no reader is helped by a sorted text.
std::vector<std::string> Keys(int count, const char* prefix) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    char key[32];
    std::snprintf(key, sizeof key, "%s%07d", prefix, i);
    keys.emplace_back(key);
  }
  std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
  return keys;
}

std::string Md5(std::mt19937& rng) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string md5(32, '0');
  for (char& c : md5)
    c = kHex[rng() & 15];
  return md5;
}

// A data folder and an engine for the benchmarks that need the local store or a file.
struct Scratch {
  explicit Scratch(const char* name) : root((std::filesystem::temp_directory_path() / name).string()) {
    std::filesystem::remove_all(root);
    platform::EngineConfig config;
    config.app.dataPath = root;
    config.app.packagePath = LAUNCHER_DEMO_PACKAGE_DIR;
    config.prefsFile = "-";
    engine = std::make_unique<platform::Engine>(config);
  }
  ~Scratch() {
    engine.reset();
    std::filesystem::remove_all(root);
  }
  std::string root;
  std::unique_ptr<platform::Engine> engine;
};

// {"c0000123":8,...}: `count` keys of a cluster list's length in random order.
std::string FlatObject(int count) {
  std::string text = "{";
  for (const std::string& key : Keys(count, "c"))
    text += (text.size() > 1 ? ",\"" : "\"") + key + "\":" + std::to_string(key.size());
  return text + "}";
}

void BM_ParseJson(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string text = FlatObject(count);
  for (auto _ : state) {
    std::optional<platform::Json> json = platform::ParseJson(text);
    if (!json || json->size() != static_cast<size_t>(count)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(json);
    // Freeing the value is part of what a reader pays.
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ParseJson)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The peer: the library's reader into its sorted object (a tree keyed by the text's keys) over the
// same text, whose growth is n log n on this machine's memory.
void BM_ParseJsonSortedPeer(benchmark::State& state) {
  const std::string text = FlatObject(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(json);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseJsonSortedPeer)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_DownloadRecord(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  // The store's path is computed once per process: one folder for every size.
  Scratch scratch("json-objects-bench-record");
  std::filesystem::create_directories(BundleUtility::LocalAssetBundlePath());
  std::mt19937 rng(5);
  std::vector<AssetInfo> addFiles;
  addFiles.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    addFiles.push_back({"bundles/asset_" + std::to_string(i), Md5(rng), 1000});
  auto* patch =
      AppEntry::ComponentSingleton<AppEntry::AppUpdatePatchMgr>::CreateInstance(false, {}, "UpdateMgr");
  double writeSeconds = 0, readSeconds = 0;
  for (auto _ : state) {
    // A new run's record starts empty; emptying the last one is not timed.
    state.PauseTiming();
    patch->checkPatchMD5Dict.clear();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    if (!patch->RecordForCheckMD5(addFiles).empty()) state.SkipWithError("record not written");
    state.PauseTiming();
    patch->checkPatchMD5Dict.clear();
    state.ResumeTiming();
    const auto t1 = std::chrono::steady_clock::now();
    patch->InitCheckMD5Dict();
    const auto t2 = std::chrono::steady_clock::now();
    if (patch->checkPatchMD5Dict.size() != static_cast<size_t>(count)) state.SkipWithError("record not read");
    writeSeconds += std::chrono::duration<double>(t1 - t0).count();
    readSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["entries"] = count;
  // Milliseconds an iteration of each half: the record built and written, and read back.
  state.counters["write_ms"] = 1e3 * writeSeconds / static_cast<double>(state.iterations());
  state.counters["read_ms"] = 1e3 * readSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DownloadRecord)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_PreferencesStart(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Scratch scratch("json-objects-bench-prefs");
  std::filesystem::create_directories(scratch.root);
  const std::string path = scratch.root + "/prefs.json";
  std::string ints, strings;
  for (const std::string& key : Keys(count / 2, "i"))
    ints += (ints.empty() ? "\"" : ",\"") + key + "\":" + std::to_string(key.size());
  for (const std::string& key : Keys(count - count / 2, "s"))
    strings += (strings.empty() ? "\"" : ",\"") + key + "\":\"" + key + "\"";
  const std::string file = "{\"ints\":{" + ints + "},\"floats\":{},\"strings\":{" + strings + "}}";
  for (auto _ : state) {
    state.PauseTiming();
    if (!platform::Files::WriteAtomic(path, file).empty()) state.SkipWithError("cannot write the file");
    state.ResumeTiming();
    platform::PlayerPrefs prefs(path);
    prefs.SetInt("FirstLaunch", 1);
    if (prefs.GetInt("i0000000", -1) < 0) state.SkipWithError("file not read");
  }
  state.counters["keys"] = count;
}
BENCHMARK(BM_PreferencesStart)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A UI package of `count` components and a root whose children name each of them by "src": one
// object of count + 1 widgets, each child's definition looked up by name.
void BM_UiPackageFanOut(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Scratch scratch("json-objects-bench-ui");
  std::string components, children;
  for (const std::string& name : Keys(count, "C")) {
    components += ",\"" + name + "\":{\"size\":[10,10]}";
    children += std::string(children.empty() ? "" : ",") + "{\"src\":\"" + name + "\"}";
  }
  const std::string text =
      "{\"name\":\"Bench\",\"components\":{\"Root\":{\"children\":[" + children + "]}" + components + "}}";
  platform::ui::Package* package = platform::ui::Toolkit::Get().packages().AddPackage(
      "bench/Bench", [&](const std::string&, const std::string&) { return std::optional(text); });
  if (!package) {
    state.SkipWithError("package not read");
    return;
  }
  for (auto _ : state) {
    std::shared_ptr<platform::ui::Widget> root = package->CreateObject("Root");
    auto* container = dynamic_cast<platform::ui::Container*>(root.get());
    if (!container || container->children().size() != static_cast<size_t>(count))
      state.SkipWithError("object not built");
    benchmark::DoNotOptimize(root);
  }
  platform::ui::Toolkit::Get().packages().RemovePackage("Bench");
  state.counters["children"] = count;
}
BENCHMARK(BM_UiPackageFanOut)->Arg(9999)->Arg(99999)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!RatioReporter::Initialize(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* note = "linear: 10; searched key by key: 100";
  reporter.PrintRatio("BM_ParseJson/100000", "BM_ParseJson/1000000", "ParseJson 1M/100k time ratio", note);
  reporter.PrintRatio("BM_ParseJsonSortedPeer/100000", "BM_ParseJsonSortedPeer/1000000",
                      "peer: the library's sorted-object reader, 1M/100k time ratio", "n log n: 12");
  reporter.PrintRatio("BM_DownloadRecord/100000", "BM_DownloadRecord/1000000",
                      "download record 1M/100k time ratio", note);
  reporter.PrintRatio("BM_PreferencesStart/100000", "BM_PreferencesStart/1000000",
                      "preferences start 1M/100k time ratio", note);
  reporter.PrintRatio("BM_UiPackageFanOut/9999", "BM_UiPackageFanOut/99999",
                      "UI package fan-out 100k/10k time ratio", note);
  benchmark::Shutdown();
  return 0;
}
