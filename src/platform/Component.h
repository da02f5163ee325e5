#pragma once
// Base of behaviour attached to an engine object. The engine calls Awake when the component is
// added to an active object (for a loaded scene: every Awake before any Start), Start before its
// first Update, then Update and LateUpdate each frame, and OnDestroy when it is destroyed.
// A component owns the tasks and repeating timers it starts: they stop when it is destroyed.
//
//   class AppMgr : public platform::Component {
//     ENGINE_COMPONENT("AppEntry.AppMgr")
//    protected:
//     void Start() override { StartTask(Boot()); }
//   };
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/Object.h"
#include "platform/Task.h"

// Declares the namespace-qualified type name of a component (what an engine object is named
// after when nobody gives a name, and what scene descriptions refer to).
#define ENGINE_COMPONENT(FullName)                        \
 public:                                                  \
  static constexpr std::string_view kTypeName = FullName; \
  std::string_view TypeName() const override {            \
    return kTypeName;                                     \
  }                                                       \
                                                          \
 private:

namespace platform {

class Engine;
class GameObject;

using TaskId = uint64_t;

class Component : public Object {
 public:
  ~Component() override;

  // The object this component lives on; valid while the component is alive.
  GameObject& gameObject() const { return *gameObject_; }
  Engine& engine() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = on; }
  // Enabled and on an object that is active in the hierarchy.
  bool isActiveAndEnabled() const;

  virtual std::string_view TypeName() const = 0;

  // Starts a frame-stepped task owned by this component; its first step runs before this returns.
  // Returns 0 when the task was empty or already finished in that first step.
  TaskId StartTask(Task task);
  void StopTask(TaskId id);
  void StopAllTasks();

  // Repeating timer on game time: the first call happens at once, then one every `period` seconds
  // (checked each frame after Update). Stops with the component.
  int InvokeRepeating(std::function<void()> fn, double period);
  void CancelInvoke(int id);

 protected:
  Component() = default;
  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDestroy() {}

 private:
  friend class Engine;
  friend class GameObject;
  GameObject* gameObject_ = nullptr;  // owner; outlives this component
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyQueued_ = false;
};

}  // namespace platform
