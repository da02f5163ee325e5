// Crash reporting (its start, the user id, network failures only while online) and Google
// sign-in: configured once, the outcomes, the hand-over from the SDK's thread to the main thread,
// the hook 3 seconds of game time later, a second sign-in while one is pending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "analytics/AppGoogleLogin.h"
#include "analytics/CrashSightMgr.h"
#include "bundles/ResMgr.h"
#include "core/AppSettings.h"
#include "core/AppUtil.h"
#include "core/ComponentSingleton.h"
#include "core/DllFuncCaller.h"
#include "platform/SdkRecorder.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using platform::SdkRecorder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The fixture adds nothing of its own; the tests read what the crash SDK was asked to do back from
// SdkRecorder.
class CrashSightTest : public testsupport::EngineTest {};

// An absent id and an empty one must both fall back to the device identifier, while a stored
// "u-77" is reported unchanged.
TEST_F(CrashSightTest, InitReportsTheConfiguredVersionAndTheUser) {
  using Case = std::pair<const char*, std::string>;  // stored id (nullptr: absent), reported user
  for (auto [stored, user] : {Case{nullptr, ""}, Case{"", ""}, Case{"u-77", "u-77"}}) {
    SCOPED_TRACE(stored ? stored : "(absent)");
    // The check below compares the whole call list, so each case needs a start with no calls left
    // from the one before.
    FreshProcess();
    // With nullptr the key is not written at all, which keeps "absent" apart from "stored but
    // empty".
    if (stored) engine().prefs().SetString("CrashSightUserId", stored);
    CrashSightMgr::Instance().InitCrash();
    const std::string expectedUser = user.empty() ? AppUtil::GetDeviceUniqueIdentifier() : user;
    // ElementsAre fixes the order too: configuration, application id, exception handler, then the
    // user id. One more, one fewer or a swapped call fails the case.
    EXPECT_THAT(SdkRecorder::Get().CallTexts("CrashSight"),
                ElementsAre("ConfigDefault(, 1.0.0.0(100), Unknown, 0)", "InitWithAppId(<redacted>)",
                            "EnableExceptionHandler()", "SetUserId(" + expectedUser + ")"));
  }
}

// The first report goes out before reachability is changed, so the default state has to count as
// online. Once it is NotReachable only the network report is dropped; the plain exception and the
// scene data still pass. A network report that passes is recorded as an ordinary ReportException.
TEST_F(CrashSightTest, NetworkFailuresAreReportedOnlyWhileOnline) {
  CrashSightMgr& crash = CrashSightMgr::Instance();
  crash.ReportNetworkException("n", "m", "s");
  platform::App().SetInternetReachability(platform::NetworkReachability::NotReachable);
  crash.ReportNetworkException("offline", "m", "s");
  crash.ReportException("always", "m", "s");
  crash.AddSceneData("k", "v");
  EXPECT_THAT(SdkRecorder::Get().CallTexts("CrashSight"),
              ElementsAre("ReportException(n, m, s)", "ReportException(always, m, s)", "AddSceneData(k, v)"));
}

// The default configuration is still made, as it comes before the id is needed; the application
// id, the handler and the user id must then be missing from the list.
TEST_F(CrashSightTest, WithoutTheApplicationIdNothingIsStarted) {
  AppSettings::SetForTest("CrashSightAppId", std::nullopt);
  CrashSightMgr::Instance().InitCrash();
  EXPECT_THAT(SdkRecorder::Get().CallTexts("CrashSight"),
              ElementsAre("ConfigDefault(, 1.0.0.0(100), Unknown, 0)"));
  EXPECT_TRUE(log_->Contains("the build settings lack CrashSightAppId"));
}

class GoogleLoginTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The hook is called only while a ResMgr exists, so the tests that expect a hook depend on
    // this instance.
    ComponentSingleton<DezezOvuridIrived::ResMgr>::CreateInstance(true, {}, "ResMgr");
    // The hook is static and captures this fixture, so it must not outlive it; TearDown() clears
    // it. Each call is kept as one string, for example "4 Demo Player 100000000000000000001" for
    // type, name and id.
    DllFuncCaller::_doLoginSdkRtDel = [this](int type, const std::string& name, const std::string& id) {
      hooks_.push_back(std::to_string(type) + " " + name + " " + id);
    };
  }
  void TearDown() override {
    // Cleared before the base tears the engine down, so that nothing run there can reach hooks_
    // through the static hook.
    DllFuncCaller::_doLoginSdkRtDel = nullptr;
    EngineTest::TearDown();
  }
  AppGoogleLogin& login() { return AppGoogleLogin::Instance(); }
  // Frames of game time until the sign-in's thread ended and its result was taken.
  void RunUntilHandedOver() {
    // Joining first makes the result ready whatever the thread's speed; the two frames then let
    // the main thread pick it up. Without the join the frame counts in the tests would race with
    // the thread.
    platform::GoogleSignIn::JoinAll();
    Frames(2);
  }

  std::vector<std::string> hooks_;
};

TEST_F(GoogleLoginTest, InitLoginConfiguresOnce) {
  login().InitLogin();
  login().InitLogin();
  // The line is logged on each call, the repeated one included, hence two.
  EXPECT_EQ(log_->Count("new 初始化google登录"), 2);
  ASSERT_TRUE(login().configuration.has_value());
  EXPECT_TRUE(login().configuration->RequestIdToken);
  EXPECT_EQ(login().configuration->WebClientId,
            "908172635401-q3m8zt2wp6nd5xk1hv9bc0yr4ejg7uaf.apps.googleusercontent.com");
  EXPECT_TRUE(login().isInit);
}

