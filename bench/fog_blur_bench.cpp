// The fog blur's worker: time of one calculation for a newly explored 20 x 20 area and for an
// area holding every cell of the 242 x 242 grid, and the heap allocations per calculation
// (allocs_per_calc; the thread start, the stored finish callback and the two log lines of a
// calculation are among them).
// The float arithmetic is the rules' own, so these are the figures of the kept algorithm.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "gamedata/PVEFogHelper.h"
#include "platform/Log.h"
#include "support/CountingAllocator.h"

namespace {

using AppEntry::PVEFogHelper;

struct Fog {
  platform::PixelTexture tex{PVEFogHelper::PixelMaxX, PVEFogHelper::PixelMaxY};
  std::vector<uint8_t> bytes = std::vector<uint8_t>(PVEFogHelper::GridMaxX * PVEFogHelper::GridMaxY, 0);
  std::shared_ptr<PVEFogHelper::CloudAreas> areas = std::make_shared<PVEFogHelper::CloudAreas>();
  Fog() {
    for (int x = 100; x < 120; ++x)
      for (int y = 100; y < 120; ++y)
        (*areas)[1].push_back(static_cast<uint16_t>((x << 8) | y));
    for (int x = 0; x < PVEFogHelper::GridMaxX; ++x)
      for (int y = 0; y < PVEFogHelper::GridMaxY; ++y)
        (*areas)[2].push_back(static_cast<uint16_t>((x << 8) | y));
    PVEFogHelper::Instance().Init(areas, &tex, bytes, {});
  }
};

Fog& TheFog() {
  static Fog fog;
  return fog;
}

void Calculate(benchmark::State& state, int area) {
  platform::Log::SetConsole(false);
  Fog& fog = TheFog();
  auto& helper = PVEFogHelper::Instance();
  PVEFogHelper::NewAreas added{{area, 60}};
  long allocs = 0;
  for (auto _ : state) {
    PVEFogHelper::NewAreas copy = added;  // the argument, made before counting
    const long before = testsupport::Allocations();
    helper.StartCalculateBlurFogArea(std::move(copy), nullptr);
    helper.Join();
    allocs += testsupport::Allocations() - before;
  }
  benchmark::DoNotOptimize(fog.bytes.data());
  state.counters["allocs_per_calc"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

void BM_Area20x20(benchmark::State& state) {
  Calculate(state, 1);
}
void BM_AreaEveryCell(benchmark::State& state) {
  Calculate(state, 2);
}

}  // namespace

BENCHMARK(BM_Area20x20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AreaEveryCell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
