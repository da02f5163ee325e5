/*
 * Tests helper functions for time stamps, local time, response headers, the channel id and
 * platform facts. The time tests set the clock in ticks, 10,000 to a millisecond, so fractions are
 * exact. The channel tests write a package configuration, start a fresh process state and then
 * create the managers, in that order, so that the lookup reads the new file.
 */
#include "core/AppUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/AppMgr.h"
#include "hotupdate/AppResMgr.h"
#include "platform/DateTime.h"
#include "support/EngineFixture.h"

namespace AppEntry {
namespace {

using platform::DateTime;

using AppUtilTest = testsupport::EngineTest;

TEST_F(AppUtilTest, TimeStampRoundsHalfToEven) {
  struct Case {
    int64_t extraTicks;  // beyond 1970-01-01 plus 1,700,000,000,000 ms
    int64_t ms;
  };
  const int64_t base = 1'700'000'000'000;  // even
  // Exact halves go to the even neighbour: 5,000 ticks is 0.5 ms and rounds down to base, 15,000
  // is 1.5 and rounds up to base + 2, and 25,000 is 2.5 and rounds down to base + 2. One tick past
  // a half, as in 5,001, rounds up.
  const Case cases[] = {
      {0, base},          {4'999, base},      {5'000, base},     {5'001, base + 1},
      {15'000, base + 2}, {14'999, base + 1}, {9'999, base + 1}, {25'000, base + 2},
  };
  for (auto c : cases) {
    DateTime::SetUtcNowForTest(DateTime::kUnixEpochTicks + base * DateTime::kTicksPerMillisecond +
                               c.extraTicks);
    EXPECT_EQ(AppUtil::GetTimeStampToMilliseconds(), c.ms) << c.extraTicks;
  }
}

// Local times are measured from the local reading of the epoch, under the zone rules of now.
TEST_F(AppUtilTest, LocalTimesCountFromTheLocalEpoch) {
  const char* old = std::getenv("TZ");
  // Copied because the text returned by getenv may change or vanish once setenv runs.
  std::string saved = old ? old : "";
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // +1 h in January 1970, +2 h in summer
  tzset();
  platform::TestReset::ResetAll();

  const int64_t julyMs = 1'720'000'000'000;  // 2024-07-03, summer time
  DateTime::SetUtcNowForTest(DateTime::kUnixEpochTicks + julyMs * DateTime::kTicksPerMillisecond + 7'000);
  // Local now is two hours ahead of UTC and the local epoch one hour ahead, so the difference is
  // one hour, not two. The extra 7,000 ticks are 0.7 ms and are dropped.
  EXPECT_EQ(AppUtil::GetLocalTime(), julyMs + 3'600'000);  // fraction cut off
  // The argument is a local time: 01:00 on 1 January 1970 in this zone is the epoch itself, hence
  // 0. The 19,999 ticks added next are 1.9999 ms and are cut to 1.
  EXPECT_EQ(AppUtil::GetUTCTime(DateTime::kUnixEpochTicks + 3'600 * DateTime::kTicksPerSecond), 0);
  EXPECT_EQ(AppUtil::GetUTCTime(DateTime::kUnixEpochTicks + 3'600 * DateTime::kTicksPerSecond + 19'999), 1);

  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  // The zone is process-wide, so later tests depend on this restore. The checks above are EXPECT,
  // not ASSERT, so a failure still reaches it.
  tzset();
}

class HeaderRequest : public platform::WebRequest {
 public:
  // Fills the base class's header list directly, so no transfer is needed.
  explicit HeaderRequest(platform::HttpHeaders h) { responseHeaders_ = std::move(h); }
};

TEST_F(AppUtilTest, ResponseHeadersTextKeepsOrder) {
  EXPECT_EQ(AppUtil::GetResponseHeadersStr(nullptr), "");
  HeaderRequest none({});
  EXPECT_EQ(AppUtil::GetResponseHeadersStr(&none), "");
  // The repeated name checks that entries are listed as they come, without merging; each line ends
  // with a newline, the last one too.
  HeaderRequest r({{"Server", "demo"}, {"Content-Length", "12"}, {"Server", "again"}});
  EXPECT_EQ(AppUtil::GetResponseHeadersStr(&r), "[Server, demo]\n[Content-Length, 12]\n[Server, again]\n");
}

TEST_F(AppUtilTest, ChannelIdComesFromTheConfigurationWhileAppMgrHasNone) {
  testsupport::TempDir pkg;
  pkg.Write("resources/appConfig.json", R"({"v":"1.0.0","channelId":7})");
  FreshProcess(pkg.path());
  AppMgr* mgr = ComponentSingleton<AppMgr>::CreateInstance(false, nullptr, "AppMgr");
  ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr");
  // The number 7 in the file comes back as text, and the lookup also stores it in the manager.
  // From then on the manager's value wins, as the change to "3" shows.
  EXPECT_EQ(AppUtil::GetChannelId(), "7");
  EXPECT_EQ(mgr->ChannelId, "7");
  mgr->ChannelId = "3";
  EXPECT_EQ(AppUtil::GetChannelId(), "3");
}

TEST_F(AppUtilTest, ChannelIdWithoutConfigurationKeyIsUnknown) {
  testsupport::TempDir pkg;
  pkg.Write("resources/appConfig.json", R"({"v":"1.0.0"})");
  FreshProcess(pkg.path());
  ComponentSingleton<AppMgr>::CreateInstance(false, nullptr, "AppMgr");
  ComponentSingleton<AppResMgr>::CreateInstance(false, nullptr, "GameResMgr");
  // A missing key gives "0" and a single error line, not an empty id.
  EXPECT_EQ(AppUtil::GetChannelId(), "0");
  EXPECT_EQ(log_->Count(platform::LogLevel::Error), 1);
}

TEST_F(AppUtilTest, PlatformFactsAndActions) {
  EXPECT_FALSE(AppUtil::IsChinaPlatform());
  EXPECT_TRUE(AppUtil::IsOvraPlatform());

  std::string id = AppUtil::GetDeviceUniqueIdentifier();
  EXPECT_FALSE(id.empty());
  EXPECT_EQ(AppUtil::GetDeviceUniqueIdentifier(), id);
  // Two calls, one platform read: the second answer comes from a stored copy.
  EXPECT_EQ(engine().app().deviceIdReads(), 1);  // asked of the platform once

  AppUtil::OpenUrl("https://example.invalid/store");
  ASSERT_EQ(engine().app().openedUrls().size(), 1u);
  EXPECT_EQ(engine().app().openedUrls()[0], "https://example.invalid/store");
}

}  // namespace
}  // namespace AppEntry
