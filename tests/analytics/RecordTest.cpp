// The analytics record as the server sees it: keys and their order, values, extra parameters,
// absent ids, the configuration's version, the JSON text's escapes, the Base64 body, the address
// and the header; the once-only sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "analytics/AnalyticsDefine.h"
#include "analytics/AnalyticsFixture.h"
#include "core/AppUtil.h"
#include "platform/DateTime.h"
#include "platform/JavaBridge.h"

namespace AppEntry {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Most tests here send events through the reporter, run frames until the test server has received
// a given number of posts, and compare the decoded JSON with exact values. This list is the
// reference for the record's keys, so adding, dropping or moving a field in the record means
// changing it too. The server's count of posts grows over a test, so a wait names the running
// total and not the number of new posts. The address and the event-code mapping are checked
// directly, without a post.
const std::vector<std::string> kKeys = {"clusterId",       "openId",
                                        "playerId",        "version",
                                        "localTime",       "packages",
                                        "platformChannel", "deviceId",
                                        "eventName",       "afStatus",
                                        "mediaSource",     "adSet",
                                        "country",         "ms",
                                        "appsFlyerId",     "advertisingId",
                                        "androidId",       "installTime",
                                        "afSiteId",        "adGroupId",
                                        "adSetId",         "agency",
                                        "campaign",        "campaignId",
                                        "httpReferrer",    "retargetingConversionType",
                                        "adMaterial",      "adCategory",
                                        "language",        "clientType"};

// Relies on platform::Json iterating in the order of the text. A JSON type that sorts its keys
// would put adCategory first and fail the comparison with kKeys.
std::vector<std::string> KeysOf(const platform::Json& record) {
  std::vector<std::string> keys;
  for (auto& [k, v] : record.items())
    keys.push_back(k);
  return keys;
}

class RecordTest : public AnalyticsTest {};

TEST_F(RecordTest, KeysInOrderWithTheirValues) {
  // Half a millisecond past ...123: the half goes to the even neighbour.
  using platform::DateTime;
  // The clock reads 1700000000123.5 ms, so localTime is expected as 1700000000124, where cutting
  // off the fraction would give ...123. Starting from an even millisecond turns the direction
  // round: ...124.5 also gives ...124.
  DateTime::SetUtcNowForTest(DateTime::kUnixEpochTicks + 1700000000123 * DateTime::kTicksPerMillisecond +
                             5000);
  LocalAnalytics& a = Reporter();
  a.clusterid = "7";
  a.openid = "open";
  a.playerid = "p1";
  a.channelId = "3";
  // The country arrives some frames after the wake, so an event logged before this wait could go
  // out without the value checked below.
  ASSERT_TRUE(RunUntil([&] { return a.countryName == "NL"; }));  // the geo-IP lookup of the wake
  a.LogCustomEvent(AnalyticsDefine::FirstEnterWorld);
  ASSERT_TRUE(RunUntilReceived(1));

  platform::Json r = LastRecord();
  EXPECT_THAT(KeysOf(r), ElementsAreArray(kKeys));
  EXPECT_EQ(r["clusterId"], "7");
  EXPECT_EQ(r["openId"], "open");
  EXPECT_EQ(r["playerId"], "p1");
  EXPECT_EQ(r["version"], "1.0.0.0");  // the configuration's "v"
  // The time is a JSON integer, unlike the ids and codes around it, which are strings. The
  // assertion ends the test before get is called on another type.
  ASSERT_TRUE(r["localTime"].is_number_integer());
  EXPECT_EQ(r["localTime"].get<int64_t>(), 1700000000124);
  EXPECT_EQ(r["packages"], platform::App().identifier());
  EXPECT_EQ(r["platformChannel"], "3");
  EXPECT_EQ(r["deviceId"], AppUtil::GetDeviceUniqueIdentifier());
  // FirstEnterWorld has the code "9", sent as text, which is why other tests can pass the literal
  // "9" for a plain event.
  EXPECT_EQ(r["eventName"], "9");
  EXPECT_EQ(r["country"], "NL");
  EXPECT_EQ(r["appsFlyerId"], platform::SdkStandIns::Settings().appsFlyerId);
  EXPECT_EQ(r["advertisingId"], *platform::SdkStandIns::Settings().advertisingId);
  EXPECT_EQ(r["androidId"], *platform::SdkStandIns::Settings().androidId);
  // A field without a value is sent as an empty string and not left out, so the key list keeps its
  // length.
  EXPECT_EQ(r["adSetId"], "");
  EXPECT_EQ(r["language"], "English");
  EXPECT_EQ(r["clientType"], "1");
}

// Extra parameters wait in a pending set until a record takes them. A new key goes after the fixed
// ones in the order it was set, while a key the record already has gets its value replaced where
// it stands.
TEST_F(RecordTest, ExtraParametersFollowInOrderOrReplaceAKeyInPlace) {
  LocalAnalytics& a = Reporter();
  a.SetExtParam("sdkOpenId", "o");
  a.SetExtParam("sdkType", "4");
  a.SetExtParam("networkReport", "r");
  a.LogCustomEvent(AnalyticsDefine::NetworkReport);
  ASSERT_TRUE(RunUntilReceived(1));
  std::vector<std::string> keys = kKeys;
  keys.insert(keys.end(), {"sdkOpenId", "sdkType", "networkReport"});
  EXPECT_THAT(KeysOf(LastRecord()), ElementsAreArray(keys));
  EXPECT_EQ(LastRecord()["sdkType"], "4");

  a.SetExtParam("country", "XX");
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(2));
  // The exact match shows two things: country was not appended a second time, and the three
  // parameters taken by the first record are gone.
  EXPECT_THAT(KeysOf(LastRecord()), ElementsAreArray(kKeys));
  EXPECT_EQ(LastRecord()["country"], "XX");

