/*
 * Computes the filled share of the bar from its current range and value.
 */
#include "platform/ui/ProgressBar.h"

#include <algorithm>

namespace platform::ui {

double ProgressBar::Fraction() const {
  // An empty or reversed range would break the division, so the bar is either full or empty.
  if (max_ <= min_) return value_ >= max_ ? 1.0 : 0.0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

}  // namespace platform::ui
