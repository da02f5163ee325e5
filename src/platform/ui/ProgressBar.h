#pragma once
// A progress bar between a minimum and a maximum (the start panel's update progress, 0 to 100).
//
//   bar->SetValue(50);   // half full
//
// Main thread only.
#include "platform/ui/Widget.h"

namespace platform::ui {

class ProgressBar : public Widget {
 public:
  const char* kind() const override { return "progress"; }

  double min() const { return min_; }
  double max() const { return max_; }
  double value() const { return value_; }
  void SetMin(double v) { min_ = v; }
  void SetMax(double v) { max_ = v; }
  void SetValue(double v) { value_ = v; }
  // Where the value lies between min and max, clamped to 0..1.
  double Fraction() const;

 private:
  double min_ = 0;
  double max_ = 100;
  double value_ = 0;
};

}  // namespace platform::ui
