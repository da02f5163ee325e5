#pragma once
// The headless UI toolkit's process-wide state: the root of the retained tree, the stage, the
// package registry, global settings, timers, running tweens and transitions, the screen, the
// on-screen keyboard and the hooks the app installs. The engine calls Step once per frame (the
// UI step, after LateUpdate) with the unscaled frame time.
//
//   auto& tk = platform::ui::Toolkit::Get();
//   tk.root().SetContentScaleFactor(720, 1280, ui::ScreenMatchMode::MatchWidth);
//   tk.packages().AddPackage("InitUI/Start", loader);
//   tk.root().AddChild(tk.packages().CreateObject("Start", "MessageBoxPanel"));
//
// Made on first use and kept until the process ends (tests reset it through TestReset).
// Main thread only.
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Hooks.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/Packages.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Settings.h"
#include "platform/ui/Stage.h"
#include "platform/ui/Timers.h"

namespace platform::ui {

class ColorTweener;
class Root;
class Transition;

class Toolkit {
 public:
  static Toolkit& Get();
  ~Toolkit();
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  Root& root() { return *root_; }
  const std::shared_ptr<Root>& rootPtr() const { return root_; }
  Stage& stage() { return stage_; }
  Packages& packages() { return packages_; }
  Settings& settings() { return settings_; }
  Timers& timers() { return timers_; }
  Screen& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Hooks& hooks() { return hooks_; }

  // The UI step: timers, then colour tweens, then transitions.
  void Step(double dt);
  void AddTween(std::shared_ptr<ColorTweener> tween);
  void AddPlaying(std::weak_ptr<Transition> transition);
  size_t runningTweens() const { return tweens_.size(); }
  size_t playingTransitions() const { return playing_.size(); }

  // A button's own clip. The headless toolkit records the last few addresses.
  void PlayClip(const std::string& url);
  const std::deque<std::string>& playedClips() const { return clips_; }

 private:
  Toolkit() = default;
  void Init();

  Settings settings_;
  Screen screen_;
  Stage stage_;
  Packages packages_;
  Timers timers_;
  Keyboard keyboard_;
  Hooks hooks_;
  std::shared_ptr<Root> root_;  // made in Init, once Get() can answer the widgets it builds
  std::vector<std::shared_ptr<ColorTweener>> tweens_;
  std::vector<std::weak_ptr<Transition>> playing_;
  std::deque<std::string> clips_;
};

}  // namespace platform::ui
