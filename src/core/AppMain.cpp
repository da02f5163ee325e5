#include "core/AppMain.h"

#include "analytics/CrashSightMgr.h"
#include "analytics/LocalAnalytics.h"
#include "analytics/SDKMgr.h"
#include "bundles/ResMgr.h"
#include "core/AppLogMgr.h"
#include "core/AppMgr.h"
#include "core/InitLang.h"
#include "hotupdate/AppResMgr.h"
#include "platform/Application.h"
#include "platform/Engine.h"
#include "platform/TestReset.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {

// Gives the test reset access to the private cached instance, so that one run's component is not
// carried into the next.
struct AppMainReset {
  static void Reset() { AppMain::_instance.reset(); }
};

namespace {
// These constants exist for their initialisers, which register the component and the reset during
// static initialisation.
[[maybe_unused]] const bool kRegistered = platform::ComponentRegistry::Register<AppMain>();
[[maybe_unused]] const bool kReset = platform::TestReset::Register(&AppMainReset::Reset);
}  // namespace

AppMain* AppMain::Instance() {
  if (!_instance) _instance = platform::Ref<AppMain>(platform::Engine::Get().FindObjectOfType<AppMain>());
  return _instance.get();
}

const std::vector<std::string>& AppMain::AOTMetaAssemblyNames() {
  static const std::vector<std::string> names = {"launcher", "runtime.core", "runtime.system", "runtime.linq",
                                                 "protocol.buffers"};
  return names;
}

void AppMain::Start() {
  platform::SetDefaultCulture("en-US");
  // A root that was set beforehand is kept; otherwise the new one hangs under this object.
  if (!GoManagerRoot) {
    platform::GameObject* root = engine().CreateGameObject("AppManager", &gameObject());
    GoManagerRoot = platform::Ref<platform::GameObject>(root);
  }
  StartTask(StartUp());
}

platform::Task AppMain::StartUp() {
  co_await platform::EndOfFrame();

  platform::Ref<platform::GameObject> root = GoManagerRoot;
  ComponentSingleton<AppMgr>::CreateInstance(false, root, "AppMgr");
  ComponentSingleton<AppResMgr>::CreateInstance(false, root, "GameResMgr");
  ComponentSingleton<DezezOvuridIrived::ResMgr>::CreateInstance(true, nullptr, "ResMgr");
  InitLang::Instance().Init();
  AppUIMgr::Instance().Init();
  AppUIMgr::Instance().ShowUI(UIName::LoadingPanel);
  AppUIMgr::Instance().ShowUI(UIName::HotUpdatePanel);

  co_await platform::EndOfFrame();

  CrashSightMgr::Instance().InitCrash();
  if (AppResMgr* res = AppResMgr::Instance().get()) res->StartCheckVersion();
  SDKMgr::Instance().InitSDK();
  SDKMgr::Instance().SendSDKEventByIsNew("LAUNCH_GAME");
  platform::PlayerPrefs& prefs = engine().prefs();
  if (prefs.GetInt("FirstLaunch", 0) == 0) {
    if (LocalAnalytics* analytics = LocalAnalytics::Instance()) {
      // The reporter sets "FirstLaunch" once the record is safe: cached on disk or taken.
      analytics->LogCustomEventOnce("1", "FirstLaunch");
    } else {
      // Left at 0 so that the next start sends the first-launch event.
      AppLogMgr::LogError("the boot scene has no analytics reporter; first-launch event not sent");
    }
  }
}

void RegisterBootScene() {
  platform::SceneDesc boot;
  boot.name = kBootSceneName;
  // The analytics reporter sits on the same object as the boot component, so StartUp can find it
  // when it sends the first-launch event.
  boot.objects.push_back(
      {"AppMain", -1, {std::string(AppMain::kTypeName), std::string(LocalAnalytics::kTypeName)}, true, true});
  platform::BuiltInScenes::Add(std::move(boot));
}

}  // namespace AppEntry
