/*
 * Keeps one process-wide set of touches and axis values that the setters replace and the getters
 * copy out; a hook registered with TestReset empties it.
 */
#include "platform/Input.h"

#include <map>

#include "platform/TestReset.h"

namespace platform {
namespace {
struct InputState {
  std::vector<Touch> touches;
  std::map<std::string, float, std::less<>> axes;
};
InputState& State() {
  static InputState s;
  return s;
}
[[maybe_unused]] const bool kReset = TestReset::Register([] { State() = InputState(); });
}  // namespace

int Input::touchCount() {
  return static_cast<int>(State().touches.size());
}
Touch Input::GetTouch(int index) {
  // at() throws std::out_of_range for a bad index; a negative one becomes a huge size_t and throws
  // too.
  return State().touches.at(static_cast<size_t>(index));
}
float Input::GetAxis(std::string_view axisName) {
  auto it = State().axes.find(axisName);
  return it == State().axes.end() ? 0.0f : it->second;
}
void Input::SetTouches(std::vector<Touch> touches) {
  State().touches = std::move(touches);
}
void Input::SetAxis(std::string_view axisName, float value) {
  State().axes[std::string(axisName)] = value;
}

}  // namespace platform
