/*
 * Maps three event codes to their follow-up codes by comparing whole strings; any other input,
 * including empty text, gives nullopt.
 */
#include "analytics/AnalyticsDefine.h"

namespace AppEntry {

std::optional<std::string> AnalyticsDefine::GetEventNameNew(const std::string& eventName) {
  if (eventName == FirstLaunch) return FirstLaunchAgain;
  if (eventName == FirstRes) return FirstResAgain;
  if (eventName == ClusterInfoGet) return ClusterInfoGetAgain;
  return std::nullopt;
}

}  // namespace AppEntry
