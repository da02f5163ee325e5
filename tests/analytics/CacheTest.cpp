// The offline cache against a loopback server: a record's line is in the file before its post
// goes out and leaves only when the server took it, for sends and for the re-send at start, over
// answers, refusals, untrusted certificates and stalls; the re-send's order and its limit of four
// posts in flight.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "analytics/AnalyticsFixture.h"
#include "platform/DateTime.h"

namespace AppEntry {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Fault = testsupport::TestServer::Fault;

// A cached record line of the form the reporter writes (a JSON object).
std::string Line(int i) {
  return R"({"clusterId":"1","eventName":"9","seq":)" + std::to_string(i) + "}";
}

class CacheTest : public AnalyticsTest {
 protected:
  // Temporary files left next to the cache.
  int Temporaries() const {
    int n = 0;
    for (const std::string& name : FolderNames(data_->path() + "/data"))
      if (name.find(".tmp.") != std::string::npos) ++n;
    return n;
  }
  // The lines the re-send posted, in the order it started them.
  std::vector<std::string> ResentInOrder() const {
    std::vector<std::string> out;
    const std::string mark = "report jsonstr===============";
    for (auto& text : log_->Texts())
      if (text.rfind(mark, 0) == 0) out.push_back(text.substr(mark.size()));
    return out;
  }
};

TEST_F(CacheTest, ASendLeavesTheFileOnlyWhenTheServerTookIt) {
  struct Case {
    const char* name;
    std::function<void()> server;  // makes the server answer so
    bool kept;
  };
  testsupport::TestServer untrusted(
      {.scheme = testsupport::TestServer::Scheme::Https, .cert = testsupport::TestServer::Cert::Untrusted});
  untrusted.Handle(kPath,
                   [](const testsupport::TestServer::Request&) { return testsupport::TestServer::Reply{}; });
  int refusedPort = 0;
  {
    testsupport::TestServer gone;
    refusedPort = gone.port();
  }
  const Case cases[] = {
      {"200", [] {}, false},
      {"500", [this] { status_ = 500; }, true},
      {"404", [this] { status_ = 404; }, true},
      {"refused",
       [refusedPort] {
         AppSettings::SetForTest("AnalyticsUrl", "https://127.0.0.1:" + std::to_string(refusedPort) + kPath);
       },
       true},
      {"untrusted certificate", [this, &untrusted] { UseServer(untrusted); }, true},
      {"stall",
       [this] { server_.QueueFault(kPath, {.stallBeforeHeaders = testsupport::TestServer::kForever}); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewInstall();
    status_ = 200;
    c.server();
    LocalAnalytics& a = Reporter();
    a.requestTimeout = 1;  // the stall ends the post after a second of silence
    a.LogCustomEvent("9");
    const std::string json = LocalAnalyticsTestPeer::Record(a).dump();
    ASSERT_TRUE(RunUntil([&] { return engine().RunningTaskCount() == 0; }));  // upload and geo-IP done
    Settle();
    if (c.kept) {
      EXPECT_THAT(CacheLines(), ElementsAre(json));
    } else {
      EXPECT_FALSE(platform::Files::Exists(CachePath()));
      EXPECT_TRUE(log_->Contains("{\"code\":0}"));  // the answer, logged
    }
    EXPECT_EQ(postedUncached_.load(), 0);
    EXPECT_EQ(Temporaries(), 0);
  }
  EXPECT_TRUE(log_->Contains(std::string(platform::WebRequest::kTimeoutError)));
}

TEST_F(CacheTest, EachSuccessRemovesOneOfTwoEqualLines) {
  platform::DateTime::SetUtcNowForTest(platform::DateTime::kUnixEpochTicks);  // the same millisecond
  status_ = 500;
  LocalAnalytics& a = Reporter();
  a.LogCustomEvent("9");
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(2));
  auto lines = CacheLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], lines[1]);

  // At the next start the first re-send fails, the second goes through: one line stays.
  Restart();
  status_ = 200;
  server_.QueueFault(kPath, {.status = 503});
  Reporter();
  ASSERT_TRUE(RunUntil([&] { return engine().RunningTaskCount() == 0; }));
  Settle();
  EXPECT_EQ(server_.RequestsTo(kPath).size(), 4u);
  EXPECT_THAT(CacheLines(), ElementsAre(lines[0]));
}

