#pragma once
// UTF-8 and UTF-16 for the app's texts: the text input and the weighted length rules count 16-bit
// units, the rest of the app keeps UTF-8. Invalid input (broken or overlong sequences, lone
// surrogates, values past U+10FFFF) reads as U+FFFD.
//
//   std::u16string units = platform::Utf8ToUtf16("名字");   // two units
//
// No state; safe from any thread.
#include <string>
#include <string_view>

namespace platform {

// Decodes the code point at `i` and advances past it; malformed input yields U+FFFD and skips
// one byte.
char32_t NextCodePoint(std::string_view utf8, size_t& i);
void AppendUtf8(std::string& out, char32_t cp);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform
