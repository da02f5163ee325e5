#include "analytics/LocalAnalytics.h"

#include "core/AppLogMgr.h"
#include "platform/Engine.h"
#include "platform/TestReset.h"

namespace AppEntry {

struct LocalAnalyticsReset {
  static void Reset() { LocalAnalytics::_instance.reset(); }
};

namespace {
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<LocalAnalytics>();
[[maybe_unused]] const bool kReset = platform::TestReset::Register(&LocalAnalyticsReset::Reset);
}  // namespace

LocalAnalytics* LocalAnalytics::Instance() {
  if (!_instance)
    _instance = platform::Ref<LocalAnalytics>(platform::Engine::Get().FindObjectOfType<LocalAnalytics>());
  return _instance.get();
}

void LocalAnalytics::LogCustomEvent(const std::string& eventId) {
  AppLogMgr::Log("LocalAnalytics.LogCustomEvent " + eventId);
}

void LocalAnalytics::LogCustomEventByCluster(const std::string& eventName) {
  if (!_sentByCluster.insert(clusterid).second) return;
  AppLogMgr::Log("LocalAnalytics.LogCustomEventByCluster " + eventName + " cluster " + clusterid);
}

void LocalAnalytics::SetPingEvent(const platform::Json& ipUrl) {
  lastIpList = ipUrl;
  AppLogMgr::Log("LocalAnalytics.SetPingEvent " + ipUrl.dump());
}

}  // namespace AppEntry
