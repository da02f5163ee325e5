/*
 * Carries out a button's own reaction to a click: sound first, then the state change its mode asks
 * for. The sound text is parsed at each click, so a new setting counts from the next one.
 */
#include "platform/ui/Button.h"

#include <charconv>

#include "platform/ui/Container.h"
#include "platform/ui/Toolkit.h"

namespace platform::ui {

void Button::SetSound(std::string sound) {
  _wiseId = std::move(sound);
}

std::optional<int> Button::ParseSoundId(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use: "12a" gives 12 with `end` before the
  // "a", which the last test refuses.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void Button::SetRelatedPage(std::string controller, int page) {
  relatedController_ = std::move(controller);
  relatedPage_ = page;
}

void Button::OnClickBehaviour() {
  Toolkit& tk = Toolkit::Get();
  if (_wiseId.starts_with("ui://")) tk.PlayClip(_wiseId);
  if (auto id = ParseSoundId(_wiseId); id && tk.hooks().playSound) tk.hooks().playSound(*id);
  if (mode_ == ButtonMode::Check) {
    selected_ = !selected_;
  } else if (mode_ == ButtonMode::Radio) {
    selected_ = true;
    if (parent() && !relatedController_.empty())
      if (Controller* c = parent()->GetController(relatedController_)) c->SetSelectedIndex(relatedPage_);
  }
}

}  // namespace platform::ui
