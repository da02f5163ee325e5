/*
 * Measures and cuts UTF-8 text by terminal columns, decoding it one code point at a time and
 * counting 0, 1 or 2 columns for each.
 */
#include "platform/ui/TextUtil.h"

#include "platform/Utf.h"

namespace platform::ui::detail {
namespace {

bool Wide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) ||
         (cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

int Columns(char32_t cp) {
  // Control characters count as no columns.
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  if ((cp >= 0x300 && cp <= 0x36F) || cp == 0x200B) return 0;  // combining marks, zero-width space
  return Wide(cp) ? 2 : 1;
}

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
  return Utf8ToUtf16(utf8);
}

std::string ToUtf8(std::u16string_view utf16) {
  return Utf16ToUtf8(utf16);
}

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  // NextCodePoint moves i forward, so the loop has no step of its own.
  for (size_t i = 0; i < utf8.size();)
    width += Columns(NextCodePoint(utf8, i));
  return width;
}

// Cuts only between code points: "名字" in 3 columns gives "名", since the second character would
// reach 4. Zero-width marks after the last fitting character stay with it.
std::string FitWidth(std::string_view utf8, int columns) {
  int width = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    size_t at = i;
    int w = Columns(NextCodePoint(utf8, i));
    if (width + w > columns) return std::string(utf8.substr(0, at));
    width += w;
  }
  return std::string(utf8);
}

}  // namespace platform::ui::detail
