/*
 * Runs a group of member downloads as one request and keeps the process-wide lists of running and
 * pooled batches. SendRequest puts the batch in the running list and turns its queued files into
 * member requests; UpdateAll then steps the running batches, reading their members' results and
 * byte counts. A batch whose members have all ended leaves the list, runs its completed callbacks
 * and, after success or cancellation, enters the pool that Create takes from. Callbacks may pause,
 * cancel, clear or resend a batch, so its state is checked again after they run.
 */
#include "framework/DownloadRequestBatch.h"

#include <algorithm>
#include <exception>

#include "framework/DownloadErrors.h"
#include "framework/Downloader.h"
#include "platform/Format.h"
#include "platform/Log.h"
#include "platform/TestReset.h"

namespace REVudid {
namespace {

using Status = DownloadRequestBase::Status;
using Result = DownloadRequestBase::Result;

struct Lists {
  std::vector<DownloadRequestBatchPtr> progressing;
  std::deque<DownloadRequestBatchPtr> unused;
};
Lists& BatchLists() {
  static Lists lists;
  return lists;
}
[[maybe_unused]] const bool kReset = platform::TestReset::Register([] {
  BatchLists().progressing.clear();
  BatchLists().unused.clear();
});

// Turns whatever a callback throws into a log line, so one bad callback does not stop the loop
// that called it.
template <typename F>
void Guarded(const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    platform::Log::Error(std::string("download batch: a ") + what + " callback failed: " + e.what());
  } catch (...) {
    platform::Log::Error(std::string("download batch: a ") + what + " callback failed");
  }
}

}  // namespace

const std::vector<DownloadRequestBatchPtr>& DownloadRequestBatch::Progressing() {
  return BatchLists().progressing;
}

const std::deque<DownloadRequestBatchPtr>& DownloadRequestBatch::Unused() {
  return BatchLists().unused;
}

DownloadRequestBatchPtr DownloadRequestBatch::Create() {
  auto& unused = BatchLists().unused;
  if (unused.empty()) return std::make_shared<DownloadRequestBatch>();
  DownloadRequestBatchPtr batch = std::move(unused.front());
  unused.pop_front();
  // Must run before working is cleared, because it walks that list to give the holds back.
  batch->ReleaseMembers();
  batch->contents.clear();
  batch->queue.clear();
  batch->working.clear();
  batch->_successDownloadedBytes = 0;
  batch->bandwidth = 0;
  batch->result = Result::Default;
  batch->status = Status::Wait;
  batch->error.clear();
  batch->downloadedBytes = 0;
  batch->downloadSize = 0;
  return batch;
}

void DownloadRequestBatch::AddContent(const DownloadContentPtr& content) {
  // The first content for a URL wins: a second one is dropped before it can add to the byte totals
  // or the queue.
  if (!content || contents.count(content->url)) return;
  contents.emplace(content->url, content);
  downloadedBytes += content->downloadedBytes;
  downloadSize += content->size;
  queue.push_back(content);
  // A file added to a running batch is fetched too, not only counted.
  if (running_ && status == Status::Progressing) RequestQueued();
}

void DownloadRequestBatch::RequestQueued() {
  Downloader* d = downloader.get();
  if (!d) {
    if (!queue.empty()) platform::Log::Error("download batch: no downloader to request its files");
    return;
  }
  while (!queue.empty()) {
    DownloadContentPtr content = std::move(queue.front());
    queue.pop_front();
    DownloadRequestPtr member = d->DownloadAsync(std::move(content));
    // While the hold count is above zero, Downloader::Pool only marks the finished request.
    // Without it the request could be handed out again, with result and byte count reset, before
    // Step has counted it.
    ++member->batchHolds_;
    membersHeld_ = true;
    working.push_back(std::move(member));
  }
}

void DownloadRequestBatch::SendRequest() {
  if (running_) {
    platform::Log::Warning("download batch: already running; not sent again");
    return;
  }
  running_ = true;
  BatchLists().progressing.push_back(std::static_pointer_cast<DownloadRequestBatch>(shared_from_this()));
  RequestQueued();
  BeganSample();
  status = Status::Progressing;
}

