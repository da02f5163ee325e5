#pragma once
// Colour mark-up for the start-up texts, in the toolkit's bracket form.
//
//   ColorDefine::ChangeColor("Tips", ColorDefine::COMMON_TITLE_HTML1);   // "[color=#fffffe]Tips[/color]"
//
// No state; safe from any thread.
#include <string>
#include <string_view>

namespace AppEntry {

struct ColorDefine {
  // Title colour of the message boxes.
  static constexpr const char* COMMON_TITLE_HTML1 = "fffffe";
  static constexpr const char* COMMON_TITLE_HTML2 = "fffffe";

  static std::string ChangeColor(std::string_view txt, std::string_view colorStr);
};

}  // namespace AppEntry
