#include "core/InputUtil.h"

#include <cstdint>
#include <limits>

#include "platform/Input.h"

namespace AppEntry {

namespace {

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool FirstTouchIn(std::initializer_list<platform::TouchPhase> phases) {
  if (platform::Input::touchCount() <= 0) return false;
  platform::TouchPhase phase = platform::Input::GetTouch(0).phase;
  for (auto p : phases)
    if (p == phase) return true;
  return false;
}

// Decodes one code point at `i` and advances; malformed input yields U+FFFD and skips one byte.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not text.
  static constexpr char32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinForLength[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (IsHighSurrogate(utf16[i]) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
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

int InputUtil::GetStringNum(std::u16string_view value, int cnOccupyCharNum) {
  // Summed in 64 bits: a long text of heavy ideographs must not wrap.
  std::int64_t sum = 0;
  for (size_t i = 0; i < value.size();) {
    sum += CheckChinese(value[i]) ? cnOccupyCharNum : 1;
    if (IsHighSurrogate(value[i])) {
      sum += 1;
      i += 2;
    } else {
      i += 1;
    }
  }
  if (sum > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (sum < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(sum);
}

std::u16string InputUtil::TruncateText(std::u16string_view value, int length, int cnOccupyCharNum) {
  std::int64_t sum = 0;
  for (size_t i = 0; i < value.size();) {
    sum += CheckChinese(value[i]) ? cnOccupyCharNum : 1;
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
  return GetStringNum(ToUtf16(utf8Value), cnOccupyCharNum);
}

std::string InputUtil::TruncateText(std::string_view utf8Value, int length, int cnOccupyCharNum) {
  return ToUtf8(TruncateText(ToUtf16(utf8Value), length, cnOccupyCharNum));
}

}  // namespace AppEntry