  // A pending key is refused; set ones go with the next record, whatever its event.
  a.SetExtParam("k", "first");
  // A key stays taken until a record carries it off or ClearExtParam drops it. The second value is
  // logged as refused and the first one is kept.
  a.SetExtParam("k", "second");
  EXPECT_EQ(log_->Count("same key has already been added. Key: k"), 1);
  a.LogCustomEvent(AnalyticsDefine::PING);
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(4));
  auto texts = Received();
  auto eight = platform::ParseJson(texts[2]).value();
  auto nine = platform::ParseJson(texts[3]).value();
  // Two posts sent back to back may arrive in either order, so the records are told apart by event
  // name. PING has the code "8" and was logged first, so it holds the parameter even if it arrives
  // last.
  if (eight["eventName"] != "8") std::swap(eight, nine);
  EXPECT_EQ(eight["k"], "first");
  EXPECT_FALSE(nine.contains("k"));

  a.SetExtParam("gone", "x");
  a.ClearExtParam();
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(5));
  EXPECT_FALSE(LastRecord().contains("gone"));
}

// Four ways of getting no id lead to two results. The advertising id falls back to an empty
// string, while the Android id becomes JSON null unless the bridge really answered with an empty
// string, which is passed on as it is.
TEST_F(RecordTest, IdsTheBridgeCannotGive) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    // Held as JSON and not as strings, so that a case can expect null as well as empty text.
    platform::Json advertisingId, androidId;
  };
  const Case cases[] = {
      {"null answers",
       [] {
         platform::SdkStandIns::Settings().advertisingId.reset();
         platform::SdkStandIns::Settings().androidId.reset();
       },
       "", nullptr},
      {"empty answers",
       [] {
         platform::SdkStandIns::Settings().advertisingId = "";
         platform::SdkStandIns::Settings().androidId = "";
       },
       "", ""},
      {"no bridge class",
       [] { platform::JavaBridge::Get().RemoveClass(platform::JavaBridge::kUACommunicationClass); }, "",
       nullptr},
      {"no such methods",
       [] {
         platform::JavaBridge::Get().RemoveStaticMethod(platform::JavaBridge::kUACommunicationClass,
                                                        "GetGoogleAdId");
         platform::JavaBridge::Get().RemoveStaticMethod(platform::JavaBridge::kUACommunicationClass,
                                                        "GetAndroidId");
       },
       "", nullptr},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts back what the case before took away. With the class of the third case still missing,
    // the fourth would log ClassNotFoundException instead of the NoSuchMethodError it is there
    // for.
    platform::SdkStandIns::Reset();
    c.setUp();
    Reporter().LogCustomEvent("9");
    ASSERT_TRUE(RunUntilReceived(++n));  // the post goes out all the same
    EXPECT_EQ(LastRecord()["advertisingId"], c.advertisingId);
    EXPECT_EQ(LastRecord()["androidId"], c.androidId);
  }
  // Two ids are asked for, so the case without the class and the case without the methods each log
  // their error at least twice.
  EXPECT_GE(log_->Count("java.lang.ClassNotFoundException"), 2);
  EXPECT_GE(log_->Count("java.lang.NoSuchMethodError"), 2);
}