TEST_F(CacheTest, ResendAtStart) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    std::vector<int> failing;         // posts (by line) the server refuses
    size_t posts;
    std::vector<std::string> left;
  };
  const std::string three = Line(1) + "\n" + Line(2) + "\n" + Line(3) + "\n";
  const Case cases[] = {
      {"no file", std::nullopt, {}, 0, {}},
      {"empty file", "", {}, 0, {}},
      {"three good lines", three, {}, 3, {}},
      {"two of three failing", three, {1, 3}, 3, {Line(1), Line(3)}},
      {"a junk line and a blank one", Line(1) + "\n{\"cut\":\n\n" + Line(2) + "\nnot json\n", {}, 2, {}},
      {"a junk line between lines that stay",
       Line(1) + "\nnot json\n" + Line(2) + "\n",
       {1, 2},
       2,
       {Line(1), Line(2)}},
      {"no final line end", Line(1) + "\n" + Line(2), {}, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewInstall();
    if (c.file) WriteCache(*c.file);
    std::vector<std::string> refused;
    for (int i : c.failing)
      refused.push_back(Line(i));
    server_.Handle(kPath, [&, refused](const testsupport::TestServer::Request& r) {
      platform::Bytes json = platform::Base64Decode(r.body);
      std::string text(json.begin(), json.end());
      bool refuse = std::find(refused.begin(), refused.end(), text) != refused.end();
      return testsupport::TestServer::Reply{refuse ? 500 : 200, "ok", {}};
    });
    const size_t before = server_.RequestsTo(kPath).size();
    log_->Clear();
    Reporter();
    RunUntil([&] { return server_.RequestsTo(kPath).size() >= before + c.posts; }, 5);
    Settle();
    EXPECT_EQ(server_.RequestsTo(kPath).size() - before, c.posts);
    EXPECT_EQ(CacheLines(), c.left);
    EXPECT_EQ(platform::Files::Exists(CachePath()), !c.left.empty());
    EXPECT_EQ(log_->Count("file not exit："), c.file ? 0 : 1);
    EXPECT_EQ(log_->Count("damaged line"), std::string(c.name).find("junk") != std::string::npos ? 1 : 0);
    EXPECT_EQ(log_->Count("report jsonstr==============="), static_cast<int>(c.posts));
  }
}

TEST_F(CacheTest, AThousandLinesGoOutInFileOrderFourAtATime) {
  // Plain HTTP: the test server's TLS answers kept connections with pauses of 50 ms and more.
  testsupport::TestServer http;
  AppSettings::SetForTest("AnalyticsUrl", http.Url(kPath));
  AppSettings::SetForTest("GeoIpUrl", std::nullopt);  // only the posts on this server
  std::vector<std::string> lines;
  std::string file;
  for (int i = 0; i < 1000; ++i) {
    lines.push_back(Line(i));
    file += lines.back() + "\n";
  }
  WriteCache(file);
  // Slow answers, so that posts would pile up if nothing held them back.
  http.Handle(kPath, [](const testsupport::TestServer::Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return testsupport::TestServer::Reply{200, "ok", {}};
  });
  Reporter();
  ASSERT_TRUE(RunUntil([&] { return !platform::Files::Exists(CachePath()); }, 60));
  EXPECT_EQ(http.RequestsTo(kPath).size(), 1000u);
  EXPECT_LE(http.MaxInFlight(), LocalAnalytics::kResendInFlight);
  EXPECT_THAT(ResentInOrder(), ElementsAreArray(lines));
  EXPECT_EQ(Temporaries(), 0);
}

TEST_F(CacheTest, NoPostGoesOutWhileItsLineIsNotOnDisk) {
  // A stalled disk: the cache's writer waits until the test lets it go.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool reached = false;
  };
  auto gate = std::make_shared<Gate>();
  AnalyticsCache::SetBeforeWriteForTest([gate] {
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->reached = true;
    gate->changed.wait(lock, [&] { return gate->open; });
  });
  AppSettings::SetForTest("GeoIpUrl", std::nullopt);  // nothing else reaches the server
  status_ = 500;                                      // the line stays for the look below
  LocalAnalytics& a = Reporter();
  a.LogCustomEvent("9");
  // Long enough for a post sent at once to reach the loopback server.
  EXPECT_FALSE(RunUntil([&] { return ReceivedCount() > 0; }, 2));
  {
    std::lock_guard<std::mutex> lock(gate->mutex);
    EXPECT_TRUE(gate->reached);
    gate->open = true;
  }
  gate->changed.notify_all();
  ASSERT_TRUE(RunUntilReceived(1));
  EXPECT_EQ(postedUncached_.load(), 0);
  EXPECT_EQ(CacheLines().size(), 1u);
  AnalyticsCache::SetBeforeWriteForTest(nullptr);
}

