#include "platform/ui/Timers.h"

#include <exception>
#include <vector>

#include "platform/Engine.h"
#include "platform/Log.h"

namespace platform::ui {
namespace {

// The frame now running, or the last one run while between frames.
uint64_t CurrentFrame() {
  Engine* engine = Engine::Current();
  return engine ? engine->time().frameCount : 0;
}

}  // namespace

int Timers::Add(float interval, int repeat, std::function<void()> callback) {
  int id = nextId_++;
  timers_.emplace(id, Timer{interval, 0, repeat, std::move(callback), CurrentFrame()});
  return id;
}

void Timers::Remove(int id) {
  timers_.erase(id);
}

void Timers::Update(double dt) {
  const uint64_t frame = CurrentFrame();
  std::vector<int> ids;
  ids.reserve(timers_.size());
  for (auto& [id, t] : timers_)
    ids.push_back(id);
  for (int id : ids) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    Timer& t = it->second;
    // Added earlier in this frame: this frame's time had passed before the timer existed.
    if (t.addedInFrame == frame) continue;
    t.elapsed += dt;
    // The interval came as a float, up to one part in 2^24 off what the caller wrote (0.1f is a
    // little more than 0.1): allow that much, or a 0.1 s timer waits a frame too long.
    if (t.elapsed + 1e-9 + t.interval * 1e-7 < t.interval) continue;
    t.elapsed = t.interval > 0 ? t.elapsed - t.interval : 0;
    bool last = false;
    if (t.repeat > 0 && --t.repeat == 0) last = true;
    auto cb = t.callback;  // the timer may be removed by its own callback
    if (last) timers_.erase(it);
    try {
      if (cb) cb();
    } catch (const std::exception& e) {
      Log::Error(std::string("timer callback failed: ") + e.what());
    } catch (...) {
      Log::Error("timer callback failed: unknown error");
    }
  }
}

}  // namespace platform::ui
