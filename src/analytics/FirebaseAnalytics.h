#pragma once
// The analytics service's wrapper, reached through the app's own Android bridge class
// (UACommunication): events by name and purchases. One of SDKMgr's three receivers. A failing
// bridge (no class, no method) is returned as the error text for the caller to handle.
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class FirebaseAnalytics : public Singleton<FirebaseAnalytics> {
 public:
  // "" or the bridge's error text.
  std::string LogCustomEvent(const std::string& eventName);
  std::string LogPurchaseEvent(const std::string& contentId, const std::string& currency,
                               const std::string& revenue, const std::string& quantity);
};

}  // namespace AppEntry
