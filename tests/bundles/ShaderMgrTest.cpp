// The shader cache: the warm-up bundle's shaders (the UI toolkit's own left out), and lookups
// of new names that cost the engine one lookup each, found or not.
#include "bundles/ShaderMgr.h"

#include <gtest/gtest.h>

#include "BundleManagerFixture.h"

namespace DezezOvuridIrived {
namespace {

using testing_support::BundleManagerTest;

using ShaderMgrTest = BundleManagerTest;

TEST_F(ShaderMgrTest, WarmUpBuildsTheCacheFromTheCommonShaderBundle) {
  Bundle("shader/common_shader")
      .Shader("Game/Water")
      .Shader("UIToolkit/Image")
      .Shader("Mobile/UI/Default")
      .ShaderVariants("CommonShaderVariant", {"Game/Water"});
  Init();
  const int warmups = platform::Shaders::WarmupCount();
  mgr_->ShaderPreloadWarmup();
  EXPECT_EQ(platform::Shaders::WarmupCount(), warmups + 1);
  ASSERT_TRUE(ShaderMgr::shaderCache);
  EXPECT_EQ(ShaderMgr::shaderCache->size(), 1u);
  ASSERT_TRUE(ShaderMgr::shaderCache->contains("Game/Water"));
  EXPECT_EQ(ShaderMgr::Find("Game/Water")->name, "Game/Water");
  // The manager owns the resident bundle.
  EXPECT_TRUE(IsOpen("shader/common_shader"));
  EXPECT_TRUE(Item("shader/common_shader")->IsResident);
}

TEST_F(ShaderMgrTest, AMissingNameIsLookedUpOnceAndLoggedOnce) {
  EXPECT_EQ(ShaderMgr::Find("Game/Fog"), nullptr);
  // Cached as missing: a shader of that name added to the engine since is not looked up.
  platform::Shaders::AddBuiltIn("Game/Fog");
  EXPECT_EQ(ShaderMgr::Find("Game/Fog"), nullptr);
  EXPECT_EQ(log_->Count("Shader not exist: Game/Fog"), 1);
  // A new name the engine has is found and cached.
  platform::Shaders::AddBuiltIn("Game/Sky");
  EXPECT_NE(ShaderMgr::Find("Game/Sky"), nullptr);
  // A rebuild starts from scratch; a later shader of one name replaces an earlier one.
  auto first = std::make_shared<platform::Shader>(platform::Shader{"Game/Rock"});
  auto second = std::make_shared<platform::Shader>(platform::Shader{"Game/Rock"});
  ShaderMgr::BuildCache({first, second, nullptr});
  EXPECT_EQ(ShaderMgr::shaderCache->size(), 1u);
  EXPECT_EQ(ShaderMgr::Find("Game/Rock"), second);
}

}  // namespace
}  // namespace DezezOvuridIrived
