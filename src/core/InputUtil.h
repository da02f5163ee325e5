#pragma once
// Touch predicates over the engine's input, and the weighted text length that the UI toolkit's text
// input uses for its limit (an ideograph weighs cnOccupyCharNum, a character outside the 16-bit
// range 2, anything else 1). Texts are UTF-16 because the weighing walks 16-bit units; the UTF-8
// overloads convert to UTF-16 and back.
//
//   if (InputUtil::GetStringNum(name, 2) > 12) name = InputUtil::TruncateText(name, 12, 2);
//
// Main thread only (the touch predicates read the current frame's input).
#include <string>
#include <string_view>

#include "platform/Math.h"

namespace AppEntry {

class InputUtil {
 public:
  static bool HasTouch();
  static bool IsTouchDown();  // the first touch has just begun
  static bool IsTouch();      // the first touch moved or is stationary
  static bool IsTouchUp();    // the first touch ended (a cancelled touch does not count)
  static bool IsPress();
  // (axis "Mouse X", axis "Mouse Y").
  static platform::Vector2 TouchDeltaPosition();

  // U+4E00 to U+9FBB inclusive.
  static bool CheckChinese(char16_t word);

  static int GetStringNum(std::u16string_view value, int cnOccupyCharNum);
  // The longest prefix within `length`. A surrogate pair is never split; one that starts exactly at
  // the limit is kept whole, so the result may weigh length + 1.
  static std::u16string TruncateText(std::u16string_view value, int length, int cnOccupyCharNum);

  // UTF-8 forms of the two above; invalid UTF-8 reads as U+FFFD.
  static int GetStringNum(std::string_view utf8Value, int cnOccupyCharNum);
  static std::string TruncateText(std::string_view utf8Value, int length, int cnOccupyCharNum);
};

}  // namespace AppEntry