TEST_F(GoogleLoginTest, Outcomes) {
  using Kind = platform::SignInOutcome::Kind;
  struct Case {
    Kind kind;
    std::string log;
    bool hook;
  };
  const Case cases[] = {
      {Kind::Success, "new GoogleLogin  Welcome: Demo Player!==100000000000000000001", true},
      {Kind::Canceled, "new GoogleLogin   Canceled", false},
      {Kind::SignInError, "new GoogleLogin   Got Error: DEVELOPER_ERROR sign-in failed", false},
      {Kind::OtherError,
       "new GoogleLogin   Got Unexpected Exception?!?One or more errors occurred. (sign-in failed)", false},
      {Kind::NoCause, "new GoogleLogin   Got Unexpected Exception?!?One or more errors occurred.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    // The cases share one sign-in object and one list, so a hook from the success case would
    // otherwise be counted in the canceled one.
    hooks_.clear();
    platform::SdkStandIns::Settings().signIn.kind = c.kind;
    login().OnSignIn();  // configures first
    EXPECT_TRUE(log_->Contains(" GoogleLogin   Calling SignIn"));
    RunUntilHandedOver();
    EXPECT_TRUE(log_->Contains(c.log));
    // At 30 frames a second this is 3 s and two frames to spare. The failing cases wait just as
    // long, so an empty list there means no hook, not one still to come.
    Frames(30 * 3 + 2);
    EXPECT_EQ(hooks_.size(), c.hook ? 1u : 0u);
    if (c.hook) {
      EXPECT_EQ(hooks_[0], "4 Demo Player 100000000000000000001");
    }
  }
  // The configuration the SDK got: an id token, no game sign-in, the client id kept secret.
  auto calls = SdkRecorder::Get().Calls("GoogleSignIn");
  ASSERT_FALSE(calls.empty());
  EXPECT_THAT(calls[0].args, ElementsAre("true", "<redacted>", "false"));
}

TEST_F(GoogleLoginTest, TheContinuationRunsOffTheMainThreadAndTheHookOnIt) {
  std::atomic<bool> hookOnMain{false};
  const std::thread::id mainThread = std::this_thread::get_id();
  DllFuncCaller::_doLoginSdkRtDel = [&](int, const std::string&, const std::string&) {
    // Only a call on the main thread sets this to true; false can mean "not called yet" as well as
    // "called elsewhere". The checks below rely on both readings.
    hookOnMain = std::this_thread::get_id() == mainThread;
  };
  login().OnSignIn();
  RunUntilHandedOver();
  auto done = SdkRecorder::Get().Calls("GoogleSignIn").back();
  EXPECT_EQ(done.call, "Completed");
  EXPECT_NE(done.thread, "main");
  // 3 seconds of game time, paused while the time scale is 0.
  engine().SetTimeScale(0);
  // 150 frames would be 5 s, well past the delay, but at time scale 0 they add no game time.
  Frames(30 * 5);
  EXPECT_FALSE(hookOnMain);
  engine().SetTimeScale(1);
  // With the two hand-over frames at most 62 frames have counted, about 2.07 s, so the hook is not
  // due. The 32 frames further down bring it past 3 s.
  Frames(30 * 2);
  EXPECT_FALSE(hookOnMain);
  Frames(30 * 1 + 2);
  EXPECT_TRUE(hookOnMain);
}

TEST_F(GoogleLoginTest, ASecondSignInWhileOneIsPendingIsIgnored) {
  // The sign-in has to last a while, or the first could end before the second call and that one
  // would be accepted.
  platform::SdkStandIns::Settings().signInSeconds = 0.2;
  login().OnSignIn();
  login().OnSignIn();
  EXPECT_TRUE(log_->Contains("a sign-in is under way; this one is ignored"));
  RunUntilHandedOver();
  Frames(30 * 3 + 2);
  EXPECT_EQ(hooks_.size(), 1u);
  EXPECT_EQ(SdkRecorder::Get().CallTexts("GoogleSignIn").size(), 3u);  // configuration, sign-in, completion
  // Once it ended, a new one goes.
  login().OnSignIn();
  RunUntilHandedOver();
  Frames(30 * 3 + 2);
  // hooks_ is not cleared in between, so two means one from each accepted sign-in.
  EXPECT_EQ(hooks_.size(), 2u);
}

TEST_F(GoogleLoginTest, WithoutTheBundleManagerTheHookIsNotCalled) {
  engine().Destroy(&DezezOvuridIrived::ResMgr::Instance()->gameObject());
  Frames(1);
  login().OnSignIn();
  RunUntilHandedOver();
  Frames(30 * 4);
  // The sign-in itself succeeded, so the empty list below comes from the destroyed ResMgr and not
  // from a failed outcome. The 120 frames are 4 s, beyond the hook's delay.
  EXPECT_TRUE(log_->Contains("Welcome: "));
  EXPECT_TRUE(hooks_.empty());
}

TEST_F(GoogleLoginTest, SignOutAndDisconnect) {
  login().OnSignOut();
  login().OnDisconnect();
  login().OnDisPose();
  EXPECT_TRUE(log_->Contains("new GoogleLogin   Calling SignOut"));
  EXPECT_TRUE(log_->Contains("new GoogleLogin   Calling Disconnect"));
  // OnDisPose() adds no SDK call, and neither signing out nor disconnecting configures the SDK
  // first.
  EXPECT_THAT(SdkRecorder::Get().CallTexts("GoogleSignIn"), ElementsAre("SignOut()", "Disconnect()"));
}

}  // namespace
}  // namespace AppEntry
