// The version check from the boot on, against loopback servers: request addresses, the rotation
// over cluster-list addresses and hot-update bases, gate choice, the rules walk, every outcome's
// box and what its buttons do, and answers of every wrong kind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "analytics/LocalAnalytics.h"
#include "core/AppBuildFlag.h"
#include "core/AppDataMgr.h"
#include "core/AppEventMgr.h"
#include "core/AppMain.h"
#include "core/AppMgr.h"
#include "core/AppSettings.h"
#include "core/InitLang.h"
#include "hotupdate/AppResMgr.h"
#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Ping.h"
#include "platform/SdkRecorder.h"
#include "platform/ui/TestDriver.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"
#include "ui/AppUIMgr.h"

namespace AppEntry {
namespace {

namespace fs = std::filesystem;
using DezezOvuridIrived::BundleUpdate;
using DezezOvuridIrived::BundleUtility;
using platform::Json;
using platform::ui::TestDriver;
using ::testing::HasSubstr;
using testsupport::TestServer;

// Path of the message box in the UI tree. BoxPart joins it with a child's name, so the text
// helpers and Click address parts of the same box.
constexpr const char* kBox = "InitLayerNormal/MessageBoxPanel";
// Start of the log line that marks the beginning of the patch update. RunToOutcome and
// PatchStarted count it, so a changed wording in the log would make a started update look like
// none.
constexpr const char* kPatchLine = "[Native][CheckUpdate]streamingVersionPath:";

std::string BoxPart(const char* child) {
  return std::string(kBox) + "/" + child;
}

platform::AppFacts Facts(platform::NetworkReachability reachability,
                         std::vector<std::string> installed = {}) {
  platform::AppFacts facts;
  facts.reachability = reachability;
  facts.installedPackages = std::move(installed);
  return facts;
}
constexpr auto kLan = platform::NetworkReachability::ReachableViaLocalAreaNetwork;
constexpr auto kOffline = platform::NetworkReachability::NotReachable;

// One rule item for Android.
Json Item(const std::string& range, const std::string& resVer = "1.0.0.5") {
  return Json{{"download", "https://store.example/app"}, {"appRange", range}, {"resVer", resVer}};
}

// Fixture for one version check at a time. A test sets the servers' routes and config_, calls
// Boot, may then adjust flags, preferences or files, and calls RunToOutcome before it looks at the
// box, the log and the stored answers. The servers, the package folder and the preferences outlast
// a Boot, which is how a test can check what the next start remembers.
class VersionCheckTest : public testsupport::EngineTest {
 protected:
  // A ping that answers at once: the gates' addresses are not pinged for real.
  class InstantPing : public platform::Ping {
   public:
    explicit InstantPing(const std::string& ip) : Ping(ip) {}
    bool isDone() override { return true; }
    int time() const override { return 1; }
  };

  void SetUp() override {
    EngineTest::SetUp();
    // The package is copied so that a test can write its own appConfig.json and buildSettings.json
    // without touching the shared demo package.
    fs::copy(testsupport::DemoPackage() + "/resources", pkg_.path() + "/resources",
             fs::copy_options::recursive);
    // "json" is the rules address used when the cluster gives no base, and "serverList" holds the
    // cluster-list addresses. Version 1.2.3 lies inside the default range 1.0.0-2.0.0, so an
    // unchanged configuration matches.
    config_ = Json{{"v", "1.2.3"},
                   {"vc", "45"},
                   {"channelId", "1"},
                   {"json", server_.Url("/config/dev/demo/server.json")},
                   {"serverList", server_.Url("/cluster/a")},
                   {"appTag", "demo"}};
    // Both possible rules addresses answer with the same matching rules. A test that cares which
    // one was used therefore counts requests or routes a different resVer.
    SetRules("/hot/dev/demo/server.json", Json{{"Android", Json::array({Item("1.0.0-2.0.0")})}});
    SetRules("/config/dev/demo/server.json", Json{{"Android", Json::array({Item("1.0.0-2.0.0")})}});
    analytics_.Route("/tallowR/log", "{}");
    analytics_.Route("/json", "{}");
  }

  // The servers' answers.
  void SetCluster(const std::string& path, Json cluster) {
    // The cluster is wrapped as the only entry, "c1", of the "clusters" object. Routing the path
    // again replaces the earlier answer for later requests.
    server_.Route(path, Json{{"clusters", Json{{"c1", std::move(cluster)}}}}.dump());
  }
  // The first base becomes "hotupUrl" and the second "hotupUrl2"; an empty list leaves both out,
  // so the rules come from the configured address. The gates are an empty list rather than
  // missing, because an answer whose gates are not a list counts as a failure.
  Json Cluster(const std::vector<std::string>& bases = {"/hot"}) const {
    Json c{{"clusterId", 7}, {"gates", Json::array()}};
    if (!bases.empty()) c["hotupUrl"] = server_.Url(bases[0]);
    if (bases.size() > 1) c["hotupUrl2"] = server_.Url(bases[1]);
    return c;
  }
  // Takes the whole rules object with its platform keys, not a single item.
  void SetRules(const std::string& path, const Json& rules) { server_.Route(path, rules.dump()); }

