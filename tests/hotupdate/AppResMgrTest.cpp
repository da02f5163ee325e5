/*
 * Checks how the app configuration is read from resources/appConfig.json in the package and how
 * long the result is kept. The first two tests point a fresh process at a temporary package
 * folder, create the component and then rewrite the file between reads. A document that was read
 * successfully stays for later calls, while a failed read leaves nothing behind and the next call
 * tries again. The last test reads the package that the fixture provides.
 */
#include "hotupdate/AppResMgr.h"

#include <gtest/gtest.h>

#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using AppResMgrTest = testsupport::EngineTest;

TEST_F(AppResMgrTest, ConfigurationIsLoadedOnceAndKept) {
  testsupport::TempDir pkg;
  std::string file = pkg.Write("resources/appConfig.json", R"({"v":"1.2.3","vc":45,"appTag":"demo"})");
  // The package path has to be in place before the component is created and reads from it.
  FreshProcess(pkg.path());
  AppResMgr* res = ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr");
  const platform::Json* cfg = res->GetAppConfigJson();
  ASSERT_NE(cfg, nullptr);
  EXPECT_EQ(platform::JsonText((*cfg)["v"]), "1.2.3");
  EXPECT_EQ(platform::JsonText((*cfg)["vc"]), "45");  // numbers read as their decimal text

  // The file now holds another version, so an answer of 1.2.3 can only come from the document kept
  // in memory.
  pkg.Write("resources/appConfig.json", R"({"v":"9.9.9"})");
  EXPECT_EQ(platform::JsonText((*res->GetAppConfigJson())["v"]), "1.2.3");
}

TEST_F(AppResMgrTest, MissingOrNonObjectConfigurationIsNoneAndRetried) {
  testsupport::TempDir pkg;
  FreshProcess(pkg.path());
  AppResMgr* res = ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr");
  EXPECT_EQ(res->GetAppConfigJson(), nullptr);

  pkg.Write("resources/appConfig.json", "[\"not\", \"an object\"]");
  EXPECT_EQ(res->GetAppConfigJson(), nullptr);
  pkg.Write("resources/appConfig.json", "{broken");
  EXPECT_EQ(res->GetAppConfigJson(), nullptr);
  // One error for each failed read: no file, an array at the top level, and text that does not
  // parse. The same component then succeeds, so a failure is not remembered.
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 3);

  pkg.Write("resources/appConfig.json", R"({"channelId":"2"})");
  ASSERT_NE(res->GetAppConfigJson(), nullptr);
}

TEST_F(AppResMgrTest, DemoPackageConfigurationHasTheStartUpKeys) {
  AppResMgr* res = ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr");
  const platform::Json* cfg = res->GetAppConfigJson();
  ASSERT_NE(cfg, nullptr);
  for (const char* key : {"v", "vc", "channelId", "json", "serverList", "appTag"})
    EXPECT_TRUE(cfg->contains(key)) << key;
}

}  // namespace
}  // namespace AppEntry