// Finished means the batch was ended or emptied from outside, Completed that this step ended it;
// UpdateAll takes the batch off the list for both.
DownloadRequestBatch::StepResult DownloadRequestBatch::Step() {
  if (status == Status::Paused) return StepResult::Keep;
  if (status != Status::Progressing) return StepResult::Finished;

  uint64_t size = 0;
  // Summed afresh on each step, so a content size that changes during the transfer reaches the
  // progress.
  for (auto& [url, content] : contents)
    size += content->size;
  downloadSize = size;

  uint64_t working_bytes = 0;
  size_t failures = 0;
  for (size_t i = 0; i < working.size();) {
    if (working[i]->result != Result::Success) {
      working_bytes += working[i]->downloadedBytes;
      // A member cancelled by itself can never succeed: it counts as failed.
      if (working[i]->result == Result::Failed || working[i]->result == Result::Cancelled) ++failures;
      ++i;
      continue;
    }
    // Moved out of the list before the callback, which may clear the batch. ReleaseMembers then no
    // longer finds this member, so its hold is given back exactly once, after the callback has
    // read it.
    DownloadRequestPtr member = std::move(working[i]);
    working.erase(working.begin() + static_cast<std::ptrdiff_t>(i));
    _successDownloadedBytes += member->downloadedBytes;
    if (completedOne) Guarded("completedOne", [&] { completedOne(*member); });
    member->ReleaseBatchHold();
    // The callback may have cancelled, paused or cleared the batch.
    if (status != Status::Progressing)
      return status == Status::Paused ? StepResult::Keep : StepResult::Finished;
  }

  // Arrived members have left working, so their bytes come from the running sum: 300 arrived plus
  // 50 and 20 under way gives 370.
  downloadedBytes = working_bytes + _successDownloadedBytes;
  progress = DownloadProgress(downloadedBytes, downloadSize);
  UpdateBandwidth();
  // Only members without success remain in working, so the batch ends when all of those have
  // failed. With one failed and one running, 1 < 2 keeps it; once both have failed, 2 < 2 is false
  // and the error reports 2.
  if (failures < working.size()) return StepResult::Keep;

  if (failures > 0) {
    error = platform::Format(DownloadErrors::FailedToDownloadSomeFiles, failures);
    result = Result::Failed;
  } else {
    error.clear();
    result = Result::Success;
    if (downloadSize == 0) progress = 1;  // nothing to fetch, all of it there
  }
  status = Status::Completed;
  return StepResult::Completed;
}

void DownloadRequestBatch::UpdateAll() {
  auto& progressing = BatchLists().progressing;
  for (size_t i = 0; i < progressing.size();) {
    // This copy keeps the batch alive after it is erased from the list.
    DownloadRequestBatchPtr batch = progressing[i];
    if (batch->Step() == StepResult::Keep) {
      ++i;
      continue;
    }
    // Out of the list before its callbacks run, which may send it again.
    auto it = std::find(progressing.begin(), progressing.end(), batch);
    // A callback inside Step may have called CancelAll and emptied the list, so the batch can be
    // gone already.
    if (it != progressing.end()) {
      size_t at = static_cast<size_t>(it - progressing.begin());
      progressing.erase(it);
      if (at < i) --i;
    }
    batch->running_ = false;
    batch->CompleteBatch();
  }
}

void DownloadRequestBatch::CompleteBatch() {
  if (!completed.empty()) {
    // Swapped out first, so each callback runs once and one added meanwhile waits for the next
    // completion.
    std::vector<Callback> calls;
    calls.swap(completed);
    for (auto& call : calls)
      Guarded("completed", [&] { call(*this); });
  }
  if (running_) return;  // sent again by a callback
  ReleaseMembers();
  if (result == Result::Success || result == Result::Cancelled)
    BatchLists().unused.push_back(std::static_pointer_cast<DownloadRequestBatch>(shared_from_this()));
}

// The members stay listed (a failed one stays with the creator) but are no longer held, once.
void DownloadRequestBatch::ReleaseMembers() {
  if (!membersHeld_) return;
  // Cleared before the loop, so a repeated call gives no hold back twice.
  membersHeld_ = false;
  for (auto& member : working)
    member->ReleaseBatchHold();
}

void DownloadRequestBatch::OnPause(bool paused) {
  if (paused) {
    for (auto& member : working)
      // A member that has ended stays as it is: resuming it later would restart a transfer that
      // no step collects, and the batch would never complete.
      if (member->status != Status::Paused && member->status != Status::Completed) member->Pause();
    return;
  }
  for (auto& member : working)
    if (member->status == Status::Paused) member->UnPause();
  // Files added during the pause were only queued by AddContent; they are requested here.
  RequestQueued();
}

void DownloadRequestBatch::OnCancel() {
  for (auto& member : working)
    member->Cancel();
}

void DownloadRequestBatch::Clear() {
  queue.clear();
  for (auto& member : working)
    member->Clear();
  // Needs the members still listed, so it comes before working is cleared.
  ReleaseMembers();
  working.clear();
  for (auto& [url, content] : contents) {
    content->downloadedBytes = 0;
    content->status = DownloadContent::Status::Default;
  }
  contents.clear();
  progress = 0;
  downloadedBytes = 0;
  _successDownloadedBytes = 0;
  bandwidth = 0;
  result = Result::Default;
  status = Status::Wait;
  error.clear();
}

void DownloadRequestBatch::CancelAll() {
  auto& lists = BatchLists();
  // Taken out first, so the loop walks a private list whatever the cancelling does to the shared
  // one.
  auto progressing = std::move(lists.progressing);
  lists.progressing.clear();
  lists.unused.clear();
  for (auto& batch : progressing) {
    batch->running_ = false;
    batch->Cancel();
    for (auto& member : batch->working)
      member->poolOnRelease_ = false;  // nothing enters the pool
    batch->ReleaseMembers();
  }
}

}  // namespace REVudid
