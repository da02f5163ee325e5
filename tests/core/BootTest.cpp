#include "core/AppMain.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "analytics/LocalAnalytics.h"
#include "bundles/ResMgr.h"
#include "core/AppMgr.h"
#include "core/AppSettings.h"
#include "hotupdate/AppResMgr.h"
#include "platform/SdkRecorder.h"
#include "platform/ui/Toolkit.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

class BootTest : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    analytics_.Route("/tallowR/log", "{}");
    analytics_.Route("/json", "{}");
  }
  void Boot(int frames) {
    // The analytics reporter of the boot scene posts here, not to the demo CDN.
    AppSettings::SetForTest("AnalyticsUrl", analytics_.Url("/tallowR/log"));
    AppSettings::SetForTest("GeoIpUrl", analytics_.Url("/json"));
    RegisterBootScene();
    engine().LoadScene(kBootSceneName);
    Frames(frames);
  }
  // Index of the first log line containing `part`, or -1.
  int LineOf(const std::string& part) const {
    auto texts = log_->Texts();
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i].find(part) != std::string::npos) return static_cast<int>(i);
    return -1;
  }
  // Analytics records built (one "report params" line each) for that event.
  int Records(const std::string& event) const {
    int n = 0;
    for (const std::string& text : log_->Texts())
      if (text.rfind("report params===============", 0) == 0 &&
          text.find("\"eventName\":\"" + event + "\",") != std::string::npos)
        ++n;
    return n;
  }
  // Index of the first recorded call of that SDK, or -1.
  // Index of the first call of that name (with that first argument, when one is given).
  static int CallOf(const std::string& sdk, const std::string& call, const std::string& firstArg = "") {
    auto calls = platform::SdkRecorder::Get().Calls();
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].sdk == sdk && calls[i].call == call &&
          (firstArg.empty() || (!calls[i].args.empty() && calls[i].args[0] == firstArg)))
        return static_cast<int>(i);
    return -1;
  }

  testsupport::TestServer analytics_;
};

TEST_F(BootTest, BuildsTheManagerTreeAndCallsInOrder) {
  Boot(1);  // the scene activates at the end of the first frame
  ASSERT_NE(AppMain::Instance(), nullptr);
  EXPECT_EQ(engine().Find("AppMain/AppManager/AppMgr"), nullptr);

  Frames(1);  // Start, then the task's first end of frame: the managers
  platform::GameObject* appMgrGo = engine().Find("AppMain/AppManager/AppMgr");
  ASSERT_NE(appMgrGo, nullptr);
  EXPECT_EQ(appMgrGo->GetComponent<AppMgr>(), AppMgr::Instance().get());
  platform::GameObject* resGo = engine().Find("AppMain/AppManager/GameResMgr");
  ASSERT_NE(resGo, nullptr);
  EXPECT_NE(resGo->GetComponent<AppResMgr>(), nullptr);
  platform::GameObject* resMgrGo = engine().Find("ResMgr");
  ASSERT_NE(resMgrGo, nullptr);
  EXPECT_EQ(resMgrGo->parent(), nullptr);
  EXPECT_TRUE(engine().IsSurviving(resMgrGo));
  EXPECT_NE(resMgrGo->GetComponent<DezezOvuridIrived::ResMgr>(), nullptr);
  EXPECT_EQ(CallOf("CrashSight", "ConfigDefault"), -1);  // waits for another end of frame
  EXPECT_EQ(platform::DefaultCulture(), "en-US");

  Frames(1);
  const char* order[] = {"[Native]InitStartLang.", "[Native]InitUI(C#).", "sdkmgr==========sdk初始化",
                         "---Firebase发送sdkeventnew_LAUNCH_GAME", "\"eventName\":\"1\","};
  int last = -1;
  for (const char* line : order) {
    int at = LineOf(line);
    EXPECT_GT(at, last) << line;
    last = at;
  }
  // Crash reporting starts before the SDK facade, which starts the social SDK first.
  EXPECT_GE(CallOf("CrashSight", "ConfigDefault"), 0);
  EXPECT_LT(CallOf("CrashSight", "ConfigDefault"), CallOf("Facebook", "Init"));
  // The start panel's "AppStart" goes out when it is shown, before the SDKs start.
  EXPECT_LT(CallOf("AppsFlyer", "sendEvent", "AppStart"), CallOf("Facebook", "Init"));
  EXPECT_LT(CallOf("Facebook", "Init"), CallOf("AppsFlyer", "sendEvent", "new_LAUNCH_GAME"));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
  // The loading view below the start panel, both built from the package "Start".
  EXPECT_TRUE(AppUIMgr::Instance().ExistUI(UIName::LoadingPanel));
  EXPECT_TRUE(AppUIMgr::Instance().ExistUI(UIName::HotUpdatePanel));
  auto& views = AppUIMgr::Instance().GetLayerNormal()->children();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0]->name(), "LoadingPanel");
  EXPECT_EQ(views[1]->name(), "StartPanel");

  // The version check started with the SDKs: its first step comes 0.1 s later.
  EXPECT_EQ(LineOf("sdkeventnew_CHECK_UPDATE_BEGIN"), -1);
  Frames(4);
  EXPECT_GT(LineOf("sdkeventnew_CHECK_UPDATE_BEGIN"), last);
}

