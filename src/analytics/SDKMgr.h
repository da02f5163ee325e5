#pragma once
// The facade through which the launcher and the game code send SDK events to the attribution,
// analytics and platform services. The fan-out comes with the analytics subsystem; until then
// each call is logged.
//
// Main thread only.
#include <string>

#include "core/Singleton.h"

namespace AppEntry {

class SDKMgr : public Singleton<SDKMgr> {
 public:
  void InitSDK();
  // Sends the event behind "new_" on a fresh install, behind "old_" once "ISOLD" is 1.
  void SendSDKEventByIsNew(const std::string& eventName);
  // Sends the event name unchanged.
  void SendSDKEventByAlways(const std::string& eventName);
  // The screen's safe-area distances at the top and bottom, in UI units of the toolkit's root
  // (the platform reports pixels); 0 where the screen has none.
  float GetSafeDistanceTop() const;
  float GetSafeDistanceBottom() const;
};

}  // namespace AppEntry
