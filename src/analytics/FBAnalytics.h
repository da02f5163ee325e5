#pragma once
// The social SDK's wrapper: its start-up with app activation and automatic app events, and the
// game's pause while the SDK covers the game. It is one of SDKMgr's three receivers, but the
// events and purchases it is given are not sent on.
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class FBAnalytics : public Singleton<FBAnalytics> {
 public:
  void InitFaceBook();
  // Sends nothing.
  void LogCustomEvent(const std::string& eventName);
  void LogPurchase(const std::string& contentId, const std::string& currency, float revenue,
                   const std::string& quantity);

 private:
  static void InitCallback();
  static void OnHideUnity(bool isGameShown);
};

}  // namespace AppEntry
