#pragma once
// The framework's general file downloader, an engine component for the game code: it admits
// queued requests up to a limit of concurrent transfers, retries failed ones, resumes partial
// files, checks every finished file, moves it into place and pools finished requests. Its step
// runs every frame and drives the download batches too; destroying it cancels everything.
//
//   auto* downloader = engine.CreateGameObject("dl")->AddComponent<REVudid::Downloader>();
//   auto content = REVudid::DownloadContent::Get(url, savePath, md5, size);
//   auto request = downloader->DownloadAsync(content);
//   request->completed.push_back([](REVudid::DownloadRequest& r) { ... r.result ... });
//
// Main thread only. The threaded transfers' workers read only runningTransfers().
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "framework/DownloadRequest.h"
#include "platform/Component.h"

namespace REVudid {

class Downloader final : public platform::Component {
  ENGINE_COMPONENT("REVudid.Downloader")
 public:
  using HandlerFactory = std::function<std::unique_ptr<IDownloadHandler>(DownloadRequest&)>;

  Downloader();
  ~Downloader() override;

  // Kept for the game code; the downloader never calls it.
  HandlerFactory CreateHandler;
  // Most admitted requests at once; 0: no limit.
  uint8_t MaxRequests = 5;
  // Automatic retries given to each request made by DownloadAsync (at most three attempts).
  uint8_t MaxRetryTimes = 2;
  // Bytes per second shared by all running threaded transfers; below 1: no cap.
  int32_t MaxDownloadSpeed = 0x400000;
  // Seconds without a byte before a transfer fails.
  float Timeout = 30;
  // Most bytes a transfer writes for a content of unknown size (0): a longer body, or a longer
  // announced length, fails the attempt. 1 GiB by default.
  static constexpr uint64_t kDefaultMaxUnknownSize = uint64_t{1} << 30;
  uint64_t MaxUnknownSize = kDefaultMaxUnknownSize;
  // Read by the engine web-request transfer: take files from the local disk.
  bool SimulationMode = false;
  // Set by the game code: the step does nothing while set.
  bool WaitDownload = false;
  // MaxDownloadSpeed, Timeout and MaxUnknownSize are read when a handler is made.

  // Set only by Pause and UnPause; the step does nothing while set.
  bool Paused() const { return paused_; }
  bool IsDownloading() const { return !queue_.empty() || !progressing_.empty(); }

  // Requests waiting for admission, admitted ones in admission order, and the pool.
  const std::deque<DownloadRequestPtr>& Queue() const { return queue_; }
  const std::vector<DownloadRequestPtr>& Progressing() const { return progressing_; }
  const std::deque<DownloadRequestPtr>& Unused() const { return unused_; }

  // A queued request for the content with a threaded transfer attached; the earliest admission
  // is the next step, so the caller can still add callbacks or put another handler in place.
  DownloadRequestPtr DownloadAsync(DownloadContentPtr content);
  void Pause();
  void UnPause();
  // Cancels every running and queued request and every batch; no callback runs and nothing
  // enters the pool.
  void CancelAll();
  // The step: admission, polls, collection, then the batches. Raises std::logic_error
  // "Invalid download status {0}" for a collected request whose result is still Default.
  void UpdateAll();

  // Threaded transfers started and not yet past their body; they share MaxDownloadSpeed.
  const std::shared_ptr<std::atomic<int>>& runningTransfers() const { return runningTransfers_; }

 protected:
  void Update() override;
  void OnDestroy() override;

 private:
  friend class DownloadRequest;

  void Enqueue(const DownloadRequestPtr& request);
  // A finished request enters the pool, unless a batch has still to count it.
  void Pool(const DownloadRequestPtr& request);

  std::deque<DownloadRequestPtr> queue_;
  std::vector<DownloadRequestPtr> progressing_;
  std::deque<DownloadRequestPtr> unused_;
  bool paused_ = false;
  std::shared_ptr<std::atomic<int>> runningTransfers_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace REVudid
