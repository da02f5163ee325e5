#pragma once
// A named state of a container: a list of pages, one of them selected. Widgets of the container
// show or hide by the selected page (their display rule), and radio buttons select pages.
//
//   view->GetController("CtrlMsgBoxType")->SetSelectedIndex(1);   // the one-button layout
//
// Owned by its container. Main thread only.
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

class Controller {
 public:
  Controller(std::string name, std::vector<std::string> pageNames, int selected = 0);

  const std::string& name() const { return name_; }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  const std::vector<std::string>& pageNames() const { return pages_; }
  int selectedIndex() const { return selected_; }
  // The selected page's name ("" when the controller has no pages).
  std::string selectedPage() const;
  // An index outside the pages is refused with a logged error.
  void SetSelectedIndex(int index);
  void SetSelectedPage(std::string_view pageName);

 private:
  std::string name_;
  std::vector<std::string> pages_;
  int selected_ = 0;
};

}  // namespace platform::ui
