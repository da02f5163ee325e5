/*
 * Derives the root's scale and size from the screen and the stored design resolution, again on
 * each Refresh. Without a positive design width and height the factor stays 1.
 */
#include "platform/ui/Root.h"

#include <algorithm>

#include "platform/ui/Screen.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {

void Root::SetContentScaleFactor(int designWidth, int designHeight, ScreenMatchMode mode) {
  designWidth_ = designWidth;
  designHeight_ = designHeight;
  mode_ = mode;
  Refresh();
}

void Root::Refresh() {
  const Screen& screen = Toolkit::Get().screen();
  float sw = static_cast<float>(screen.width()), sh = static_cast<float>(screen.height());
  float factor = 1;
  if (designWidth_ > 0 && designHeight_ > 0) {
    float fx = sw / static_cast<float>(designWidth_), fy = sh / static_cast<float>(designHeight_);
    // The smaller factor keeps the whole design visible: 1536 x 2048 on 720 x 1280 gives min(2.13,
    // 1.6) = 1.6, a root of 960 x 1280.
    factor = mode_ == ScreenMatchMode::MatchWidth    ? fx
             : mode_ == ScreenMatchMode::MatchHeight ? fy
                                                     : std::min(fx, fy);
  }
  SetScale(factor, factor);
  SetSize(sw / factor, sh / factor);
}

}  // namespace platform::ui
