#pragma once
// Loads a short list of bundle items together and reports once when all of them have ended.
// The bundle manager queues a bundle's dependencies and then the bundle itself, runs the queue
// asynchronously (every load started at once) or synchronously (one after the other) and goes
// on with the read in the finished callback; queues come from and go back to ResLoadQueuePool.
//
//   std::shared_ptr<ResLoadQueue> queue = ResLoadQueuePool::Get();
//   queue->AddJob(dependency);
//   queue->AddJob(bundle);
//   queue->SetFinishedCallBack([](ResLoadQueue& q) { ...read...; ResLoadQueuePool::Recover(...); });
//   queue->Run();
//
// Hold queues in a shared_ptr (the pool does): a running queue is kept alive by the loads it
// waits for. Without a bundle manager to run the loads on, Run loads each job synchronously. A finished
// callback may clear, recover or even rerun the queue, also from inside Run or RunSync. No time-out: a job
// whose load never ends keeps the queue running. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bundles/IAddLifeRef.h"
#include "bundles/OneShotEvent.h"
#include "bundles/ResItem.h"
#include "bundles/ResItemState.h"
#include "platform/Object.h"
#include "platform/Task.h"

namespace DezezOvuridIrived {

class ResMgr;

class ResLoadQueue : public IAddLifeRef, public std::enable_shared_from_this<ResLoadQueue> {
 public:
  using QueueFinished = OneShotEvent<ResLoadQueue>;

  ResLoadQueue();

  // Refused with a warning once the queue runs.
  void SetFinishedCallBack(QueueFinished::Callback callback);
  void AddJob(const std::shared_ptr<ResItem>& target);
  void AddJobs(const std::vector<std::shared_ptr<ResItem>>& targets);
  // Nothing while the queue runs.
  void Run();
  void RunSync();
  void Clear();
  // On every job that is loaded (Loaded, Unused, WillUnload).
  void AddLifeRef(const LifeRef& lifeRef) override;
  // The last job's bundle name, or "".
  std::string MainResName() const override;
  void TriggerFinishedEvent();
  void ChangeState_EditorOnly(ResItemState state);

  bool IsLoading() const { return _isLoading; }
  const std::vector<std::shared_ptr<ResItem>>& Jobs() const { return _jobs; }

  QueueFinished OnQueueFinishedEvent;

 private:
  static platform::Task LoadJob(std::shared_ptr<ResLoadQueue> self, std::shared_ptr<ResItem> item,
                                uint64_t generation);
  void LoadOneJobFinish(ResItem& item);
  void CheckNextJobSync();

  bool _isLoading = false;
  int32_t _loadingIndex = 0;
  // Runs the queue's frame-stepped loads; taken again at Run when it is gone.
  platform::Ref<ResMgr> _resMgr;
  std::vector<std::shared_ptr<ResItem>> _jobs;
  int32_t _loadFinishCount = 0;
  // Grows at every run and clear: completions of an earlier run, and the loop of a run that a
  // finished callback cleared or restarted, see a different value and stop.
  uint64_t _generation = 0;
};

}  // namespace DezezOvuridIrived
