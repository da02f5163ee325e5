#pragma once
// A clickable widget with a title. Its sound setting from the package is kept as text
// (`_wiseId`): an accepted click first plays the button's own clip when the setting is a
// package address, then hands the setting to the toolkit's playSound hook when it is a decimal
// 32-bit integer, then toggles (check mode) or selects its page (radio mode), and then calls the
// click listeners.
//
//   auto ok = view->GetChildAs<ui::Button>("BtnOK");
//   ok->SetTitle("Retry");
//   ok->SetClick([this] { OnClickOK(); });
//
// Main thread only.
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/Widget.h"

namespace platform::ui {

enum class ButtonMode { Common, Check, Radio };

class Button : public Widget {
 public:
  const char* kind() const override { return "button"; }

  const std::string& title() const { return title_; }
  void SetTitle(std::string title) { title_ = std::move(title); }
  // The same as the title (the toolkit's buttons show their text as title).
  void SetText(std::string text) { SetTitle(std::move(text)); }

  // The package's sound setting: a clip address ("ui://Start/click") or a sound id ("12").
  void SetSound(std::string sound);
  const std::string& sound() const { return _wiseId; }
  // The sound id when the setting is a decimal 32-bit integer (no sign but '-', no spaces).
  static std::optional<int> ParseSoundId(std::string_view text);

  ButtonMode mode() const { return mode_; }
  void SetMode(ButtonMode mode) { mode_ = mode; }
  bool selected() const { return selected_; }
  void SetSelected(bool on) { selected_ = on; }
  // Radio mode: the click selects `page` of the parent's controller `controller`.
  void SetRelatedPage(std::string controller, int page);

 protected:
  bool HasClickBehaviour() const override { return true; }
  void OnClickBehaviour() override;

 private:
  std::string title_;
  std::string _wiseId;  // the sound setting as the package gives it
  ButtonMode mode_ = ButtonMode::Common;
  bool selected_ = false;
  std::string relatedController_;
  int relatedPage_ = 0;
};

}  // namespace platform::ui
