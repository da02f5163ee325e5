#pragma once
// Text helpers of the toolkit: UTF-8 to UTF-16 and back (the text input weighs 16-bit units)
// and the terminal width of a text (the text renderer). Invalid UTF-8 reads as U+FFFD.
//
//   std::u16string units = detail::ToUtf16("名字");   // two units
//   detail::DisplayWidth("名字");                      // 4 columns
//
// No state; safe from any thread.
#include <string>
#include <string_view>

namespace platform::ui::detail {

std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// Columns a terminal gives the text: wide (East Asian) characters take two.
int DisplayWidth(std::string_view utf8);
// The longest prefix that fits in `columns`.
std::string FitWidth(std::string_view utf8, int columns);

}  // namespace platform::ui::detail
