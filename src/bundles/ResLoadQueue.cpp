#include "bundles/ResLoadQueue.h"

#include "bundles/ResMgr.h"
#include "core/Debugger.h"

namespace DezezOvuridIrived {

using AppEntry::Debugger;

ResLoadQueue::ResLoadQueue() : _resMgr(ResMgr::Instance()) {}

void ResLoadQueue::SetFinishedCallBack(QueueFinished::Callback callback) {
  if (_isLoading) {
    Debugger::LogWarning("SetFinishedCallBack need before run");
    return;
  }
  OnQueueFinishedEvent.Add(std::move(callback));
}

void ResLoadQueue::AddJob(const std::shared_ptr<ResItem>& target) {
  if (_isLoading) {
    Debugger::LogWarning("AddJob need before run");
    return;
  }
  if (!target) return;
  target->IsInLoadQueue = true;
  _jobs.push_back(target);
}

void ResLoadQueue::AddJobs(const std::vector<std::shared_ptr<ResItem>>& targets) {
  if (_isLoading) {
    Debugger::LogWarning("AddJobs need before run");
    return;
  }
  for (const auto& target : targets) {
    if (!target) continue;
    target->IsInLoadQueue = true;
    _jobs.push_back(target);
  }
}

// 1. Asynchronous run: one task per job, all started now.
void ResLoadQueue::Run() {
  if (_isLoading) return;
  std::shared_ptr<ResLoadQueue> self = weak_from_this().lock();
  if (!self) {
    Debugger::LogError("ResLoadQueue.Run: the queue must be held by a shared_ptr");
    return;
  }
  _isLoading = true;
  _loadFinishCount = 0;
  const uint64_t generation = ++_generation;
  if (!_resMgr) _resMgr = ResMgr::Instance();
  // Starting a task runs its first step, which may finish the queue and let its callback
  // clear or rerun it: bounds and generation are checked again after every start.
  for (size_t i = 0; i < _jobs.size() && generation == _generation; ++i) {
    std::shared_ptr<ResItem> item = _jobs[i];
    if (ResMgr* mgr = _resMgr.get()) {
      mgr->StartTask(LoadJob(self, std::move(item), generation));
    } else {
      // No component to run the load on: load the job here, synchronously, so that the queue
      // ends only when its items have (a job loading elsewhere ends when that load does).
      Debugger::LogWarning("ResLoadQueue.Run without a bundle manager, job " + item->MainResName() +
                           " loaded synchronously");
      item->LoadSync([self, generation](ResItem& done) {
        if (self->_generation == generation) self->LoadOneJobFinish(done);
      });
    }
  }
}

platform::Task ResLoadQueue::LoadJob(std::shared_ptr<ResLoadQueue> self, std::shared_ptr<ResItem> item,
                                     uint64_t generation) {
  // A named callback: g++ 12 destroys a lambda temporary of a co_await expression twice.
  ResItem::Callback onLoaded = [self, generation](ResItem& done) {
    if (self->_generation == generation) self->LoadOneJobFinish(done);
  };
  co_await item->Load(std::move(onLoaded));
}

void ResLoadQueue::LoadOneJobFinish(ResItem& /*item*/) {
  ++_loadFinishCount;
  if (_loadFinishCount == static_cast<int32_t>(_jobs.size())) {
    _isLoading = false;
    TriggerFinishedEvent();
  }
}

// 2. Synchronous run: each job's load, in order, continues the chain.
void ResLoadQueue::RunSync() {
  if (_isLoading) return;
  _isLoading = true;
  ++_generation;
  CheckNextJobSync();
}

void ResLoadQueue::CheckNextJobSync() {
  if (_loadingIndex < static_cast<int32_t>(_jobs.size())) {
    std::shared_ptr<ResItem> item = _jobs[static_cast<size_t>(_loadingIndex)];
    ++_loadingIndex;
    std::shared_ptr<ResLoadQueue> self = weak_from_this().lock();
    const uint64_t generation = _generation;
    item->LoadSync([self, generation, raw = this](ResItem&) {
      if (raw->_generation == generation) raw->CheckNextJobSync();
    });
  } else {
    _isLoading = false;
    TriggerFinishedEvent();
  }
}

void ResLoadQueue::Clear() {
  for (const auto& job : _jobs)
    job->IsInLoadQueue = false;
  _jobs.clear();
  _isLoading = false;
  _loadingIndex = 0;
  OnQueueFinishedEvent.Clear();
  _loadFinishCount = 0;
  ++_generation;
}

void ResLoadQueue::AddLifeRef(const LifeRef& lifeRef) {
  for (const auto& job : _jobs)
    if (job->State == ResItemState::Loaded || job->State == ResItemState::Unused ||
        job->State == ResItemState::WillUnload)
      job->AddLifeRef(lifeRef);
}

std::string ResLoadQueue::MainResName() const {
  return _jobs.empty() ? std::string() : _jobs.back()->MainResName();
}

void ResLoadQueue::TriggerFinishedEvent() {
  // Held through the listeners: one of them may hand the last reference back.
  std::shared_ptr<ResLoadQueue> self = weak_from_this().lock();
  OnQueueFinishedEvent.Fire(*this);
}

void ResLoadQueue::ChangeState_EditorOnly(ResItemState state) {
  for (const auto& job : _jobs)
    job->State = state;
}

}  // namespace DezezOvuridIrived
