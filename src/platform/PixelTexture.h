#pragma once
// A texture whose pixels the game code computes and uploads itself (the fog-of-war picture): a
// size and a buffer of colours, read with GetPixels, replaced with SetPixels and sent to the
// (absent) GPU with Apply, which only counts the uploads.
//
//   platform::PixelTexture tex(726, 726);
//   std::vector<platform::Color> px = tex.GetPixels();   // px[x + width * y]
//   tex.SetPixels(px);  tex.Apply();
//
// Main thread only, as engine textures are.
#include <cstddef>
#include <vector>

#include "platform/Math.h"

namespace platform {

class PixelTexture {
 public:
  // Every pixel starts as `fill`.
  PixelTexture(int width, int height, Color fill = {})
      : width_(width > 0 ? width : 0),
        height_(height > 0 ? height : 0),
        pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // A copy of the pixels, row by row from the bottom: pixel (x, y) at x + width * y.
  std::vector<Color> GetPixels() const { return pixels_; }
  // Replaces every pixel; false (nothing changes) unless `pixels` holds width x height colours.
  bool SetPixels(const std::vector<Color>& pixels) {
    if (pixels.size() != pixels_.size()) return false;
    pixels_ = pixels;
    return true;
  }
  void Apply() { ++applyCount_; }
  int applyCount() const { return applyCount_; }

 private:
  int width_;
  int height_;
  std::vector<Color> pixels_;
  int applyCount_ = 0;
};

}  // namespace platform
