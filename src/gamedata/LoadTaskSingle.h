#pragma once
// A load step around one callback: StartTask runs OnLoadTaskFunc; a synchronous step is done at
// once, an asynchronous one when the game code calls CompleteTask. A done step ends on the second
// update after it was done, and is then ready to be queued again.
//
//   auto step = std::make_shared<LoadTaskSingle>(LoadTaskSingle::LoadTaskFunc(&LoadMap), false);
//   QueueLoadMgr::Instance().AddLoadTask(step, "map");
//
// Main thread only (the events' handlers may be changed from any thread).
#include <cstdint>

#include "gamedata/LoadEvent.h"
#include "gamedata/LoadTaskBase.h"

namespace Assets::Script::Load {

class LoadTaskSingle : public LoadTaskBase {
 public:
  using LoadTaskFunc = AppEntry::EventListener<>;

  AppEntry::LoadEvent<> OnLoadTaskFunc;
  AppEntry::LoadEvent<> OnLoadDoneFunc;

  LoadTaskSingle() = default;
  explicit LoadTaskSingle(bool asyn) : _asyn(asyn) {}
  // loadFunc becomes the whole of OnLoadTaskFunc.
  LoadTaskSingle(LoadTaskFunc loadFunc, bool asyn);

  void StartTask() override;
  void UpdateTask() override;
  // Only for the game code: runs OnLoadDoneFunc, then drops the handlers of both events. It does
  // not advance the queue (the queue's own ending skips it).
  void EndTask() override;
  // The asynchronous work has finished.
  void CompleteTask() { _loadDone = true; }

  bool loadDone() const { return _loadDone; }

 private:
  bool _loadDone = false;
  int32_t _delay = 0;  // updates since the step was done
  bool _asyn = false;
};

}  // namespace Assets::Script::Load