  // A new process over the package with the configuration as it stands, booted; the log starts
  // empty.
  void Boot(platform::AppFacts facts = {}) {
    // The configuration has to be on disk before the new process starts, so changes to config_
    // take effect with the next Boot only.
    pkg_.Write("resources/appConfig.json", config_.dump());
    FreshProcess(pkg_.path(), std::move(facts));
    // The analytics reporter of the boot scene posts to a server of its own, not to the demo CDN.
    AppSettings::SetForTest("AnalyticsUrl", analytics_.Url("/tallowR/log"));
    AppSettings::SetForTest("GeoIpUrl", analytics_.Url("/json"));
    pinged_.clear();
    // The factory notes each address in the order asked, which lets a test compare the whole ping
    // list and not just its length. It holds this fixture, so it must not be used after the test
    // ends.
    platform::Ping::SetFactoryForTest([this](const std::string& ip) {
      pinged_.push_back(ip);
      return std::make_unique<InstantPing>(ip);
    });
    // Cleared before the scene loads, so that PatchStarted and the log counts speak of this
    // process alone. The check itself proceeds in the frames that RunToOutcome runs, which is why
    // tests can still set flags, preferences and time-outs between the two calls.
    log_->Clear();
    RegisterBootScene();
    engine().LoadScene(kBootSceneName);
  }
  // Runs frames until the attempt ends: a box is open or the patch update started.
  bool RunToOutcome(double cap = 10) {
    // Counted against the value at entry, so a patch update that started earlier in the same
    // process does not end the wait. A box that is still open does end it, so call this after a
    // Boot or after a click that closes the box.
    const int before = log_->Count(kPatchLine);
    return testsupport::RunFramesUntil(
        engine(), [&] { return BoxOpen() || log_->Count(kPatchLine) > before; }, cap);
  }
  bool BoxOpen() const { return AppUIMgr::Instance().ExistUI(UIName::MessageBoxPanel); }
  bool PatchStarted() const { return log_->Count(kPatchLine) > 0; }
  std::string Title() const { return TestDriver::PlainText(BoxPart("TxtTiltle")); }
  std::string Message() const { return TestDriver::PlainText(BoxPart("TxtInfo")); }
  std::string OkText() const { return TestDriver::Text(BoxPart("BtnOK")); }
  std::string CancelText() const {
    // A hidden button gives an empty text, so comparing with "" checks that the box offers no
    // Cancel at all.
    return TestDriver::Visible(BoxPart("BtnCancel")) ? TestDriver::Text(BoxPart("BtnCancel")) : "";
  }
  void Click(const char* button) {
    std::string why;
    // A failed assertion leaves only this helper, not the test that called it, so the lines after
    // a failed click still run. The reason from the driver is printed to tell a missing button
    // from one that could not be clicked.
    ASSERT_TRUE(TestDriver::Click(BoxPart(button), &why)) << why;
  }
  // Expected texts are looked up by key in the running language, so the tests depend on the choice
  // of text and not on its wording.
  static std::string L(const char* key) { return InitLang::Instance().Lang(key); }
  // Asked for on every use instead of being kept, because a Boot in between starts a new process.
  AppResMgr& res() { return *AppResMgr::Instance().get(); }
  // Counts over the server's whole life, not since the last Boot. Tests with several attempts take
  // the count first and compare the difference.
  int ClusterRequests(const std::string& path) const {
    return static_cast<int>(server_.RequestsTo(path).size());
  }

  TestServer server_;
  TestServer analytics_;
  testsupport::TempDir pkg_;
  Json config_;
  // Addresses pinged since the last Boot, in order.
  std::vector<std::string> pinged_;
};

// The plain path through all steps: cluster list, then the rules under the cluster's base, then a
// match of 1.2.3 against 1.0.0-2.0.0, then the patch update without any box.
TEST_F(VersionCheckTest, AMatchingAppGoesOnToThePatchUpdateWithTheAnswersStored) {
  SetCluster("/cluster/a", Cluster());
  Boot();
  ASSERT_TRUE(RunToOutcome());
  EXPECT_FALSE(BoxOpen());
  EXPECT_TRUE(PatchStarted());
  EXPECT_EQ(res().matchType(), AppResMgr::MatchType::MatchSuccess);
  EXPECT_EQ(BundleUpdate::localAppVer(), "1.2.3");
  EXPECT_EQ(BundleUpdate::localVerCode(), "45");
  EXPECT_EQ(BundleUpdate::serverResVer, "1.0.0.5");
  EXPECT_EQ(BundleUpdate::localResVer(), "0.0.0.0");  // no local list yet
  // The download address is the cluster's base, then "/patch/", the appTag "demo", the app version
  // 1.2.3 and the platform. The bundles of two app versions thus lie under different addresses.
  EXPECT_EQ(BundleUpdate::BaseDownloadingURL, server_.Url("/hot") + "/patch/demo/1.2.3/Android/");
  AppDataMgr& data = AppDataMgr::Instance();
  EXPECT_EQ(data.HotUpdateUrl, server_.Url("/hot"));
  // The base replaces the front of the configured rules address, while the tail
  // /dev/demo/server.json stays the same.
  EXPECT_EQ(data.ServerJsonUrl, server_.Url("/hot/dev/demo/server.json"));
  ASSERT_TRUE(data.ClusterJson.has_value());
  ASSERT_TRUE(data.ServerJson.has_value());
  EXPECT_NE(data.GetDataAs<Json>("AppClusterListJson"), nullptr);
  ASSERT_NE(data.GetDataAs<std::string>("AppClusterListUrl"), nullptr);
  EXPECT_EQ(*data.GetDataAs<std::string>("AppClusterListUrl"), server_.Url("/cluster/a"));
  // The cluster sends its id as the number 7; the analytics keep it as text.
  EXPECT_EQ(LocalAnalytics::Instance()->clusterid, "7");
  EXPECT_EQ(AppMgr::Instance()->ChannelId, "1");
  EXPECT_NE(engine().Find("AppMain/AppManager/UpdateMgr"), nullptr);
  // The configured rules address was not asked: the cluster's base replaced it.
  EXPECT_EQ(ClusterRequests("/config/dev/demo/server.json"), 0);
  for (const char* line : {"[Native]CheckAppVersion", "[Native]local app version:1.2.3 json :",
                           "[Native]app version match:1.0.0-2.0.0", "[Native]ServerResVer:1.0.0.5"})
    EXPECT_TRUE(log_->Contains(line)) << line;
}

TEST_F(VersionCheckTest, RequestAddressesCarryTheQueryInItsOrder) {
  SetCluster("/cluster/a", Cluster());
  for (bool pingGates : {true, false}) {
    SCOPED_TRACE(pingGates ? "HasPingGates" : "no HasPingGates");
    Boot();  // English: language number 10
    // Set after Boot, since Boot starts a new process, and before the first frame, so that the
    // cluster request is built with it.
    AppBuildFlag::SetForTest("HasPingGates", pingGates);
    const size_t before = server_.RequestsTo("/cluster/a").size();
    ASSERT_TRUE(RunToOutcome());
    auto cluster = server_.RequestsTo("/cluster/a");
    // The server still holds the requests of the first pass, so one more than before means exactly
    // one cluster request in this attempt.
    ASSERT_EQ(cluster.size(), before + 1);
    // With HasPingGates the two last parameters are still sent but empty; without it they carry
    // channel 1 and language 10.
    const std::string tail = pingGates ? "channelId=&clientLang=" : "channelId=1&clientLang=10";
    // regex_match has to cover the whole query, so a parameter that is added, dropped or moved
    // fails the test. Only the time value is left open, as 17 digits or more.
    EXPECT_TRUE(std::regex_match(
        cluster.back().query,
        std::regex("t=[0-9]{17,}&packageName=com\\.demo\\.strategy&clientVersion=1\\.2\\.3&clientType=1&" +
                   tail)))
        << cluster.back().query;
    auto rules = server_.RequestsTo("/hot/dev/demo/server.json");
    ASSERT_FALSE(rules.empty());
    EXPECT_TRUE(std::regex_match(rules.back().query, std::regex("t=[0-9]{17,}"))) << rules.back().query;
  }
}

// "serverList" rotation: A fails (1001), Retry asks B, B fails (1003, back to A), Retry asks A.
TEST_F(VersionCheckTest, FailedClusterListsRotateThroughTheConfiguredAddresses) {
  // Addresses are separated by ';' and numbered from 0, so A is index 0 and B is index 1.
  config_["serverList"] = server_.Url("/cluster/a") + ";" + server_.Url("/cluster/b");
  server_.Route("/cluster/a", "down", 500);
  server_.Route("/cluster/b", "down", 503);
  Boot();
  struct Step {
    const char* asked;
    int code;
  };
  // The code tells where the rotation stands. A failure that moves on to a further address shows
  // 1001; one that wraps back to the first shows 1003. With A and B this gives 1001, 1003, 1001,
  // and a list with a single address goes straight to 1003.
  for (const Step& step : {Step{"/cluster/a", 1001}, Step{"/cluster/b", 1003}, Step{"/cluster/a", 1001}}) {
    SCOPED_TRACE(step.asked);
    const int before = ClusterRequests(step.asked);
    ASSERT_TRUE(RunToOutcome());
    ASSERT_TRUE(BoxOpen());
    EXPECT_EQ(ClusterRequests(step.asked), before + 1);
    EXPECT_EQ(Title(), L("NetError"));
    EXPECT_EQ(Message(), L("NetError_2") + "[" + std::to_string(step.code) + "]");
    EXPECT_EQ(OkText(), L("Retry"));
    EXPECT_EQ(CancelText(), L("Cancel"));
    // The rules still came from the configured address, and matched: the box is for the list.
    EXPECT_EQ(res().matchType(), AppResMgr::MatchType::MatchSuccess);
    EXPECT_FALSE(PatchStarted());
    // No answer yet: nothing recorded.
    EXPECT_EQ(engine().prefs().GetInt("RecordClusterListUrlIndex", -1), -1);
    Click("BtnOK");
  }
  // The Retry asks B, which answers now: its index is kept, and the next start asks B first.
  SetCluster("/cluster/b", Cluster());
  ASSERT_TRUE(RunToOutcome());
  EXPECT_TRUE(PatchStarted());
  EXPECT_EQ(engine().prefs().GetInt("RecordClusterListUrlIndex", -1), 1);
  // The preferences outlast the Boot below. With index 1 stored, the new process goes directly to
  // B and the count for A must not move.
  const int asksOfA = ClusterRequests("/cluster/a");
  Boot();
  ASSERT_TRUE(RunToOutcome());
  EXPECT_EQ(ClusterRequests("/cluster/a"), asksOfA);
  EXPECT_TRUE(PatchStarted());
}

TEST_F(VersionCheckTest, StoredIndexesOutOfRangeAndEmptyAddresses) {
  struct Case {
    const char* name;
    std::string serverList;
    int storedIndex;
    const char* asked;  // nullptr: nothing is sent (an empty address)
    bool box;
  };
  // Two addresses with a stored index of 3, or one address with -2, both fall back to index 0 and
  // ask A. A list ending in ';' has two entries, so index 1 is in range and picks the empty one,
  // which fails without a request.
  const Case cases[] = {
      {"index past the end reads 0", server_.Url("/cluster/a") + ";" + server_.Url("/cluster/b"), 3,
       "/cluster/a", false},
      {"negative index reads 0", server_.Url("/cluster/a"), -2, "/cluster/a", false},
      {"a trailing ';' is one more, empty address", server_.Url("/cluster/a") + ";", 1, nullptr, true},
      {"not http or https", "file:///etc/passwd", 0, nullptr, true},
  };
  SetCluster("/cluster/a", Cluster());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_["serverList"] = c.serverList;
    pkg_.Write("resources/appConfig.json", config_.dump());
    const size_t before = server_.Requests().size();
    const int beforeA = ClusterRequests("/cluster/a");
    Boot();
    // Written after each Boot, because an index stored by the case before would otherwise still be
    // there.
    engine().prefs().SetInt("RecordClusterListUrlIndex", c.storedIndex);
    ASSERT_TRUE(RunToOutcome());
    EXPECT_EQ(BoxOpen(), c.box);
    if (c.asked) {
      EXPECT_EQ(ClusterRequests(c.asked), beforeA + 1);
    } else {
      // Only the configured rules address was asked.
      auto requests = server_.Requests();
      // A failed cluster address does not hold back the rules request, so exactly one request
      // arrives, and it is the one to the configured rules address.
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back().path, "/config/dev/demo/server.json");
      EXPECT_THAT(Message(), HasSubstr("[1003]"));
    }
  }
}

