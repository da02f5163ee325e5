#pragma once
// The toolkit's global settings: the default font and per-font bold rendering, text rendering
// switches, and the default click interval that each new widget takes at its creation.
//
//   auto& s = ui::Toolkit::Get().settings();
//   s.defaultFont = "Roboto-Regular";
//   s.uiClickInterval = 300;   // reaches only widgets made from now on
//
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace platform::ui {

// How the names of the toolkit's own shaders begin ("UIToolkit/Image"); shader caches of the
// game leave them to the toolkit.
inline constexpr std::string_view kShaderNamePrefix = "UIToolkit/";

class Settings {
 public:
  std::string defaultFont;
  // Brighter text on desktop platforms.
  bool brighterTextOnDesktop = true;
  bool enhancedTextOutlineEffect = false;
  // Milliseconds between two accepted clicks of one widget; 0: no gate.
  int64_t uiClickInterval = 0;

  // Whether the font's bold is drawn by the toolkit (custom bold) rather than by the font.
  bool customBold(std::string_view font) const {
    auto it = customBold_.find(std::string(font));
    return it == customBold_.end() ? true : it->second;
  }
  void SetCustomBold(std::string_view font, bool on) { customBold_[std::string(font)] = on; }

 private:
  std::map<std::string, bool> customBold_;
};

}  // namespace platform::ui
