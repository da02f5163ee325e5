#pragma once
// A set of files fetched as one unit for the game code: one member request per file through a
// Downloader, one aggregate progress, a callback per file that arrives, and one completion with
// Success, or Failed and the number of files that could not be fetched. Batches are pooled and
// stepped by every downloader's step, after its own requests.
//
//   auto batch = REVudid::DownloadRequestBatch::Create();
//   batch->downloader = downloader;
//   for (auto& c : contents) batch->AddContent(c);
//   batch->completedOne = [](REVudid::DownloadRequest& r) { ... };
//   batch->completed.push_back([](REVudid::DownloadRequestBatch& b) { ... b.result ... });
//   batch->SendRequest();
//
// Main thread only. The lists of running and pooled batches are process-wide.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/DownloadRequest.h"

namespace REVudid {

class DownloadRequestBatch final : public DownloadRequestBase {
 public:
  using Callback = std::function<void(DownloadRequestBatch&)>;
  using MemberCallback = std::function<void(DownloadRequest&)>;

  DownloadRequestBatch() = default;

  // The files of the batch, one per URL.
  std::unordered_map<std::string, DownloadContentPtr> contents;
  // Files added and not yet requested.
  std::deque<DownloadContentPtr> queue;
  // Member requests that have not succeeded yet.
  std::vector<DownloadRequestPtr> working;
  // Run once when the batch completes, then removed.
  std::vector<Callback> completed;
  // Run for each member that succeeds; kept across uses of a pooled batch.
  MemberCallback completedOne;

  // A batch from the pool (emptied; downloader, completedOne and progress kept) or a new one.
  static std::shared_ptr<DownloadRequestBatch> Create();
  // Adds a file (nothing for a URL already held). While the batch runs, the file is requested
  // at once; while it is paused, when it resumes.
  void AddContent(const DownloadContentPtr& content);
  // Starts the batch: one member request per file. A batch already running stays as it is.
  void SendRequest();
  // Cancels the members and empties the batch; a running one completes at the next step with
  // result Default (callbacks run, no pool).
  void Clear();

  void OnPause(bool paused) override;
  void OnCancel() override;

  // Steps every running batch once (every downloader's step calls it).
  static void UpdateAll();
  // Cancels every running batch and empties both lists; no callback runs.
  static void CancelAll();
  static const std::vector<std::shared_ptr<DownloadRequestBatch>>& Progressing();
  static const std::deque<std::shared_ptr<DownloadRequestBatch>>& Unused();

 private:
  enum class StepResult { Keep, Finished, Completed };
  StepResult Step();
  void CompleteBatch();
  void RequestQueued();
  void ReleaseMembers();

  uint64_t _successDownloadedBytes = 0;
  bool running_ = false;  // in Progressing
  // The members in `working` hold a batch hold each (DownloadRequest's pool waits for it).
  bool membersHeld_ = false;
};

using DownloadRequestBatchPtr = std::shared_ptr<DownloadRequestBatch>;

}  // namespace REVudid
