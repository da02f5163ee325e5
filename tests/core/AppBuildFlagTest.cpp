/*
 * Checks the build-flag lookup and the channel-id-to-name lookup through two tables, each walked
 * by one loop. The platform state is reset before each test, so no row depends on an earlier test.
 * SCOPED_TRACE adds the row's key to a failure, since the checks in a loop share the same source
 * lines.
 */
#include "core/AppBuildFlag.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/ChannelId.h"
#include "platform/TestReset.h"

namespace AppEntry {
namespace {

class BuildFlagAndChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::TestReset::ResetAll(); }
};

TEST_F(BuildFlagAndChannelTest, BuiltInFlagsAreOneAndTheOthersAbsent) {
  // Lookup is by exact spelling: "HasPingGates" is present while "hasPingGates" is not.
  struct Case {
    const char* flag;
    bool present;
  } cases[] = {
      {"SDKLoginEnable", true},
      {"DISABLE_LUNAR_CONSOLE", true},
      {"DISABLE_HTTP_SERVER", true},
      {"AssetBundleLocationCompatible", true},
      {"IS_OVRA_PLATFORM", true},
      {"HasPingGates", true},
      {"CheckSimulatorV2", true},
      {"AppsFlyerUserInvite", true},
      {"NEW_GOOGLE_SIGN_IN", true},
      {"IS_CHINA_PLATFORM", false},
      {"NoUpdatePatch", false},
      {"hasPingGates", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    EXPECT_EQ(AppBuildFlag::Has(c.flag), c.present);
    // An absent flag gives nullopt rather than "0" or an empty string, so Get agrees with Has on
    // the same key.
    EXPECT_EQ(AppBuildFlag::Get(c.flag), c.present ? std::optional<std::string>("1") : std::nullopt);
  }
}

TEST_F(BuildFlagAndChannelTest, ChannelNames) {
  // A name of nullopt means the id has no name. That holds for Website although it is a declared
  // channel, and for "11", which follows the last id checked below.
  struct Case {
    const char* id;
    std::optional<std::string> name;
  } cases[] = {
      {ChannelId::Unknown, "Unknown"},
      {ChannelId::GooglePlay, "GooglePlay"},
      {ChannelId::AppStore, "AppStore"},
      {ChannelId::RuStore, "RuStore"},
      {ChannelId::Huawei, "Huawei"},
      {ChannelId::NaStore, "NaStore"},
      {ChannelId::Aptoide, "Aptoide"},
      {ChannelId::GooglePlayRU, "GooglePlayRU"},
      {ChannelId::Website, std::nullopt},
      {ChannelId::OvraMajia, "OvraMajia"},
      {ChannelId::OvraMajiaIOS, "OvraMajiaIOS"},
      {"11", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ChannelId::ChannelIdToName(c.id), c.name);
  }
  // The ids are C strings, so STREQ compares their characters; EXPECT_EQ would compare addresses.
  EXPECT_STREQ(ChannelId::Website, "8");
  EXPECT_STREQ(ChannelId::OvraMajiaIOS, "10");
}

}  // namespace
}  // namespace AppEntry
