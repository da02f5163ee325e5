#pragma once
// The screen as the platform reports it: size in pixels and the safe-area distances (notches,
// rounded corners) at the top and bottom, also in pixels. Tests and the program set them; the
// toolkit's root follows the size.
//
//   ui::Toolkit::Get().screen().SetSize(1536, 2048);
//
// Main thread only.
#include <functional>

namespace platform::ui {

class Screen {
 public:
  int width() const { return width_; }
  int height() const { return height_; }
  // Sizes below 1 pixel are raised to 1.
  void SetSize(int width, int height);
  float safeAreaTop() const { return safeTop_; }
  float safeAreaBottom() const { return safeBottom_; }
  void SetSafeArea(float top, float bottom) {
    safeTop_ = top;
    safeBottom_ = bottom;
  }

  // Toolkit side: called after each size change.
  void SetChangedCallback(std::function<void()> callback) { changed_ = std::move(callback); }

 private:
  int width_ = 720;
  int height_ = 1280;
  float safeTop_ = 0;
  float safeBottom_ = 0;
  std::function<void()> changed_;
};

}  // namespace platform::ui