// The configuration's "v" wins when it is there, and a number is taken as its text, so 7 gives
// "7". An object without "v", an array, text that is no JSON and a missing file all fall back to
// the app's own 9.8.7.
TEST_F(RecordTest, VersionFromTheConfigurationOrTheApp) {
  struct Case {
    const char* appConfig;  // nullptr: no resource
    std::string version;
    // Whether GetAppConfigJson gives an object back. "{}" counts as one although it has no
    // version, while the array does not.
    bool isMap;
  };
  const Case cases[] = {{R"({"v":"2.3.4","vc":"9"})", "2.3.4", true},
                        {R"({"v":7})", "7", true},
                        {"{}", "9.8.7", true},
                        {R"({"vc":"9"})", "9.8.7", true},
                        {"[1,2]", "9.8.7", false},
                        {"not json", "9.8.7", false},
                        {nullptr, "9.8.7", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appConfig ? c.appConfig : "(none)");
    retired_.push_back(std::make_unique<testsupport::TempDir>());  // removed after the server
    testsupport::TempDir& package = *retired_.back();
    package.Write(
        "resources/buildSettings.json",
        platform::Files::ReadAll(testsupport::DemoPackage() + "/resources/buildSettings.json").value());
    if (c.appConfig) package.Write("resources/appConfig.json", c.appConfig);
    platform::AppFacts facts;
    facts.version = "9.8.7";
    // Dropped before the new process starts, so that Reporter() does not hand out the old instance
    // with the previous package's configuration.
    reporter_ = nullptr;
    FreshProcess(package.path(), facts);
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    UseServer(server_);
    // The same server collects the posts of all seven cases and its count does not restart with
    // the process, so each case waits for one more than it found.
    size_t before = ReceivedCount();
    Reporter().LogCustomEvent("9");
    ASSERT_TRUE(RunUntilReceived(before + 1));
    EXPECT_EQ(LastRecord()["version"], c.version);
    EXPECT_EQ(Reporter().GetAppConfigJson() != nullptr, c.isMap);
  }
}

// The text must stay valid JSON on one line whatever bytes the ids hold. Valid multi-byte
// characters go out as they are, and invalid bytes become U+FFFD in keys as well as in values.
TEST_F(RecordTest, TextIsEscapedAndInvalidUtf8Replaced) {
  LocalAnalytics& a = Reporter();
  a.openid = std::string("q\"b\\s\nt\x01") + "é中";
  a.playerid = "bad\xff\xfe";
  a.SetExtParam("k\xc3", "v");
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(1));
  const std::string text = Received().back();
  EXPECT_THAT(text, HasSubstr(R"("openId":"q\"b\\s\nt\u0001)" + std::string("é中\"")));
  // Neither 0xFF nor 0xFE can occur in UTF-8, so each is replaced on its own and two bad bytes
  // give two replacement characters (EF BF BD).
  EXPECT_THAT(text, HasSubstr("\"playerId\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD\""));
  // 0xC3 opens a two-byte sequence that the key ends too early, which gives one replacement
  // character.
  EXPECT_THAT(text, HasSubstr("\"k\xEF\xBF\xBD\":\"v\""));
  EXPECT_EQ(text.find(' '), std::string::npos);  // compact
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The cached line is the same text.
  EXPECT_EQ(postedUncached_.load(), 0);
}

TEST_F(RecordTest, TheServerSeesABase64BodyPostedWithTheJsonHeader) {
  Reporter().LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(1));
  auto posts = server_.RequestsTo(kPath);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].Header("Content-Type"), "application/json;charset=utf-8");
  const std::string json = Received().back();
  // Received gives the decoded text. Encoding it again and comparing with the raw body pins the
  // exact Base64 form, which a successful decoding would not.
  EXPECT_EQ(posts[0].body,
            platform::Base64Encode({reinterpret_cast<const uint8_t*>(json.data()), json.size()}));
  EXPECT_EQ(posts[0].body.find('\n'), std::string::npos);
  EXPECT_TRUE(log_->Contains("report address===============" + server_.Url(kPath)));
  EXPECT_TRUE(log_->Contains("report params===============" + json));
}

