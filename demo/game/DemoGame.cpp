// The demo's game-logic module: what the launcher loads from the bundle "hotupdatedll/maindll"
// once the update has passed. It offers the launcher its hooks through "GameCSCaller" and
// brings the component of the scene "start", which shows that the game took over: a panel with
// the module's version and the texts of the demo's bundles, a log line, and a quit after a few
// seconds. Built twice, as version 1 (in the package) and version 2 (in the demo CDN's patch).
#include <memory>
#include <optional>
#include <string>

#include "bundles/LifeRef.h"
#include "bundles/ResFunc.h"
#include "core/AotFunForCall.h"
#include "core/GameCSCallerHooks.h"
#include "platform/Application.h"
#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/ModuleAbi.h"
#include "platform/Scene.h"
#include "platform/Task.h"
#include "platform/bundle/Assets.h"
#include "platform/ui/Container.h"
#include "platform/ui/Root.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Toolkit.h"
#include "ui/AppUIMgr.h"

#ifndef DEMO_MODULE_VERSION
#define DEMO_MODULE_VERSION 1
#endif

namespace {

constexpr double kSecondsShown = 3;

void Say(const std::string& what) {
  platform::Log::Info("[Demo] " + what);
}

struct GameCSCaller {
  static void SetSpineMaterial(platform::GameObject*, std::shared_ptr<platform::Material>,
                               std::shared_ptr<platform::Material>) {}
  static void ShrinkMemoryPool() {}
  static void PlaySound(int wiseId) { Say("sound " + std::to_string(wiseId)); }
  // The demo fetches no bundle on demand: the item that asked hears of it at once.
  static void DownloadAssetBundle(const std::string&, const std::string& bundleName, bool,
                                  AppEntry::DownloadAssetBundleCompletion completion) {
    if (completion) completion(nullptr, -1, "the demo downloads no bundle on demand: " + bundleName);
  }
  static std::shared_ptr<platform::Shader> ShaderFind(const std::string&) { return nullptr; }
  static std::optional<std::string> ReadLuaFileStringFromAssetBundle(const std::string&) {
    return std::nullopt;
  }
  static bool IsSimulator() { return false; }
  static bool DebugConfigDownAssetIsValid(const std::string&) { return true; }
  static void DoLoginSdkRt(int, const std::string&, const std::string&) {}
};

// The text asset `asset` of `bundle`, or "" when the store has none.
std::string ReadText(const std::string& bundle, const std::string& asset) {
  std::string text;
  DezezOvuridIrived::ResFunc::ReadAssetSync<platform::TextAsset>(
      DezezOvuridIrived::LifeRef(), bundle, asset,
      [&](platform::TextAsset* got, int32_t) {
        if (got) text = std::string(got->text());
      },
      false);
  return text;
}

// The scene "start"'s component: the game has taken over.
class StartGame : public platform::Component {
  ENGINE_COMPONENT("Demo.StartGame")

 protected:
  void Start() override {
    Say("the game took over in scene start at frame " + std::to_string(engine().time().frameCount) +
        " (module version " + std::to_string(DEMO_MODULE_VERSION) + ")");
    AppEntry::AotFunForCall::PrintTest();
    AppEntry::AppUIMgr::Instance().CloseAllUI();  // the launcher's start-up screens have done their part
    auto panel = std::make_shared<platform::ui::Container>();
    panel->set_name("DemoGame");
    panel->SetSize(720, 1280);
    Line(*panel, "Title", "Demo game: module version " + std::to_string(DEMO_MODULE_VERSION));
    Line(*panel, "Welcome", ReadText("demo/texts", "welcome"));
    if (std::string news = ReadText("demo/news", "news"); !news.empty()) Line(*panel, "News", news);
    Line(*panel, "Bye", "The demo ends in a few seconds.");
    platform::ui::Toolkit::Get().root().AddChild(panel);
    StartTask(QuitLater());
  }

 private:
  static void Line(platform::ui::Container& panel, const char* name, const std::string& text) {
    auto line = std::make_shared<platform::ui::TextField>();
    line->set_name(name);
    line->SetText(text);
    panel.AddChild(line);
  }
  platform::Task QuitLater() {
    co_await platform::WaitSecondsRealtime(kSecondsShown);
    Say("the demo ends");
    platform::App().Quit();
  }
};

[[maybe_unused]] const bool registered = platform::ComponentRegistry::Register<StartGame>();

const std::span<const LauncherModuleFunction> kHooks = AppEntry::AllHooks<GameCSCaller>();
const LauncherModuleType kTypes[] = {{AppEntry::kGameCSCallerTypeName, kHooks.data(), kHooks.size()}};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LauncherModuleTable* LauncherModuleTypes() {
  static const LauncherModuleTable table{LAUNCHER_MODULE_ABI_VERSION, kTypes, 1};
  return &table;
}
