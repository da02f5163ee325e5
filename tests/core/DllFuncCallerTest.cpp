#include "core/DllFuncCaller.h"

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/ModuleRuntime.h"
#include "platform/ui/Button.h"
#include "platform/ui/Root.h"
#include "platform/ui/TestDriver.h"
#include "platform/ui/Toolkit.h"

#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

class DllFuncCallerTest : public testsupport::EngineTest {};

TEST_F(DllFuncCallerTest, UnboundHooksGiveTheirDefaults) {
  EXPECT_FALSE(DllFuncCaller::IsInit);
  EXPECT_FALSE(DllFuncCaller::IsSimulator());
  // Without a hook a name counts as valid, the opposite of IsSimulator's default. The bound hooks
  // in the later tests therefore answer false here and true for IsSimulator, so an answer can't be
  // mistaken for the default.
  EXPECT_TRUE(DllFuncCaller::DebugConfigDownAssetIsValid("x"));
  EXPECT_EQ(DllFuncCaller::ShaderFind("Skeleton/Default"), nullptr);
  EXPECT_EQ(DllFuncCaller::ReadLuaFileStringFromAssetBundle("DataTable/Hero"), std::nullopt);
  // These four return nothing; the test only requires that they come back without a hook, even
  // when given null arguments.
  DllFuncCaller::SetSpineMaterial(nullptr, nullptr, nullptr);
  DllFuncCaller::ShrinkMemoryPool();
  DllFuncCaller::PlaySound(12);
  DllFuncCaller::DoLoginSdkRt(4, "user", "open");

  // Nobody would answer a download: it ends at once, without a bundle.
  int calls = 0;
  DllFuncCaller::DownloadAssetBundle(
      "0123", "ui_start", true,
      [&](std::shared_ptr<platform::AssetBundle> bundle, int64_t code, const std::string& error) {
        ++calls;
        EXPECT_EQ(bundle, nullptr);
        EXPECT_EQ(code, DllFuncCaller::kUnboundHookCode);
        EXPECT_NE(error.find("ui_start"), std::string::npos);
      });
  // No frame runs in between, so the completion must have been called inside DownloadAssetBundle
  // itself, and exactly once.
  EXPECT_EQ(calls, 1);
  DllFuncCaller::DownloadAssetBundle("0123", "ui_start", true, nullptr);  // no completion: nothing to call
}

TEST_F(DllFuncCallerTest, BoundHooksGetTheArgumentsAndGiveTheirAnswers) {
  std::vector<std::string> seen;
  DllFuncCaller::_isSimulatorDel = [] { return true; };
  DllFuncCaller::_debugConfigDownAssetIsValid = [&](const std::string& name) {
    seen.push_back(name);
    return false;
  };
  DllFuncCaller::_readLuaFileStringFromAssetBundleDel = [](const std::string& name) {
    return std::optional<std::string>("-- " + name);
  };
  DllFuncCaller::_doLoginSdkRtDel = [&](int type, const std::string& user, const std::string& id) {
    seen.push_back(std::to_string(type) + user + id);
  };
  DllFuncCaller::_downloadAssetBundle = [&](const std::string& file, const std::string& bundle, bool load,
                                            DownloadAssetBundleCompletion done) {
    seen.push_back(file + bundle + (load ? "!" : ""));
    done(nullptr, 0, "");
  };
  EXPECT_TRUE(DllFuncCaller::IsSimulator());
  EXPECT_FALSE(DllFuncCaller::DebugConfigDownAssetIsValid("x"));
  EXPECT_EQ(DllFuncCaller::ReadLuaFileStringFromAssetBundle("DataTable/Hero"), "-- DataTable/Hero");
  DllFuncCaller::DoLoginSdkRt(4, "u", "o");
  // Starts at a value the hook never passes, so the 0 below proves that the completion ran.
  int64_t result = -5;
  DllFuncCaller::DownloadAssetBundle("ab", "cd", true,
                                     [&](auto, int64_t code, const std::string&) { result = code; });
  EXPECT_EQ(result, 0);
  // One entry per recording hook, in call order: the checked name, then 4 + "u" + "o", then "ab" +
  // "cd" with "!" standing for load being true.
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "4uo", "abcd!"}));
}

// The binding against real modules (tests/modules): which hooks each module's table binds.
class DllFuncCallerBindingTest : public testsupport::EngineTest {
 protected:
  // Loads a test library from its bytes in memory, not by its path. A failed load is reported with
  // the loader's own error text, and the caller then receives null.
  static std::shared_ptr<const platform::LoadedModule> Module(const std::string& variant) {
    auto bytes = platform::Files::ReadAll(std::string(TEST_MODULE_DIR) + "/test_module_" + variant + ".so");
    std::string error;
    auto module = platform::LoadedModule::Load(
        {reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()}, &error);
    EXPECT_NE(module, nullptr) << variant << ": " << error;
    return module;
  }
};

