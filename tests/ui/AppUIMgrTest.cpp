/*
 * Drives the UI manager against a live toolkit tree and checks what lands in the two layers, the
 * package store and the log. The fixture base supplies the manager, toolkit, engine and log; tests
 * then show or close panels by id and read the result through the layer children or widget paths.
 * Tests that need another channel or resource folder call Restart before they show anything.
 * Native hooks are static members of DllFuncCaller, so a test binds them before the step that is
 * meant to reach them.
 */
#include "ui/AppUIMgr.h"

#include <gmock/gmock.h>

#include "core/DllFuncCaller.h"
#include "platform/Renderer.h"
#include "platform/SkeletonAnimation.h"
#include "platform/ui/Button.h"
#include "platform/ui/EngineObjectHost.h"
#include "platform/ui/Loader.h"
#include "platform/ui/Root.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/TextField.h"
#include "platform/ui/TextInput.h"
#include "ui/HotUpdatePanel.h"
#include "ui/LoadingPanel.h"
#include "ui/UiTestSupport.h"

namespace AppEntry {
namespace {

using platform::ui::TestDriver;
using ::testing::ElementsAre;

class AppUIMgrTest : public UiTest {
 protected:
  // Names come from the views in child order, the latest shown last, so one comparison checks both
  // presence and stacking. The hot update panel appears here as "StartPanel", the name of its
  // view.
  std::vector<std::string> Shown() const {
    std::vector<std::string> names;
    for (auto& v : AppUIMgr::Instance().GetLayerNormal()->children())
      names.push_back(v->name());
    return names;
  }
  // Shows the four ids that have a panel, in an order the close-all test relies on. The message
  // box is the one that needs data: six items, whose last two, the actions, may be null.
  void ShowAll() {
    mgr().ShowUI(UIName::LoadingPanel);
    mgr().ShowUI(UIName::HotUpdatePanel);
    mgr().ShowUI(UIName::NetworkDiagnosticsPanel);
    mgr().ShowUI(UIName::MessageBoxPanel, UIData{"t", "m", "Ok", "", nullptr, nullptr});
  }
};

TEST_F(AppUIMgrTest, InitBuildsTheRegistryLayersAndToolkitSettings) {
  // A count of exactly 1 also proves that set-up does not initialise the manager twice.
  EXPECT_EQ(log_->Count("[Native]InitUI(C#)."), 1);
  for (UIName id : {UIName::HotUpdatePanel, UIName::MessageBoxPanel, UIName::LoadingPanel,
                    UIName::NetworkDiagnosticsPanel})
    EXPECT_NE(mgr().GetUI(id), nullptr) << UINameText(id);
  // These ids exist in the enum but have no panel behind them, so the lookup gives null.
  for (UIName id : {UIName::StartPanel, UIName::GameNoticePanel, UIName::AgeTipsPanel})
    EXPECT_EQ(mgr().GetUI(id), nullptr) << UINameText(id);
  EXPECT_NE(dynamic_cast<HotUpdatePanel*>(mgr().GetUI(UIName::HotUpdatePanel)), nullptr);
  // The resource name is the component to build and may differ from the id, here by the missing
  // "Panel".
  EXPECT_EQ(mgr().GetUI(UIName::NetworkDiagnosticsPanel)->UIResName, "NetworkDiagnostics");
  // This flag decides whether closing a panel also drops its package; the close-all test below
  // shows the effect.
  EXPECT_TRUE(mgr().GetUI(UIName::HotUpdatePanel)->NeedRemovePackage);
  EXPECT_FALSE(mgr().GetUI(UIName::LoadingPanel)->NeedRemovePackage);

  auto& root = tk().root().children();
  // Stops here on a wrong count, because the next lines index both entries.
  ASSERT_EQ(root.size(), 2u);
  EXPECT_EQ(root[0]->name(), "InitLayerNormal");
  EXPECT_EQ(root[0]->displayName(), "InitLayerNormal");
  EXPECT_EQ(root[1], mgr().GetLayerTop());
  EXPECT_EQ(root[1]->name(), "InitLayerTop");

  auto& s = tk().settings();
  EXPECT_EQ(s.defaultFont, "Roboto-Regular");
  EXPECT_FALSE(s.customBold("Roboto-Regular"));
  EXPECT_FALSE(s.brighterTextOnDesktop);
  EXPECT_TRUE(s.enhancedTextOutlineEffect);
  // The default channel selects no branch, which reads as an empty string.
  EXPECT_EQ(tk().packages().branch(), "");
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(AppUIMgrTest, ButtonSoundsReachTheModuleHookThroughTheForwarder) {
  std::vector<int> played;
  DllFuncCaller::_playSoundDel = [&](int id) { played.push_back(id); };
  auto btn = std::make_shared<platform::ui::Button>();
  btn->set_name("Btn");
  btn->SetSize(100, 100);
  tk().root().AddChild(btn);
  // Only "12" is a whole id. The URL and the empty string are not numbers, the leading blank is
  // refused, and 2147483648 is one above the largest 32-bit int, so five clicks give one played
  // sound.
  for (const char* sound : {"12", "ui://Start/Click", "", " 12", "2147483648"}) {
    btn->SetSound(sound);
    // The click itself has to land each time; otherwise a missing sound would prove nothing about
    // the sound string.
    ASSERT_TRUE(TestDriver::Click("Btn"));
  }
  EXPECT_THAT(played, ElementsAre(12));
}

TEST_F(AppUIMgrTest, ToolkitHooksReachTheForwardersAndTheIdeographRule) {
  using platform::Material;
  using platform::Shader;
  using platform::SkeletonAnimation;
  // Text inputs weigh the units that InputUtil::CheckChinese holds for (up to U+9FBB).
  auto input = std::make_shared<platform::ui::TextInput>();
  tk().root().AddChild(input);
  // With a limit of 6 and a weight of 2 per ideograph, four characters can already fill the field.
  input->SetMaxLength(6);
  input->cnOccupyCharNum = 2;
  input->InsertText("a中文\u9FBCb");  // 1 + 2 + 2 + 1, then 7 > 6
  // Only the "b" that would pass the limit is dropped; the part of the insert that fits is kept.
  EXPECT_EQ(input->text(), "a中文\u9FBC");

  // An animation wrapped with cloned materials, as a graph of a panel hosts it.
  platform::GameObject* anim = engine().CreateGameObject("Anim");
  auto body = std::make_shared<Material>(Material{"Body", nullptr, 2000});
  anim->AddComponent<platform::Renderer>()->sharedMaterials = {body};
  // Hands the host back so that the caller can hold on to it while it checks the result.
  auto wrap = [&] {
    auto host = std::make_shared<platform::ui::EngineObjectHost>();
    host->SetWrapTarget(anim, true, true);
    return host;
  };

  // Unbound: the forwarders' defaults (no shader, nothing happens).
  auto* unbound = engine().CreateGameObject("A")->AddComponent<SkeletonAnimation>();
  // The shaders are looked up while the component is being added, so with no hook bound at that
  // moment both stay null.
  EXPECT_EQ(unbound->skeletonShader, nullptr);
  EXPECT_EQ(unbound->ghostShader, nullptr);
  wrap();

  // Bound as the module's hook table binds them.
  std::vector<std::string> shadersAsked;
  // Has to be bound before component "B" is added. Recording the names shows which shaders were
  // asked for and in which order: skeleton first, then ghost.
  DllFuncCaller::_shaderFindDel = [&](const std::string& name) {
    shadersAsked.push_back(name);
    return std::make_shared<Shader>(Shader{name});
  };
  std::vector<std::pair<std::string, std::string>> materials;
  // Receives the original material and its clone for the wrapped object, which lets the test see
  // the pair by name.
  DllFuncCaller::_setSpineMaterialDel = [&](platform::GameObject* target, std::shared_ptr<Material> mat,
                                            std::shared_ptr<Material> newMat) {
    EXPECT_EQ(target, anim);
    materials.emplace_back(mat->name, newMat->name);
  };
  auto* bound = engine().CreateGameObject("B")->AddComponent<SkeletonAnimation>();
  ASSERT_NE(bound->skeletonShader, nullptr);
  EXPECT_EQ(bound->ghostShader->name, SkeletonAnimation::kGhostShaderName);
  EXPECT_THAT(shadersAsked,
              ElementsAre(SkeletonAnimation::kSkeletonShaderName, SkeletonAnimation::kGhostShaderName));
  auto host = wrap();
  // One material on the renderer gives one call, and the clone carries the original name plus "
  // (Instance)".
  EXPECT_THAT(materials, ElementsAre(std::make_pair(std::string("Body"), std::string("Body (Instance)"))));
}

TEST_F(AppUIMgrTest, OvraMajiaChannelsChooseTheBranch) {
  struct Case {
    const char* channel;
    const char* branch;
  };
  // 8 lies directly below the first matching channel, so a comparison that is off by one would
  // show up.
  for (Case c :
       {Case{"9", "OvraMajia"}, Case{"10", "OvraMajia"}, Case{"1", ""}, Case{"8", ""}, Case{"77", ""}}) {
    SCOPED_TRACE(c.channel);
    // The branch is already set once start-up is over, before any panel is shown, so each channel
    // needs its own start.
    Restart(720, 1280, c.channel);
    EXPECT_EQ(tk().packages().branch(), c.branch);
    mgr().ShowUI(UIName::HotUpdatePanel);
    auto logo = TestDriver::FindAs<platform::ui::Loader>("InitLayerNormal/StartPanel/ImgLogo");
    ASSERT_NE(logo, nullptr);
    // The logo follows the branch: a non-empty one switches the address from "Logo" to
    // "LogoOvraMajia".
    EXPECT_EQ(logo->url(), std::string(c.branch).empty() ? "ui://Start/Logo" : "ui://Start/LogoOvraMajia");
  }
}

TEST_F(AppUIMgrTest, IdsWithoutAPanelChangeNothing) {
  ShowAll();
  // Comparing dumps from before and after covers the four open views at once instead of checking
  // each.
  std::string before = TestDriver::Dump();
  for (UIName id : {UIName::StartPanel, UIName::GameNoticePanel, UIName::AgeTipsPanel}) {
    // Even with full message box data, an id without a panel is skipped quietly, without an error
    // in the log.
    mgr().ShowUI(id, UIData{"t", "m", "Ok", "", nullptr, nullptr});
    mgr().CloseUI(id);
    EXPECT_FALSE(mgr().ExistUI(id));
  }
  EXPECT_EQ(TestDriver::Dump(), before);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

TEST_F(AppUIMgrTest, ShowBuildsAFreshViewAboveTheOthers) {
  mgr().ShowUI(UIName::LoadingPanel);
  mgr().ShowUI(UIName::HotUpdatePanel);
  // A weak pointer does not keep the old view alive, so its expiry proves that the second show let
  // go of it.
  std::weak_ptr<platform::ui::Container> first = mgr().GetUI(UIName::LoadingPanel)->ObjUI;
  mgr().ShowUI(UIName::LoadingPanel);
  EXPECT_TRUE(first.expired());
  // The loading panel was shown first, but showing it again rebuilt it on top, which moves it
  // behind "StartPanel" in the list.
  EXPECT_THAT(Shown(), ElementsAre("StartPanel", "LoadingPanel"));
  auto* loading = dynamic_cast<LoadingPanel*>(mgr().GetUI(UIName::LoadingPanel));
  // The panel's widget pointer has to be set again after the rebuild, now for the new view.
  ASSERT_NE(loading->ImgSpine, nullptr);
  EXPECT_EQ(loading->ImgSpine->name(), "ImgSpine");
}

TEST_F(AppUIMgrTest, CloseAllKeepsTheListedPanelsAndTheStartPanelTakesItsPackage) {
  ShowAll();
  EXPECT_THAT(Shown(), ElementsAre("LoadingPanel", "StartPanel", "NetworkDiagnostics", "MessageBoxPanel"));
  // The argument lists the ids to keep, not those to close.
  mgr().CloseAllUI({UIName::LoadingPanel});
  EXPECT_THAT(Shown(), ElementsAre("LoadingPanel"));
  EXPECT_TRUE(mgr().ExistUI(UIName::LoadingPanel));
  // The start panel's remove flag takes the package away even though the loading panel, built from
  // the same package, is still open.
  EXPECT_EQ(tk().packages().GetByName("Start"), nullptr);
  mgr().CloseUI(UIName::HotUpdatePanel);  // not shown: nothing

  // Without the package, a show adds it again.
  mgr().ShowUI(UIName::MessageBoxPanel, UIData{"t", "m", "Ok", "", nullptr, nullptr});
  EXPECT_NE(tk().packages().GetByName("Start"), nullptr);
  // The message box is still open from the line above; showing it again replaces it, so the set of
  // four is complete but not doubled.
  ShowAll();
  mgr().CloseAllUI();
  EXPECT_TRUE(Shown().empty());
  for (UIName id : {UIName::HotUpdatePanel, UIName::MessageBoxPanel, UIName::LoadingPanel,
                    UIName::NetworkDiagnosticsPanel})
    EXPECT_FALSE(mgr().ExistUI(id));
  // Closing the start panel removed the package; closing the others keeps it absent.
  EXPECT_EQ(tk().packages().GetByName("Start"), nullptr);
}

TEST_F(AppUIMgrTest, AMissingPackageComponentOrWidgetIsALoggedError) {
  testsupport::TempDir pkg;
  // The empty folder serves as the resource root, so the package lookup has nothing to find.
  Restart(720, 1280, "1", pkg.path());  // no InitUI/Start at all
  mgr().ShowUI(UIName::LoadingPanel);
  EXPECT_FALSE(mgr().ExistUI(UIName::LoadingPanel));
  EXPECT_EQ(log_->Count("UI package InitUI/Start: not found"), 1);
  // One failed show gives two log lines: the package store reports the missing file and the
  // manager reports the panel it could not build.
  EXPECT_EQ(log_->Count("ShowUI LoadingPanel: no UI package Start"), 1);

  // This package has no LoadingPanel component, and its message box lacks TxtInfo and BtnCancel.
  // That separates a missing component from missing widgets.
  pkg.Write("resources/InitUI/Start.json", R"({"name": "Start", "components": {
    "MessageBoxPanel": {"controllers": [{"name": "CtrlMsgBoxType", "pages": ["OkAndCancel", "Ok"]}],
      "children": [{"type": "text", "name": "TxtTiltle"}, {"type": "button", "name": "BtnOK", "size": [100, 50]}]}}})");
  Restart(720, 1280, "1", pkg.path());
  mgr().ShowUI(UIName::LoadingPanel);
  EXPECT_FALSE(mgr().ExistUI(UIName::LoadingPanel));
  EXPECT_EQ(log_->Count("UI package Start has no component LoadingPanel"), 1);
  int oks = 0;
  mgr().ShowUI(UIName::MessageBoxPanel,
               UIData{"t", "m", "Ok", "Cancel", PopupAction([&] { ++oks; }), nullptr});
  // A missing component refuses the show, but missing widgets are only logged: the box opens and
  // its OK button still works.
  EXPECT_TRUE(mgr().ExistUI(UIName::MessageBoxPanel));
  EXPECT_EQ(log_->Count("Start/MessageBoxPanel: no widget TxtInfo"), 1);
  EXPECT_EQ(log_->Count("Start/MessageBoxPanel: no widget BtnCancel"), 1);
  EXPECT_TRUE(TestDriver::Click(std::string(kBox) + "/BtnOK"));
  EXPECT_EQ(oks, 1);
}

TEST_F(AppUIMgrTest, VietnamNoticeGoesIntoTheGameView) {
  // The loader callback returns the package text directly and ignores its arguments, so no file is
  // needed.
  tk().packages().AddPackage("game/Hud", [](const std::string&, const std::string&) {
    return std::optional<std::string>(R"({"name": "Hud", "components": {"WidgetVietnam": {
      "children": [{"type": "text", "name": "TxtDesc", "xy": [10, 20]}]}}})");
  });
  auto view = std::make_shared<platform::ui::Container>();
  mgr().AddVietnamUi(view.get(), "Hud");
  auto widget = std::dynamic_pointer_cast<platform::ui::Container>(view->GetChild("WidgetVietnam"));
  ASSERT_NE(widget, nullptr);
  // The notice lies over the game view and must not take touches meant for it.
  EXPECT_FALSE(widget->touchable());
  auto desc = widget->GetChildAs<platform::ui::TextField>("TxtDesc");
  EXPECT_EQ(desc->text(), "Chơi game quá 180 phút mỗi ngày sẽ ảnh hưởng xấu đến sức khoẻ.");
  EXPECT_EQ(desc->x(), 10);
  // x keeps the 10 from the package, while y is replaced: 1280 - 174 = 1106 instead of 20, which
  // ties the text to the bottom edge.
  EXPECT_EQ(desc->y(), 1280 - 174);

  // An unknown package and a null view each log one error and add nothing, hence 2 errors and
  // still one child.
  mgr().AddVietnamUi(view.get(), "NoSuchPackage");
  mgr().AddVietnamUi(nullptr, "Hud");
  EXPECT_EQ(view->numChildren(), 1u);
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 2);
}

TEST_F(AppUIMgrTest, ToastBeforeAndAfterTheStartPanelIsHarmless) {
  // The toast comes with the start panel, so "early" and "late" have no widget to write to and
  // must pass without an error.
  mgr().ShowSystemMsg("early");
  mgr().ShowUI(UIName::HotUpdatePanel);
  mgr().ShowSystemMsg("shown");
  mgr().CloseUI(UIName::HotUpdatePanel);
  mgr().ShowSystemMsg("late");
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 0);
}

}  // namespace
}  // namespace AppEntry