TEST_F(VersionCheckTest, HotUpdateBasesRotateAndAStoredIndexPicksTheSecond) {
  config_["serverList"] = server_.Url("/cluster/a");
  SetCluster("/cluster/a", Cluster({"/hot", "/hot2"}));
  // The second base answers with its own resVer, so the stored version shows which base's rules
  // were used.
  SetRules("/hot2/dev/demo/server.json", Json{{"Android", Json::array({Item("1.0.0-2.0.0", "2.2.2.2")})}});
  Boot();
  // Index 1 is valid here because the cluster names two bases. The first base is then not asked at
  // all.
  engine().prefs().SetInt("RecordHotUpUrlIndex", 1);
  ASSERT_TRUE(RunToOutcome());
  EXPECT_TRUE(PatchStarted());
  EXPECT_EQ(BundleUpdate::serverResVer, "2.2.2.2");
  EXPECT_EQ(ClusterRequests("/hot/dev/demo/server.json"), 0);

  // The second base fails: the box keeps code 0, and Retry asks the first base.
  server_.Route("/hot2/dev/demo/server.json", "gone", 404);
  Boot();
  ASSERT_TRUE(RunToOutcome());
  ASSERT_TRUE(BoxOpen());
  EXPECT_EQ(Message(), L("NetError_2") + "[0]");
  // The failure has already moved the index in memory from 1 round to 0, while the preference
  // keeps 1 until the first base has answered. A restart at this point would ask the second base
  // again.
  EXPECT_EQ(res().hotUpUrlIndex(), 0);
  EXPECT_EQ(engine().prefs().GetInt("RecordHotUpUrlIndex", -1), 1);  // written only after an answer
  Click("BtnOK");
  ASSERT_TRUE(RunToOutcome());
  EXPECT_TRUE(PatchStarted());
  EXPECT_EQ(BundleUpdate::serverResVer, "1.0.0.5");
  EXPECT_EQ(engine().prefs().GetInt("RecordHotUpUrlIndex", -1), 0);

  // A later answer with one base brings a stored index 1 back to 0.
  SetCluster("/cluster/a", Cluster({"/hot"}));
  Boot();
  engine().prefs().SetInt("RecordHotUpUrlIndex", 1);
  ASSERT_TRUE(RunToOutcome());
  EXPECT_TRUE(PatchStarted());
  EXPECT_EQ(res().hotUpUrlIndex(), 0);
}

