/*
 * Fades a widget's colour as Advance adds time. The target is held weakly, so a tween doesn't keep
 * its widget alive. A tween ends once, completed or killed, and later calls to Advance or Kill
 * change nothing.
 */
#include "platform/ui/ColorTweener.h"

#include <algorithm>
#include <exception>

#include "platform/Log.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

ColorTweener::ColorTweener(std::weak_ptr<Widget> target, const Color& startValue, const Color& endValue,
                           float duration)
    : target_(std::move(target)), start_(startValue), end_(endValue), duration_(duration) {
  if (auto t = target_.lock()) t->SetColor(start_);
}

Color ColorTweener::value() const {
  // With duration 2 and 0.5 elapsed, f is 0.25. A duration of 0 or less gives the end colour
  // without dividing.
  double f = duration_ > 0 ? std::clamp(elapsed_ / duration_, 0.0, 1.0) : 1.0;
  auto lerp = [f](float a, float b) { return static_cast<float>(a + (b - a) * f); };
  return {lerp(start_.r, end_.r), lerp(start_.g, end_.g), lerp(start_.b, end_.b), lerp(start_.a, end_.a)};
}

ColorTweener& ColorTweener::OnComplete(std::function<void()> callback) {
  onComplete_ = std::move(callback);
  return *this;
}

void ColorTweener::Kill(bool complete) {
  if (completed_ || killed_) return;
  if (complete) {
    elapsed_ = duration_;
    if (auto t = target_.lock(); t && !t->disposed()) t->SetColor(end_);
    Finish();
  } else {
    killed_ = true;
    onComplete_ = nullptr;
  }
}

bool ColorTweener::Advance(double dt) {
  if (completed_ || killed_) return false;
  auto t = target_.lock();
  if (!t || t->disposed()) {
    killed_ = true;
    onComplete_ = nullptr;
    return false;
  }
  elapsed_ += dt;
  t->SetColor(value());
  if (elapsed_ >= duration_) Finish();
  return !completed_;
}

void ColorTweener::Finish() {
  completed_ = true;
  // The callback is moved out and completed_ set before the call, so a Kill from inside it returns
  // at once and it can't run twice.
  auto done = std::move(onComplete_);
  onComplete_ = nullptr;
  if (!done) return;
  try {
    done();
  } catch (const std::exception& e) {
    Log::Error(std::string("colour tween completion failed: ") + e.what());
  }
}

}  // namespace platform::ui
