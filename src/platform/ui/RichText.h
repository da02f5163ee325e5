#pragma once
// A text field whose mark-up is always converted (links, images and styles in one text). It
// honours the field's ignored tags like a plain text field.
//
//   rich->SetText("[b]Note[/b] [url=https://example.invalid]more[/url]");
//
// Main thread only.
#include "platform/ui/TextField.h"

namespace platform::ui {

class RichText : public TextField {
 public:
  const char* kind() const override { return "richtext"; }

 protected:
  bool MarkupOn() const override { return true; }
};

}  // namespace platform::ui
