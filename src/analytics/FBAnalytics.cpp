/*
 * Starts the Facebook SDK and reacts to its two callbacks; event and purchase calls are accepted
 * and dropped.
 */
#include "analytics/FBAnalytics.h"

#include "core/AppLogMgr.h"
#include "platform/Engine.h"
#include "platform/SdkStandIns.h"

namespace AppEntry {

void FBAnalytics::InitFaceBook() {
  // On a repeated call the SDK is already up, so only the activation is reported and Init is not
  // run twice.
  if (platform::Facebook::IsInitialized()) {
    platform::Facebook::ActivateApp();
    return;
  }
  platform::Facebook::Init(&FBAnalytics::InitCallback, &FBAnalytics::OnHideUnity);
}

void FBAnalytics::InitCallback() {
  // Being called back does not by itself mean success, so the state is asked again before the SDK
  // is used.
  if (!platform::Facebook::IsInitialized()) {
    AppLogMgr::Log("Failed to Initialize the Facebook SDK");
    return;
  }
  platform::Facebook::ActivateApp();
  platform::Facebook::SetAutoLogAppEventsEnabled(true);
  AppLogMgr::Log("FacebookSDK=======init success ========");
}

void FBAnalytics::OnHideUnity(bool isGameShown) {
  // The game pauses while the SDK covers it.
  if (platform::Engine* engine = platform::Engine::Current()) engine->SetTimeScale(isGameShown ? 1.0f : 0.0f);
}

// Left empty so that callers can treat this receiver like the others.
void FBAnalytics::LogCustomEvent(const std::string& eventName) {
  (void)eventName;
}

void FBAnalytics::LogPurchase(const std::string& contentId, const std::string& currency, float revenue,
                              const std::string& quantity) {
  (void)contentId;
  (void)currency;
  (void)revenue;
  (void)quantity;
}

}  // namespace AppEntry
