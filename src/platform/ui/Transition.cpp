/*
 * Runs a timeline as countdowns: Play sets the run count, delay and completion and hands the
 * transition to the toolkit, whose step feeds frame time to Advance until that returns false.
 */
#include "platform/ui/Transition.h"

#include <exception>

#include "platform/Log.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {

void Transition::Play(std::function<void()> onComplete, int times, double delay) {
  playing_ = true;
  runsLeft_ = times == 0 ? 1 : times;
  delayLeft_ = delay;
  elapsed_ = 0;
  onComplete_ = std::move(onComplete);
  Toolkit::Get().AddPlaying(weak_from_this());
}

void Transition::Stop() {
  playing_ = false;
  onComplete_ = nullptr;
}

bool Transition::Advance(double dt) {
  if (!playing_) return false;
  if (delayLeft_ > 0) {
    delayLeft_ -= dt;
    if (delayLeft_ > 0) return true;
    // The part of the frame beyond the delay counts towards the first run: 0.1 s left and a 0.25 s
    // frame leave 0.15 s.
    dt = -delayLeft_;
    delayLeft_ = 0;
  }
  elapsed_ += dt;
  while (playing_ && elapsed_ >= duration_) {
    elapsed_ = duration_ > 0 ? elapsed_ - duration_ : 0;
    if (runsLeft_ > 0 && --runsLeft_ == 0) {
      playing_ = false;
      // Taken out first: the completion may play this transition again.
      auto done = std::move(onComplete_);
      onComplete_ = nullptr;
      if (done) {
        try {
          done();
        } catch (const std::exception& e) {
          Log::Error(std::string("transition ") + name_ + " completion failed: " + e.what());
        }
      }
    }
    // Without this, a zero-length transition played for ever (-1) would never leave the loop.
    if (duration_ <= 0) break;
  }
  return playing_;
}

}  // namespace platform::ui
