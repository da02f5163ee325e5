/*
 * Forwards a component's tasks and timers to its object's engine, with `this` as their owner.
 */
#include "platform/Component.h"

#include "platform/Engine.h"
#include "platform/GameObject.h"

namespace platform {

Component::~Component() {
  MarkDestroyed();
}

// `gameObject_` is still null during construction, so constructors must not start tasks or timers.
Engine& Component::engine() const {
  return gameObject_->engine();
}

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_->activeInHierarchy();
}

TaskId Component::StartTask(Task task) {
  return engine().StartTask(this, std::move(task));
}
// Passes only the id, without the owner, unlike StopAllTasks.
void Component::StopTask(TaskId id) {
  engine().StopTask(id);
}
void Component::StopAllTasks() {
  engine().StopTasksOf(this);
}

int Component::InvokeRepeating(std::function<void()> fn, double period) {
  return engine().InvokeRepeating(this, std::move(fn), period);
}
void Component::CancelInvoke(int id) {
  engine().CancelInvoke(id);
}

}  // namespace platform
