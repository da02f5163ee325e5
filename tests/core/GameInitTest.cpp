// The game init after a successful update, over a real local store: the bundle manager's
// initialisation, the metadata images, the main module from its verified bundle, the hook
// binding and the hand-over to "start"; and what a damaged or missing module bundle leads to.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundles/ResMgr.h"
#include "core/AppDefine.h"
#include "core/AppMgr.h"
#include "core/DllFuncCaller.h"
#include "core/InitLang.h"
#include "hotupdate/AppResMgr.h"
#include "platform/Files.h"
#include "platform/ModuleRuntime.h"
#include "platform/ui/TestDriver.h"
#include "support/BundleFixtures.h"
#include "support/EngineFixture.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

using DezezOvuridIrived::ResMgr;
using platform::ui::TestDriver;
using ::testing::ElementsAre;

// Builds a metadata image that registers with OK: the magic, the name ended by a newline, and 32
// filler bytes. Text without the magic, such as "not an image", is refused with BAD_IMAGE_FORMAT.
std::string Image(const std::string& name) {
  return std::string(platform::AotMetadata::kMagic) + name + "\n" + std::string(32, '\x7f');
}

// A library that can't be read gives an empty string, so the failure shows up later, in the chain
// under test, and not here.
std::string ModuleBytes(const std::string& variant) {
  return platform::Files::ReadAll(std::string(TEST_MODULE_DIR) + "/test_module_" + variant + ".so")
      .value_or("");
}

class GameInitTest : public testsupport::EngineTest {
 protected:
  void WriteStore(const std::string& moduleBytes, bool withMainEntry = true) {
    testsupport::BundleBuilder aot("hotupdatedll/aotdll"), main("hotupdatedll/maindll"), start("start");
    // The refused image sits between two good ones, which shows that a failure in the middle
    // doesn't keep "launcher" from being registered.
    aot.Text("runtime.core", Image("runtime.core"), "assets/resourcesassets/hotupdatedll/runtime.core.bytes")
        .Text("broken", "not an image", "assets/resourcesassets/hotupdatedll/broken.bytes")
        .Text("launcher", Image("launcher"), "assets/resourcesassets/hotupdatedll/launcher.bytes");
    // Without the main entry the same bytes are stored under another name, so the bundle itself is
    // intact and only the lookup of "gamelogic" can fail.
    if (withMainEntry)
      main.Text("gamelogic", moduleBytes, "assets/resourcesassets/hotupdatedll/gamelogic.so.bytes");
    else
      main.Text("other", moduleBytes, "assets/resourcesassets/hotupdatedll/other.so.bytes");
    start.Scene({"start", {{"Game", -1, {}, false, true}}});
    store_ = testsupport::WriteLocalStore(platform::App().persistentDataPath(), "1.0.0.1",
                                          {{aot.content()}, {main.content()}, {start.content()}});
  }
  // Sets up by hand the managers and panels the game init expects, without the boot scene. Both
  // panels are opened because the hand-over treats them differently: LoadingPanel stays and
  // HotUpdatePanel is closed. The log is cleared last, so the tests see only lines from the game
  // init itself.
  void StartManagers() {
    ComponentSingleton<AppMgr>::CreateInstance(false, nullptr, "AppMgr");
    ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr");
    ComponentSingleton<ResMgr>::CreateInstance(true, nullptr, "ResMgr");
    InitLang::Instance().Init();
    AppUIMgr::Instance().Init();
    AppUIMgr::Instance().ShowUI(UIName::LoadingPanel);
    AppUIMgr::Instance().ShowUI(UIName::HotUpdatePanel);
    log_->Clear();
  }
  // Keeps the chain's own lines in log order and drops the rest, so the exact comparison doesn't
  // depend on what other parts log in between.
  std::vector<std::string> NativeAndRegistrationLines() const {
    std::vector<std::string> out;
    for (const std::string& t : log_->Texts())
      if (t.starts_with("[Native]") || t.starts_with("LoadMetadataForAOTAssembly")) out.push_back(t);
    return out;
  }
  bool BoxOpen() const { return AppUIMgr::Instance().ExistUI(UIName::MessageBoxPanel); }

  testsupport::BuiltStore store_;
};

