#pragma once
// The top of the toolkit's tree. Its content scale factor maps UI units to screen pixels from a
// design resolution: matched on width, a portrait screen's root is as wide as the design and
// its height follows the screen's shape (1536 x 2048 pixels on a 720 x 1280 design: 720 x 960).
//
//   root.SetContentScaleFactor(720, 1280, ui::ScreenMatchMode::MatchWidth);
//   root.AddChild(layer);
//
// Owned by the Toolkit. Main thread only.
#include "platform/ui/Container.h"

namespace platform::ui {

enum class ScreenMatchMode { MatchWidthOrHeight, MatchWidth, MatchHeight };

class Root : public Container {
 public:
  const char* kind() const override { return "root"; }

  void SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode);
  // Pixels per UI unit.
  float contentScaleFactor() const { return scaleX(); }
  // Toolkit side: follows the screen's size.
  void Refresh();

 private:
  int designWidth_ = 0;
  int designHeight_ = 0;
  ScreenMatchMode mode_ = ScreenMatchMode::MatchWidthOrHeight;
};

}  // namespace platform::ui