TEST_F(VersionCheckTest, TheRecordedGateGivesThePingList) {
  Json cluster = Cluster();
  // Ids come both as numbers and as text, and both forms must be accepted. With no recorded id the
  // first gate that has a ping list wins, which is gate 2 because gate 1 has none.
  cluster["gates"] = Json::array({Json{{"id", 1}},  // no "ping": passed over
                                  Json{{"id", 2}, {"ping", Json::array({"10.0.0.2"})}},
                                  Json{{"id", "3"}, {"ping", Json::array({"10.0.0.3", "10.0.0.4"})}}});
  SetCluster("/cluster/a", cluster);
  struct Case {
    std::string recorded;
    std::vector<std::string> pinged;  // empty: no ping list
  };
  // The case without a record has to come first: preferences outlast a Boot, so a record written
  // by a later case would still be found. An id that no gate carries, 9 here, gives no ping list
  // instead of falling back to the first gate.
  for (const Case& c : {Case{"", {"10.0.0.2"}}, Case{"3", {"10.0.0.3", "10.0.0.4"}}, Case{"9", {}}}) {
    SCOPED_TRACE("recorded '" + c.recorded + "'");
    Boot();
    // The key ends in the cluster's id, 7, so a choice belongs to one cluster.
    if (!c.recorded.empty()) engine().prefs().SetString("GateAddressIdRecord_7", c.recorded);
    ASSERT_TRUE(RunToOutcome());
    EXPECT_TRUE(PatchStarted());  // the rest of the cluster is used either way
    EXPECT_EQ(pinged_, c.pinged);
  }
}

TEST_F(VersionCheckTest, TheClustersVerifyTurnsOnReviewModeOnlyWhenItIsOne) {
  struct Case {
    std::optional<Json> verify;
    bool review;
  };
  // The text "1" and the number 1 both set IsVerifyServer. Any other text here, and a missing key,
  // leave it off, and in all six cases the update goes on.
  const Case cases[] = {{"1", true}, {1, true},      {"0", false},
                        {"", false}, {"yes", false}, {std::nullopt, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verify ? c.verify->dump() : "no verify");
    Json cluster = Cluster();
    if (c.verify) cluster["verify"] = *c.verify;
    SetCluster("/cluster/a", cluster);
    Boot();
    ASSERT_TRUE(RunToOutcome());
    EXPECT_TRUE(PatchStarted());
    EXPECT_EQ(AppMgr::Instance()->IsVerifyServer, c.review);
  }
}

// The rules walk: platform keys in answer order, the first item that decides stops the walk.
TEST_F(VersionCheckTest, RulesWalkDecidesTheMatch) {
  struct Case {
    const char* name;
    std::string appVersion;
    Json rules;
    bool noUpdatePatch;
    AppResMgr::MatchType expected;
    std::string resVer;
  };
  // An app above a range stops the walk with SuperMatch, so 2.1.0 never reaches the second range
  // that contains it. An app below a range lets the walk go on; only when no later item decides
  // does it end as NotMatch.
  const Json twoRanges = Json{{"Android", Json::array({Item("1.0.0-1.5.0", "1"), Item("2.0.0-3.0.0", "2")})}};
  // 2.5.0 shows the step between keys: it is below Android's 3.0.0-4.0.0, so android_cn is read
  // and its 2.0.0-3.0.0 matches. 4.5.0 is above Android's range and stops there, though android_cn
  // would hold it. With NoUpdatePatch, 0.1.0 matches the first item although it lies below both
  // ranges.
  const Case cases[] = {
      {"above the first range", "1.6.0", twoRanges, false, AppResMgr::MatchType::SuperMatch, ""},
      {"above the first, inside the second", "2.1.0", twoRanges, false, AppResMgr::MatchType::SuperMatch, ""},
      {"below all", "0.9.0", twoRanges, false, AppResMgr::MatchType::NotMatch, ""},
      {"ios ignored, android_cn read after Android", "2.5.0",
       Json{{"ios", Json::array({Item("0.0.0-9.0.0", "ios")})},
            {"Android", Json::array({Item("3.0.0-4.0.0", "a")})},
            {"android_cn", Json::array({Item("2.0.0-3.0.0", "cn")})}},
       false, AppResMgr::MatchType::MatchSuccess, "cn"},
      {"above Android's range stops before android_cn", "4.5.0",
       Json{{"Android", Json::array({Item("3.0.0-4.0.0", "a")})},
            {"android_cn", Json::array({Item("4.0.0-5.0.0", "cn")})}},
       false, AppResMgr::MatchType::SuperMatch, ""},
      {"NoUpdatePatch matches any item not below", "0.1.0", twoRanges, true,
       AppResMgr::MatchType::MatchSuccess, "1"},
      {"no platform key", "1.2.3", Json{{"ios", Json::array({Item("1.0.0-2.0.0")})}}, false,
       AppResMgr::MatchType::NotMatch, ""},
  };
  SetCluster("/cluster/a", Cluster());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_["v"] = c.appVersion;
    SetRules("/hot/dev/demo/server.json", c.rules);
    Boot();
    AppBuildFlag::SetForTest("NoUpdatePatch", c.noUpdatePatch);
    // A count and not a flag, so that an event sent twice fails as well. The listener is added
    // after Boot because that starts a new process.
    int listFinished = 0;  // the game code hears of a match
    AppEventMgr::Instance().AddEvent(AppEventType::LoadServerListFinish,
                                     EventListener<>(&listFinished, 64, [&listFinished] { ++listFinished; }));
    ASSERT_TRUE(RunToOutcome());
    EXPECT_EQ(res().matchType(), c.expected);
    EXPECT_EQ(listFinished, c.expected == AppResMgr::MatchType::MatchSuccess ? 1 : 0);
    // An empty resVer in the table means that no item matched, so there is no server version to
    // compare.
    if (!c.resVer.empty()) {
      EXPECT_EQ(BundleUpdate::serverResVer, c.resVer);
    }
  }
}

