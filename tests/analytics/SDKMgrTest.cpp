// The SDK facade: the start of the social and customer-service SDKs, the fan-out to the three
// receivers with the new-or-old prefix, purchases, bridge failures, safe distances by API level
// and the customer-service conversation.
#include "analytics/SDKMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>

#include "analytics/AppAIHelpMgr.h"
#include "core/AppMgr.h"
#include "core/AppSettings.h"
#include "core/AppUtil.h"
#include "core/ComponentSingleton.h"
#include "platform/JavaBridge.h"
#include "platform/SdkRecorder.h"
#include "platform/SdkStandIns.h"
#include "platform/ui/Root.h"
#include "platform/ui/Toolkit.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using platform::SdkRecorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SDKMgrTest : public testsupport::EngineTest {
 protected:
  SDKMgr& sdk() { return SDKMgr::Instance(); }
  // The calls the fan-out made, in order, across the SDKs and the bridge.
  static std::vector<std::string> FanOut() {
    std::vector<std::string> out;
    for (const platform::SdkCall& c : SdkRecorder::Get().Calls()) {
      // Making the bridge object is only a step towards the call that carries the event. It is
      // skipped so that the expected lists name deliveries alone.
      if (c.sdk == "AndroidBridge" && c.call == "NewObject") continue;
      std::string text = c.sdk + "." + c.call;
      for (auto& a : c.args)
        text += " " + a;
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(SDKMgrTest, EventsFanOutToTheReceiversInOrder) {
  // This form sends the name as given, without the new_ or old_ prefix of SendSDKEventByIsNew.
  sdk().SendSDKEventByAlways("AppStart");
  EXPECT_THAT(
      FanOut(),
      ElementsAre("AppsFlyer.sendEvent AppStart",
                  "AndroidBridge.CallStatic com.morvelan.vlx.UACommunication SendFireBaseEvent AppStart"));
  EXPECT_TRUE(log_->Contains("LogCustomEvent:  ---Firebase发送sdkeventAppStart"));
}

// Only the value 1 in ISOLD makes a player old; an absent key, 0 and 2 all count as new. Asking
// for the prefix must not create the key.
TEST_F(SDKMgrTest, NewOrOldPrefixByThePreference) {
  struct Case {
    std::optional<int> isOld;  // nullopt: absent
    const char* prefix;
  };
  for (const Case& c : {Case{std::nullopt, "new_"}, Case{0, "new_"}, Case{1, "old_"}, Case{2, "new_"}}) {
    SCOPED_TRACE(c.isOld ? std::to_string(*c.isOld) : "absent");
    engine().prefs().DeleteKey("ISOLD");
    if (c.isOld) engine().prefs().SetInt("ISOLD", *c.isOld);
    SdkRecorder::Get().Clear();
    sdk().SendSDKEventByIsNew("LAUNCH_GAME");
    EXPECT_EQ(SdkRecorder::Get().CallTexts("AppsFlyer"),
              std::vector<std::string>{"sendEvent(" + std::string(c.prefix) + "LAUNCH_GAME)"});
    EXPECT_EQ(engine().prefs().HasKey("ISOLD"), c.isOld.has_value());  // only GAME_ENTER writes it
  }
  // A fresh install: the first GAME_ENTER still goes out as new, and makes the player old.
  engine().prefs().DeleteKey("ISOLD");
  SdkRecorder::Get().Clear();
  sdk().SendSDKEventByIsNew("GAME_ENTER");
  sdk().SendSDKEventByIsNew("LAUNCH_GAME");
  sdk().SendSDKEventByIsNew("GAME_ENTER");
  // The first GAME_ENTER finds no ISOLD and goes out as new_, then 1 is stored, so the next two
  // events are old_. Storing the value before sending would turn the first one into
  // old_GAME_ENTER.
  EXPECT_THAT(
      SdkRecorder::Get().CallTexts("AppsFlyer"),
      ElementsAre("sendEvent(new_GAME_ENTER)", "sendEvent(old_LAUNCH_GAME)", "sendEvent(old_GAME_ENTER)"));
  EXPECT_EQ(engine().prefs().GetInt("ISOLD"), 1);
  FreshProcess();  // it outlives the run
  EXPECT_TRUE(SDKMgr::Instance().PlayerIsOld());
}

// A Java error ends at the Firebase receiver: it becomes a log line with the event or product and
// the exception's class, and does not reach the caller. The two halves take a missing class and a
// missing method.
TEST_F(SDKMgrTest, ABridgeFailureIsLoggedAndTheOtherReceiversStillGetTheEvent) {
  platform::JavaBridge::Get().RemoveClass(platform::JavaBridge::kUACommunicationClass);
  sdk().SendSDKEventByAlways("ResCheck");
  EXPECT_THAT(SdkRecorder::Get().CallTexts("AppsFlyer"), ElementsAre("sendEvent(ResCheck)"));
  EXPECT_TRUE(log_->Contains("SDK event ResCheck not sent to Firebase: java.lang.ClassNotFoundException"));

  // Brings the removed class back, so that this time only the one method is missing.
  platform::JavaBridge::Get().Reset();
  platform::JavaBridge::Get().RemoveStaticMethod(platform::JavaBridge::kUACommunicationClass,
                                                 "SendFirePurchaseEvent");
  sdk().SendPurchase("gem", "USD", "1.99", "1", "iap", "o1");
  EXPECT_TRUE(log_->Contains("purchase gem not sent to Firebase: java.lang.NoSuchMethodError"));
}

// Whether the revenue reads as a number decides only about the warning. Both SDKs get the text
// unchanged, blanks and invalid values included.
TEST_F(SDKMgrTest, PurchasesFanOutWithTheRevenueAsGiven) {
  // A comma locale must not change how the revenue reads.
  const char* before = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the pointer refers to.
  std::string saved = before ? before : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  struct Case {
    const char* revenue;
    bool decimal;
  };
  // A parser bound to the German locale would take "12,5" as a number and stop at the point in
  // "12.5". "nan" is refused although strtod would accept it, while blanks around the number and
  // an exponent are allowed.
  for (const Case& c : {Case{"12.5", true}, Case{" 3 ", true}, Case{"1e2", true}, Case{"12,5", false},
                        Case{"abc", false}, Case{"", false}, Case{"nan", false}}) {
    SCOPED_TRACE(c.revenue);
    SdkRecorder::Get().Clear();
    log_->Clear();
    sdk().SendPurchase("gem", "USD", c.revenue, "2", "iap", "o1");
    EXPECT_EQ(log_->Count("is no decimal number"), c.decimal ? 0 : 1);
    EXPECT_THAT(
        FanOut(),
        ElementsAre("AppsFlyer.sendEvent af_purchase af_content_id=gem af_currency=USD af_revenue=" +
                        std::string(c.revenue) + " af_content_type=iap",
                    "AndroidBridge.CallStatic com.morvelan.vlx.UACommunication SendFirePurchaseEvent gem " +
                        std::string(c.revenue) + " 2 USD"));
  }
  // The locale belongs to the whole process, so it is put back for the tests that run after this
  // one.
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_TRUE(log_->Contains("AF LogPurChaseKey: af_currency, Value: USD"));
  // The log is cleared at the start of each case, so these last checks see the lines of the final
  // one, with the revenue "nan".
  EXPECT_TRUE(
      log_->Contains("SendPurchase contentId: gem currency: USD revenue: nan quantity: 2 content_type: iap"));
}

TEST_F(SDKMgrTest, SafeDistancesByApiLevel) {
  platform::ui::Toolkit& tk = platform::ui::Toolkit::Get();
  tk.screen().SetSize(1080, 2400);
  tk.root().SetContentScaleFactor(720, 1280, platform::ui::ScreenMatchMode::MatchWidth);
  // The top distance takes in both insets: 60 + 30 leaves a safe height of 2310 of 2400 px, and
  // the missing 90 px scaled by 720 / 1080 give 60 units. The bottom distance stays 0.
  tk.screen().SetSafeArea(60, 30);
  struct Case {
    int apiLevel;
    float top;
  };
  // The levels lie on both sides of the limit: below 35 the top distance is 0 whatever the safe
  // area says.
  for (const Case& c : {Case{34, 0}, Case{35, 60}, Case{36, 60}}) {
    SCOPED_TRACE(c.apiLevel);
    platform::JavaBridge::Get().SetStaticInt(platform::JavaBridge::kBuildVersionClass, "SDK_INT", c.apiLevel);
    EXPECT_EQ(SDKMgr::GetAndroidSdkInt(), c.apiLevel);
    EXPECT_NEAR(sdk().GetSafeDistanceTop(), c.top, 1e-3);  // (2400 - 2310) px x 720 / 1080
    EXPECT_EQ(sdk().GetSafeDistanceBottom(), 0);
  }
  // The level comes from the settings, and is read anew each time.
  platform::SdkStandIns::Settings().androidApiLevel = 35;
  // Drops the SDK_INT of 36 left by the loop, which would otherwise still be read in place of the
  // setting.
  platform::JavaBridge::Get().Reset();
  EXPECT_EQ(SDKMgr::GetAndroidSdkInt(), 35);
  platform::JavaBridge::Get().RemoveClass(platform::JavaBridge::kBuildVersionClass);
  // A level that cannot be read counts as 0. That is below 35, so the top distance is 0 as well.
  EXPECT_EQ(SDKMgr::GetAndroidSdkInt(), 0);
  EXPECT_EQ(sdk().GetSafeDistanceTop(), 0);
  EXPECT_TRUE(log_->Contains("GetAndroidSdkInt: java.lang.ClassNotFoundException: android.os.Build$VERSION"));
}

TEST_F(SDKMgrTest, InitSdkStartsTheSocialAndCustomerServiceSdks) {
  sdk().InitSDK();
  EXPECT_TRUE(log_->Contains("sdkmgr==========sdk初始化==========="));
  EXPECT_TRUE(log_->Contains("sdkmgr==========USE_Analytics=====TRUE======"));
  EXPECT_THAT(SdkRecorder::Get().CallTexts("AIHelp"),
              ElementsAre("Init(<redacted>, support.demo.invalid, <redacted>, English)",
                          "SetOnInitializedCallback()"));
  Frames(1);  // both SDKs report back at the next frame
  // ActivateApp and the automatic logging follow a successful start; after a failed one, as in the
  // next test, Init stands alone.
  EXPECT_THAT(SdkRecorder::Get().CallTexts("Facebook"),
              ElementsAre("Init()", "ActivateApp()", "SetAutoLogAppEventsEnabled(true)"));
  EXPECT_TRUE(log_->Contains("FacebookSDK=======init success ========"));
  EXPECT_TRUE(log_->Contains("AIHelp======initsuccess"));

  // While the social SDK covers the game, the game is paused.
  platform::Facebook::ShowGame(false);
  // The pause works through the time scale: 0 stops the game clock, and showing the game again
  // sets it to 1.
  EXPECT_EQ(engine().time().timeScale, 0.0f);
  platform::Facebook::ShowGame(true);
  EXPECT_EQ(engine().time().timeScale, 1.0f);

  // Started already: an activation only.
  SdkRecorder::Get().Clear();
  // The recorder was just cleared, so a second Init of the social SDK would show up in the list.
  sdk().InitSDK();
  EXPECT_THAT(SdkRecorder::Get().CallTexts("Facebook"), ElementsAre("ActivateApp()"));
}

TEST_F(SDKMgrTest, FailedSdkStartsAreOnlyLogged) {
  platform::SdkStandIns::Settings().facebookInitSucceeds = false;
  platform::SdkStandIns::Settings().customerServiceInitSucceeds = false;
  sdk().InitSDK();
  // One frame more than a successful start needs to report back, so the missing success line is
  // not merely late.
  Frames(2);
  EXPECT_TRUE(log_->Contains("Failed to Initialize the Facebook SDK"));
  EXPECT_FALSE(log_->Contains("AIHelp======initsuccess"));
  EXPECT_THAT(SdkRecorder::Get().CallTexts("Facebook"), ElementsAre("Init()"));
}

// Channel "1" is the one here with a name of its own, GooglePlay; the other ids serve as the tag
// unchanged. The user's data has to be set before the conversation opens, which the ordered list
// checks.
TEST_F(SDKMgrTest, TheConversationTagsTheUserWithTheChannel) {
  auto* mgr = ComponentSingleton<AppMgr>::CreateInstance(false, {}, "AppMgr");
  for (auto [channel, tag] : {std::pair{"8", "8"}, std::pair{"1", "GooglePlay"}, std::pair{"42", "42"}}) {
    SCOPED_TRACE(channel);
    mgr->ChannelId = channel;
    SdkRecorder::Get().Clear();
    AppAIHelpMgr::Instance().ShowConversation();
    EXPECT_THAT(
        SdkRecorder::Get().CallTexts("AIHelp"),
        ElementsAre("UpdateUserInfo(" + AppUtil::GetDeviceUniqueIdentifier() + ", QZPlayer, " + tag + ")",
                    "Show(E001)"));
  }
}

// One missing key is enough: the SDK is not called at all, and the log line names both settings.
TEST_F(SDKMgrTest, CustomerServiceWithoutItsKeysIsOff) {
  AppSettings::SetForTest("AIHelpAppKey", std::nullopt);
  AppAIHelpMgr::Instance().InitAiHelp();
  EXPECT_TRUE(SdkRecorder::Get().CallTexts("AIHelp").empty());
  EXPECT_TRUE(log_->Contains("the build settings lack AIHelpAppKey or AIHelpAppId"));
}

}  // namespace
}  // namespace AppEntry
