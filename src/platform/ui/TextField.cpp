/*
 * Converts the stored text for showing, through the mark-up parser only while the overridable
 * MarkupOn() holds.
 */
#include "platform/ui/TextField.h"

namespace platform::ui {

std::string TextField::PlainText() const {
  return MarkupOn() ? Markup::Plain(text_, ignoreUBBTags()) : text_;
}

std::vector<Markup::Run> TextField::Runs() const {
  if (MarkupOn()) return Markup::Parse(text_, ignoreUBBTags());
  return {Markup::Run{text_, {}}};
}

}  // namespace platform::ui
