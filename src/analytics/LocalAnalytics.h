#pragma once
// The framework's own analytics reporter. The boot scene carries one; Instance() finds it by
// type. Records, upload and the offline cache come with the analytics subsystem; until then a
// custom event is logged.
//
// Main thread only.
#include <set>
#include <string>

#include "platform/Component.h"
#include "platform/Json.h"

namespace AppEntry {

class LocalAnalytics : public platform::Component {
  ENGINE_COMPONENT("AppEntry.LocalAnalytics")
 public:
  // The reporter of the loaded scenes, or nullptr when none is there.
  static LocalAnalytics* Instance();
  void LogCustomEvent(const std::string& eventId);
  // The same, once per cluster id.
  void LogCustomEventByCluster(const std::string& eventName);
  // The addresses the ping timer pings from now on (the chosen gate's "ping" list).
  void SetPingEvent(const platform::Json& ipUrl);

  // The cluster in use (record key "clusterId"); the version check sets it.
  std::string clusterid;

 private:
  static inline platform::Ref<LocalAnalytics> _instance;
  std::set<std::string> _sentByCluster;  // cluster ids whose once-per-cluster event went out
  platform::Json lastIpList = platform::Json::array();
  friend struct LocalAnalyticsReset;
};

}  // namespace AppEntry
