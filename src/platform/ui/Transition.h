#pragma once
// A named timeline of a container (a toast's fade, a panel's slide-in). The headless toolkit
// keeps its length and play state only; the toolkit's step advances a playing transition and
// calls its completion when the last run ends.
//
//   auto* eff = tips->GetTransition("EffTip");
//   eff->Stop();
//   eff->Play([tips] { tips->SetVisible(false); });
//
// Owned by its container (disposing the container stops it without calling the completion).
// Main thread only.
#include <functional>
#include <memory>
#include <string>

namespace platform::ui {

class Transition : public std::enable_shared_from_this<Transition> {
 public:
  Transition(std::string name, double duration) : name_(std::move(name)), duration_(duration) {}

  const std::string& name() const { return name_; }
  double duration() const { return duration_; }
  bool playing() const { return playing_; }

  // Plays `times` runs (-1: for ever) after `delay` seconds, then calls `onComplete`. Playing a
  // transition that plays restarts it; the old completion is dropped.
  void Play(std::function<void()> onComplete = nullptr, int times = 1, double delay = 0);
  // Stops at once; the completion is not called.
  void Stop();

  // Toolkit side: advances by `dt` seconds; false once it no longer plays.
  bool Advance(double dt);

 private:
  std::string name_;
  double duration_;
  bool playing_ = false;
  int runsLeft_ = 0;
  double delayLeft_ = 0;
  double elapsed_ = 0;
  std::function<void()> onComplete_;
};

}  // namespace platform::ui
