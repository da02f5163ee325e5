/*
 * Passes typed text to the input that last opened the keyboard, and drops it once the keyboard is
 * finished or the input is gone or disposed.
 */
#include "platform/ui/Keyboard.h"

#include "platform/ui/TextInput.h"

namespace platform::ui {

void Keyboard::Open(std::weak_ptr<TextInput> target, int characterLimit) {
  target_ = std::move(target);
  characterLimit_ = characterLimit;
  open_ = true;
}

void Keyboard::Type(std::string_view utf8) {
  if (auto t = target_.lock(); open_ && t && !t->disposed()) t->InsertText(utf8);
}

void Keyboard::Finish() {
  if (!open_) return;
  // Cleared before the call, so a reopening from inside OnKeyboardDone lasts.
  open_ = false;
  if (auto t = target_.lock(); t && !t->disposed()) t->OnKeyboardDone();
}

}  // namespace platform::ui
