/*
 * Tests the shared data holder: a store of values of varying type looked up by name, next to plain
 * fields for URLs and server configuration. The tests reach it through data(), which asks for the
 * instance at each use, so a call after ResetAll works on the state left by the reset. They fix
 * how typed reads fail, what a partial clear keeps and what a full reset drops.
 */
#include "core/AppDataMgr.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/TestReset.h"

namespace AppEntry {
namespace {

class AppDataMgrTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
  AppDataMgr& data() { return AppDataMgr::Instance(); }
};

TEST_F(AppDataMgrTest, SetDataReplacesAndGetDataOfAnUnsetNameIsEmpty) {
  EXPECT_FALSE(data().GetData("AppClusterListUrl").has_value());
  data().SetData("AppClusterListUrl", std::string("https://a"));
  data().SetData("AppClusterListUrl", std::string("https://b"));
  // any_cast throws unless the stored type is exactly std::string, which is why the setters here
  // wrap the literal in std::string.
  EXPECT_EQ(std::any_cast<std::string>(data().GetData("AppClusterListUrl")), "https://b");

  // GetDataAs returns a null pointer both for a wrong type and for a name never set, so a caller
  // cannot tell the two apart.
  ASSERT_NE(data().GetDataAs<std::string>("AppClusterListUrl"), nullptr);
  EXPECT_EQ(data().GetDataAs<int>("AppClusterListUrl"), nullptr);
  EXPECT_EQ(data().GetDataAs<std::string>("never set"), nullptr);
}

TEST_F(AppDataMgrTest, ClearServerConfigDropsOnlyTheRulesAndTheVersionList) {
  data().ServerJson = platform::Json{{"maintain", ""}};
  data().ClusterJson = platform::Json{{"clusters", platform::Json::array()}};
  // AssetInfo belongs to the hot update; an aliasing pointer stands in for a filled list.
  auto owner = std::make_shared<int>(0);
  // The pointer shares ownership of the int but has the map's type. It may be compared with null
  // or released, never dereferenced.
  data().NewServerBundleInfos = std::shared_ptr<AppDataMgr::BundleInfoMap>(
      owner, reinterpret_cast<AppDataMgr::BundleInfoMap*>(owner.get()));
  data().HotUpdateUrl = "https://hot";
  data().ServerJsonUrl = "https://rules";
  data().SetData("AppClusterListUrl", std::string("https://a"));

  data().ClearServerConfig();
  EXPECT_FALSE(data().ServerJson.has_value());
  // Through .get(): comparing the shared_ptr itself would need AssetInfo complete.
  EXPECT_TRUE(data().NewServerBundleInfos.get() == nullptr);
  // What follows must survive the clear: the cluster list, both URLs and the named values.
  EXPECT_TRUE(data().ClusterJson.has_value());
  EXPECT_EQ(data().HotUpdateUrl, "https://hot");
  EXPECT_EQ(data().ServerJsonUrl, "https://rules");
  EXPECT_TRUE(data().GetData("AppClusterListUrl").has_value());
}

TEST_F(AppDataMgrTest, StartsEmptyAfterReset) {
  data().SetData("k", 1);
  data().HotUpdateUrl = "https://hot";
  platform::TestReset::ResetAll();
  EXPECT_FALSE(data().GetData("k").has_value());
  EXPECT_EQ(data().HotUpdateUrl, "");
  EXPECT_FALSE(data().ServerJson.has_value());
}

}  // namespace
}  // namespace AppEntry
