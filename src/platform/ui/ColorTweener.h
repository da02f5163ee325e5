#pragma once
// A tween of a widget's colour from one value to another over a duration, stepped by the
// toolkit each frame on unscaled time. Widget::TweenColor makes one and returns it.
//
//   auto tween = img->TweenColor({1, 1, 1, 1}, {1, 0, 0, 1}, 0.5f);
//   tween->OnComplete([] { ... });
//   tween->Kill();   // stops where it is
//
// The tweener keeps only a weak pointer to its target: a disposed target ends it. Main thread only.
#include <functional>
#include <memory>

#include "platform/Math.h"

namespace platform::ui {

class Widget;

class ColorTweener {
 public:
  ColorTweener(std::weak_ptr<Widget> target, const Color& startValue, const Color& endValue, float duration);

  const Color& startValue() const { return start_; }
  const Color& endValue() const { return end_; }
  float duration() const { return duration_; }
  // The colour at the current time.
  Color value() const;
  bool completed() const { return completed_; }
  bool killed() const { return killed_; }

  ColorTweener& OnComplete(std::function<void()> callback);
  // Stops the tween; with `complete` it jumps to the end value and calls the completion.
  void Kill(bool complete = false);

  // Toolkit side: advances by `dt` seconds and sets the target's colour; false once it ended.
  bool Advance(double dt);

 private:
  void Finish();

  std::weak_ptr<Widget> target_;
  Color start_, end_;
  float duration_;
  double elapsed_ = 0;
  bool completed_ = false;
  bool killed_ = false;
  std::function<void()> onComplete_;
};

}  // namespace platform::ui
