// The reporter's probes: the ping of the gate's addresses (scripted pings: slow, failed, never
// answered, paused game, the 60-second timer, which addresses) and the geo-IP lookup's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analytics/AnalyticsFixture.h"

namespace AppEntry {
namespace {

using Peer = LocalAnalyticsTestPeer;
using ::testing::ElementsAre;
using Fault = testsupport::TestServer::Fault;

class PingTest : public AnalyticsTest {
 protected:
  void SetUp() override {
    AnalyticsTest::SetUp();
    // Unset before a test makes its reporter, so no geo-IP lookup runs beside the scripted pings.
    AppSettings::SetForTest("GeoIpUrl", std::nullopt);
  }
  // The ms values of the event-8 records the server got.
  std::vector<std::string> SlowPings() const {
    std::vector<std::string> out;
    for (auto& text : Received()) {
      // value() throws on a record that does not parse, so a malformed post fails the test instead
      // of being skipped.
      platform::Json r = platform::ParseJson(text).value();
      if (r["eventName"] == "8") out.push_back(r["ms"]);
    }
    return out;
  }
};

TEST_F(PingTest, SlowAndFailedPingsBecomeEventEight) {
  struct Case {
    const char* name;
    // The first number is the time the ping reports in ms, the second governs when it is done,
    // with -1 for never.
    ScriptedPing ping;
    std::string ms;  // "": no event
    const char* log;
  };
  // The limit is exclusive: 200 ms makes no event, 201 ms does. A ping without an answer is
  // reported as -1, whether it ended or was given up.
  const Case cases[] = {
      {"fast", {5, 3}, "", "Ping to 127.0.0.1 took 5ms"},
      {"200 ms", {200, 0}, "", "Ping to 127.0.0.1 took 200ms"},
      {"201 ms", {201, 0}, "127.0.0.1,201", "Ping to 127.0.0.1 took 201ms"},
      {"done without an answer", {-1, 2}, "127.0.0.1,-1", "Ping to 127.0.0.1 timed out."},
      {"never done", {0, -1}, "127.0.0.1,-1", "Ping to 127.0.0.1 timed out."},
  };
  // The reporter and the server's records carry over from case to case, so the count expected
  // grows: 1 after the 201 ms case, 3 at the end.
  size_t events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pings_["127.0.0.1"] = c.ping;
    // The last two cases wait for the same text; without clearing, the second would be satisfied
    // by the first one's line.
    log_->Clear();
    Reporter().SetPingEvent(platform::Json::array({"127.0.0.1"}));
    ASSERT_TRUE(RunUntil([&] { return log_->Contains(c.log); }, 5));
    if (!c.ms.empty()) {
      ASSERT_TRUE(RunUntilReceived(++events));
      EXPECT_EQ(SlowPings().back(), c.ms);
    }
    // The two fast cases come before any slow one and must leave the value empty; from then on it
    // is the latest slow result.
    EXPECT_EQ(Peer::PingMs(Reporter()), events ? SlowPings().back() : "");
  }
  // Every later record carries the last slow result.
  Reporter().LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(events + 1));
  EXPECT_EQ(LastRecord()["ms"], "127.0.0.1,-1");
}

TEST_F(PingTest, AnUnansweredPingIsGivenUpAfterTenLooksInRealTime) {
  pings_["127.0.0.1"] = {0, -1};
  LocalAnalytics& a = Reporter();
  engine().SetTimeScale(0);  // a paused game does not hold the probe
  a.SetPingEvent(platform::Json::array({"127.0.0.1"}));
  const double start = engine().time().realtimeSinceStartup;
  Frames(26, 1.0 / 30);  // 0.87 s: the ninth wait is not over
  EXPECT_FALSE(log_->Contains("timed out"));
  // Now 30 frames have run, 1.0 s in all, which is also the upper bound checked below. The clock
  // read there goes on at time scale 0.
  Frames(4, 1.0 / 30);
  EXPECT_TRUE(log_->Contains("Ping to 127.0.0.1 timed out."));
  EXPECT_LE(engine().time().realtimeSinceStartup - start, 1.0);
}

TEST_F(PingTest, OnlyNumericAddressesAtMostSixteen) {
  // Five of these are refused: a host name, an octet above 255, an IPv6 address, a number and an
  // empty string. Only the last one is pinged.
  platform::Json list = platform::Json::array({"gate.example", "10.0.0.256", "::1", 7, "", "127.0.0.1"});
  for (int i = 1; i <= 20; ++i)
    list.push_back("127.0.0." + std::to_string(i + 1));
  Reporter().SetPingEvent(list);
  // No frame has run since the call, so the pings are started within SetPingEvent() itself.
  ASSERT_EQ(pinged_.size(), LocalAnalytics::kMaxPingAddresses);
  EXPECT_EQ(pinged_[0], "127.0.0.1");
  EXPECT_EQ(pinged_[15], "127.0.0.16");
  EXPECT_TRUE(log_->Contains("not pinged: \"gate.example\" is no numeric IPv4 address"));
  EXPECT_TRUE(log_->Contains("not pinged: \"10.0.0.256\""));
  EXPECT_TRUE(log_->Contains("the rest are not pinged"));
}

