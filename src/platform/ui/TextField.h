#pragma once
// A text label of the toolkit. With bracket mark-up switched on, its text is converted by the
// mark-up parser, passing the field's own set of ignored tags; the raw text stays readable.
//
//   title->SetText("[color=#fffffe]Tips[/color]");
//   title->PlainText();                           // "Tips"
//   field->SetIgnoreUBBTags({{"color", true}});   // colour tags now show as written
//
// Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Markup.h"
#include "platform/ui/Widget.h"

namespace platform::ui {

class TextField : public Widget {
 public:
  const char* kind() const override { return "text"; }

  const std::string& text() const { return text_; }
  virtual void SetText(std::string text) { text_ = std::move(text); }

  bool ubbEnabled() const { return ubbEnabled_; }
  void SetUbbEnabled(bool on) { ubbEnabled_ = on; }
  void SetIgnoreUBBTags(IgnoredTags tags) { _ignoreUBBTags = std::move(tags); }
  const IgnoredTags* ignoreUBBTags() const { return _ignoreUBBTags ? &*_ignoreUBBTags : nullptr; }

  // The text as shown: converted when mark-up is on, as written otherwise.
  std::string PlainText() const;
  std::vector<Markup::Run> Runs() const;

  int fontSize() const { return fontSize_; }
  void SetFontSize(int size) { fontSize_ = size; }
  const std::string& font() const { return font_; }
  void SetFont(std::string font) { font_ = std::move(font); }

  // Labels let touches through to what lies below.
  bool HitsSelf() const override { return false; }

 protected:
  virtual bool MarkupOn() const { return ubbEnabled_; }

 private:
  std::string text_;
  bool ubbEnabled_ = false;
  std::optional<IgnoredTags> _ignoreUBBTags;
  int fontSize_ = 24;
  std::string font_;  // empty: the toolkit's default font
};

}  // namespace platform::ui
