// Cost of an application-event trigger per listener call, with 1, 16 and 256 bound member-function
// listeners, for the no-argument and the text-argument lists, and the heap allocations made by the
// timed loop (allocs_per_trigger; a warm trigger must make none).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/AppEventMgr.h"
#include "support/CountingAllocator.h"

namespace {

using AppEntry::AppEventMgr;
using AppEntry::AppEventType;
using AppEntry::EventListener;

struct Listener {
  long calls = 0;
  std::size_t chars = 0;
  void OnEvent() { ++calls; }
  void OnText(const std::string& text) { chars += text.size(); }
};

// The singleton lives for the whole program; each benchmark uses its own id.
template <class Run>
void Measure(benchmark::State& state, Run&& trigger) {
  trigger();  // warm
  // The loop itself allocates nothing, so the difference is the triggers' own.
  const long before = testsupport::Allocations();
  for (auto _ : state)
    trigger();
  const long made = testsupport::Allocations() - before;
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["allocs_per_trigger"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
}

AppEventType IdFor(int base, long listeners) {
  return static_cast<AppEventType>(base + (listeners == 1 ? 0 : listeners == 16 ? 1 : 2));
}

void BM_TriggerNoArgument(benchmark::State& state) {
  auto& bus = AppEventMgr::Instance();
  const AppEventType id = IdFor(10, state.range(0));
  std::vector<Listener> targets(static_cast<std::size_t>(state.range(0)));
  for (auto& t : targets)
    bus.AddEvent(id, EventListener<>::Bind(&t, &Listener::OnEvent));
  Measure(state, [&] { bus.TriggerEvent(id); });
  for (auto& t : targets)
    bus.RemoveEvent(id, EventListener<>::Bind(&t, &Listener::OnEvent));
  benchmark::DoNotOptimize(targets.front().calls);
}

void BM_TriggerText(benchmark::State& state) {
  auto& bus = AppEventMgr::Instance();
  const AppEventType id = IdFor(20, state.range(0));
  const std::string text = "Downloading patch 3%";  // 20 characters
  std::vector<Listener> targets(static_cast<std::size_t>(state.range(0)));
  for (auto& t : targets)
    bus.AddEvent(id, EventListener<std::string>::Bind(&t, &Listener::OnText));
  Measure(state, [&] { bus.TriggerEvent(id, text); });
  for (auto& t : targets)
    bus.RemoveEvent(id, EventListener<std::string>::Bind(&t, &Listener::OnText));
  benchmark::DoNotOptimize(targets.front().chars);
}

}  // namespace

BENCHMARK(BM_TriggerNoArgument)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_TriggerText)->Arg(1)->Arg(16)->Arg(256);

BENCHMARK_MAIN();
