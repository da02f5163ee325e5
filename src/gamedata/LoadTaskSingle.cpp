/*
 * Runs the callback on start and, once the step is done, lets two updates pass before ending it.
 */
#include "gamedata/LoadTaskSingle.h"

namespace Assets::Script::Load {

LoadTaskSingle::LoadTaskSingle(LoadTaskFunc loadFunc, bool asyn) : _asyn(asyn) {
  if (loadFunc) OnLoadTaskFunc.Add(std::move(loadFunc));
}

void LoadTaskSingle::StartTask() {
  _loadDone = false;
  _delay = 0;
  OnLoadTaskFunc.Invoke();
  if (!_asyn) _loadDone = true;
}

void LoadTaskSingle::UpdateTask() {
  if (!_loadDone) return;
  if (++_delay < 2) return;
  _loadDone = false;
  _delay = 0;
  // Qualified on purpose: the override runs the done handlers and does not advance the queue.
  LoadTaskBase::EndTask();
}

void LoadTaskSingle::EndTask() {
  OnLoadDoneFunc.Invoke();
  OnLoadTaskFunc.Clear();
  OnLoadDoneFunc.Clear();
}

}  // namespace Assets::Script::Load
