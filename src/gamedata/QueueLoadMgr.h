#pragma once
// Runs the game code's load steps (LoadTaskBase) one after another in the order they were
// added, reports progress after every step and completion at the end, and logs when each step
// starts with the time the previous one took. The game code fills the queue, calls StartLoad and
// then Update once per frame.
//
//   auto& q = QueueLoadMgr::Instance();
//   q.AddLoadTask(std::make_shared<LoadTaskSingle>([] { LoadHeroes(); }, false), "heroes");
//   q.onLoadConfigDoneComplete.Add(EventListener<>(&OnDataLoaded));
//   q.StartLoad();   // then q.Update() every frame
//
// A step that ends inside its own start is followed in a loop, not by nesting calls, so any number
// of such steps runs in one StartLoad. Main thread only, except that the two events' handlers may
// be added and removed from any thread.
#include <cstdint>
#include <deque>
#include <memory>

#include "core/Singleton.h"
#include "gamedata/LoadEvent.h"
#include "gamedata/LoadTaskBase.h"

namespace AppEntry {

class QueueLoadMgr : public Singleton<QueueLoadMgr> {
 public:
  using LoadTaskBase = Assets::Script::Load::LoadTaskBase;
  using LoadConfigDoneSingle = EventListener<int32_t, int32_t>;  // (doneCount, totalCount)
  using LoadConfigDoneComplete = EventListener<>;

  // Progress: (steps ended, steps queued at StartLoad), never negative.
  LoadEvent<int32_t, int32_t> onLoadConfigDoneSingle;
  LoadEvent<> onLoadConfigDoneComplete;

  // Names the step and appends it; also during a run (the total stays as it was).
  void AddLoadTask(std::shared_ptr<LoadTaskBase> task, std::string taskName);
  // Stops updates reaching the current step and empties the queue.
  void Init();
  void StartLoad();
  // Reports progress and starts the next step, or completes the run.
  void NextTask();
  void Update();

  // LoadTaskBase::EndTask: advances only when `task` is the current step of a run.
  void EndTaskOf(const LoadTaskBase* task);

  bool isLoading() const { return _isLoading; }
  const std::shared_ptr<LoadTaskBase>& curTask() const { return _curTask; }
  size_t queuedCount() const { return _queue.size(); }

 private:
  friend class Singleton<QueueLoadMgr>;
  QueueLoadMgr() = default;

  // One advance: NextTask's steps 1 to 6.
  void Advance();

  std::deque<std::shared_ptr<LoadTaskBase>> _queue;  // steps not yet started; owned here
  bool _isLoading = false;
  std::shared_ptr<LoadTaskBase> _curTask;  // the step started last; shared with the game code
  int32_t _totalCount = 0;
  int64_t _preLoadTime = 0;
  bool _advancing = false;     // inside NextTask
  bool _advanceAgain = false;  // a step ended while NextTask was running
};

}  // namespace AppEntry
