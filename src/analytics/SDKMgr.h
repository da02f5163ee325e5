#pragma once
// The one place through which the launcher and the game code talk to the outside analytics and
// attribution services: it starts the social and customer-service SDKs, fans every named SDK
// event and every purchase out to three receivers (FBAnalytics, AppFlyerAnalytics,
// FirebaseAnalytics, in that order), keeps the prefix rule that tells events of new players
// ("new_") from those of returning ones ("old_", once the preference "ISOLD" is 1), and answers
// the screen's safe-area distances for the start-up UI. A failing receiver is logged: no SDK
// error reaches the caller (the boot task, the update).
//
//   SDKMgr::Instance().SendSDKEventByIsNew(AnalyticsDefine::LAUNCH_GAME);  // "new_LAUNCH_GAME"
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class SDKMgr : public Singleton<SDKMgr> {
 public:
  void InitSDK();
  // "new_" + eventName, or "old_" + eventName once the player is old; "GAME_ENTER" makes the
  // player old after it went out.
  void SendSDKEventByIsNew(const std::string& eventName);
  // The event name unchanged.
  void SendSDKEventByAlways(const std::string& eventName);
  // The fan-out to the three receivers.
  void SendSDKEvent(const std::string& eventName);
  // The preference "ISOLD" is 1.
  bool PlayerIsOld() const;
  // The purchase fan-out. `revenue` is read as a decimal number (whatever the locale) for the
  // one receiver that takes a number; the others get the text as it is.
  void SendPurchase(const std::string& contentId, const std::string& currency, const std::string& revenue,
                    const std::string& quantity, const std::string& content_type, const std::string& orderId);
  // The Android API level (android.os.Build$VERSION.SDK_INT through the Java bridge), read at
  // each call; 0 when the bridge cannot answer.
  static int GetAndroidSdkInt();
  // In UI units: from API level 35 the part of the screen outside its safe area (the app draws
  // edge to edge there), scaled by the UI root's width over the screen's; below 35, 0.
  float GetSafeDistanceTop() const;
  // Always 0.
  float GetSafeDistanceBottom() const;
};

}  // namespace AppEntry
