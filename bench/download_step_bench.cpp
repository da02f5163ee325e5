// The downloader's per-frame step with 64 running requests, 32 of them members of 4 batches, and
// the heap allocations of a warm step (allocs_per_step; the step must make none). The transfers are
// stand-ins that report progress and never end, so only the manager's and the batches' own work is
// timed (a threaded transfer's poll adds a few atomic loads per request).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/DownloadRequestBatch.h"
#include "framework/Downloader.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "support/CountingAllocator.h"

namespace {

using REVudid::DownloadContent;
using REVudid::DownloadRequest;

// Moves a few bytes each poll, as a running transfer does.
class Moving final : public REVudid::IDownloadHandler {
 public:
  explicit Moving(DownloadRequest& r) : request_(r) {}
  void OnStart() override { request_.status = DownloadRequest::Status::Progressing; }
  void OnPause(bool) override {}
  bool Update() override {
    request_.downloadedBytes += 16;
    request_.progress = REVudid::DownloadProgress(request_.downloadedBytes, request_.downloadSize);
    return true;
  }
  void OnCancel() override {}

 private:
  DownloadRequest& request_;
};

void BM_DownloaderStep(benchmark::State& state) {
  platform::EngineConfig config;
  config.prefsFile = "-";  // no preferences file
  platform::Engine engine(config);
  auto* downloader = engine.CreateGameObject("dl")->AddComponent<REVudid::Downloader>();
  downloader->MaxRequests = 0;
  int n = 0;
  auto content = [&] {
    std::string name = "/tmp/download-step-bench-" + std::to_string(n++);
    return DownloadContent::Get("http://127.0.0.1:9" + name, name, "", 1 << 20, name + ".part");
  };
  std::vector<REVudid::DownloadRequestPtr> requests;
  for (int i = 0; i < 32; ++i) {
    requests.push_back(downloader->DownloadAsync(content()));
    requests.back()->handler = std::make_unique<Moving>(*requests.back());
  }
  std::vector<REVudid::DownloadRequestBatchPtr> batches;
  for (int b = 0; b < 4; ++b) {
    auto batch = REVudid::DownloadRequestBatch::Create();
    batch->downloader = downloader;
    for (int i = 0; i < 8; ++i)
      batch->AddContent(content());
    batch->SendRequest();
    for (auto& m : batch->working)
      m->handler = std::make_unique<Moving>(*m);
    batches.push_back(batch);
  }
  for (int i = 0; i < 3; ++i)
    downloader->UpdateAll();  // admitted and warm
  if (downloader->Progressing().size() != 64) state.SkipWithError("not all 64 requests run");
  const long before = testsupport::Allocations();
  for (auto _ : state)
    downloader->UpdateAll();
  const long made = testsupport::Allocations() - before;
  state.counters["allocs_per_step"] =
      benchmark::Counter(static_cast<double>(made) / static_cast<double>(state.iterations()));
  state.counters["requests"] = static_cast<double>(downloader->Progressing().size());
  downloader->CancelAll();
}
BENCHMARK(BM_DownloaderStep);

}  // namespace

BENCHMARK_MAIN();
