#pragma once
// The reporter against a loopback HTTPS analytics server (whose geo-IP route answers too) made
// by the test: posts are decoded from Base64 as they arrive, with a look at the cache file at
// that moment; pings are scripted fakes unless a test pings 127.0.0.1 itself.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/LocalAnalytics.h"
#include "core/AppSettings.h"
#include "platform/Crypto.h"
#include "platform/Files.h"
#include "platform/Ping.h"
#include "platform/WebRequest.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

namespace AppEntry {

// The names in a folder, listed through a descriptor opened here (a directory stream's own open
// is invisible to the thread sanitizer, which then reports its close as a race with the test
// server's last use of that descriptor number).
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (dirent* e = ::readdir(dir))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..")
      names.emplace_back(e->d_name);
  ::closedir(dir);
  return names;
}

// Reads and sets the reporter's private fields in tests.
struct LocalAnalyticsTestPeer {
  static platform::Json& Record(LocalAnalytics& a) { return a._playerInfo; }
  static std::string& MediaSource(LocalAnalytics& a) { return a.media_source; }
  static std::string& Campaign(LocalAnalytics& a) { return a.campaign; }
  static std::string& AfSiteId(LocalAnalytics& a) { return a.afSiteId; }
  static std::string& AfSub(LocalAnalytics& a, int i) {
    std::string* subs[] = {&a.afSub1, &a.afSub2, &a.afSub3, &a.afSub4, &a.afSub5};
    return *subs[i - 1];
  }
  static std::string& PingMs(LocalAnalytics& a) { return a.pingMs; }
  static bool IsAfCallback(LocalAnalytics& a) { return a._isAfCallback; }
  static const std::string& PostUrl(LocalAnalytics& a) { return a._PostUrl; }
  static std::vector<std::string> DelayList(LocalAnalytics& a) {
    std::vector<std::string> out;
    for (auto& [code, value] : a._delayList)
      out.push_back(code);
    return out;
  }
  static AnalyticsCache& Cache(LocalAnalytics& a) { return *a._cache; }
};

// A ping that answers after a number of polls with a round trip, or fails, or never answers.
class FakePing : public platform::Ping {
 public:
  // time -1: done without an answer; donePolls -1: never done.
  FakePing(const std::string& ip, int time, int donePolls) : Ping(ip), time_(time), donePolls_(donePolls) {}
  bool isDone() override { return donePolls_ >= 0 && ++polls_ > donePolls_; }
  int time() const override { return donePolls_ >= 0 && polls_ > donePolls_ ? time_ : -1; }

 private:
  int time_, donePolls_;
  int polls_ = 0;
};

class AnalyticsTest : public testsupport::EngineTest {
 protected:
  static constexpr const char* kPath = "/tallowR/log";
  struct ScriptedPing {
    int time = 10;
    int donePolls = 0;
  };

  void SetUp() override {
    EngineTest::SetUp();
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    platform::Ping::SetFactoryForTest([this](const std::string& ip) -> std::unique_ptr<platform::Ping> {
      pinged_.push_back(ip);
      ScriptedPing s = pings_.count(ip) ? pings_[ip] : ScriptedPing{};
      return std::make_unique<FakePing>(ip, s.time, s.donePolls);
    });
    server_.Handle(kPath, [this](const testsupport::TestServer::Request& r) { return OnPost(r); });
    server_.Route("/json", R"({"countryCode":"NL","query":"203.0.113.7"})");
    UseServer(server_);
    cachePath_ = CachePath();
  }

  void TearDown() override {
    EngineTest::TearDown();
    // The server's threads wrote the posts' list under this lock; the list dies before the
    // server, so the last writes must be seen as done first.
    std::lock_guard<std::mutex> lock(mutex_);
  }

  // A fresh install: a new data folder (the old one is kept until the servers are gone) and a
  // fresh engine on it.
  void NewInstall() {
    reporter_ = nullptr;
    retired_.push_back(std::move(data_));
    data_ = std::make_unique<testsupport::TempDir>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cachePath_ = CachePath();
    }
    FreshProcess();
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    UseServer(server_);
  }

  void UseServer(const testsupport::TestServer& server) {
    AppSettings::SetForTest("AnalyticsUrl", server.Url(kPath));
    AppSettings::SetForTest("GeoIpUrl", server.Url("/json"));
  }

  // The reporter on an object of its own (it wakes at once).
  LocalAnalytics& Reporter() {
    if (!reporter_) reporter_ = engine().CreateGameObject("Analytics")->AddComponent<LocalAnalytics>();
    return *reporter_;
  }
  // As a new start of the same install: a fresh engine over the same data folder.
  void Restart() {
    reporter_ = nullptr;
    FreshProcess();
    platform::WebRequest::SetExtraCaFile(testsupport::TestCertificates::Get().caFile);
    UseServer(server_);
  }

  std::string CachePath() const { return data_->path() + "/data/dotReportNew.txt"; }
  std::vector<std::string> CacheLines() const {
    std::vector<std::string> lines;
    std::string text = platform::Files::ReadAll(CachePath()).value_or("");
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  void WriteCache(const std::string& text) const {
    ASSERT_EQ(platform::Files::CreateDirectories(data_->path() + "/data"), "");
    ASSERT_EQ(platform::Files::WriteAtomic(CachePath(), text), "");
  }

  // The JSON texts the server got, in arrival order.
  std::vector<std::string> Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  platform::Json LastRecord() const {
    auto all = Received();
    return all.empty() ? platform::Json() : platform::ParseJson(all.back()).value_or(platform::Json());
  }
  size_t ReceivedCount() const { return Received().size(); }

  // Runs frames until `done` holds; false when the cap passed first.
  bool RunUntil(const std::function<bool()>& done, double capSeconds = 10) {
    return testsupport::RunFramesUntil(engine(), done, capSeconds);
  }
  // Runs frames until the server has `n` posts and the cache file is as the reporter holds it.
  bool RunUntilReceived(size_t n, double capSeconds = 10) {
    bool ok = RunUntil([&] { return ReceivedCount() >= n; }, capSeconds);
    Settle();
    return ok;
  }
  // A few frames for answers to land and their removals to reach the file.
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      RunUntil([] { return false; }, 0.02);
      if (reporter_) LocalAnalyticsTestPeer::Cache(*reporter_).Flush();
    }
  }

  // Data folders of earlier installs of a test; first, so that they go after the servers.
  std::vector<std::unique_ptr<testsupport::TempDir>> retired_;
  testsupport::TestServer server_{{.scheme = testsupport::TestServer::Scheme::Https}};
  std::atomic<int> status_{200};
  std::map<std::string, ScriptedPing> pings_;
  std::vector<std::string> pinged_;
  // Posts whose record was not in the cache file when they arrived.
  std::atomic<int> postedUncached_{0};
  LocalAnalytics* reporter_ = nullptr;

 private:
  testsupport::TestServer::Reply OnPost(const testsupport::TestServer::Request& r) {
    platform::Bytes json = platform::Base64Decode(r.body);
    std::string text(json.begin(), json.end());
    std::lock_guard<std::mutex> lock(mutex_);
    std::string cache = platform::Files::ReadAll(cachePath_).value_or("");
    if (cache.find(text + "\n") == std::string::npos) ++postedUncached_;
    received_.push_back(text);
    return {status_.load(), status_ < 400 ? "{\"code\":0}" : "error", {}};
  }

  mutable std::mutex mutex_;
  std::string cachePath_;  // for the server's threads
  std::vector<std::string> received_;
};

}  // namespace AppEntry
