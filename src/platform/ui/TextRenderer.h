#pragma once
// Draws the shown part of the toolkit's tree as terminal text: each panel (a child of a layer
// of the root) as a box with its name on the top edge, its texts as lines, progress bars as
// [#####-----] 50%, and buttons as "1 [ Retry ]" rows. Buttons are numbered in drawing order
// so that a key can name one: its number, or the first letter of its title.
//
//   auto frame = ui::TextRenderer::Render(80);
//   std::cout << frame.text;
//   if (auto path = frame.ButtonForKey('r'); !path.empty()) ui::TestDriver::Click(path);
//
// Main thread only.
#include <string>
#include <vector>

namespace platform::ui {

class TextRenderer {
 public:
  struct Frame {
    std::string text;
    std::vector<std::string> buttons;  // paths, in numbered order (number = index + 1)
    std::vector<std::string> titles;   // their titles as shown
    // The button a key names: '1'..'9' by number, a letter by the first letter of a title
    // (the first such button); "" when none.
    std::string ButtonForKey(char key) const;
  };

  // `columns`: width of the boxes, at least 20.
  static Frame Render(int columns = 60);
};

}  // namespace platform::ui
