#pragma once
// An operation that finishes later (a scene load, a bundle read, a web request). The producer
// sets progress and completes it on the main thread; tasks wait for it with `WaitFor(op)` and
// callers may set `completed`, which runs once, when it completes.
//
// Main thread only.
#include <functional>
#include <memory>

namespace platform {

class AsyncOperation {
 public:
  bool isDone() const { return done_; }
  float progress() const { return progress_; }

  // Held activation (scene loads): while false, the load stops at 0.9 and does not finish.
  bool allowSceneActivation = true;

  // Runs once when the operation completes; set it before completion.
  std::function<void(AsyncOperation&)> completed;

  // Producer side.
  void SetProgress(float p) { progress_ = p; }
  void Complete() {
    if (done_) return;
    done_ = true;
    progress_ = 1.0f;
    if (completed) {
      auto cb = std::move(completed);
      completed = nullptr;
      cb(*this);
    }
  }

 private:
  bool done_ = false;
  float progress_ = 0.0f;
};

using AsyncOperationPtr = std::shared_ptr<AsyncOperation>;

}  // namespace platform
