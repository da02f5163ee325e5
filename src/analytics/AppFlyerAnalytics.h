#pragma once
// The attribution SDK's wrapper: in-app events by name and the purchase event "af_purchase".
// One of SDKMgr's three receivers.
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class AppFlyerAnalytics : public Singleton<AppFlyerAnalytics> {
 public:
  // The in-app event with that name and no values.
  void LogCustomEvent(const std::string& eventName);
  // "af_purchase" with af_content_id, af_currency, af_revenue and af_content_type, in that order
  // (quantity and orderId are not sent); one log line per value.
  void LogPurchase(const std::string& contentId, const std::string& currency, const std::string& revenue,
                   const std::string& quantity, const std::string& content_type, const std::string& orderId);
};

}  // namespace AppEntry