TEST_F(VersionCheckTest, OptionalKeysOfTheMatchingItem) {
  struct Case {
    Json keys;
    std::string ver, md5, path, maintain, testEnable;
    int64_t size;
    int confirm;
    bool parseError;
  };
  // extensionVer needs three parts split at '|': "1.1|2048|abc" gives version 1.1, size 2048 and
  // MD5 abc. A size that is no number becomes 0 without an error, and with only two parts the
  // whole value is passed over and the version stays 0.0. confirmDownloadSize takes a number or
  // its text; 40000 and "many" are refused with a logged error and leave the default of 5, while a
  // "maintain" from the same item is kept.
  const Case cases[] = {
      {Json{{"extensionVer", "1.1|2048|abc"},
            {"extensionUrl", "u"},
            {"maintain", "m"},
            {"testEnable", "1"},
            {"confirmDownloadSize", 12}},
       "1.1", "abc", "u", "m", "1", 2048, 12, false},
      {Json{{"extensionVer", "1.1|lots|abc"}, {"confirmDownloadSize", "7"}}, "1.1", "abc", "", "", "", 0, 7,
       false},
      {Json{{"extensionVer", "1.1|5"}}, "0.0", "", "", "", "", 0, 5, false},
      {Json{{"maintain", "m"}, {"confirmDownloadSize", 40000}}, "0.0", "", "", "m", "", 0, 5, true},
      {Json{{"confirmDownloadSize", "many"}}, "0.0", "", "", "", "", 0, 5, true},
  };
  SetCluster("/cluster/a", Cluster());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.dump());
    Json item = Item("1.0.0-2.0.0");
    // Merges the case's keys into an item that already matches, so only the optional keys differ
    // between cases.
    item.update(c.keys);
    SetRules("/hot/dev/demo/server.json", Json{{"Android", Json::array({item})}});
    Boot();
    ASSERT_TRUE(RunToOutcome());
    EXPECT_TRUE(PatchStarted());  // the match stands
    AppMgr& mgr = *AppMgr::Instance().get();
    EXPECT_EQ(mgr.ExtensionServerVer, c.ver);
    EXPECT_EQ(mgr.ExtensionPatchSize, c.size);
    EXPECT_EQ(mgr.ExtensionPatchMD5, c.md5);
    EXPECT_EQ(mgr.ExtensionPatchPath, c.path);
    EXPECT_EQ(mgr.MaintainURL, c.maintain);
    EXPECT_EQ(mgr.TestEnable, c.testEnable);
    EXPECT_EQ(mgr.ConfirmDownloadSize, c.confirm);
    // The log starts empty at each Boot, so the count belongs to this case alone.
    EXPECT_EQ(log_->Count("Parse extension config error:"), c.parseError ? 1 : 0);
  }
}

TEST_F(VersionCheckTest, AnAppAboveTheRangeSeesTheServersStoppedAndQuits) {
  // 9.0.0 lies above 1.0.0-2.0.0, which ends as SuperMatch. No download could help such an app, so
  // the box has a single button and that button quits.
  config_["v"] = "9.0.0";
  SetCluster("/cluster/a", Cluster());
  Boot();
  ASSERT_TRUE(RunToOutcome());
  ASSERT_TRUE(BoxOpen());
  EXPECT_EQ(Title(), L("Tips"));
  EXPECT_EQ(Message(), L("ServerStop") + "[1004]");
  EXPECT_EQ(OkText(), L("Ok"));
  EXPECT_EQ(CancelText(), "");
  Click("BtnOK");
  EXPECT_TRUE(platform::App().quitRequested());
}

TEST_F(VersionCheckTest, AnAppTooOldIsSentToTheStoreOrToCustomerService) {
  // 0.5.0 lies below the range, which ends as NotMatch. The link opened by the OK button depends
  // on the item and on the apps installed on the device.
  config_["v"] = "0.5.0";
  SetCluster("/cluster/a", Cluster());
  struct Case {
    const char* name;
    Json item;
    std::vector<std::string> installed;
    std::string opened;  // "" : the app quits
  };
  Json withPackage = Item("1.0.0-2.0.0");
  // A link listed under the app's own package name goes before the general "download" link.
  withPackage["downloadPackage"] = Json{{"com.demo.strategy", "https://store.example/ours"}};
  Json taptap = Item("1.0.0-2.0.0");
  // Three parts split at ';': the store app, the address to open inside it, and a web address for
  // devices that do not have it.
  taptap["download"] = "taptap;taptap://app/1;https://web.example/app";
  Json empty = Item("1.0.0-2.0.0");
  empty["download"] = "";
  const Case cases[] = {
      {"plain link", Item("1.0.0-2.0.0"), {}, "https://store.example/app"},
      {"the package's own link", withPackage, {}, "https://store.example/ours"},
      {"store app missing: its web address", taptap, {}, "https://web.example/app"},
      {"store app present: its own address", taptap, {"com.taptap"}, "taptap://app/1"},
      {"no link at all", empty, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRules("/hot/dev/demo/server.json", Json{{"Android", Json::array({c.item})}});
    Boot(Facts(kLan, c.installed));
    ASSERT_TRUE(RunToOutcome());
    ASSERT_TRUE(BoxOpen());
    EXPECT_EQ(Title(), L("AppVerError"));
    EXPECT_EQ(Message(), L("DownloadNew"));
    EXPECT_EQ(OkText(), L("Ok"));
    EXPECT_EQ(CancelText(), L("ContactCustomerService"));
    Click("BtnOK");
    // Opening a link leaves the app running, so the box must still be there when the player comes
    // back without having updated.
    EXPECT_TRUE(BoxOpen());  // the box stays
    if (c.opened.empty()) {
      EXPECT_TRUE(platform::App().quitRequested());
      EXPECT_TRUE(platform::App().openedUrls().empty());
    } else {
      EXPECT_EQ(platform::App().openedUrls(), std::vector<std::string>{c.opened});
      EXPECT_FALSE(platform::App().quitRequested());
    }
    // Cleared so that the last recorded call can only come from the Cancel click below.
    platform::SdkRecorder::Get().Clear();
    Click("BtnCancel");
    EXPECT_EQ(platform::SdkRecorder::Get().CallTexts("AIHelp").back(), "Show(E001)");
    EXPECT_TRUE(BoxOpen());
  }
}

TEST_F(VersionCheckTest, NoNetworkAsksForRetryAndCancelQuits) {
  SetCluster("/cluster/a", Cluster());
  Boot(Facts(kOffline));
  ASSERT_TRUE(RunToOutcome());
  ASSERT_TRUE(BoxOpen());
  EXPECT_EQ(Title(), L("NetError"));
  EXPECT_EQ(Message(), L("NetNotReachable"));
  // The check stops before its first request when the device reports no network, so even the
  // configured rules address is not asked.
  EXPECT_TRUE(server_.Requests().empty());
  // The network returns before the click. The retry runs in the same process and has to read the
  // reachability again instead of keeping the first result.
  platform::App().SetInternetReachability(platform::NetworkReachability::ReachableViaLocalAreaNetwork);
  Click("BtnOK");
  ASSERT_TRUE(RunToOutcome());
  EXPECT_TRUE(PatchStarted());

  Boot(Facts(kOffline));
  ASSERT_TRUE(RunToOutcome());
  Click("BtnCancel");
  EXPECT_TRUE(platform::App().quitRequested());
}

// Answers of every wrong kind end in the failure box with Retry, never a crash or a wait for ever.
TEST_F(VersionCheckTest, BadClusterAnswersEndInTheRetryBox) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    bool box;
  };
  // The box column follows one distinction. An answer that is not readable JSON, or has no
  // clusters in it, counts as "no cluster" and the configured rules take over. A failed request,
  // or a cluster whose parts have the wrong form, ends in the box.
  const Case cases[] = {
      {"HTTP 500", "oops", 500, true},
      {"HTML page", "<html><body>hello</body></html>", 200, false},  // no cluster: configured rules
      {"cut JSON", R"({"clusters":{"c1":{"clusterId":1,)", 200, false},
      {"empty clusters", R"({"clusters":{}})", 200, false},
      {"clusters not an object", R"({"clusters":[1,2]})", 200, true},
      {"no clusterId", R"({"clusters":{"c1":{"gates":[]}}})", 200, true},
      {"gates not a list", R"({"clusters":{"c1":{"clusterId":1,"gates":7}}})", 200, true},
      {"ping not a list", R"({"clusters":{"c1":{"clusterId":1,"gates":[{"id":1,"ping":"x"}]}}})", 200, true},
      {"hotupUrl not http", R"({"clusters":{"c1":{"clusterId":1,"gates":[],"hotupUrl":"file:///x"}}})", 200,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Route("/cluster/a", c.body, c.status);
    const size_t before = server_.Requests().size();
    Boot();
    // Counts how often the end of the cluster step is announced. An answer without a cluster still
    // has to announce it once, or listeners would go on waiting.
    int finished = 0;
    AppEventMgr::Instance().AddEvent(AppEventType::GetClusterInfoFinish,
                                     EventListener<>(&finished, 1, [&finished] { ++finished; }));
    ASSERT_TRUE(RunToOutcome());
    EXPECT_EQ(BoxOpen(), c.box);
    // No answer here gives a usable base: none is set.
    EXPECT_EQ(BundleUpdate::BaseDownloadingURL, "");
    if (c.box) {
      EXPECT_EQ(Title(), L("NetError"));
      EXPECT_EQ(OkText(), L("Retry"));
      continue;
    }
    EXPECT_TRUE(PatchStarted());
    EXPECT_EQ(finished, 1);
    // Without a base the version list has no address: the update ends in its box with Retry, and
    // nothing but the cluster list and the configured rules was asked of any server.
    ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return BoxOpen(); }));
    EXPECT_EQ(Message(), L("ReqRemoteVersionFail"));
    EXPECT_EQ(OkText(), L("Retry"));
    EXPECT_TRUE(log_->Contains("[Native]req version error, url:Resources/version_1.0.0.5?t="));
    EXPECT_TRUE(log_->Contains("is not an absolute http or https address"));
    std::vector<std::string> asked;
    const auto requests = server_.Requests();
    // Starts at the count taken before this case, because the server keeps the requests of all
    // earlier cases.
    for (size_t i = before; i < requests.size(); ++i)
      asked.push_back(requests[i].path);
    EXPECT_EQ(asked, (std::vector<std::string>{"/cluster/a", "/config/dev/demo/server.json"}));
  }
}

