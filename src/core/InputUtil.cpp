/*
 * Answers touch questions from the first touch's phase, and measures or cuts text by weight. Both
 * text walks step through UTF-16 units with the same weights, so a text that GetStringNum finds
 * within a limit comes back whole from TruncateText. The UTF-8 overloads convert and then call the
 * UTF-16 forms.
 */
#include "core/InputUtil.h"

#include "platform/Utf.h"

#include <cstdint>
#include <limits>

#include "platform/Input.h"

namespace AppEntry {

namespace {

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool FirstTouchIn(std::initializer_list<platform::TouchPhase> phases) {
  // The count is tested first because touch 0 exists only when there is at least one touch.
  if (platform::Input::touchCount() <= 0) return false;
  platform::TouchPhase phase = platform::Input::GetTouch(0).phase;
  for (auto p : phases)
    if (p == phase) return true;
  return false;
}

}  // namespace

bool InputUtil::HasTouch() {
  return platform::Input::touchCount() > 0;
}

bool InputUtil::IsTouchDown() {
  return FirstTouchIn({platform::TouchPhase::Began});
}

bool InputUtil::IsTouch() {
  return FirstTouchIn({platform::TouchPhase::Moved, platform::TouchPhase::Stationary});
}

bool InputUtil::IsTouchUp() {
  return FirstTouchIn({platform::TouchPhase::Ended});
}

bool InputUtil::IsPress() {
  return IsTouchDown() || IsTouch() || IsTouchUp();
}

platform::Vector2 InputUtil::TouchDeltaPosition() {
  return {platform::Input::GetAxis("Mouse X"), platform::Input::GetAxis("Mouse Y")};
}

bool InputUtil::CheckChinese(char16_t word) {
  return word >= 0x4E00 && word <= 0x9FBB;
}

// With cnOccupyCharNum 2, "ab" plus one ideograph weighs 1 + 1 + 2 = 4. A surrogate pair gets 1
// from the first line of the loop and 1 from the branch.
int InputUtil::GetStringNum(std::u16string_view value, int cnOccupyCharNum) {
  // Summed in 64 bits: a long text of heavy ideographs must not wrap.
  std::int64_t sum = 0;
  for (size_t i = 0; i < value.size();) {
    sum += CheckChinese(value[i]) ? cnOccupyCharNum : 1;
    if (IsHighSurrogate(value[i])) {
      sum += 1;
      // This can step past the end when a high surrogate is the last unit, so the loop tests with
      // less-than.
      i += 2;
    } else {
      i += 1;
    }
  }
  // The sum is clamped before narrowing; the lower bound can matter only with a negative
  // cnOccupyCharNum.
  if (sum > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (sum < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(sum);
}

std::u16string InputUtil::TruncateText(std::u16string_view value, int length, int cnOccupyCharNum) {
  std::int64_t sum = 0;
  for (size_t i = 0; i < value.size();) {
    sum += CheckChinese(value[i]) ? cnOccupyCharNum : 1;
    // Cuts before the unit that went over. Two ideographs with length 3 and weight 2 sum to 2,
    // then 4, so only the first is kept. Length 0 with positive weights gives an empty text.
    if (sum > length) return std::u16string(value.substr(0, i));
    if (IsHighSurrogate(value[i])) {
      // The pair's second unit is counted after the limit test: a pair at the limit stays whole.
      sum += 1;
      i += 2;
    } else {
      i += 1;
    }
  }
  return std::u16string(value);
}

int InputUtil::GetStringNum(std::string_view utf8Value, int cnOccupyCharNum) {
  return GetStringNum(platform::Utf8ToUtf16(utf8Value), cnOccupyCharNum);
}

std::string InputUtil::TruncateText(std::string_view utf8Value, int length, int cnOccupyCharNum) {
  return platform::Utf16ToUtf8(TruncateText(platform::Utf8ToUtf16(utf8Value), length, cnOccupyCharNum));
}

}  // namespace AppEntry
