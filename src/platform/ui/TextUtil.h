#pragma once
// Text helpers of the toolkit's text renderer: the terminal width of a text. Invalid UTF-8
// reads as U+FFFD.
//
//   detail::DisplayWidth("名字");   // 4 columns
//
// No state; safe from any thread.
#include <string>
#include <string_view>

namespace platform::ui::detail {

// Columns a terminal gives the text: wide (East Asian) characters take two.
int DisplayWidth(std::string_view utf8);
// The longest prefix that fits in `columns`.
std::string FitWidth(std::string_view utf8, int columns);

}  // namespace platform::ui::detail