TEST_F(BootTest, ManagersSurviveTheLoadOfAnotherScene) {
  Boot(3);
  platform::BuiltInScenes::Add({"start", {{"Game", -1, {}, false, true}}});
  engine().LoadScene("start");
  Frames(1);
  EXPECT_NE(engine().Find("Game"), nullptr);
  EXPECT_TRUE(AppMgr::Instance());
  EXPECT_TRUE(AppResMgr::Instance());
  EXPECT_TRUE(DezezOvuridIrived::ResMgr::Instance());
  EXPECT_NE(AppMain::Instance(), nullptr);
}

TEST_F(BootTest, EnterGameKeepsOnlyTheLoadingViewAndLoadsTheSceneStart) {
  Boot(3);
  platform::BuiltInScenes::Add({"start", {{"Game", -1, {}, false, true}}});
  AppUIMgr& ui = AppUIMgr::Instance();
  ui.ShowUI(UIName::NetworkDiagnosticsPanel);
  AppMgr::Instance()->ShowErrorConfirm("Tips", "No answer", [] {});
  for (UIName id : {UIName::HotUpdatePanel, UIName::MessageBoxPanel, UIName::LoadingPanel,
                    UIName::NetworkDiagnosticsPanel})
    ASSERT_TRUE(ui.ExistUI(id)) << UINameText(id);
  std::weak_ptr<platform::ui::Container> loadingView = ui.GetUI(UIName::LoadingPanel)->ObjUI;
  log_->Clear();

  AppMgr::Instance()->EnterGame();  // its log lines belong to the game-init chain around it
  for (UIName id : {UIName::HotUpdatePanel, UIName::MessageBoxPanel, UIName::NetworkDiagnosticsPanel})
    EXPECT_FALSE(ui.ExistUI(id)) << UINameText(id);
  // The loading view stays as it was, though the start panel took the package "Start" with it.
  EXPECT_EQ(ui.GetUI(UIName::LoadingPanel)->ObjUI, loadingView.lock());
  ASSERT_EQ(ui.GetLayerNormal()->numChildren(), 1u);
  EXPECT_EQ(ui.GetLayerNormal()->children()[0]->name(), "LoadingPanel");
  EXPECT_EQ(platform::ui::Toolkit::Get().packages().GetByName("Start"), nullptr);

  // "start" replaces the boot scene, through the bundle manager's held-activation load
  // (progress 0.9, 0.94, 0.98, 1.0 a frame each, then activation).
  Frames(8);
  EXPECT_EQ(engine().GetActiveScene().name, "start");
  ASSERT_EQ(engine().LoadedScenes().size(), 1u);
  EXPECT_NE(engine().Find("Game"), nullptr);
  EXPECT_TRUE(ui.ExistUI(UIName::LoadingPanel));
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

struct FirstLaunchCase {
  int stored;  // -1: absent
  int events;
};

TEST_F(BootTest, FirstLaunchEventOncePerInstall) {
  for (auto c : {FirstLaunchCase{-1, 1}, FirstLaunchCase{0, 1}, FirstLaunchCase{1, 0}}) {
    SCOPED_TRACE(c.stored);
    engine_.reset();
    data_ = std::make_unique<testsupport::TempDir>();
    FreshProcess();
    if (c.stored >= 0) engine().prefs().SetInt("FirstLaunch", c.stored);
    log_->Clear();
    Boot(3);
    EXPECT_EQ(Records("1"), c.events);
    // Set once the record's line is on disk.
    EXPECT_TRUE(testsupport::RunFramesUntil(engine(),
                                            [&] { return engine().prefs().GetInt("FirstLaunch", -1) == 1; }));

    // The next start of the same install sends nothing.
    FreshProcess();
    log_->Clear();
    Boot(3);
    EXPECT_EQ(Records("1"), 0);
  }
}

TEST_F(BootTest, AFirstLaunchRecordNeitherCachedNorTakenIsSentAgain) {
  std::filesystem::create_directories(data_->path() + "/data/dotReportNew.txt/x");  // no cache write
  analytics_.Handle("/tallowR/log", [](const testsupport::TestServer::Request&) {
    return testsupport::TestServer::Reply{500, "", {}};
  });
  Boot(3);
  ASSERT_EQ(Records("1"), 1);
  // The refusal lands: its status line is logged.
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return log_->Contains("HTTP/1.1 500"); }));
  EXPECT_EQ(engine().prefs().GetInt("FirstLaunch", -1), -1);

  FreshProcess();
  log_->Clear();
  Boot(3);
  EXPECT_EQ(Records("1"), 1);
}

TEST_F(BootTest, WithoutAnalyticsReporterTheFirstLaunchStaysPending) {
  platform::BuiltInScenes::Add({"bare", {{"AppMain", -1, {std::string(AppMain::kTypeName)}, true, true}}});
  engine().LoadScene("bare");
  Frames(3);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);
  EXPECT_EQ(engine().prefs().GetInt("FirstLaunch", -1), -1);
}

}  // namespace
}  // namespace AppEntry
