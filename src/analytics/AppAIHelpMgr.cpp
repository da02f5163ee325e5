#include "analytics/AppAIHelpMgr.h"

#include "core/AppLogMgr.h"

namespace AppEntry {

void AppAIHelpMgr::ShowConversation() {
  AppLogMgr::Log("AppAIHelpMgr.ShowConversation");
}

}  // namespace AppEntry
