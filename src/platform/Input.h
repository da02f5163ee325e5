#pragma once
// Touch and axis input as the engine reports it for the current frame. The program's input
// driver and tests set it; the app only reads.
//
// Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Math.h"

namespace platform {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
  int fingerId = 0;
  TouchPhase phase = TouchPhase::Began;
  Vector2 position;
};

class Input {
 public:
  static int touchCount();
  static Touch GetTouch(int index);  // index must be below touchCount()
  static float GetAxis(std::string_view axisName);

  // Driver side.
  static void SetTouches(std::vector<Touch> touches);
  static void SetAxis(std::string_view axisName, float value);
};

}  // namespace platform
