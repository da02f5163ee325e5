// Kill and restart: a child process (this test program again, running only the child test below)
// sends once-only records (each with a guard of its own) against a server that stalls, or in some
// rounds answers slowly, and is killed with SIGKILL at a random moment, in some rounds during the
// re-send of its start. After each kill every cached line must parse and be a record the child
// built, none twice, and every guard that is set must have its record in the cache file or taken
// by the server; at the last start, against a server that takes everything, every record that was
// ever cached or reached the server arrives at least once, and the cache ends empty with no
// temporary file left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "analytics/AnalyticsFixture.h"
#include "analytics/LocalAnalytics.h"
#include "core/AppSettings.h"
#include "platform/Crypto.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

extern char** environ;

namespace AppEntry {
namespace {

constexpr const char* kPath = "/tallowR/log";
constexpr const char* kChildFilter = "--gtest_filter=AnalyticsKillChild.Run";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// --- the child ---

// Runs only as the child: sends a once-only record every third frame (send mode), by turns per
// player and per cluster, or only re-sends what is cached and ends once the cache is empty (final
// mode). Every record it builds goes to the "sent" file first, so the parent knows all of them.
TEST(AnalyticsKillChild, Run) {
  const std::string data = Env("KILL_TEST_DATA");
  if (data.empty()) GTEST_SKIP() << "runs only as the kill test's child process";
  const bool final = Env("KILL_TEST_MODE") == "final";
  const std::string round = Env("KILL_TEST_ROUND");

  platform::EngineConfig config;
  config.app.packagePath = testsupport::DemoPackage();
  config.app.dataPath = data;
  config.virtualClock = false;
  config.prefsFile = Env("KILL_TEST_PREFS");
  platform::Engine engine(config);
  AppSettings::SetForTest("AnalyticsUrl", Env("KILL_TEST_URL"));
  AppSettings::SetForTest("GeoIpUrl", std::nullopt);

  const int sent = ::open(Env("KILL_TEST_SENT").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(sent, 0);
  const std::string mark = "report params===============";
  platform::Log::AddSink([sent, mark](platform::LogLevel, const std::string& text) {
    if (text.rfind(mark, 0) != 0) return;
    std::string line = text.substr(mark.size()) + "\n";
    [[maybe_unused]] ssize_t n = ::write(sent, line.data(), line.size());
  });

  LocalAnalytics* a = engine.CreateGameObject("Analytics")->AddComponent<LocalAnalytics>();
  const std::string cache = data + "/dotReportNew.txt";
  for (uint64_t frame = 0;; ++frame) {
    if (!final && frame % 3 == 0) {
      const std::string seq = round + "-" + std::to_string(frame);
      a->SetExtParam("seq", seq);
      if (frame % 6 == 0) {
        a->playerid = "p" + seq;  // guard "p<seq>9"
        a->LogCustomEvent("9", true);
      } else {
        a->clusterid = "c" + seq;  // guard "c<seq>"
        a->LogCustomEventByCluster("10");
      }
    }
    engine.RunFrame(1.0 / 60);
    if (final && !platform::Files::Exists(cache) && engine.RunningTaskCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// --- the parent ---

// The guard key of a record the child built.
std::string GuardOf(const std::string& line) {
  std::optional<platform::Json> record = platform::ParseJson(line);
  if (!record || !record->is_object()) return "";
  const platform::Json& r = *record;
  return r.value("eventName", "") == "9" ? r.value("playerId", "") + "9" : r.value("clusterId", "");
}

// The integer preferences that are set, from the child's preference file.
std::vector<std::string> GuardsSet(const std::string& prefsFile) {
  std::vector<std::string> keys;
  std::optional<platform::Json> prefs = platform::ParseJson(platform::Files::ReadAll(prefsFile).value_or(""));
  if (!prefs || !prefs->is_object() || !prefs->contains("ints")) return keys;
  for (auto& [key, value] : (*prefs)["ints"].items())
    if (value == 1) keys.push_back(key);
  return keys;
}

class Child {
 public:
  Child(const std::map<std::string, std::string>& env, const std::string& output) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e)
      vars.emplace_back(*e);
    for (auto& [k, v] : env)
      vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& v : vars)
      envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = kChildFilter;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void Kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit code once it ended by itself within `seconds`; nullopt otherwise.
  std::optional<int> Wait(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

TEST(AnalyticsKillTest, KilledAtRandomMomentsNoRecordIsLost) {
  testsupport::TempDir dir;
  const std::string data = dir.path() + "/data", sentFile = dir.path() + "/sent.txt",
                    cacheFile = data + "/dotReportNew.txt", output = dir.path() + "/child.txt",
                    prefsFile = dir.path() + "/prefs.json";
  ASSERT_EQ(platform::Files::CreatePrivateDirectory(data), "");

  // Stall: the answer comes late and is an error; accept: slow, then 200. Plain HTTP, so that the
  // last start's re-send of some hundred lines is quick.
  enum Mode { Stall, Accept };
  std::atomic<int> mode{Stall};
  std::mutex mutex;
  std::set<std::string> reached, accepted;
  testsupport::TestServer server;
  server.Handle(kPath, [&](const testsupport::TestServer::Request& r) {
    platform::Bytes body = platform::Base64Decode(r.body);
    std::string json(body.begin(), body.end());
    {
      std::lock_guard<std::mutex> lock(mutex);
      reached.insert(json);
    }
    if (mode == Stall) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return testsupport::TestServer::Reply{503, "stalled", {}};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard<std::mutex> lock(mutex);
    accepted.insert(json);
    return testsupport::TestServer::Reply{200, "{}", {}};
  });
  auto env = [&](const std::string& round, const char* childMode) {
    return std::map<std::string, std::string>{
        {"KILL_TEST_DATA", data},       {"KILL_TEST_URL", server.Url(kPath)}, {"KILL_TEST_SENT", sentFile},
        {"KILL_TEST_PREFS", prefsFile}, {"KILL_TEST_ROUND", round},           {"KILL_TEST_MODE", childMode}};
  };

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> earlyMs(0, 60), laterMs(0, 300);
  auto sentBytes = [&] { return platform::Files::ReadAll(sentFile).value_or("").size(); };
  std::set<std::string> everCached;
  size_t maxLines = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    mode = round % 5 == 4 ? Accept : Stall;  // some rounds remove lines while the child dies
    const size_t before = sentBytes();
    Child child(env(std::to_string(round), "send"), output);
    ASSERT_TRUE(child.started());
    if (round % 7 == 3) {
      // While it starts: reading the cache, the first posts of the re-send.
      std::this_thread::sleep_for(std::chrono::milliseconds(earlyMs(random)));
    } else {
      // Once it sends (however slow the build is to start), at a random moment after.
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (sentBytes() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      std::this_thread::sleep_for(std::chrono::milliseconds(laterMs(random)));
    }
    child.Kill();

    const std::vector<std::string> sentLines = SplitLines(platform::Files::ReadAll(sentFile).value_or(""));
    const std::set<std::string> sent(sentLines.begin(), sentLines.end());
    std::optional<std::string> text = platform::Files::ReadAll(cacheFile);
    ASSERT_TRUE(!text || text->empty() || text->back() == '\n') << "a cut line";
    std::vector<std::string> lines = SplitLines(text.value_or(""));
    const std::set<std::string> cachedNow(lines.begin(), lines.end());
    {
      // A set guard stops every later send of its record: the record must be safe already.
      std::map<std::string, std::string> recordOf;
      for (const std::string& line : sentLines)
        recordOf[GuardOf(line)] = line;
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string& key : GuardsSet(prefsFile)) {
        auto it = recordOf.find(key);
        ASSERT_NE(it, recordOf.end()) << "a guard without a record: " << key;
        ASSERT_TRUE(cachedNow.count(it->second) || accepted.count(it->second))
            << "guard " << key << " is set but its record is neither cached nor taken: " << it->second;
      }
    }
    std::set<std::string> unique;
    for (const std::string& line : lines) {
      auto record = platform::ParseJson(line);
      ASSERT_TRUE(record && record->is_object()) << line;
      ASSERT_TRUE(sent.count(line)) << "not a record the child built: " << line;
      ASSERT_TRUE(unique.insert(line).second) << "cached twice: " << line;
      everCached.insert(line);
    }
    maxLines = std::max(maxLines, lines.size());
  }
  EXPECT_GT(everCached.size(), 20u);

  // The last start, against a server that takes everything.
  mode = Accept;
  {
    Child child(env("final", "final"), output);
    ASSERT_TRUE(child.started());
    std::optional<int> code = child.Wait(90);
    ASSERT_TRUE(code.has_value()) << "the last start did not empty the cache: "
                                  << platform::Files::ReadAll(output).value_or("");
    EXPECT_EQ(*code, 0) << platform::Files::ReadAll(output).value_or("");
  }
  std::lock_guard<std::mutex> lock(mutex);
  size_t missing = 0;
  for (const std::string& record : everCached)
    if (!accepted.count(record)) ++missing;
  EXPECT_EQ(missing, 0u) << "cached records that never arrived";
  missing = 0;
  for (const std::string& record : reached)
    if (!accepted.count(record)) ++missing;
  EXPECT_EQ(missing, 0u) << "posted records that never arrived: posted before they were cached";
  EXPECT_FALSE(platform::Files::Exists(cacheFile));
  for (const std::string& name : FolderNames(data))
    EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
  std::printf("kill test: %zu records cached at some kill, %zu reached the server, at most %zu lines\n",
              everCached.size(), reached.size(), maxLines);
}

}  // namespace
}  // namespace AppEntry
