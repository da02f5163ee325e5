#include "framework/Downloader.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "framework/DownloadHandlerHWR.h"
#include "framework/DownloadRequestBatch.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace REVudid {

using Status = DownloadRequestBase::Status;
using Result = DownloadRequestBase::Result;

Downloader::Downloader() = default;

// The requests die with their lists (unless the game code holds them); each handler joins its
// worker threads as it goes.
Downloader::~Downloader() = default;

DownloadRequestPtr Downloader::DownloadAsync(DownloadContentPtr content) {
  DownloadRequestPtr request;
  if (!unused_.empty()) {
    request = std::move(unused_.front());
    unused_.pop_front();
    request->place_ = DownloadRequest::Place::None;
    request->result = Result::Default;
    request->status = Status::Wait;
    request->error.clear();
    request->downloadedBytes = 0;
    request->downloadSize = 0;
  } else {
    request = std::make_shared<DownloadRequest>();
  }
  request->content = std::move(content);
  request->downloader = this;
  request->retryTimes = MaxRetryTimes;
  request->SendRequest();
  request->handler = std::make_unique<DownloadHandlerHWR>(*request, *this);
  return request;
}

void Downloader::Enqueue(const DownloadRequestPtr& request) {
  switch (request->place_) {
    case DownloadRequest::Place::Progressing:
      // Retried before the step collected it: it keeps its slot, and the next step starts it.
      if (request->status == Status::Wait) return;
      [[fallthrough]];
    case DownloadRequest::Place::Queue:
      platform::Log::Warning("download: the request for " + request->url() +
                             " is queued or running already; not sent again");
      return;
    case DownloadRequest::Place::Unused:
      // Sent again by its owner: it must not be handed out by the pool as well.
      unused_.erase(std::find(unused_.begin(), unused_.end(), request));
      break;
    case DownloadRequest::Place::None:
      break;
  }
  request->place_ = DownloadRequest::Place::Queue;
  request->poolOnRelease_ = false;
  queue_.push_back(request);
}

void Downloader::Pool(const DownloadRequestPtr& request) {
  if (request->place_ != DownloadRequest::Place::None || request->status != Status::Completed ||
      (request->result != Result::Success && request->result != Result::Cancelled))
    return;  // sent again (or changed) by a callback since it was collected
  if (request->batchHolds_ > 0) {
    request->poolOnRelease_ = true;
    return;
  }
  request->place_ = DownloadRequest::Place::Unused;
  unused_.push_back(request);
}

void Downloader::Pause() {
  if (paused_) return;
  for (auto& request : progressing_)
    if (request->status != Status::Paused) request->Pause();
  paused_ = true;
}

void Downloader::UnPause() {
  if (!paused_) return;
  for (auto& request : progressing_)
    if (request->status == Status::Paused) request->UnPause();
  paused_ = false;
}

void Downloader::CancelAll() {
  // Moved out first: a handler's cancel must not see the lists half-walked.
  auto progressing = std::move(progressing_);
  auto queued = std::move(queue_);
  progressing_.clear();
  queue_.clear();
  for (auto& request : progressing) {
    request->place_ = DownloadRequest::Place::None;
    request->Cancel();
  }
  // Queued requests end too, so that nothing waits on them for ever.
  for (auto& request : queued) {
    request->place_ = DownloadRequest::Place::None;
    request->Cancel();
  }
  DownloadRequestBatch::CancelAll();
}

void Downloader::UpdateAll() {
  if (WaitDownload || paused_) return;

  // Admission.
  while (!queue_.empty() && (MaxRequests == 0 || progressing_.size() < MaxRequests)) {
    DownloadRequestPtr request = std::move(queue_.front());
    queue_.pop_front();
    request->place_ = DownloadRequest::Place::Progressing;
    progressing_.push_back(request);
    if (request->status == Status::Wait) request->Start();
  }

  // Polls and collection; walked by index, since callbacks may change the list.
  for (size_t i = 0; i < progressing_.size();) {
    DownloadRequestPtr request = progressing_[i];
    if (request->status == Status::Wait) {
      // Reset while admitted (a Retry before its failure was collected): it starts over here, and
      // its outcome is collected once, as for any admitted request.
      request->Start();
      ++i;
      continue;
    }
    if (request->status != Status::Completed) {
      request->Update();
      ++i;
      continue;
    }
    progressing_.erase(progressing_.begin() + static_cast<std::ptrdiff_t>(i));
    request->place_ = DownloadRequest::Place::None;
    request->Complete();
    switch (request->result) {
      case Result::Success:
      case Result::Cancelled:
        Pool(request);
        break;
      case Result::Failed:
        break;  // stays with the caller, who may Retry it
      case Result::Default:
        throw std::logic_error(platform::Format("Invalid download status {0}",
                                                DownloadRequestBase::StatusName(request->status)));
    }
  }

  DownloadRequestBatch::UpdateAll();
}

void Downloader::Update() {
  try {
    UpdateAll();
  } catch (const std::exception& e) {
    platform::Log::Error(std::string("Downloader: ") + e.what());
  }
}

void Downloader::OnDestroy() {
  CancelAll();
}

}  // namespace REVudid
