/*
 * Checks the two address forms built for a file inside the package, the refusal of paths that
 * leave the bundle folder, and the instance pointer, which follows the resolver constructed last
 * and is null again once both are gone.
 */
#include "hotupdate/BundlePathResolver.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Engine.h"
#include "support/EngineFixture.h"

namespace DezezOvuridIrived {
namespace {

using BundlePathResolverTest = testsupport::EngineTest;

TEST_F(BundlePathResolverTest, BundlePathResolverBuildsBothFormsAndTracksTheInstance) {
  // Overriding the folder name alone must change the path: the default _bundleTemp becomes cache.
  struct Custom : BundlePathResolver {
    std::string BundleSaveDirName() const override { return "cache"; }
  };
  EXPECT_EQ(BundlePathResolver::instance(), nullptr);
  {
    BundlePathResolver plain;
    EXPECT_EQ(BundlePathResolver::instance(), &plain);
    const std::string pkg = platform::App().packagePath();
    EXPECT_EQ(plain.GetBundleSourceFile("ui/a", false), pkg + "!assets/_bundleTemp/ui/a");
    EXPECT_EQ(plain.GetBundleSourceFile("ui/a", true), "jar:file://" + pkg + "!/assets/_bundleTemp/ui/a");
    Custom custom;
    EXPECT_EQ(BundlePathResolver::instance(), &custom);
    EXPECT_EQ(custom.GetBundleSourceFile("x", false), pkg + "!assets/cache/x");
    // The middle path starts inside the folder: its first .. returns to the bundle folder and the
    // second leaves it. Both address forms must refuse, hence two log lines per path.
    for (const char* outside : {"../x", "ui/../../x", "/etc/x"}) {
      SCOPED_TRACE(outside);
      log_->Clear();
      EXPECT_EQ(plain.GetBundleSourceFile(outside, false), "");
      EXPECT_EQ(plain.GetBundleSourceFile(outside, true), "");
      EXPECT_EQ(log_->Count("GetBundleSourceFile: refused a path outside the bundle folder: "), 2);
    }
  }
  EXPECT_EQ(BundlePathResolver::instance(), nullptr);
}

}  // namespace
}  // namespace DezezOvuridIrived
