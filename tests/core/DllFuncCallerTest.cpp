#include "core/DllFuncCaller.h"

#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

class DllFuncCallerTest : public testsupport::EngineTest {};

TEST_F(DllFuncCallerTest, UnboundHooksGiveTheirDefaults) {
  EXPECT_FALSE(DllFuncCaller::IsInit);
  EXPECT_FALSE(DllFuncCaller::IsSimulator());
  EXPECT_TRUE(DllFuncCaller::DebugConfigDownAssetIsValid("x"));
  EXPECT_EQ(DllFuncCaller::ShaderFind("Skeleton/Default"), nullptr);
  EXPECT_EQ(DllFuncCaller::ReadLuaFileStringFromAssetBundle("DataTable/Hero"), std::nullopt);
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
  int64_t result = -5;
  DllFuncCaller::DownloadAssetBundle("ab", "cd", true,
                                     [&](auto, int64_t code, const std::string&) { result = code; });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "4uo", "abcd!"}));
  DllFuncCaller::Init();
  DllFuncCaller::Init();
  EXPECT_TRUE(DllFuncCaller::IsInit);
}

}  // namespace
}  // namespace AppEntry
