#pragma once
// Base of the game code's load steps, which QueueLoadMgr runs one after another: a step starts,
// is updated once per frame while it is the current step, and ends itself with EndTask, which
// advances the queue.
//
//   class LoadHeroes : public Assets::Script::Load::LoadTaskBase {
//     void StartTask() override { Parse(); EndTask(); }   // may end inside its own start
//     void UpdateTask() override {}
//   };
//
// Main thread only.
#include <string>

namespace Assets::Script::Load {

class LoadTaskBase {
 public:
  virtual ~LoadTaskBase() = default;
  LoadTaskBase(const LoadTaskBase&) = delete;
  LoadTaskBase& operator=(const LoadTaskBase&) = delete;

  // Set by QueueLoadMgr::AddLoadTask.
  std::string TaskName;

  virtual void StartTask() = 0;
  virtual void UpdateTask() = 0;
  // Ends the step: the queue moves to the next one. An end from a step that is not the queue's
  // current step (ended already, or the queue was reset) changes nothing.
  virtual void EndTask();

 protected:
  LoadTaskBase() = default;
};

}  // namespace Assets::Script::Load
