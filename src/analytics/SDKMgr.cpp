/*
 * Hands each game event and purchase to three receivers in turn, FBAnalytics, AppFlyerAnalytics
 * and FirebaseAnalytics, and logs the error text that the last one returns. InitSDK() starts only
 * FBAnalytics and AppAIHelpMgr. Events can be prefixed "new_" or "old_" by the stored "ISOLD"
 * flag, which the event "GAME_ENTER" sets. Apart from that, it reads the Android API level through
 * the Java bridge and derives from it the top distance for the UI layout.
 */
#include "analytics/SDKMgr.h"

#include <charconv>
#include <cmath>

#include "analytics/AppAIHelpMgr.h"
#include "analytics/AppFlyerAnalytics.h"
#include "analytics/FBAnalytics.h"
#include "analytics/FirebaseAnalytics.h"
#include "core/AppLogMgr.h"
#include "platform/Engine.h"
#include "platform/JavaBridge.h"
#include "platform/Log.h"
#include "platform/ui/Root.h"
#include "platform/ui/Toolkit.h"

namespace AppEntry {
namespace {

// A decimal number in the invariant form ("12.5", "-3", "1e3"), whatever the process's locale;
// nullopt for any other text.
std::optional<float> ParseRevenue(const std::string& text) {
  size_t start = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  // Empty or blank text ends here, before the positions are used as offsets.
  if (start == std::string::npos) return std::nullopt;
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped first: "
  // +12.5 " is parsed as "12.5".
  if (text[start] == '+') ++start;
  const char* first = text.data() + start;
  const char* last = text.data() + end + 1;
  double value = 0;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  // The whole text must be consumed, which refuses "12.5USD" and "1,5". from_chars also reads
  // "inf" and "nan", hence the finite test.
  if (ec != std::errc() || ptr != last || !std::isfinite(value)) return std::nullopt;
  return static_cast<float>(value);
}

}  // namespace

void SDKMgr::InitSDK() {
  platform::Log::Info("sdkmgr==========sdk初始化===========");
  platform::Log::Info("sdkmgr==========USE_Analytics=====TRUE======");
  FBAnalytics::Instance().InitFaceBook();
  AppAIHelpMgr::Instance().InitAiHelp();
}

// The prefix is chosen before the flag is written, so a player's first GAME_ENTER goes out as
// "new_GAME_ENTER" and later events as "old_". Setting the flag first would lose that.
void SDKMgr::SendSDKEventByIsNew(const std::string& eventName) {
  // 1. and 2.
  SendSDKEvent((PlayerIsOld() ? "old_" : "new_") + eventName);
  // 3.
  if (eventName == "GAME_ENTER") platform::Prefs().SetInt("ISOLD", 1);
}

void SDKMgr::SendSDKEventByAlways(const std::string& eventName) {
  SendSDKEvent(eventName);
}

void SDKMgr::SendSDKEvent(const std::string& eventName) {
  FBAnalytics::Instance().LogCustomEvent(eventName);
  AppFlyerAnalytics::Instance().LogCustomEvent(eventName);
  // An empty string means success. This receiver comes last, so its failure does not affect the
  // other two.
  if (std::string error = FirebaseAnalytics::Instance().LogCustomEvent(eventName); !error.empty())
    AppLogMgr::LogError("SDK event " + eventName + " not sent to Firebase: " + error);
}

// A missing key, or a stored value other than 1, counts as a new player.
bool SDKMgr::PlayerIsOld() const {
  platform::PlayerPrefs& prefs = platform::Prefs();
  return prefs.HasKey("ISOLD") && prefs.GetInt("ISOLD", 0) == 1;
}

// Only AppFlyerAnalytics gets content_type and orderId. It and Firebase take the revenue as the
// text given, so "abc" skips just the FBAnalytics call.
void SDKMgr::SendPurchase(const std::string& contentId, const std::string& currency,
                          const std::string& revenue, const std::string& quantity,
                          const std::string& content_type, const std::string& orderId) {
  // 1.
  platform::Log::Info("SendPurchase contentId: " + contentId + " currency: " + currency +
                      " revenue: " + revenue + " quantity: " + quantity + " content_type: " + content_type);
  // 2. Only the receiver that takes a number needs one; the others are told all the same.
  if (std::optional<float> amount = ParseRevenue(revenue))
    FBAnalytics::Instance().LogPurchase(contentId, currency, *amount, quantity);
  else
    AppLogMgr::LogWarning("SendPurchase: the revenue \"" + revenue + "\" is no decimal number");
  // 3.
  AppFlyerAnalytics::Instance().LogPurchase(contentId, currency, revenue, quantity, content_type, orderId);
  // 4.
  if (std::string error =
          FirebaseAnalytics::Instance().LogPurchaseEvent(contentId, currency, revenue, quantity);
      !error.empty())
    AppLogMgr::LogError("purchase " + contentId + " not sent to Firebase: " + error);
}

int SDKMgr::GetAndroidSdkInt() {
  std::string error;
  std::optional<int> level =
      platform::JavaBridge::Get().GetStaticInt(platform::JavaBridge::kBuildVersionClass, "SDK_INT", &error);
  if (!level) {
    AppLogMgr::LogError("GetAndroidSdkInt: " + error);
    // 0 is below every real API level, so a failed read takes the same path in
    // GetSafeDistanceTop() as an old device.
    return 0;
  }
  return *level;
}

float SDKMgr::GetSafeDistanceTop() const {
  // Below API level 35 the distance is 0 and the toolkit is not consulted.
  if (GetAndroidSdkInt() < 35) return 0;
  platform::ui::Toolkit& toolkit = platform::ui::Toolkit::Get();
  const platform::ui::Screen& screen = toolkit.screen();
  const float height = static_cast<float>(screen.height());
  const float safeHeight = height - screen.safeAreaTop() - screen.safeAreaBottom();
  // The width ratio turns screen pixels into the root's units: a root 540 wide on a screen 1080
  // wide halves the value.
  return (height - safeHeight) * (toolkit.root().width() / static_cast<float>(screen.width()));
}

float SDKMgr::GetSafeDistanceBottom() const {
  return 0;
}

}  // namespace AppEntry