// With AnalyticsUrl absent, the reporter builds the address from the host and adds the scheme,
// port 8686 and the path itself. Nothing is posted; the test peer reads the address.
TEST_F(RecordTest, TheEndpointFromTheHostSetting) {
  AppSettings::SetForTest("AnalyticsUrl", std::nullopt);
  AppSettings::SetForTest("AnalyticsHost", "analytics.example");
  EXPECT_EQ(LocalAnalyticsTestPeer::PostUrl(Reporter()), "https://analytics.example:8686/tallowR/log");
}

TEST_F(RecordTest, OnceOnlySendsSharePreferenceKeys) {
  LocalAnalytics& a = Reporter();
  a.LogCustomEvent(AnalyticsDefine::FirstEnterWorld, true);
  a.LogCustomEvent(AnalyticsDefine::FirstEnterWorld, true);  // its guard is pending: nothing
  a.playerid = "p";
  a.LogCustomEvent(AnalyticsDefine::FirstEnterWorld, false);
  // With an empty player id, event "10" once per player and cluster "10" share the key "10".
  a.playerid = "";
  a.LogCustomEvent(AnalyticsDefine::ClusterInfoGet, true);
  a.clusterid = "10";
  a.LogCustomEventByCluster(AnalyticsDefine::ClusterInfoGet);
  a.clusterid = "11";
  a.LogCustomEventByCluster(AnalyticsDefine::ClusterInfoGet);
  a.LogCustomEventByCluster(AnalyticsDefine::ClusterInfoGet);
  ASSERT_TRUE(RunUntilReceived(4));
  std::vector<std::string> events;
  for (auto& text : Received())
    events.push_back(platform::ParseJson(text).value()["eventName"]);
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{"10", "10", "9", "9"}));
  for (const char* key : {"9", "p9", "10", "11"})
    EXPECT_EQ(engine().prefs().GetInt(key), 1) << key;
}

TEST_F(RecordTest, AGuardIsSetOnlyOnceItsRecordIsSafe) {
  struct Case {
    const char* name;
    bool cacheWritable;
    int status;
    bool guarded;  // the guard is set at the end of the run
  };
  const Case cases[] = {
      {"cached, refused", true, 500, true},
      {"not cached, taken", false, 200, true},
      {"not cached, refused", false, 500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewInstall();
    if (!c.cacheWritable) std::filesystem::create_directories(CachePath() + "/x");  // every rewrite fails
    status_ = c.status;
    const size_t before = ReceivedCount();
    LocalAnalytics& a = Reporter();
    a.playerid = "p";
    a.LogCustomEvent(AnalyticsDefine::FirstEnterWorld, true);
    a.clusterid = "c";
    a.LogCustomEventByCluster(AnalyticsDefine::ClusterInfoGet);
    ASSERT_TRUE(RunUntil([&] { return engine().RunningTaskCount() == 0; }));
    Settle();
    EXPECT_EQ(ReceivedCount() - before, 2u);
    EXPECT_EQ(engine().prefs().GetInt("p9"), c.guarded ? 1 : 0);
    EXPECT_EQ(engine().prefs().GetInt("c"), c.guarded ? 1 : 0);

    // The next start sends a record whose guard stayed unset once more.
    Restart();
    log_->Clear();
    LocalAnalytics& again = Reporter();
    again.playerid = "p";
    again.LogCustomEvent(AnalyticsDefine::FirstEnterWorld, true);
    again.clusterid = "c";
    again.LogCustomEventByCluster(AnalyticsDefine::ClusterInfoGet);
    EXPECT_EQ(log_->Count("report params==============="), c.guarded ? 0 : 2);
    ASSERT_TRUE(RunUntil([&] { return engine().RunningTaskCount() == 0; }));
  }
}

// Three codes have a second code, and they are matched as exact text: "01" is not "1", and "100"
// is not mapped again. Any other input here gives nullopt, not the input itself.
TEST(AnalyticsDefineTest, AgainCodes) {
  EXPECT_EQ(AnalyticsDefine::GetEventNameNew("1"), "100");
  EXPECT_EQ(AnalyticsDefine::GetEventNameNew("2"), "200");
  EXPECT_EQ(AnalyticsDefine::GetEventNameNew("10"), "1000");
  for (const char* other : {"3", "100", "", "01"})
    EXPECT_EQ(AnalyticsDefine::GetEventNameNew(other), std::nullopt) << other;
  EXPECT_STREQ(AnalyticsDefine::Activity_VipLevel12, "Activity_VipLevel12");
}

}  // namespace
}  // namespace AppEntry