// A cluster that names a local folder as its base: the base is not taken, so neither this
// attempt nor a later one (here with no cluster at all) reads a byte from that folder.
TEST_F(VersionCheckTest, AFileBaseIsNeverTakenNorReadOnALaterAttempt) {
  testsupport::TempDir folder;
  // The folder holds everything an update would need: rules, a version list and the listed file,
  // whose five bytes agree with the size in the list. If the base were taken, the update would
  // find its data, and the checks below would notice.
  folder.Write("patch/demo/1.2.3/Android/Resources/version_1.0.0.5",
               "1.0.0.5\nui/a\t0123456789abcdef0123456789abcdef\t5\n");
  folder.Write("patch/demo/1.2.3/Android/Resources/0123456789abcdef0123456789abcdef", "local");
  folder.Write("dev/demo/server.json", Json{{"Android", Json::array({Item("1.0.0-2.0.0")})}}.dump());
  Json cluster = Cluster({});
  cluster["hotupUrl"] = "file://" + folder.path();
  SetCluster("/cluster/a", cluster);
  Boot();
  ASSERT_TRUE(RunToOutcome());
  ASSERT_TRUE(BoxOpen());
  EXPECT_EQ(BundleUpdate::BaseDownloadingURL, "");
  EXPECT_FALSE(log_->Contains("SourceAssetBundleURL:file:"));

  // The second attempt gets no cluster, so the configured rules match and the patch update starts.
  // A base kept from the first attempt would show itself here.
  server_.Route("/cluster/a", R"({"clusters":{}})");
  Click("BtnOK");
  // Both conditions are needed: the start of the patch update alone would end the wait before the
  // version list had been tried.
  ASSERT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return PatchStarted() && BoxOpen(); }));
  EXPECT_EQ(Message(), L("ReqRemoteVersionFail"));
  // Neither the version list nor the file from the folder may have reached the local bundle
  // folder.
  EXPECT_FALSE(platform::Files::Exists(BundleUtility::LocalAssetBundlePath() + "/version"));
  EXPECT_FALSE(
      platform::Files::Exists(BundleUtility::LocalAssetBundlePath() + "/0123456789abcdef0123456789abcdef"));
}