TEST_F(DllFuncCallerBindingTest, EveryHookOfTheModuleIsBoundAndForwarded) {
  // The shared_ptr is a temporary that ends with this statement, while the hooks are called
  // afterwards. Bound hooks must therefore keep working without the caller holding the module.
  DllFuncCaller::Init(Module("all").get());
  EXPECT_TRUE(DllFuncCaller::IsInit);
  DllFuncCaller::SetSpineMaterial(nullptr, nullptr, nullptr);
  DllFuncCaller::ShrinkMemoryPool();
  DllFuncCaller::PlaySound(12);
  // Differs from the 7 that this module's download hook must deliver.
  int64_t code = 0;
  DllFuncCaller::DownloadAssetBundle("md5", "ui/a", true,
                                     [&](auto, int64_t c, const std::string&) { code = c; });
  DllFuncCaller::ShaderFind("Skeleton/Default");
  DllFuncCaller::DoLoginSdkRt(4, "name", "id");
  EXPECT_EQ(log_->Texts(),
            (std::vector<std::string>{"all SetSpineMaterial", "all ShrinkMemoryPool", "all PlaySound 12",
                                      "all DownloadAssetBundle md5 ui/a true",
                                      "all ShaderFind Skeleton/Default", "all DoLoginSdkRt 4 name id"}));
  EXPECT_EQ(code, 7);
  EXPECT_EQ(DllFuncCaller::ReadLuaFileStringFromAssetBundle("DataTable/Hero"), "lua of DataTable/Hero");
  EXPECT_TRUE(DllFuncCaller::IsSimulator());
  EXPECT_FALSE(DllFuncCaller::DebugConfigDownAssetIsValid("ok"));

  // A second Init, with another module, binds nothing new.
  DllFuncCaller::Init(Module("second").get());
  log_->Clear();
  DllFuncCaller::PlaySound(3);
  EXPECT_EQ(log_->Texts(), (std::vector<std::string>{"all PlaySound 3"}));
}

TEST_F(DllFuncCallerBindingTest, AButtonsSoundIdReachesTheModulesPlaySound) {
  DllFuncCaller::Init(Module("playsound_only").get());
  // Init binds the module's side and this call the toolkit's side; the click sound needs both to
  // reach PlaySound.
  DllFuncCaller::InstallToolkitHooks();
  auto btn = std::make_shared<platform::ui::Button>();
  btn->set_name("Btn");
  btn->SetSize(100, 100);
  platform::ui::Toolkit::Get().root().AddChild(btn);
  for (const char* sound : {"12", "ui://Start/Click"}) {
    btn->SetSound(sound);
    ASSERT_TRUE(platform::ui::TestDriver::Click("Btn"));
  }
  EXPECT_EQ(log_->Count("playsound_only PlaySound"), 1);
  EXPECT_TRUE(log_->Contains("playsound_only PlaySound 12"));
}

TEST_F(DllFuncCallerBindingTest, WhatTheModuleLacksOrGetsWrongStaysUnbound) {
  struct Case {
    const char* variant;
    bool playSound;     // PlaySound reaches the module
    bool simulator;     // IsSimulator answers the module's true
    const char* error;  // a logged error, "" for none
  };
  const Case cases[] = {
      {"playsound_only", true, false, ""},
      {"wrong_signature", false, true, "GameCSCaller.PlaySound is void(long), not void(int); left unbound"},
      {"no_hook_type", false, false, "the main module has no type GameCSCaller"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    FreshProcess();
    log_->Clear();
    DllFuncCaller::Init(Module(c.variant).get());
    EXPECT_EQ(log_->Count(platform::LogLevel::Error), c.error[0] ? 1 : 0);
    if (c.error[0]) {
      EXPECT_TRUE(log_->Contains(c.error));
    }
    // That was the one binding of the run, whatever it found: a later module binds nothing.
    EXPECT_TRUE(DllFuncCaller::IsInit);
    DllFuncCaller::Init(Module("all").get());
    log_->Clear();
    DllFuncCaller::PlaySound(12);
    EXPECT_EQ(log_->Contains(std::string(c.variant) + " PlaySound 12"), c.playSound);
    EXPECT_EQ(DllFuncCaller::IsSimulator(), c.simulator);
    EXPECT_TRUE(DllFuncCaller::DebugConfigDownAssetIsValid("ok"));  // unbound in all three: its default
    EXPECT_EQ(DllFuncCaller::ShaderFind("x"), nullptr);
  }
}

}  // namespace
}  // namespace AppEntry
