#include "gamedata/QueueLoadMgr.h"

#include <algorithm>

#include "core/AppLogMgr.h"
#include "gamedata/TimeHelper.h"

namespace AppEntry {

void QueueLoadMgr::AddLoadTask(std::shared_ptr<LoadTaskBase> task, std::string taskName) {
  if (!task) return;
  task->TaskName = std::move(taskName);
  _queue.push_back(std::move(task));
}

void QueueLoadMgr::Init() {
  _isLoading = false;
  _queue.clear();
}

void QueueLoadMgr::StartLoad() {
  _isLoading = true;
  _totalCount = static_cast<int32_t>(std::min<size_t>(_queue.size(), INT32_MAX));
  _preLoadTime = 0;
  NextTask();
}

void QueueLoadMgr::NextTask() {
  // A step that ends inside its own StartTask lands here again: the running call advances once
  // more instead of nesting, so the stack stays flat however many steps end at once.
  if (_advancing) {
    _advanceAgain = true;
    return;
  }
  struct Guard {
    bool& flag;
    ~Guard() { flag = false; }
  } guard{_advancing};
  _advancing = true;
  do {
    _advanceAgain = false;
    Advance();
  } while (_advanceAgain);
}

void QueueLoadMgr::Advance() {
  // 1. Progress; steps added during the run could make the difference negative.
  const int32_t queued = static_cast<int32_t>(std::min<size_t>(_queue.size(), INT32_MAX));
  onLoadConfigDoneSingle.Invoke(std::max(0, _totalCount - queued), _totalCount);
  // 2. The end of the run. Loading is off before the handlers run, so that a handler may start
  // the next run.
  if (_queue.empty()) {
    _isLoading = false;
    _curTask = nullptr;
    onLoadConfigDoneComplete.Invoke();
    return;
  }
  // 3. The next step.
  _curTask = std::move(_queue.front());
  _queue.pop_front();
  std::shared_ptr<LoadTaskBase> task = _curTask;
  task->StartTask();
  // 4.
  if (!_curTask) return;
  // 5, 6.
  const int64_t now = TimeHelper::GetTimeStampToMilliseconds();
  if (_preLoadTime >= 1) AppLogMgr::LogFormat("Cost Task {0}", now - _preLoadTime);
  _preLoadTime = now;
  AppLogMgr::Log("Cost Task Start " + task->TaskName);
}

void QueueLoadMgr::Update() {
  if (!_isLoading || !_curTask) return;
  std::shared_ptr<LoadTaskBase> task = _curTask;  // it may end and leave the queue meanwhile
  task->UpdateTask();
}

void QueueLoadMgr::EndTaskOf(const LoadTaskBase* task) {
  if (!_isLoading || _curTask.get() != task) return;
  NextTask();
}

}  // namespace AppEntry