TEST_F(PingTest, TheTimerPingsTheLatestListEveryMinute) {
  LocalAnalytics& a = Reporter();  // the first tick finds the empty list
  EXPECT_TRUE(pinged_.empty());
  a.SetPingEvent(platform::Json::array({"127.0.0.2"}));
  a.SetPingEvent(platform::Json::array({"127.0.0.3"}));
  // Each call pings its own list at once; only the timer is bound to the latest one.
  EXPECT_THAT(pinged_, ElementsAre("127.0.0.2", "127.0.0.3"));
  pinged_.clear();
  // 118 frames of half a second are 59 s, one short of the minute; the two frames after them
  // complete it.
  Frames(59 * 2, 0.5);
  EXPECT_TRUE(pinged_.empty());
  Frames(2, 0.5);
  EXPECT_THAT(pinged_, ElementsAre("127.0.0.3"));
  Frames(120, 0.5);
  EXPECT_THAT(pinged_, ElementsAre("127.0.0.3", "127.0.0.3"));
}

class GeoIpTest : public AnalyticsTest {};

TEST_F(GeoIpTest, TheAnswerGivesTheCountryAndTheAddress) {
  struct Case {
    const char* name;
    std::string body;
    Fault fault;
    std::optional<std::string> country, ip;
    bool error;
  };
  // An empty string and nullopt differ here: a field that is missing, or an answer that can't be
  // used, leaves "", while a field of the wrong kind gives nullopt. Only the server error, the
  // oversized body and the stall log an error. The oversized body is spaces before "{}", valid
  // JSON, so its length alone gets it refused.
  const Case cases[] = {
      {"answer",
       R"({"status":"success","countryCode":"NL","query":"203.0.113.7"})",
       {},
       "NL",
       "203.0.113.7",
       false},
      {"only the country", R"({"countryCode":"DE"})", {}, "DE", "", false},
      {"fields of the wrong kind",
       R"({"countryCode":5,"query":null})",
       {},
       std::nullopt,
       std::nullopt,
       false},
      {"no JSON object", R"(["NL"])", {}, "", "", false},
      {"no JSON", "<html>", {}, "", "", false},
      {"server error", "{}", {.status = 503}, "", "", true},
      {"too long", std::string(LocalAnalytics::kGeoIpMaxBytes + 1, ' ') + "{}", {}, "", "", true},
      {"stall", "{}", {.stallBeforeHeaders = testsupport::TestServer::kForever}, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer belongs to the case before and must not be carried into the fresh start.
    reporter_ = nullptr;
    FreshProcess();
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    UseServer(server_);
    server_.Route("/json", c.body);
    server_.QueueFault("/json", c.fault);
    // Taken before the lookup begins and compared as a difference, so only errors logged from here
    // on count.
    const int errors = log_->Count(platform::LogLevel::Error);
    // Made asleep, so that the wake's lookup gives up a stall after a second.
    platform::GameObject* go = engine().CreateGameObject("A");
    go->SetActive(false);
    LocalAnalytics& a = *go->AddComponent<LocalAnalytics>();
    a.geoIpTimeout = 1;
    go->SetActive(true);
    // No running task means the lookup has ended, by an answer or by giving up, so the fields are
    // final.
    ASSERT_TRUE(RunUntil([&] { return engine().RunningTaskCount() == 0; }));
    EXPECT_EQ(a.countryName, c.country);
    EXPECT_EQ(a.clientIp, c.ip);
    EXPECT_EQ(log_->Count(platform::LogLevel::Error) > errors, c.error);
  }
}

TEST_F(GeoIpTest, EachLookupOverwritesTheCountry) {
  server_.Route("/json", R"({"countryCode":"NL"})");
  LocalAnalytics& a = Reporter();
  ASSERT_TRUE(RunUntil([&] { return a.countryName == "NL"; }));
  EXPECT_TRUE(log_->Contains("localcountryNL"));
  server_.Route("/json", R"({"countryCode":"FR"})");
  // The first lookup came with the reporter's start; this one is asked for by hand, after the
  // route was changed.
  a.GetCountry();
  ASSERT_TRUE(RunUntil([&] { return a.countryName == "FR"; }));
  EXPECT_EQ(a.clientIp, "");  // no "query": left as it was
}

TEST_F(GeoIpTest, ACountryOfTheWrongKindIsNullInTheRecord) {
  server_.Route("/json", R"({"countryCode":false})");
  LocalAnalytics& a = Reporter();
  // The country starts as an empty string, so losing its value shows that the answer was taken.
  ASSERT_TRUE(RunUntil([&] { return !a.countryName.has_value(); }));
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(1));
  // The key is sent as JSON null, not as an empty string.
  EXPECT_TRUE(LastRecord()["country"].is_null());
}

}  // namespace
}  // namespace AppEntry
