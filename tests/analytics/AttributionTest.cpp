// The attribution SDK's conversion data in the reporter: the fields it fills, the ad-set and
// campaign rules, null values, the first-launch preference, and the delayed events sent again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analytics/AnalyticsDefine.h"
#include "analytics/AnalyticsFixture.h"
#include "platform/SdkRecorder.h"

namespace AppEntry {
namespace {

using Peer = LocalAnalyticsTestPeer;
using ::testing::ElementsAre;

// Runs the reporter with the geo-IP address cleared, so tests can count and compare posted records
// alone.
class AttributionTest : public AnalyticsTest {
 protected:
  void SetUp() override {
    AnalyticsTest::SetUp();
    // Must follow the base SetUp, whose UseServer call sets this address.
    AppSettings::SetForTest("GeoIpUrl", std::nullopt);  // only the records on the server
  }
  // Event codes of the records the server got.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    for (auto& text : Received())
      out.push_back(platform::ParseJson(text).value()["eventName"]);
    // Sorted as text, so the expected lists don't depend on arrival order; "10" and "100" come
    // before "2".
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Pins down how the ad set, the campaign and the media source compete. The text is split at "#"
// and its second piece can become adset, while adCategory takes the whole text: "123#MAI_A#x"
// gives "MAI_A" and "123#MAI_A#x". Not every second piece is accepted, as "a#b" leaves adset
// empty. When the campaign decides, its text also replaces the ad set's in adCategory, so "plain"
// gives way to "k#TVO#d".
TEST_F(AttributionTest, AdSetAndCampaignRules) {
  struct Case {
    const char* data;
    std::string adset, adCategory;
  };
  // The media source changes adset but leaves adCategory alone, and its name is matched by case:
  // "Apple Search Ads" gives "ASA", the lower-case spelling changes nothing.
  const Case cases[] = {
      {R"({"adset":"123#MAI_A#x"})", "MAI_A", "123#MAI_A#x"},
      {R"({"adset":"abc"})", "", "abc"},
      {R"({"adset":"a#b"})", "", "a#b"},
      {R"({"adset":"#ab1.0cd"})", "ab1.0cd", "#ab1.0cd"},
      {R"({"adset":"a##MAI"})", "", "a##MAI"},  // the empty second piece names nothing
      {R"({"adset":12})", "", "12"},
      // No ad set, or one that gives "": the campaign decides.
      {R"({"campaign":"k#TVO#d"})", "TVO", "k#TVO#d"},
      {R"({"adset":"plain","campaign":"k#TVO#d"})", "TVO", "k#TVO#d"},
      // An ad set that names a channel: the campaign touches neither.
      {R"({"adset":"x#MAI","campaign":"k#TVO#d"})", "MAI", "x#MAI"},
      // The media source comes last and overrides both.
      {R"({"adset":"x#MAI","campaign":"k#TVO#d","media_source":"restricted"})", "AEO", "x#MAI"},
      {R"({"adset":"x#MAI","media_source":"Apple Search Ads"})", "ASA", "x#MAI"},
      {R"({"adset":"x#MAI","media_source":"apple search ads"})", "MAI", "x#MAI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // Reporter() returns the kept pointer while it is set, so it is cleared for the fresh engine
    // to get a reporter of its own. Without a new one, fields from the previous case would leak
    // into the next.
    reporter_ = nullptr;
    FreshProcess();
    UseServer(server_);
    // UseServer has just set this address again, so SetUp's clearing has to be repeated in each
    // pass.
    AppSettings::SetForTest("GeoIpUrl", std::nullopt);
    LocalAnalytics& a = Reporter();
    a.onConversionDataSuccess(c.data);
    EXPECT_EQ(a.adset, c.adset);
    EXPECT_EQ(a.adCategory, c.adCategory);
  }
}

// Follows the conversion data in two steps: into the reporter's fields, then into the record
// posted for an event logged afterwards.
TEST_F(AttributionTest, FieldsFromTheConversionData) {
  LocalAnalytics& a = Reporter();
  a.onConversionDataSuccess(
      R"({"af_status":"Non-organic","af_ad":"ad","af_siteid":"site","install_time":"2024-01-02",
    "adgroup":"g","agency":"ag","campaign":"c","campaign_id":7,"http_referrer":"r","retargeting_conversion_type":"t",
    "af_sub1":"s1","af_sub5":"s5","media_source":"m","unknown":"u"})");
  EXPECT_EQ(a._instal_status, "Non-organic Install");
  EXPECT_EQ(a.adMaterial, "ad");
  EXPECT_EQ(Peer::AfSiteId(a), "site");
  EXPECT_EQ(Peer::MediaSource(a), "m");
  EXPECT_EQ(Peer::AfSub(a, 1), "s1");
  EXPECT_EQ(Peer::AfSub(a, 5), "s5");
  // The event comes after the data because the checks below read the attribution fields from its
  // record.
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(1));
  platform::Json r = LastRecord();
  EXPECT_EQ(r["afStatus"], "Non-organic Install");
  EXPECT_EQ(r["mediaSource"], "m");
  EXPECT_EQ(r["installTime"], "2024-01-02");
  EXPECT_EQ(r["afSiteId"], "site");
  EXPECT_EQ(r["adGroupId"], "g");
  EXPECT_EQ(r["agency"], "ag");
  EXPECT_EQ(r["campaign"], "c");
  EXPECT_EQ(r["campaignId"], "7");  // as text
  EXPECT_EQ(r["httpReferrer"], "r");
  EXPECT_EQ(r["retargetingConversionType"], "t");
  EXPECT_EQ(r["adMaterial"], "ad");
  EXPECT_FALSE(r.contains("afSub1"));  // only logged
  EXPECT_NE(a.afJson.find("\"af_sub1\":\"s1\""), std::string::npos);
  EXPECT_TRUE(log_->Contains("af_sub1: s1"));

  // Organic, other statuses, and a status that is no text.
  for (auto [data, status] :
       {std::pair{R"({"af_status":"Organic"})", "Organic Install"},
        std::pair{R"({"af_status":"organic"})", "organic"}, std::pair{R"({"af_status":3})", "organic"}}) {
    // The same reporter takes each status in turn, so a new status replaces the one before.
    // "Organic" gains " Install", while lower-case "organic" does not.
    a.onConversionDataSuccess(data);
    EXPECT_EQ(a._instal_status, status) << data;
  }
}

// The first callback fills the fields and the second sends null for each of them, so whatever is
// read afterwards was kept from the first.
TEST_F(AttributionTest, NullValuesKeepTheFieldAndLogIt) {
  LocalAnalytics& a = Reporter();
  a.onConversionDataSuccess(R"({"af_status":"Organic","adset":"x#MAI","af_siteid":"s","campaign":"c",
    "media_source":"restricted"})");
  // Emptied between the callbacks, so the lines found below come from the null values alone.
  log_->Clear();
  a.onConversionDataSuccess(
      R"({"af_status":null,"adset":null,"af_siteid":null,"campaign":null,"media_source":null})");
  EXPECT_EQ(a._instal_status, "Organic Install");
  EXPECT_EQ(Peer::AfSiteId(a), "s");
  EXPECT_EQ(Peer::Campaign(a), "c");
  EXPECT_EQ(a.adset, "AEO");  // the media source's rule ran again on the kept value
  EXPECT_EQ(a.adCategory, "x#MAI");
  EXPECT_TRUE(log_->Contains("af_siteid: s"));
  EXPECT_TRUE(log_->Contains("campaign: c"));
  EXPECT_TRUE(log_->Contains("Media Source: restricted"));
  // The null ad set leaves no line of its own in the log, unlike the three fields above, which log
  // their kept values.
  EXPECT_FALSE(log_->Contains("localadset:"));
}

// The preference becomes 1 for the JSON value true and for the text "TRUE", but not for the number
// 1 or the text "yes".
TEST_F(AttributionTest, FirstLaunchPreference) {
  for (auto [data, set] :
       {std::pair{R"({"is_first_launch":false})", false}, std::pair{R"({"is_first_launch":"yes"})", false},
        std::pair{R"({"is_first_launch":1})", false}, std::pair{R"({"is_first_launch":"TRUE"})", true},
        std::pair{R"({"is_first_launch":true})", true}}) {
    SCOPED_TRACE(data);
    // All passes share one engine, so the key is deleted first; a 1 left by an earlier pass would
    // hide a value that was not written.
    engine().prefs().DeleteKey("is_first_launch");
    Reporter().onConversionDataSuccess(data);
    EXPECT_EQ(engine().prefs().GetInt("is_first_launch", 0), set ? 1 : 0);
  }
}

// Events logged before the conversion data arrives can be noted and sent again once it does. Only
// some codes are noted: FirstEnterWorld is logged before the data as well, yet stays off the list.
TEST_F(AttributionTest, DelayedEventsGoAgainWithEachConversionCallback) {
  LocalAnalytics& a = Reporter();
  a.LogCustomEvent(AnalyticsDefine::FirstLaunch);
  a.LogCustomEvent(AnalyticsDefine::ClusterInfoGet);
  a.LogCustomEvent(AnalyticsDefine::FirstLaunch);  // noted once
  a.LogCustomEvent(AnalyticsDefine::FirstEnterWorld);
  EXPECT_THAT(Peer::DelayList(a), ElementsAre("1", "10"));
  a.onConversionDataSuccess(R"({"af_status":"Organic"})");
  EXPECT_TRUE(Peer::IsAfCallback(a));
  a.LogCustomEvent(AnalyticsDefine::FirstRes);  // after the data: not noted
  EXPECT_THAT(Peer::DelayList(a), ElementsAre("1", "10"));
  // Five logged calls, with FirstLaunch counted twice, plus one resend for each of the two noted
  // events make seven posts.
  ASSERT_TRUE(RunUntilReceived(7));
  EXPECT_EQ(Events(), (std::vector<std::string>{"1", "1", "10", "100", "1000", "2", "9"}));

  // The list stays: the next callback sends the same codes again, with the attribution data.
  a.onConversionDataSuccess(R"({"af_status":"Non-organic"})");
  // Two more resends bring seven to nine.
  ASSERT_TRUE(RunUntilReceived(9));
  EXPECT_EQ(LastRecord()["afStatus"], "Non-organic Install");
  EXPECT_EQ(Events().size(), 9u);
}

// Text that does not parse, an array and a bare string are each kept in afJson and set the flag,
// but start no resend.
TEST_F(AttributionTest, DataThatIsNoObjectOnlySetsTheFlag) {
  LocalAnalytics& a = Reporter();
  // Logged before the data, so there is a noted event that a resend would bring to the server a
  // second time.
  a.LogCustomEvent(AnalyticsDefine::FirstLaunch);
  for (const char* data : {"not json", "[1]", "\"text\""}) {
    a.onConversionDataSuccess(data);
    EXPECT_TRUE(Peer::IsAfCallback(a));
    EXPECT_EQ(a.afJson, data);
  }
  ASSERT_TRUE(RunUntilReceived(1));
  // Waiting for one post ends as soon as it arrives; these extra frames give an unwanted second
  // one time to show up.
  Settle();
  EXPECT_EQ(Events(), std::vector<std::string>{"1"});  // nothing sent again
}

// The failure, app-open and receipt callbacks each pass their text to the SDK's log call and leave
// the conversion flag unset.
TEST_F(AttributionTest, OtherCallbacksOnlyLog) {
  LocalAnalytics& a = Reporter();
  // The check below compares the complete list of calls, so anything recorded while the reporter
  // woke has to go first.
  platform::SdkRecorder::Get().Clear();
  a.onConversionDataFail("e1");
  a.onAppOpenAttribution("d");
  a.onAppOpenAttributionFailure("e2");
  a.didFinishValidateReceipt("ok");
  a.didFinishValidateReceiptWithError("e3");
  EXPECT_THAT(platform::SdkRecorder::Get().CallTexts("AppsFlyer"),
              ElementsAre("AFLog(didReceiveConversionDataWithError, e1)", "AFLog(onAppOpenAttribution, d)",
                          "AFLog(onAppOpenAttributionFailure, e2)", "AFLog(didFinishValidateReceipt===, ok)",
                          "AFLog(didFinishValidateReceipt===, e3)"));
  // Even the failure callback leaves this false, so the reporter still counts as waiting for
  // conversion data.
  EXPECT_FALSE(Peer::IsAfCallback(a));
}

TEST_F(AttributionTest, TheStandInDeliversTheSettingsConversionDataToTheReporter) {
  // Both settings come before Reporter(), because the reporter wakes as soon as it is created.
  platform::SdkStandIns::Settings().conversionData = R"({"adset":"1#VK#2"})";
  platform::SdkStandIns::Settings().conversionDelaySeconds = 0.5;
  LocalAnalytics& a = Reporter();
  Frames(10);  // a third of a second
  EXPECT_FALSE(Peer::IsAfCallback(a));
  // Twenty frames make about two thirds of a second, past the half-second delay; the first ten
  // were still short of it.
  Frames(10);
  EXPECT_TRUE(Peer::IsAfCallback(a));
  EXPECT_EQ(a.adset, "VK");
}

}  // namespace
}  // namespace AppEntry