TEST_F(CacheTest, AnInactiveReporterStillCachesBeforeItPosts) {
  LocalAnalytics& a = Reporter();
  a.gameObject().SetActive(false);  // no per-frame callbacks for it now
  status_ = 500;
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(1));
  EXPECT_EQ(postedUncached_.load(), 0);
  EXPECT_EQ(CacheLines().size(), 1u);
}

TEST_F(CacheTest, AFailedWriteIsWarnedAndThePostStillGoesOut) {
  // A folder where the file should be: every rewrite fails.
  std::filesystem::create_directories(CachePath() + "/x");
  LocalAnalytics& a = Reporter();
  a.LogCustomEvent("9");
  ASSERT_TRUE(RunUntilReceived(1));
  EXPECT_TRUE(log_->Contains("could not be written"));
  EXPECT_EQ(log_->Count(platform::LogLevel::Warning), 1);
}

TEST_F(CacheTest, ARecordRefusedForGoodOnTwoPostsIsDroppedWithOneError) {
  struct Case {
    int status;
    bool forGood;
  };
  const Case cases[] = {{400, true}, {404, true}, {413, true}, {408, false}, {429, false}, {500, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    NewInstall();
    status_ = c.status;
    LocalAnalytics& a = Reporter();
    a.LogCustomEvent("9");  // refused once
    const std::string first = LocalAnalyticsTestPeer::Record(a).dump();
    ASSERT_TRUE(RunUntil([&] { return engine().RunningTaskCount() == 0; }));
    Settle();

    // The next start posts it again and it is refused again; a new record, refused once so far, stays.
    Restart();
    log_->Clear();
    LocalAnalytics& b = Reporter();
    b.LogCustomEvent("4");
    const std::string second = LocalAnalyticsTestPeer::Record(b).dump();
    ASSERT_TRUE(RunUntil([&] { return engine().RunningTaskCount() == 0; }));
    Settle();
    const std::vector<std::string> left =
        c.forGood ? std::vector<std::string>{second} : std::vector<std::string>{first, second};
    EXPECT_EQ(CacheLines(), left);
    EXPECT_EQ(log_->Count("event \"9\""), c.forGood ? 1 : 0);
    EXPECT_EQ(log_->Count("event \"4\""), 0);
  }
}

TEST_F(CacheTest, TheFileKeepsTheNewestLinesWithinItsBound) {
  // Records of about a kilobyte: a few hundred more than the bound holds.
  const std::string pad(1000, 'x');
  auto record = [&](int i) {
    return R"({"eventName":"e)" + std::to_string(i) + R"(","pad":")" + pad + "\"}";
  };
  const int total = static_cast<int>(AnalyticsCache::kMaxBytes / (record(0).size() + 1)) + 300;
  std::vector<std::string> all;
  for (int i = 0; i < total; ++i)
    all.push_back(record(i));
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "a file over the bound, read" : "lines added");
    NewInstall();
    log_->Clear();
    std::shared_ptr<AnalyticsCache> cache;
    if (fromFile) {
      std::string text;
      for (auto& line : all)
        text += line + "\n";
      WriteCache(text);
      cache = AnalyticsCache::Open(CachePath());
    } else {
      ASSERT_EQ(platform::Files::CreateDirectories(data_->path() + "/data"), "");
      cache = AnalyticsCache::Open(CachePath());
      for (auto& line : all)
        cache->Add(line);
    }
    // A line that alone passes the bound is not cached, and costs no other line.
    const size_t kept = cache->size();
    cache->Add(R"({"eventName":"huge","pad":")" + std::string(AnalyticsCache::kMaxBytes, 'y') + "\"}");
    EXPECT_EQ(cache->size(), kept);
    cache->Flush();

    const std::string file = platform::Files::ReadAll(CachePath()).value_or("");
    EXPECT_LE(file.size(), AnalyticsCache::kMaxBytes);
    const std::vector<std::string> lines = CacheLines();
    ASSERT_GT(lines.size(), 1u);
    ASSERT_LT(lines.size(), all.size());
    const size_t dropped = all.size() - lines.size();
    EXPECT_EQ(lines, std::vector<std::string>(all.begin() + static_cast<long>(dropped), all.end()));
    EXPECT_GT(file.size() + all[dropped - 1].size() + 1, AnalyticsCache::kMaxBytes);  // none dropped early
    // One error a dropped line, naming its event.
    EXPECT_EQ(log_->Count("oldest record"), static_cast<int>(dropped));
    EXPECT_EQ(log_->Count("event \"e0\""), 1);
    EXPECT_EQ(log_->Count("event \"e" + std::to_string(dropped) + "\""), 0);
    EXPECT_EQ(log_->Count("event \"huge\""), 1);
  }
}

}  // namespace
}  // namespace AppEntry
