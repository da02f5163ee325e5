/*
 * Holds the logging side of a panel's view lookups: each failure names the panel's package and
 * resource, and the caller gets null.
 */
#include "ui/UIBase.h"

#include "core/AppLogMgr.h"

namespace AppEntry {

platform::ui::Controller* UIBase::FindController(const ViewPtr& view, std::string_view name) const {
  // A null view ends in the same logged error.
  platform::ui::Controller* c = view ? view->GetController(name) : nullptr;
  if (!c) AppLogMgr::LogErrorFormat("{0}/{1}: no controller {2}", PackageName, UIResName, name);
  return c;
}

void UIBase::LogMissingWidget(std::string_view name) const {
  AppLogMgr::LogErrorFormat("{0}/{1}: no widget {2} of the expected kind", PackageName, UIResName, name);
}

}  // namespace AppEntry
