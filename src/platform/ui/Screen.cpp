/*
 * Stores the size before calling the callback, so a listener reads the new values.
 */
#include "platform/ui/Screen.h"

#include <algorithm>

namespace platform::ui {

void Screen::SetSize(int width, int height) {
  width_ = std::max(width, 1);
  height_ = std::max(height, 1);
  if (changed_) changed_();
}

}  // namespace platform::ui
