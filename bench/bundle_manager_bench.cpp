// The bundle manager's hot paths:
// - LoopCheck, one unload pass over 10k items in mixed states (owned, resident, idle steps,
//   candidates): time per item and heap allocations per pass (allocs_per_pass; must be 0);
// - Read<T> of a loaded bundle with 5 dependencies, to its callback at the end of the frame: time
//   and allocations per read beyond those of an empty frame (goal: none once warm; the caller's
//   callback here is small enough for std::function to hold without allocating);
// - ImmediatelyUnload with 2k and 8k unload candidates: time, then the 8k/2k ratio (4 is linear);
// - the manifest's GetAllDependencies of a bundle with 10k and 20k dependencies (a tree whose
//   nodes also name bundles met before, listed in reverse order), as the manager asks it on the
//   main thread at a bundle's first read: time, then the 20k/10k ratio (2 is linear).
#include <benchmark/benchmark.h>

#include "RatioReporter.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bundles/ResMgr.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/TestReset.h"
#include "platform/bundle/Assets.h"
#include "platform/bundle/StoreWriter.h"
#include "support/CountingAllocator.h"

namespace {

using DezezOvuridIrived::AssetBundleLocation;
using DezezOvuridIrived::BundleUtility;
using DezezOvuridIrived::LifeRef;
using DezezOvuridIrived::ResItem;
using DezezOvuridIrived::ResItemState;
using DezezOvuridIrived::ResMgr;

std::string Md5(int n) {
  char text[33];
  std::snprintf(text, sizeof text, "%032x", n);
  return text;
}

std::string Name(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "bundles/item_%05d", n);
  return text;
}

// A fresh engine over a temporary data folder, with the bundle manager; removed with its folder.
class Harness {
 public:
  Harness() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "bundle-manager-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    root_ = tmpl;
    platform::TestReset::ResetAll();
    platform::EngineConfig config;
    config.app.dataPath = root_ + "/data";
    config.app.packagePath = root_ + "/package";
    config.prefsFile = "-";
    engine_ = std::make_unique<platform::Engine>(config);
    mgr = ResMgr::CreateInstance(true, nullptr, ResMgr::NAME);
  }
  ~Harness() {
    engine_.reset();
    platform::TestReset::ResetAll();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  platform::Engine& engine() { return *engine_; }

  // `count` table entries (no files) and their items, made idle: Loaded, without owners, and
  // past the protection time.
  std::vector<std::shared_ptr<ResItem>> IdleItems(int count) {
    for (int i = 0; i < count; ++i)
      mgr->ResVersion().AddResItemData(AssetBundleLocation::Local, Name(i), Md5(i + 1), 1, 0);
    std::vector<std::shared_ptr<ResItem>> items;
    for (int i = 0; i < count; ++i) {
      items.push_back(mgr->GetResItem(LifeRef(), Name(i)));
      items.back()->MarkID();
    }
    engine_->RunFrame(3.5);  // the manager's first pass runs here, too
    for (auto& item : items)
      item->ChangeState_EditorOnly(ResItemState::Loaded);
    return items;
  }

  // A real store: "ui/main" depending on five bundles, and the platform bundle; InitMgr read.
  void StoreWithDependencies() {
    namespace pb = platform::bundle;
    std::vector<pb::StoreBundle> bundles;
    pb::BundleContent main;
    main.name = "ui/main";
    main.assets.push_back({"assets/main.bytes", platform::AssetType::Text, "Main", "main"});
    for (int i = 0; i < 5; ++i) {
      pb::BundleContent dep;
      dep.name = "dep/d" + std::to_string(i);
      dep.assets.push_back({"assets/d" + std::to_string(i) + ".bytes", platform::AssetType::Text, "d", "d"});
      main.dependencies.push_back(dep.name);
      bundles.push_back({dep, 0, 0});
    }
    bundles.push_back({main, 0, 0});
    pb::StoreOptions options;
    options.folder = BundleUtility::LocalAssetBundlePath();
    options.versionFile = BundleUtility::VersionFileName;
    options.versionId = "1.0.0.1";
    options.prefix = std::string(BundleUtility::AssetBundleOffsetSign);
    if (!pb::WriteStore(options, bundles).error.empty()) std::abort();
    mgr->StartTask(mgr->InitMgr());
    if (!mgr->HasManifest()) std::abort();
  }

  ResMgr* mgr = nullptr;

 private:
  std::string root_;
  std::unique_ptr<platform::Engine> engine_;
};

constexpr int kLoopItems = 10000;

