/*
 * Concatenates colour tags around a text; an empty text still yields both tags.
 */
#include "ui/ColorDefine.h"

namespace AppEntry {

std::string ColorDefine::ChangeColor(std::string_view txt, std::string_view colorStr) {
  std::string out = "[color=#";
  out += colorStr;
  out += "]";
  out += txt;
  out += "[/color]";
  return out;
}

}  // namespace AppEntry
