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

}  // namespace AppEntry