TEST_F(GameInitTest, TheChainRegistersLoadsBindsAndEntersTheStartScene) {
  WriteStore(ModuleBytes("all"));
  StartManagers();
  AppMgr::Instance()->StartGameInit();
  // The chain and the scene load after it are spread over frames; twelve must be enough for both.
  Frames(12);
  EXPECT_THAT(
      NativeAndRegistrationLines(),
      ElementsAre("[Native]StartGameInit", "[Native]ReadSync Init AssetBundle Config.",
                  "LoadMetadataForAOTAssembly:runtime.core. mode:SuperSet ret:OK",
                  "LoadMetadataForAOTAssembly:broken. mode:SuperSet ret:BAD_IMAGE_FORMAT",
                  "LoadMetadataForAOTAssembly:launcher. mode:SuperSet ret:OK",
                  "[Native]start load maindll ab", "[Native]start Assembly.Load",
                  "[Native]start DllFuncCaller.Init", "[Native]start EnterGame", "[Native]end EnterGame"));
  EXPECT_TRUE(platform::AotMetadata::IsRegistered("launcher"));
  EXPECT_TRUE(DllFuncCaller::IsSimulator());  // the module's hook is bound
  EXPECT_EQ(engine().GetActiveScene().name, "start");
  EXPECT_NE(engine().Find("Game"), nullptr);
  EXPECT_TRUE(AppUIMgr::Instance().ExistUI(UIName::LoadingPanel));
  EXPECT_FALSE(AppUIMgr::Instance().ExistUI(UIName::HotUpdatePanel));
  EXPECT_FALSE(BoxOpen());
}

// Nothing unverified or unloadable runs: each ends in the box whose Retry checks the store again.
TEST_F(GameInitTest, ADamagedMissingOrForeignModuleShowsTheErrorBoxAndNoCodeLoads) {
  struct Case {
    const char* name;
    std::string module;
    bool mainEntry;
    bool damageFile;  // the main bundle's file no longer matches its MD5
  };
  // The cases fail at different points: the check of the file, the lookup of the entry, and the
  // load of the bytes. The first two carry a real module, so its log lines would give it away if
  // it ran.
  const Case cases[] = {
      {"damaged after the check", ModuleBytes("second"), true, true},
      {"no entry of the main module", ModuleBytes("second"), false, false},
      {"not a module", "plain text, no code", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProcess();
    WriteStore(c.module, c.mainEntry);
    if (c.damageFile) {
      std::string bytes = *platform::Files::ReadAll(store_.FileOf("hotupdatedll/maindll"));
      // Flipping one bit keeps the file's size, so only a check of the content can notice the
      // damage.
      bytes[bytes.size() / 2] ^= 0x01;
      // WriteAtomic returns an error text, which is empty on success.
      ASSERT_EQ(platform::Files::WriteAtomic(store_.FileOf("hotupdatedll/maindll"), bytes), "");
    }
    StartManagers();
    AppMgr::Instance()->StartGameInit();
    Frames(12);
    EXPECT_TRUE(BoxOpen());
    // In a good run this line follows "[Native]start Assembly.Load", so its absence shows that the
    // chain stopped before binding any hook.
    EXPECT_EQ(log_->Count("[Native]start DllFuncCaller.Init"), 0);
    EXPECT_EQ(log_->Count("second "), 0);  // the second module's code never ran
    EXPECT_NE(engine().GetActiveScene().name, "start");
    EXPECT_EQ(TestDriver::PlainText("InitLayerNormal/MessageBoxPanel/TxtTiltle"),
              InitLang::Instance().Lang("ResUpdateFail"));
    // Retry: the next check runs the check and repair.
    ASSERT_TRUE(TestDriver::Click("InitLayerNormal/MessageBoxPanel/BtnOK"));
    // The default is 0, so a 1 can only come from a stored value. No frame has run since the
    // click, so the button's handler must store it directly.
    EXPECT_EQ(platform::Prefs().GetInt(AppDefine::RecordCheckMD5Result, 0), 1);
  }
}

// The hand-over itself fails: the user is not left on the loading view, the same box offers the
// check and repair.
TEST_F(GameInitTest, AStartSceneThatCannotLoadShowsTheErrorBoxWithRetry) {
  WriteStore(ModuleBytes("all"));
  const std::string file = store_.FileOf("start");
  const std::string good = *platform::Files::ReadAll(file);
  std::string bytes = good;
  for (size_t i = bytes.size() / 2; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
  ASSERT_EQ(platform::Files::WriteAtomic(file, bytes), "");
  StartManagers();
  AppMgr::Instance()->StartGameInit();
  Frames(12);
  EXPECT_EQ(log_->Count("[Native]end EnterGame"), 1);
  EXPECT_NE(engine().GetActiveScene().name, "start");
  ASSERT_TRUE(BoxOpen());
  EXPECT_TRUE(AppUIMgr::Instance().ExistUI(UIName::LoadingPanel));
  EXPECT_EQ(TestDriver::PlainText("InitLayerNormal/MessageBoxPanel/TxtTiltle"),
            InitLang::Instance().Lang("ResUpdateFail"));
  ASSERT_TRUE(TestDriver::Click("InitLayerNormal/MessageBoxPanel/BtnOK"));
  EXPECT_EQ(platform::Prefs().GetInt(AppDefine::RecordCheckMD5Result, 0), 1);
  // Once the repair put the bundle back, the chain that the check starts again gets in.
  ASSERT_EQ(platform::Files::WriteAtomic(file, good), "");
  AppMgr::Instance()->StartGameInit();
  Frames(12);
  EXPECT_EQ(engine().GetActiveScene().name, "start");
  EXPECT_NE(engine().Find("Game"), nullptr);
}

}  // namespace
}  // namespace AppEntry