// Server configuration ends at its time-out on the wall clock however slowly bytes keep coming,
// and an answer past its size bound fails: each takes its request's failure path.
TEST_F(VersionCheckTest, SlowAndOversizedServerAnswersTakeTheirFailurePath) {
  const std::string list = "/hot/patch/demo/1.2.3/Android/Resources/version_1.0.0.5";
  const std::string rules = Json{{"Android", Json::array({Item("1.0.0-2.0.0")})}}.dump();
  const std::string clusters = Json{{"clusters", Json{{"c1", Cluster()}}}}.dump();
  // Valid answers behind white space (or blank lines) that pass the bound by one byte.
  auto padded = [](const std::string& answer, uint64_t bound, char pad) {
    // Pads in front up to one byte more than the bound. For a bound of 100 and an answer of 30
    // bytes that is 71 pad characters and 101 bytes in all. White space before JSON is allowed, so
    // the size is the only reason to fail.
    return std::string(bound + 1 - answer.size(), pad) + answer;
  };
  std::string bigList = "1.0.0.5\nui/a\t0123456789abcdef0123456789abcdef\t5\n";
  // Here the padding goes at the end, since the first line of a version list has to be the version
  // itself.
  bigList += std::string(AppDefine::VersionListMaxBytes + 1 - bigList.size(), '\n');
  struct Case {
    const char* name;
    std::string path;
    std::optional<std::string> body;  // nullopt: the route's answer, trickled
    const char* message;              // of the box that ends the attempt: a text key ...
    const char* code;                 // ... and the code behind it
  };
  // The code names the step that failed: 1003 for the only cluster address, 0 for the rules and
  // none for the version list, which has a message of its own. Each step is tried once too slow
  // and once too large.
  const Case cases[] = {
      {"cluster list trickled", "/cluster/a", std::nullopt, "NetError_2", "[1003]"},
      {"cluster list too large", "/cluster/a", padded(clusters, AppDefine::ServerConfigMaxBytes, ' '),
       "NetError_2", "[1003]"},
      {"rules trickled", "/hot/dev/demo/server.json", std::nullopt, "NetError_2", "[0]"},
      {"rules too large", "/hot/dev/demo/server.json", padded(rules, AppDefine::ServerConfigMaxBytes, ' '),
       "NetError_2", "[0]"},
      {"version list trickled", list, std::nullopt, "ReqRemoteVersionFail", ""},
      {"version list too large", list, bigList, "ReqRemoteVersionFail", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with good answers on all three paths, so only the path under test can fail
    // and no fault from the case before carries over.
    SetCluster("/cluster/a", Cluster());
    SetRules("/hot/dev/demo/server.json", Json::parse(rules));
    server_.Route(list, std::string(100'000, '\n'));
    server_.ClearFaults(c.path);
    if (c.body) {
      server_.Route(c.path, *c.body);
    } else {
      if (c.path == "/cluster/a") server_.Route(c.path, clusters + std::string(100'000, ' '));
      if (c.path == "/hot/dev/demo/server.json") server_.Route(c.path, rules + std::string(100'000, ' '));
      // Ten bytes every 100 ms means that 100,000 bytes of padding would take about 1000 seconds.
      // Data keeps arriving all the time, so a limit that only watched for silence would not end
      // the request.
      server_.SetFault(c.path, {.trickleBytes = 10, .trickleMs = 100});
    }
    Boot();
    // Shortened after Boot, so that the new process uses these values when its first frames send
    // the requests.
    AppResMgr::RequestTimeOut = 1;
    AppUpdatePatchMgr::RequestTimeOut = 1;
    EXPECT_TRUE(testsupport::RunFramesUntil(engine(), [&] { return BoxOpen(); }));
    EXPECT_EQ(Message(), L(c.message) + c.code);
    server_.ClearFaults(c.path);
  }
}

TEST_F(VersionCheckTest, ASlowOrOversizedTestInformationLeavesTheTestServerOff) {
  SetCluster("/cluster/a", Json{{"clusterId", 1}, {"gates", Json::array()}});  // rules from _jsonPath
  SetRules("/test/server.json", Json{{"Android", Json::array({Item("1.0.0-2.0.0", "7.7.7.7")})}});
  const std::string info = Json{{"open", "1"}, {"testServer", server_.Url("/test/server.json")}}.dump();
  pkg_.Write(
      "resources/buildSettings.json",
      Json{{"SecretKey", "90415263"}, {"TestMarkText", "morvelan"}, {"TestFileUrl", server_.Url("/testinfo")}}
          .dump());
  for (bool trickled : {true, false}) {
    SCOPED_TRACE(trickled ? "trickled" : "too large");
    server_.ClearFaults("/testinfo");
    if (trickled) {
      server_.Route("/testinfo", info + std::string(100'000, ' '));
      server_.SetFault("/testinfo", {.trickleBytes = 10, .trickleMs = 100});
    } else {
      // One byte over the bound, with the white space in front so that the text would still parse.
      server_.Route("/testinfo", std::string(AppDefine::ServerConfigMaxBytes + 1 - info.size(), ' ') + info);
    }
    Boot();
    AppResMgr::RequestTimeOut = 1;
    fs::create_directories(BundleUtility::LocalAssetBundlePath());
    // The mark has to be in place before the first frame, otherwise the test information would not
    // be asked for and its failure would not be seen. WriteAtomic returns an error text, so ""
    // means that the file was written.
    ASSERT_EQ(
        platform::Files::WriteAtomic(BundleUtility::LocalAssetBundlePath() + "/test_mark.dat", "morvelan"),
        "");
    ASSERT_TRUE(RunToOutcome());
    EXPECT_TRUE(PatchStarted());
    EXPECT_EQ(BundleUpdate::serverResVer, "1.0.0.5");
    // The failure is only logged. The check goes on with the ordinary rules and opens no box.
    EXPECT_TRUE(log_->Contains("[Native]error|req test info|"));
  }
  server_.ClearFaults("/testinfo");
}

// Stored indexes at the top of the int range are brought into range before anything is added.
TEST_F(VersionCheckTest, StoredIndexesAtTheTopOfTheIntRangeAreBroughtIntoRange) {
  // Both requests fail on purpose, because a failure is what moves an index forward. Adding 1 to
  // 2147483647 overflows int, which is undefined in C++, so the range check has to come before the
  // addition.
  server_.Route("/cluster/a", "down", 500);
  server_.Route("/config/dev/demo/server.json", "gone", 404);
  Boot();
  engine().prefs().SetInt("RecordClusterListUrlIndex", 2147483647);
  engine().prefs().SetInt("RecordHotUpUrlIndex", 2147483647);
  ASSERT_TRUE(RunToOutcome());
  ASSERT_TRUE(BoxOpen());
  EXPECT_EQ(Message(), L("NetError_2") + "[1003]");
  // The stored value is first read as 0; moving on from 0 in a list of one address then comes back
  // to 0.
  EXPECT_EQ(res().ClusterListUrlIndex, 0);
  EXPECT_EQ(res().hotUpUrlIndex(), 0);

  // Answers now: the first address and the first base are used.
  SetCluster("/cluster/a", Cluster({"/hot", "/hot2"}));
  Click("BtnOK");
  ASSERT_TRUE(RunToOutcome());
  EXPECT_TRUE(PatchStarted());
  EXPECT_EQ(AppDataMgr::Instance().HotUpdateUrl, server_.Url("/hot"));
}

TEST_F(VersionCheckTest, BadRulesAnswersEndInTheRetryBox) {
  struct Case {
    const char* name;
    std::string body;
    int status;
  };
  // Each case breaks the rules at a different depth: the request, the JSON, the list, the item,
  // its range, and at last the resVer of an item that matches 1.2.3. All end with code 0 and
  // without a started update, so a match without a version to update to is not accepted.
  const Case cases[] = {
      {"HTTP 404", "nope", 404},
      {"HTML page", "<html></html>", 200},
      {"rules not a list", R"({"Android":{"download":"x"}})", 200},
      {"item without appRange", R"({"Android":[{"download":"x"}]})", 200},
      {"appRange not a range", R"({"Android":[{"download":"x","appRange":"new"}]})", 200},
      {"matching item without resVer", R"({"Android":[{"download":"x","appRange":"1.0.0-2.0.0"}]})", 200},
  };
  SetCluster("/cluster/a", Cluster());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Route("/hot/dev/demo/server.json", c.body, c.status);
    Boot();
    ASSERT_TRUE(RunToOutcome());
    ASSERT_TRUE(BoxOpen());
    EXPECT_EQ(Title(), L("NetError"));
    EXPECT_EQ(Message(), L("NetError_2") + "[0]");
    EXPECT_FALSE(PatchStarted());
  }
}

TEST_F(VersionCheckTest, BrokenConfigurationEndsInTheRetryBox) {
  for (const char* broken : {"v-two-parts", "no-appTag", "no-vc"}) {
    SCOPED_TRACE(broken);
    // The saved copy is put back right after Boot has written the broken file, so each pass breaks
    // exactly one setting.
    const Json saved = config_;
    // Two version parts are not enough; the other tests here use three, as in 1.2.3.
    if (std::string(broken) == "v-two-parts") config_["v"] = "1.2";
    if (std::string(broken) == "no-appTag") config_.erase("appTag");
    if (std::string(broken) == "no-vc") config_.erase("vc");
    SetCluster("/cluster/a", Cluster());
    Boot();
    config_ = saved;
    ASSERT_TRUE(RunToOutcome());
    ASSERT_TRUE(BoxOpen());
    EXPECT_EQ(Title(), L("NetError"));
    EXPECT_FALSE(PatchStarted());
  }
}

TEST_F(VersionCheckTest, RefusedPortsBadCertificatesAndStallsFail) {
  TestServer untrusted({.scheme = TestServer::Scheme::Https, .cert = TestServer::Cert::Untrusted});
  TestServer wrongHost({.scheme = TestServer::Scheme::Https, .cert = TestServer::Cert::WrongHost});
  TestServer trusted({.scheme = TestServer::Scheme::Https});
  // All three give the same good cluster list, so a different outcome can only come from the
  // certificate.
  for (TestServer* s : {&untrusted, &wrongHost, &trusted})
    s->Route("/cluster/a", Json{{"clusters", Json{{"c1", Cluster()}}}}.dump());
  std::string refused;
  {
    // The server lives only inside this block. Its address is kept while its port is closed again,
    // which makes a later connection fail at once.
    TestServer gone;
    refused = gone.Url("/cluster/a");
  }
  server_.Route("/cluster/stall", "{}");
  // The connection is accepted but no header follows, so only the time-out set below can end this
  // request.
  server_.SetFault("/cluster/stall", {.stallBeforeHeaders = TestServer::kForever});
  struct Case {
    const char* name;
    std::string address;
    bool box;
  };
  const Case cases[] = {
      {"refused port", refused, true},
      {"untrusted certificate", untrusted.Url("/cluster/a"), true},
      {"wrong host", wrongHost.Url("/cluster/a"), true},
      {"stall past the time-out", server_.Url("/cluster/stall"), true},
      {"trusted certificate", trusted.Url("/cluster/a"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config_["serverList"] = c.address;
    Boot();
    AppResMgr::RequestTimeOut = 1;
    // Adds the test authority, so that the last case can pass. The wrong-host certificate must
    // still fail with it, which shows that the host name is checked as well as the issuer.
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    ASSERT_TRUE(RunToOutcome(8));
    EXPECT_EQ(BoxOpen(), c.box);
    if (c.box) {
      EXPECT_EQ(Message(), L("NetError_2") + "[1003]");
    }
  }
}

TEST_F(VersionCheckTest, TestModeUsesTheTestServerOnlyWithTheExactMark) {
  SetCluster("/cluster/a",
             Json{{"clusterId", 1}, {"gates", Json::array()}});  // no base: rules from _jsonPath
  SetRules("/test/server.json", Json{{"Android", Json::array({Item("1.0.0-2.0.0", "7.7.7.7")})}});
  pkg_.Write(
      "resources/buildSettings.json",
      Json{{"SecretKey", "90415263"}, {"TestMarkText", "morvelan"}, {"TestFileUrl", server_.Url("/testinfo")}}
          .dump());
  struct Case {
    std::string mark;
    Json open;  // the test information's "open"
    std::string resVer;
  };
  // The mark must equal the configured text to the byte: a line break at its end is enough to turn
  // the test server off. "open" counts as on for the text "1" and the number 1, but not for
  // "true".
  const Case cases[] = {
      {"morvelan", "1", "7.7.7.7"}, {"morvelan", 1, "7.7.7.7"},   {"morvelan\n", "1", "1.0.0.5"},
      {"", "1", "1.0.0.5"},         {"morvelan", "0", "1.0.0.5"}, {"morvelan", "true", "1.0.0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mark '" + c.mark + "', open " + c.open.dump());
    server_.Route("/testinfo",
                  Json{{"open", c.open}, {"testServer", server_.Url("/test/server.json")}}.dump());
    Boot();
    fs::create_directories(BundleUtility::LocalAssetBundlePath());
    const std::string mark = BundleUtility::LocalAssetBundlePath() + "/test_mark.dat";
    // The mark of the case before may still be on disk, so the case without one has to delete it.
    // Removing a file that does not exist is no error.
    if (c.mark.empty()) {
      fs::remove(mark);
    } else {
      ASSERT_EQ(platform::Files::WriteAtomic(mark, c.mark), "");
    }
    ASSERT_TRUE(RunToOutcome());
    EXPECT_TRUE(PatchStarted());
    EXPECT_EQ(BundleUpdate::serverResVer, c.resVer);
  }
}

TEST_F(VersionCheckTest, TheLocalResourceVersionComesFromTheStoredListsFirstLine) {
  SetCluster("/cluster/a", Cluster());
  struct Case {
    std::optional<std::string> list;
    std::string version;
    bool event;
  };
  for (const Case& c :
       {Case{"1.0.0.9\nui/a\tm\t1\n", "1.0.0.9", true}, Case{std::nullopt, "0.0.0.0", true}}) {
    Boot();
    const std::string list = BundleUtility::LocalAssetBundlePath() + "/version";
    // Written after Boot and before the first frame, because the check reads the list while it
    // runs. The folder may not exist yet, so it is made first.
    fs::create_directories(BundleUtility::LocalAssetBundlePath());
    if (c.list)
      ASSERT_EQ(platform::Files::WriteAtomic(list, *c.list), "");
    else
      fs::remove(list);
    int events = 0;
    AppEventMgr::Instance().AddEvent(AppEventType::UpdateLocalResVer,
                                     EventListener<>(&events, 1, [&events] { ++events; }));
    ASSERT_TRUE(RunToOutcome());
    EXPECT_EQ(BundleUpdate::localResVer(), c.version);
    EXPECT_EQ(events, c.event ? 1 : 0);
  }
}

}  // namespace
}  // namespace AppEntry
