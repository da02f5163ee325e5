/*
 * Forwards events to the attribution SDK, either bare or, for purchases, with a list of key and
 * value texts.
 */
#include "analytics/AppFlyerAnalytics.h"

#include "core/AppLogMgr.h"
#include "platform/SdkStandIns.h"

namespace AppEntry {

void AppFlyerAnalytics::LogCustomEvent(const std::string& eventName) {
  platform::AppsFlyer::sendEvent(eventName, {});
}

void AppFlyerAnalytics::LogPurchase(const std::string& contentId, const std::string& currency,
                                    const std::string& revenue, const std::string& quantity,
                                    const std::string& content_type, const std::string& orderId) {
  (void)quantity;
  (void)orderId;
  // A vector of pairs keeps the order written here, which a map would not, so the log lines and
  // the sent event list the values alike.
  const std::vector<std::pair<std::string, std::string>> values{{"af_content_id", contentId},
                                                                {"af_currency", currency},
                                                                {"af_revenue", revenue},
                                                                {"af_content_type", content_type}};
  // Logged before sending, so the values are on record whatever the SDK does.
  for (auto& [key, value] : values)
    AppLogMgr::Log("AF LogPurChaseKey: " + key + ", Value: " + value);
  platform::AppsFlyer::sendEvent("af_purchase", values);
}

}  // namespace AppEntry
