#pragma once
// An editable text field. Its maximum length is weighed: from the start each 16-bit unit adds
// cnOccupyCharNum when the toolkit's heavy-unit hook says so (the app installs its ideograph
// rule) and 1 otherwise; the second unit of a surrogate pair weighs nothing. After an edit the
// text is cut before the unit that takes the sum above the maximum and the caret moves back by
// what was cut. characterLimit goes to the on-screen keyboard, which raises "onKeyboardDone".
//
//   input->SetMaxLength(12);
//   input->cnOccupyCharNum = 2;
//   input->InsertText("名字abc");
//   input->SetEventListener(ui::kKeyboardDoneEvent, [] { ... });
//
// Main thread only.
#include <string>
#include <string_view>

#include "platform/ui/TextField.h"

namespace platform::ui {

inline constexpr std::string_view kKeyboardDoneEvent = "onKeyboardDone";

class TextInput : public TextField {
 public:
  const char* kind() const override { return "input"; }

  // Weight of a heavy unit; 1 at creation.
  int cnOccupyCharNum = 1;
  // Passed to the on-screen keyboard when the field opens it; 0: none.
  int characterLimit = 0;

  // Programmatic text: not cut; the caret goes to the end.
  void SetText(std::string text) override;
  int maxLength() const { return maxLength_; }
  void SetMaxLength(int length) { maxLength_ = length; }
  const std::string& promptText() const { return promptText_; }
  void SetPromptText(std::string text) { promptText_ = std::move(text); }
  // The prompt as shown: always converted, with the field's ignored tags.
  std::string PromptPlainText() const;
  // Caret in 16-bit units from the start.
  int caretPosition() const { return caret_; }
  void SetCaretPosition(int position);

  // Edits as the user makes them: typing at the caret and deleting before it. Each ends with
  // the weighted cut.
  void InsertText(std::string_view utf8);
  void DeleteBackward();

  // Opens the on-screen keyboard with characterLimit.
  void OpenKeyboard();
  // The keyboard reports that the user finished.
  void OnKeyboardDone() { DispatchEvent(kKeyboardDoneEvent); }

  bool HitsSelf() const override { return true; }

 private:
  void ApplyMaxLength();
  std::u16string Units() const;

  int maxLength_ = 0;
  std::string promptText_;
  int caret_ = 0;
};

}  // namespace platform::ui
