#pragma once
// The framework's own analytics reporter. The boot scene carries one; Instance() finds it by
// type. Records, upload and the offline cache come with the analytics subsystem; until then a
// custom event is logged.
//
// Main thread only.
#include <string>

#include "platform/Component.h"

namespace AppEntry {

class LocalAnalytics : public platform::Component {
  ENGINE_COMPONENT("AppEntry.LocalAnalytics")
 public:
  // The reporter of the loaded scenes, or nullptr when none is there.
  static LocalAnalytics* Instance();
  void LogCustomEvent(const std::string& eventId);

 private:
  static inline platform::Ref<LocalAnalytics> _instance;
  friend struct LocalAnalyticsReset;
};

}  // namespace AppEntry
