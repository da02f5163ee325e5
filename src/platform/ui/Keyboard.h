#pragma once
// The platform's on-screen keyboard as the toolkit sees it: a text input opens it with its
// character limit; the user types into that input and finishes, which the input hears as
// "onKeyboardDone". Tests and the terminal driver play the user.
//
//   input->OpenKeyboard();
//   toolkit.keyboard().Type("abc");
//   toolkit.keyboard().Finish();
//
// Main thread only.
#include <memory>
#include <string_view>

namespace platform::ui {

class TextInput;

class Keyboard {
 public:
  void Open(std::weak_ptr<TextInput> target, int characterLimit);
  bool isOpen() const { return open_; }
  // The limit given at the last opening.
  int characterLimit() const { return characterLimit_; }
  std::shared_ptr<TextInput> target() const { return target_.lock(); }

  // Driver side.
  void Type(std::string_view utf8);
  void Finish();

 private:
  std::weak_ptr<TextInput> target_;
  int characterLimit_ = 0;
  bool open_ = false;
};

}  // namespace platform::ui
