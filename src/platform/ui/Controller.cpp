/*
 * Holds a page index that stays inside the page list, or at 0 when there are no pages. A refused
 * selection is logged and leaves the former page selected.
 */
#include "platform/ui/Controller.h"

#include "platform/Format.h"
#include "platform/Log.h"

namespace platform::ui {

Controller::Controller(std::string name, std::vector<std::string> pageNames, int selected)
    : name_(std::move(name)), pages_(std::move(pageNames)) {
  // An index outside the pages leaves 0 here, without the error the setters log.
  if (selected >= 0 && selected < pageCount()) selected_ = selected;
}

std::string Controller::selectedPage() const {
  return pages_.empty() ? std::string() : pages_[static_cast<size_t>(selected_)];
}

void Controller::SetSelectedIndex(int index) {
  if (index < 0 || index >= pageCount()) {
    Log::Error(Format("controller {0}: no page {1} (it has {2})", name_, index, pageCount()));
    return;
  }
  selected_ = index;
}

void Controller::SetSelectedPage(std::string_view pageName) {
  // Of equal page names the first is selected.
  for (size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i] == pageName) {
      selected_ = static_cast<int>(i);
      return;
    }
  Log::Error(Format("controller {0}: no page named {1}", name_, pageName));
}

}  // namespace platform::ui
