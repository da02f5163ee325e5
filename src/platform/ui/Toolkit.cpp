/*
 * Creates the one toolkit on first use and advances its timers, tweens and playing transitions in
 * that order on each Step. Tweens are owned here, while transitions are held weakly and drop out
 * when they stop or disappear.
 */
#include "platform/ui/Toolkit.h"

#include <algorithm>

#include "platform/TestReset.h"
#include "platform/ui/ColorTweener.h"
#include "platform/ui/Root.h"
#include "platform/ui/Transition.h"

namespace platform::ui {
namespace {

Toolkit* instance = nullptr;
constexpr size_t kClipsKept = 32;

}  // namespace

Toolkit& Toolkit::Get() {
  if (!instance) {
    // A static is initialised once, so the reset hook is not registered again when a later Get()
    // builds a new toolkit.
    [[maybe_unused]] static const bool registered = TestReset::Register([] {
      Toolkit* old = instance;
      instance = nullptr;
      delete old;
    });
    // Set before Init(), so that a Get() during set-up finds this object instead of creating
    // another.
    instance = new Toolkit();
    instance->Init();
  }
  return *instance;
}

void Toolkit::Init() {
  root_ = std::make_shared<Root>();
  root_->Refresh();
  screen_.SetChangedCallback([this] { root_->Refresh(); });
}

Toolkit::~Toolkit() {
  // Widgets hear nothing of this: their destructors never reach back into the toolkit.
  if (root_) root_->Dispose();
}

void Toolkit::Step(double dt) {
  timers_.Update(dt);
  // Iterates over a copy, because advancing may add tweens and invalidate the iterators.
  auto tweens = tweens_;
  for (auto& t : tweens)
    t->Advance(dt);
  std::erase_if(tweens_, [](auto& t) { return t->completed() || t->killed(); });
  auto playing = playing_;
  for (auto& w : playing)
    if (auto t = w.lock()) t->Advance(dt);
  std::erase_if(playing_, [](auto& w) {
    auto t = w.lock();
    return !t || !t->playing();
  });
}

void Toolkit::AddTween(std::shared_ptr<ColorTweener> tween) {
  if (tween) tweens_.push_back(std::move(tween));
}

void Toolkit::AddPlaying(std::weak_ptr<Transition> transition) {
  auto t = transition.lock();
  if (!t) return;
  // A second entry would advance the same transition twice per step.
  for (auto& w : playing_)
    if (w.lock() == t) return;
  playing_.push_back(std::move(transition));
}

void Toolkit::PlayClip(const std::string& url) {
  clips_.push_back(url);
  if (clips_.size() > kClipsKept) clips_.pop_front();
}

}  // namespace platform::ui
