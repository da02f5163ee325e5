#pragma once
// The UI toolkit's one-shot and repeating timers on unscaled time. The engine's UI step
// (Toolkit::Step) advances them once per frame; the app uses them for delayed UI work such as
// the network waiting animation.
//
// A timer counts from the frame after the one it was added in: one added during a frame (by a
// task, an Update, a callback) does not count that frame's time, which had passed before it
// existed, so it never fires early. One added between frames counts the next frame in full.
//
//   auto& timers = platform::ui::Toolkit::Get().timers();
//   int id = timers.Add(2.0f, 1, [] { ... });   // once, after 2 seconds
//   timers.Remove(id);
//
// Main thread only. A callback may add or remove timers, itself included.
#include <cstdint>
#include <functional>
#include <map>

namespace platform::ui {

class Timers {
 public:
  // `repeat` 0 repeats for ever; n > 0 fires n times. Returns an id (never 0).
  int Add(float interval, int repeat, std::function<void()> callback);
  void Remove(int id);
  bool Exists(int id) const { return timers_.count(id) != 0; }
  size_t size() const { return timers_.size(); }

  // Toolkit side: advances every timer by `dt` seconds and fires the due ones.
  void Update(double dt);

 private:
  struct Timer {
    double interval;
    double elapsed = 0;
    int repeat;
    std::function<void()> callback;
    uint64_t addedInFrame;  // the engine's frame count when added; not counted in that frame
  };
  std::map<int, Timer> timers_;  // by id: ids grow, so this is also the order of adding
  int nextId_ = 1;
};

}  // namespace platform::ui