void BM_LoopCheck(benchmark::State& state) {
  Harness h;
  auto items = h.IdleItems(kLoopItems);
  h.mgr->AddResidentResSingle("resident");
  std::vector<platform::GameObject*> owners;
  for (int i = 0; i < 64; ++i)
    owners.push_back(h.engine().CreateGameObject("owner"));
  // The mix each pass starts from: a third owned, the rest idle in every step.
  const ResItemState kIdle[] = {ResItemState::Loaded, ResItemState::Unused, ResItemState::WillUnload,
                                ResItemState::Unloaded};
  std::vector<ResItemState> states;
  for (int i = 0; i < kLoopItems; ++i) {
    if (i % 3 == 0) items[i]->AddLifeRef(LifeRef(owners[i % 64]));
    states.push_back(i % 3 == 0 ? ResItemState::Loaded : kIdle[i % 4]);
  }
  auto restore = [&] {
    for (int i = 0; i < kLoopItems; ++i)
      items[i]->ChangeState_EditorOnly(states[i]);
  };
  restore();
  h.mgr->LoopCheck();  // warm: the candidate list reaches its size
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    restore();
    state.ResumeTiming();
    const long before = testsupport::Allocations();
    h.mgr->LoopCheck();
    allocations += testsupport::Allocations() - before;
  }
  state.counters["items"] = kLoopItems;
  state.counters["candidates"] = static_cast<double>(h.mgr->WillUnloadItems().size());
  state.counters["allocs_per_pass"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(kLoopItems) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopCheck)->Unit(benchmark::kMicrosecond);

constexpr int kReadsPerFrame = 100;

void BM_ReadLoadedWithFiveDependencies(benchmark::State& state) {
  Harness h;
  h.StoreWithDependencies();
  long answered = 0;
  ResMgr::ReadCallback<platform::TextAsset> callback = [&answered](platform::TextAsset* asset, int32_t) {
    answered += asset ? 1 : 0;
  };
  h.mgr->ReadSync<platform::TextAsset>(LifeRef(), "ui/main", "", callback, false);  // loads all six
  auto frame = [&] {
    for (int i = 0; i < kReadsPerFrame; ++i)
      h.mgr->Read<platform::TextAsset>(LifeRef(), "ui/main", "", callback, false);
    h.engine().RunFrame(1.0 / 30);  // the main asset comes at the end of the frame
  };
  for (int i = 0; i < 3; ++i)
    frame();  // warm
  // An empty frame's own allocations, taken out of the figure.
  long before = testsupport::Allocations();
  for (int i = 0; i < 10; ++i)
    h.engine().RunFrame(1.0 / 30);
  const double emptyFrame = static_cast<double>(testsupport::Allocations() - before) / 10;
  before = testsupport::Allocations();
  for (auto _ : state)
    frame();
  const double made = static_cast<double>(testsupport::Allocations() - before);
  const double reads = static_cast<double>(state.iterations()) * kReadsPerFrame;
  if (answered < static_cast<long>(reads)) state.SkipWithError("reads did not answer");
  state.counters["allocs_per_read"] =
      benchmark::Counter((made - emptyFrame * static_cast<double>(state.iterations())) / reads);
  state.counters["ns_per_read"] =
      benchmark::Counter(reads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadLoadedWithFiveDependencies)->Unit(benchmark::kMicrosecond);

void BM_ImmediatelyUnload(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto h = std::make_unique<Harness>();
    auto items = h->IdleItems(count);
    state.ResumeTiming();
    h->mgr->ImmediatelyUnload();
    state.PauseTiming();
    benchmark::DoNotOptimize(h->mgr->WillUnloadItems().size());
    items.clear();
    h.reset();
    state.ResumeTiming();
  }
  state.counters["candidates"] = count;
}
BENCHMARK(BM_ImmediatelyUnload)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond)->Iterations(20);

// "root" and `count` bundles: node i depends on 2i+1 and 2i+2 (while they exist) and on node
// i-1, which the walk has met already; root depends on node 0. Stored from the last node to the
// first, so a linear search walks far for the early ones.
platform::bundle::ManifestEntry Node(int i, int count) {
  platform::bundle::ManifestEntry e{Name(i), {}};
  for (int child : {2 * i + 1, 2 * i + 2})
    if (child < count) e.dependencies.push_back(Name(child));
  if (i > 0) e.dependencies.push_back(Name(i - 1));
  return e;
}

void BM_GetAllDependencies(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<platform::bundle::ManifestEntry> entries;
  entries.reserve(static_cast<size_t>(count) + 1);
  for (int i = count; i-- > 0;)
    entries.push_back(Node(i, count));
  entries.push_back({"root", {Name(0)}});
  const platform::AssetBundleManifest manifest("AssetBundleManifest", "assetbundlemanifest",
                                               std::move(entries));
  size_t found = 0;
  for (auto _ : state) {
    std::vector<std::string> all = manifest.GetAllDependencies("root");
    found = all.size();
    benchmark::DoNotOptimize(all.data());
  }
  if (found != static_cast<size_t>(count)) state.SkipWithError("wrong number of dependencies");
  state.counters["dependencies"] = static_cast<double>(found);
}
BENCHMARK(BM_GetAllDependencies)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!RatioReporter::Initialize(argc, argv)) return 1;  // 5 repetitions of each
  platform::Log::SetConsole(false);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_ImmediatelyUnload/2000/iterations:20", "BM_ImmediatelyUnload/8000/iterations:20",
                      "ImmediatelyUnload 8k/2k time ratio", "linear: 4, within 1.5x: up to 6");
  reporter.PrintRatio("BM_GetAllDependencies/10000", "BM_GetAllDependencies/20000",
                      "GetAllDependencies 20k/10k time ratio", "linear: 2, quadratic: 4");
  benchmark::Shutdown();
  return 0;
}
