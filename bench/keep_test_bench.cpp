// The bundle items' keep test (ResItem::Check) over 10k items in mixed states: resident,
// queued, recently active, with live and dead owners of every kind, and idle ones that step
// towards the unload. Time per pass over all items, and the heap allocations of the passes
// (allocs_per_pass; must be 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bundles/ResItem.h"
#include "bundles/ResMgr.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/TestReset.h"
#include "support/CountingAllocator.h"

namespace {

using DezezOvuridIrived::LifeRef;
using DezezOvuridIrived::ResItem;
using DezezOvuridIrived::ResItemState;
using DezezOvuridIrived::ResMgr;

constexpr int kItems = 10000;

struct Mix {
  std::unique_ptr<platform::Engine> engine;
  std::vector<std::shared_ptr<ResItem>> items;
  std::vector<ResItemState> states;  // each item's state before a pass
  std::vector<LifeRef> deadOwners;   // put back on the items that lost them
  std::vector<platform::GameObject*> liveObjects;
  std::shared_ptr<int> liveShared = std::make_shared<int>(0);

  Mix() {
    platform::TestReset::ResetAll();
    platform::EngineConfig config;
    config.prefsFile = "-";
    engine = std::make_unique<platform::Engine>(config);
    ResMgr* mgr = ResMgr::CreateInstance(true, nullptr, "ResMgr");
    mgr->AddResidentResSingle("resident");
    std::vector<platform::GameObject*> doomed;
    for (int i = 0; i < 64; ++i) {
      liveObjects.push_back(engine->CreateGameObject("owner"));
      doomed.push_back(engine->CreateGameObject("doomed"));
    }
    auto goneShared = std::make_shared<int>(0);
    deadOwners = {LifeRef(doomed[0]), LifeRef(goneShared), LifeRef("null")};
    const ResItemState kStates[] = {ResItemState::Loading, ResItemState::Loaded, ResItemState::Unused,
                                    ResItemState::WillUnload, ResItemState::Unloaded};
    engine->RunFrame(0.25);
    for (int i = 0; i < kItems; ++i) {
      auto data = std::make_shared<ResItem::ResItemData>();
      data->ResName = i % 50 == 0 ? "resident" : "bundles/item";
      auto item = std::make_shared<ResItem>(data);
      item->State = kStates[i % 5];
      item->IsInLoadQueue = i % 11 == 0;
      if (i % 4 == 0) item->UpdateTimeRecord();  // stamped at 0.25 s: protected until 3.25 s
      if (i % 3 == 0) item->AddLifeRef(LifeRef(liveObjects[i % 64]));
      if (i % 3 == 1) item->AddLifeRef(LifeRef(liveShared));
      items.push_back(item);
      states.push_back(item->State);
    }
    for (auto* go : doomed)
      engine->Destroy(go);
    goneShared.reset();
    // Half the protected items are still protected at the time of the passes.
    while (engine->time().time < 2.0)
      engine->RunFrame(0.25);
    for (int i = 0; i < kItems; i += 8)
      items[i]->UpdateTimeRecord();
    while (engine->time().time < 4.0)
      engine->RunFrame(0.25);
  }
  ~Mix() {
    items.clear();
    engine.reset();
    platform::TestReset::ResetAll();
  }

  // Back to the mix: the states the last pass stepped, and dead owners at the ends of the lists
  // of every other item (so that each pass prunes). Allocation-free: the lists keep capacity.
  void Restore() {
    for (size_t i = 0; i < items.size(); ++i) {
      items[i]->ChangeState_EditorOnly(states[i]);
      if (i % 2 == 0 && items[i]->IsNilRef()) items[i]->AddLifeRef(deadOwners[i % 3]);
    }
  }
  int Pass() {
    int kept = 0;
    for (auto& item : items)
      kept += item->Check() ? 1 : 0;
    return kept;
  }
};

void BM_KeepTestPass(benchmark::State& state) {
  Mix mix;
  mix.Restore();
  mix.Pass();  // warm: the lists reach their steady capacity
  long allocations = 0;
  int kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mix.Restore();
    state.ResumeTiming();
    const long before = testsupport::Allocations();
    kept = mix.Pass();
    allocations += testsupport::Allocations() - before;
    benchmark::DoNotOptimize(kept);
  }
  state.counters["items"] = kItems;
  state.counters["kept"] = kept;
  state.counters["allocs_per_pass"] =
      benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
  state.counters["ns_per_item"] =
      benchmark::Counter(static_cast<double>(kItems) * state.iterations(),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeepTestPass)->Unit(benchmark::kMicrosecond);

// The unload pass's own pattern: the same items tested pass after pass without restoring, so
// idle items step to WillUnload and stay there.
void BM_KeepTestSteadyPass(benchmark::State& state) {
  Mix mix;
  mix.Restore();
  const long before = testsupport::Allocations();
  for (auto _ : state)
    benchmark::DoNotOptimize(mix.Pass());
  state.counters["allocs_per_pass"] = benchmark::Counter(
      static_cast<double>(testsupport::Allocations() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_KeepTestSteadyPass)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  platform::Log::SetConsole(false);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
