/*
 * Drives the AotFunForCall functions against the test engine and the bundle manager, and checks
 * the effect each one leaves behind. The first test is a table of call and check pairs run in
 * order against one set of widgets, one stage and one log, so a check reads either a return value
 * or what its own call has just changed. The second test puts the item of "ui/main" in one state
 * per case and compares the answer of LoadAssetBundleCheck, the listeners it runs and the error it
 * logs. Both rest on the fixture, which adds that bundle before it starts the manager.
 */
#include "core/AotFunForCall.h"

#include <gtest/gtest.h>

#include <functional>

#include "bundles/BundleManagerFixture.h"
#include "core/AppUtil.h"
#include "core/InitLang.h"
#include "platform/Ping.h"
#include "platform/SdkRecorder.h"
#include "platform/ui/ColorTweener.h"
#include "platform/ui/EngineObjectHost.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Toolkit.h"

namespace AppEntry {
namespace {

using DezezOvuridIrived::ResItemState;
using platform::ui::Toolkit;

class AotFunForCallTest : public DezezOvuridIrived::testing_support::BundleManagerTest {
 protected:
  void SetUp() override {
    BundleManagerTest::SetUp();
    // The second test runs FreshProcess and Init again for each case without adding the bundle
    // anew, so its cases count on this one outliving a restart.
    Bundle("ui/main").Text("notes", "main");
    Init();
  }
};

// Each function of the catalogue reaches the piece its row names.
TEST_F(AotFunForCallTest, EachFunctionReachesItsTarget) {
  auto input = std::make_shared<platform::ui::TextInput>();
  auto label = std::make_shared<platform::ui::TextField>();
  auto widget = std::make_shared<platform::ui::Widget>();
  platform::ui::EngineObjectHost host;
  auto& stage = Toolkit::Get().stage();
  // Rows whose function answers with a return value leave call empty and do the work in check. An
  // ASSERT that fails inside a check returns from that lambda only, so the rows after it still
  // run.
  struct Row {
    const char* function;
    std::function<void()> call;
    std::function<void()> check;
  };
  // The calls the crash-report and sign-in stand-ins received, "sdk call arg|arg".
  auto sdkCalls = [](const char* sdk) {
    // A space goes before the first argument and a bar before each later one, so the call
    // ReportException with three arguments reads "ReportException LuaError|nil value|at
    // main.lua:3". Checks compare the last line, because calls recorded by earlier rows may still
    // be in the list.
    std::vector<std::string> out;
    for (const platform::SdkCall& c : platform::SdkRecorder::Get().Calls(sdk)) {
      std::string line = c.call;
      for (size_t i = 0; i < c.args.size(); ++i)
        line += (i ? "|" : " ") + c.args[i];
      out.push_back(line);
    }
    return out;
  };
  // Both answers are fixed, so the expected 42 does not depend on a real reply or its timing.
  struct ScriptedPing : platform::Ping {
    ScriptedPing() : Ping("127.0.0.1") {}
    bool isDone() override { return true; }
    int time() const override { return 42; }
  };
  int keyboardDone = 0;
  // Declared outside the table because the row's call stores the tween and its check, a separate
  // lambda, reads it.
  std::shared_ptr<platform::ui::ColorTweener> tween;
  const Row rows[] = {
      {"PrintTest", [] { AotFunForCall::PrintTest(); },
       [&] { EXPECT_TRUE(log_->Contains("PrintTest be called")); }},
      {"TweenColor",
       [&] {
         tween = AotFunForCall::TweenColor(widget.get(), {1, 1, 1, 1}, {1, 0, 0, 1}, 0.5f);
         // The frames have to cover the whole 0.5 s: the check wants green at its end value of 0,
         // and a tween still under way would leave it between 1 and 0.
         Frames(30);
       },
       [&] {
         ASSERT_NE(tween, nullptr);
         EXPECT_FLOAT_EQ(widget->color().g, 0);
         EXPECT_EQ(AotFunForCall::TweenColor(nullptr, {}, {}, 1), nullptr);
       }},
      {"DebugUIResMissing", [] { AotFunForCall::DebugUIResMissing("nowhere"); },
       [&] { EXPECT_TRUE(log_->Contains("nowhere_atlas is null")); }},
      {"AssetBundleName2FileName", [] {},
       [&] { EXPECT_EQ(AotFunForCall::AssetBundleName2FileName("ui/main"), store_.Md5Of("ui/main")); }},
      {"IsFogBlurUseShader", [] {}, [] { EXPECT_FALSE(AotFunForCall::IsFogBlurUseShader()); }},
      {"SetInputCharLimit", [] {},
       [&] {
         EXPECT_TRUE(AotFunForCall::SetInputCharLimit(input.get(), 20));
         EXPECT_EQ(input->characterLimit, 20);
         EXPECT_FALSE(AotFunForCall::SetInputCharLimit(label.get(), 20));  // no input: refused, logged
         EXPECT_TRUE(log_->Contains("SetInputCharLimit: the object is no text input"));
       }},
      {"OnKeyboardDone",
       [&] {
         // The two listeners add different amounts to tell the outcomes apart: 1 means the
         // callback replaced this listener, 101 would mean both ran, and 100 that the callback was
         // never attached.
         input->AddEventListener(platform::ui::kKeyboardDoneEvent, [&] { keyboardDone += 100; });
         EXPECT_TRUE(AotFunForCall::OnKeyboardDone(input.get(), [&] { ++keyboardDone; }));
         input->DispatchEvent(platform::ui::kKeyboardDoneEvent);
       },
       [&] { EXPECT_EQ(keyboardDone, 1); }},  // the only listener
      {"SetCrashSightUserId", [] { AotFunForCall::SetCrashSightUserId("player-7"); },
       [&] { EXPECT_EQ(sdkCalls("CrashSight").back(), "SetUserId player-7"); }},
      {"AddCrashSightData", [] { AotFunForCall::AddCrashSightData("scene", "battle"); },
       [&] { EXPECT_EQ(sdkCalls("CrashSight").back(), "AddSceneData scene|battle"); }},
      {"ReportException", [] { AotFunForCall::ReportException("LuaError", "nil value", "at main.lua:3"); },
       [&] {
         EXPECT_TRUE(log_->Contains("ReportException LuaError nil value at main.lua:3"));
         EXPECT_EQ(sdkCalls("CrashSight").back(), "ReportException LuaError|nil value|at main.lua:3");
       }},
      {"GetPingTime", [] {},
       [] {
         ScriptedPing ping;
         EXPECT_EQ(AotFunForCall::GetPingTime(&ping), 42);
         EXPECT_EQ(AotFunForCall::GetPingTime(nullptr), -1);
       }},
      {"InitGoogleLogin", [] { AotFunForCall::InitGoogleLogin(); },
       [&] { EXPECT_TRUE(log_->Contains("new 初始化google登录")); }},
      {"OnGoogleSignIn", [] { AotFunForCall::OnGoogleSignIn(); },
       [&] { EXPECT_TRUE(log_->Contains("GoogleLogin")); }},
      {"OnGoogleSignOut", [] { AotFunForCall::OnGoogleSignOut(); },
       [&] { EXPECT_EQ(sdkCalls("GoogleSignIn").back(), "SignOut"); }},
      {"GetDeviceUniqueIdentifier", [] {},
       [] { EXPECT_EQ(AotFunForCall::GetDeviceUniqueIdentifier(), AppUtil::GetDeviceUniqueIdentifier()); }},
      {"SetChangeRenderQueueType", [&] { AotFunForCall::SetChangeRenderQueueType(&host, 1); },
       [&] {
         EXPECT_EQ(host.changeRenderQueueType(), platform::ui::ChangeRenderQueueType::LEqual);
         AotFunForCall::SetChangeRenderQueueType(nullptr, 1);  // no wrapper: nothing
       }},
      {"SetClickTestThreshold", [] { AotFunForCall::SetClickTestThreshold(80); },
       [&] {
         // The threshold goes from 80 back to the default, and the last line shows that setting 80
         // left the stored default at 50. The stage is also back at its default for the rows that
         // follow.
         EXPECT_EQ(stage.clickTestThreshold(), 80);
         AotFunForCall::RecoverClickTestThreshold();
         EXPECT_EQ(stage.clickTestThreshold(), platform::ui::Stage::kDefaultClickTestThreshold);
         EXPECT_EQ(stage.defaultClickTestThreshold(), 50);
       }},
      {"IsSupportLanguage", [] {},
       [] {
         for (int lang : {InitLang::ChineseLanId, InitLang::EnglishLanId, 999})
           EXPECT_EQ(AotFunForCall::IsSupportLanguage(lang), InitLang::Instance().IsSupportLanguage(lang))
               << lang;
         // Comparing with InitLang alone would also pass if both gave the same answer for every
         // id, so one supported and one unsupported id are pinned down here.
         EXPECT_TRUE(AotFunForCall::IsSupportLanguage(InitLang::EnglishLanId));
         EXPECT_FALSE(AotFunForCall::IsSupportLanguage(999));
       }},
      {"SetTextFieldIgnoreUBBTags",
       [&] {
         AotFunForCall::SetTextFieldIgnoreUBBTags(label.get(), {{"color", true}});
       },
       [&] {
         ASSERT_NE(label->ignoreUBBTags(), nullptr);
         EXPECT_EQ(label->ignoreUBBTags()->count("color"), 1u);
       }},
      {"SetInputFieldIgnoreUBBTags",
       [&] {
         AotFunForCall::SetInputFieldIgnoreUBBTags(input.get(), {{"b", true}});
       },
       [&] {
         ASSERT_NE(input->ignoreUBBTags(), nullptr);
         EXPECT_EQ(input->ignoreUBBTags()->count("b"), 1u);
       }},
      {"SetUIConfigButtonClickInterval", [] { AotFunForCall::SetUIConfigButtonClickInterval(300); },
       [] {
         EXPECT_EQ(Toolkit::Get().settings().uiClickInterval, 300);
         EXPECT_EQ(std::make_shared<platform::ui::Widget>()->clickInterval(), 300);  // new objects take it
       }},
      {"SetUIClickInterval", [&] { AotFunForCall::SetUIClickInterval(widget.get(), 120); },
       [&] {
         // 120 differs from the 300 that the row before made the general setting, so the value can
         // only come from this call. The null call after it must simply return.
         EXPECT_EQ(widget->clickInterval(), 120);
         AotFunForCall::SetUIClickInterval(nullptr, 120);
       }},
      {"OpenURL", [] { AotFunForCall::OpenURL("https://example.invalid/help"); },
       [] { EXPECT_EQ(platform::App().openedUrls().back(), "https://example.invalid/help"); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.function);
    // Cleared before each call, so a message logged by an earlier row cannot satisfy this row's
    // check.
    log_->Clear();
    row.call();
    row.check();
  }
}

// True means the caller has to load the bundle itself, as for an unknown name or an item that is
// Unloaded or Loading. For a Loaded item the answer is false and the waiting listeners are run; a
// destroyed item also gives false.
TEST_F(AotFunForCallTest, LoadAssetBundleCheckTellsTheGamesLoaderWhetherToLoad) {
  struct Case {
    const char* name;
    std::function<void()> prepare;  // puts the item of "ui/main" in the case's state
    const char* bundle;
    bool load;
    int listenerCalls;
    const char* error;  // "" for none
  };
  int calls = 0;
  // Looked up at each use and not kept, since every case restarts the manager before its prepare
  // step runs.
  auto item = [&] { return mgr_->GetResItem(DezezOvuridIrived::LifeRef(), "ui/main"); };
  auto wait = [&] { item()->OnLoadFinishedEvent.Add([&](DezezOvuridIrived::ResItem&) { ++calls; }); };
  const Case cases[] = {
      {"NotInTheTable", [] {}, "nowhere", true, 0, ""},
      {"Unloaded", [&] { wait(); }, "ui/main", true, 0,
       "加载资源过程中状态被改变了 state:Unloaded res:ui/main"},
      {"LoadingWithAListener",
       [&] {
         // The state is set by hand with no load running, so the listener must stay uncalled and
         // nothing may be logged as an error.
         item()->State = ResItemState::Loading;
         wait();
       },
       "ui/main", true, 0, ""},
      {"LoadedWithoutBundle",
       [&] {
         // Only the state says Loaded; without a LoadSync the item has no bundle, which separates
         // this case from the next one, where the same state with a real bundle also logs an
         // error.
         item()->State = ResItemState::Loaded;
         wait();
       },
       "ui/main", false, 1, ""},
      {"LoadedWithItsBundle",
       [&] {
         item()->LoadSync(nullptr);
         // The listeners are added after LoadSync, so the expected count of 2 can come only from
         // the check under test, which has to run each of them once.
         wait();
         wait();
       },
       "ui/main", false, 2, "资源重复加载了 state:Loaded res:ui/main"},
      {"Destroyed", [&] { item()->IsDestroy = true; }, "ui/main", false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // State, listeners and IsDestroy live on the item, so without a fresh start one case would
    // carry over into the next.
    FreshProcess();
    Init();
    calls = 0;
    c.prepare();
    // Cleared after prepare, so whatever Init or LoadSync logged does not count towards the case.
    log_->Clear();
    EXPECT_EQ(AotFunForCall::LoadAssetBundleCheck(c.bundle), c.load);
    EXPECT_EQ(calls, c.listenerCalls);
    if (c.error[0]) {
      EXPECT_TRUE(log_->Contains(c.error));
    } else {
      // A case with an empty error text is strict: a single entry at error level, whatever its
      // wording, fails it.
      EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
    }
  }
}

}  // namespace
}  // namespace AppEntry
