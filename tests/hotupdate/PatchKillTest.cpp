// The patch update in a process of its own (update_child) that is killed with SIGKILL at named
// points and at random moments, and run out of disk space on a small tmpfs: the next start always
// ends in success with every listed bundle matching its MD5 and nothing foreign left, or in the
// update's failure box; never in success over a missing or unverified bundle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PatchFixture.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/PlayerPrefs.h"
#include "support/ChildProcess.h"
#include "support/EngineFixture.h"
#include "support/TestServer.h"

namespace AppEntry {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::RawBundle;
using testsupport::TestServer;

constexpr const char* kPatchPath = "/cdn/patch/demo/1.2.3/Android";

// The update in a process of its own, built beside this test program.
std::string ChildProgram() {
  return testsupport::BuiltProgram("tests", "update_child");
}

struct ChildResult {
  bool ended = false;
  int exitCode = -1;
  int signal = 0;
  std::string output;
};

// A v1 store installed by an earlier update, and the v2 patch the server offers: two bundles
// stay, the others change or are new, and the old files of the changed ones become foreign.
struct Versions {
  std::vector<RawBundle> v1, v2;
};
Versions MakeVersions(int kept, int changed, int added, size_t size) {
  Versions v;
  for (int i = 0; i < kept + changed; ++i) {
    const std::string name = "ui/b" + std::to_string(i);
    v.v1.push_back(RawBundle::Make(name, size, 0, 1));
    v.v2.push_back(i < kept ? v.v1.back() : RawBundle::Make(name, size + 100, 0, 2));
  }
  for (int i = 0; i < added; ++i)
    v.v2.push_back(RawBundle::Make("ui/new" + std::to_string(i), size + 7 * static_cast<size_t>(i), 0, 3));
  // The last new one is named by its MD5: a kill during its download leaves a short file that
  // only the check's hash can find.
  if (added > 0) v.v2.back().name = v.v2.back().md5;
  // The platform bundle, so that the game init after the update can start.
  v.v1.push_back(testsupport::PlatformBundle());
  v.v2.push_back(v.v1.back());
  return v;
}

class PatchKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(testsupport::DemoPackage() + "/resources", pkg_.path() + "/resources",
             fs::copy_options::recursive);
    const Json config{{"v", "1.2.3"},
                      {"vc", "45"},
                      {"channelId", "1"},
                      {"json", server_.Url("/cdn/dev/demo/server.json")},
                      {"serverList", server_.Url("/cluster")},
                      {"appTag", "demo"}};
    pkg_.Write("resources/appConfig.json", config.dump());
    const Json cluster{{"clusterId", 1}, {"gates", Json::array()}, {"hotupUrl", server_.Url("/cdn")}};
    server_.Route("/cluster", Json{{"clusters", Json{{"c1", cluster}}}}.dump());
    const Json item{{"download", "https://store.example/app"},
                    {"appRange", "1.0.0-2.0.0"},
                    {"resVer", "1.0.0.2"},
                    {"confirmDownloadSize", 30000}};
    server_.Route("/cdn/dev/demo/server.json", Json{{"Android", Json::array({item})}}.dump());
    server_.ServeFolder(kPatchPath, patch_.path());
  }

  // Serves `v2` as version 1.0.0.2, each bundle trickled so that downloads last a few frames.
  void Serve(const std::vector<RawBundle>& v2, size_t trickleBytes = 8192, int trickleMs = 10) {
    testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", v2);
    for (const RawBundle& b : v2)
      server_.SetFault(std::string(kPatchPath) + "/Resources/" + b.md5,
                       {.trickleBytes = trickleBytes, .trickleMs = trickleMs});
  }
  // A data folder with `v1` installed and checked, and two files no list names.
  void InstallOld(const std::string& data, const std::vector<RawBundle>& v1) {
    fs::remove_all(data);
    testsupport::WriteStoreFolder(data + "/Patches", "1.0.0.1", v1);
    ASSERT_EQ(platform::Files::WriteAtomic(data + "/Patches/old-download.tmp", "?"), "");
    ASSERT_EQ(platform::Files::WriteAtomic(data + "/Patches/stray", "?"), "");
    platform::PlayerPrefs(data + "/prefs.json").SetInt("RecordCheckMD5Result", 0);
  }

  ChildResult RunChild(const std::string& data, std::vector<std::string> extra = {}, double cap = 40) {
    std::vector<std::string> args{"--package", pkg_.path(), "--data", data};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string out = logs_.path() + "/child-" + std::to_string(++runs_) + ".txt";
    ChildResult r;
    {
      testsupport::SpawnedProgram child(ChildProgram(), args, out);
      r.ended = child.Wait(cap);
      child.Kill();
      r.exitCode = child.exitCode();
      r.signal = child.signal();
    }
    r.output = platform::Files::ReadAll(out).value_or("");
    return r;
  }

  // The store holds exactly the list and its bundles, each matching its MD5; the record is gone
  // and the next start will not need a check.
  void ExpectSoundStore(const std::string& data, const std::vector<RawBundle>& v2) {
    const std::string store = data + "/Patches";
    std::vector<std::string> expected{"version"};
    for (const RawBundle& b : v2) {
      expected.push_back(b.md5);
      EXPECT_EQ(DezezOvuridIrived::BundleUtility::GetMD5HashFromFile(store + "/" + b.md5), b.md5) << b.name;
    }
    EXPECT_THAT(platform::Files::ListFiles(store).value_or(std::vector<std::string>{}),
                ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(platform::Files::ReadAll(store + "/version"), testsupport::VersionListText("1.0.0.2", v2));
    EXPECT_EQ(platform::PlayerPrefs(data + "/prefs.json").GetInt("RecordCheckMD5Result", -1), 0);
  }

  TestServer server_;
  testsupport::TempDir pkg_, patch_, logs_, work_;
  int runs_ = 0;
};

TEST_F(PatchKillTest, AKillAtAnyNamedPointIsRecoveredByTheNextStart) {
  const Versions v = MakeVersions(2, 4, 4, 64 * 1024);
  Serve(v.v2);
  const char* points[] = {"record",        "download:1", "download:4", "download:8", "version-write",
                          "after-version", "check:2",    "check:9",    "deletion:2", "before-success"};
  for (const char* point : points) {
    SCOPED_TRACE(point);
    const std::string data = work_.path() + "/data";
    InstallOld(data, v.v1);
    const ChildResult killed = RunChild(data, {"--kill-at", point});
    ASSERT_TRUE(killed.ended);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
    EXPECT_THAT(killed.output, HasSubstr(std::string("KILLED ") + point));
    const ChildResult next = RunChild(data);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    EXPECT_THAT(next.output, HasSubstr("OUTCOME success"));
    ExpectSoundStore(data, v.v2);
  }
}

// Every store state a kill can leave, from kills at random moments of a larger patch; CI runs a
// few, scripts/random-kills runs 100 (LAUNCHER_RANDOM_KILLS).
TEST_F(PatchKillTest, KillsAtRandomMomentsAreAllRecovered) {
  const char* env = std::getenv("LAUNCHER_RANDOM_KILLS");
  const int trials = env ? std::atoi(env) : 8;
  const Versions v = MakeVersions(5, 15, 20, 48 * 1024);
  Serve(v.v2, 4096, 5);
  const std::string data = work_.path() + "/data";

  // How long a whole update takes here: the kills fall inside it.
  InstallOld(data, v.v1);
  const auto t0 = std::chrono::steady_clock::now();
  const ChildResult clean = RunChild(data);
  const double whole = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(clean.exitCode, 0) << clean.output;
  ExpectSoundStore(data, v.v2);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.05, whole);
  int kills = 0, recovered = 0, endedFirst = 0;
  std::map<std::string, int> phases;
  for (int attempt = 0; kills < trials && attempt < 3 * trials; ++attempt) {
    const double after = moment(random);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", attempt " + std::to_string(attempt) + ", kill after " +
                 std::to_string(after) + " s");
    InstallOld(data, v.v1);
    const std::string out = logs_.path() + "/random-" + std::to_string(attempt) + ".txt";
    {
      testsupport::SpawnedProgram child(ChildProgram(), {"--package", pkg_.path(), "--data", data}, out);
      const bool ended = child.Wait(after);
      child.Kill();
      // A run that ended before its moment was no kill: draw another moment.
      if (ended) {
        ++endedFirst;
        continue;
      }
    }
    ++kills;
    // Where the kill fell, from the last milestone the killed process logged.
    const std::string killedLog = platform::Files::ReadAll(out).value_or("");
    const char* phase = "start-up and the list request";
    for (const auto& [line, name] :
         {std::pair{"to download files", "downloads"}, std::pair{"RES_UPDATE_END", "list stored"},
          std::pair{"start check md5", "check"}, std::pair{"delete ", "check deletions"},
          std::pair{"StartGameInit", "after success"}})
      if (killedLog.find(line) != std::string::npos) phase = name;
    ++phases[phase];
    const ChildResult next = RunChild(data);
    EXPECT_EQ(next.exitCode, 0) << next.output;
    if (next.exitCode != 0) continue;
    ExpectSoundStore(data, v.v2);
    if (!HasFailure()) ++recovered;
  }
  EXPECT_EQ(kills, trials);
  EXPECT_EQ(recovered, kills);
  std::cout << "random kills: " << recovered << "/" << kills << " recovered (seed " << seed << ", update "
            << whole << " s, " << endedFirst << " runs ended before their moment); killed in:";
  for (const auto& [phase, n] : phases)
    std::cout << " " << phase << " " << n << ",";
  std::cout << "\n";
}

// A real ENOSPC on a small tmpfs mounted on the store (in the child's own mount namespace).
TEST_F(PatchKillTest, ARealFullDiskEndsInTheFailureBoxNeverInSuccess) {
  const RawBundle a = RawBundle::Make("ui/a", 4096);
  const RawBundle b = RawBundle::Make("ui/b", 4096);
  // Many Dynamic entries make the list itself large without anything to download.
  std::vector<RawBundle> bigList{a, b};
  for (int i = 0; i < 40000; ++i) {
    RawBundle d = RawBundle::Make("dyn/" + std::to_string(i), 0, 1, static_cast<uint32_t>(i));
    d.md5 = DezezOvuridIrived::BundleUtility::GetMD5HashFromBuffer(std::to_string(i));
    bigList.push_back(d);
  }
  // Honest sizes that pass the free-space check (whole MiB) but not the pages they take: just
  // under 1 MiB in all, twenty of the files wasting most of a page each, on 1 MiB free.
  std::vector<RawBundle> pages{RawBundle::Make("ui/tail", (1 << 20) - 1 - 20 * 4097)};
  for (int i = 0; i < 20; ++i)
    pages.push_back(RawBundle::Make("ui/small" + std::to_string(i), 4097));
  struct Case {
    const char* name;
    std::vector<RawBundle> list;
    std::string size;
    long long fill;
  };
  const Case cases[] = {
      {"the record write", {a, b}, "64k", 64 * 1024},
      {"the version write", bigList, "2m", (2 << 20) - (1 << 20) - 64 * 1024},
      {"a bundle", pages, "4m", (3 << 20) - 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(patch_.path() + "/Resources");
    // The files of the bundles to download; the list with every entry.
    std::vector<RawBundle> files;
    for (const RawBundle& b : c.list)
      if (b.location == 0) files.push_back(b);
    testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", files);
    ASSERT_EQ(platform::Files::WriteAtomic(patch_.path() + "/Resources/version_1.0.0.2",
                                           testsupport::VersionListText("1.0.0.2", c.list)),
              "");
    const std::string data = work_.path() + "/disk-" + std::to_string(runs_);
    const ChildResult r = RunChild(
        data, {"--tmpfs-store", c.size, "--fill", std::to_string(c.fill), "--download-timeout", "5"});
    if (r.exitCode == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.output;
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr("OUTCOME box Update failed."));
    EXPECT_THAT(r.output, HasSubstr("No space left on device"));
    EXPECT_THAT(r.output, ::testing::Not(HasSubstr("OUTCOME success")));
  }
}

// The free space the update compares with the patch is the store's own file system's: exactly the
// need (in whole MiB) or one byte less is refused, one MiB more goes on.
TEST_F(PatchKillTest, FreeSpaceAtTheLimitOnARealFileSystem) {
  const RawBundle a = RawBundle::Make("ui/a", 1 << 20);
  const RawBundle b = RawBundle::Make("ui/b", (1 << 20) + 4096);
  RawBundle c1 = RawBundle::Make("ui/c", (1 << 20) + 4097);
  // On a 4 MiB tmpfs the record takes one page before the free space is read.
  const long long page = 4096, size = 4 << 20;
  struct Case {
    const char* name;
    std::vector<RawBundle> list;
    long long freeAtCheck;
    bool refused;
  };
  const Case cases[] = {
      {"free space exactly the patch", {a, b}, (2 << 20) + page, true},
      {"free space one byte less than the patch", {a, c1}, (2 << 20) + page, true},
      {"one MiB more", {a, b}, (3 << 20) + page, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(patch_.path() + "/Resources");
    testsupport::WritePatchFolder(patch_.path(), "1.0.0.2", c.list);
    const std::string data = work_.path() + "/free-" + std::to_string(runs_);
    const ChildResult r = RunChild(
        data, {"--tmpfs-store", std::to_string(size), "--fill", std::to_string(size - page - c.freeAtCheck)});
    if (r.exitCode == 77) GTEST_SKIP() << "no tmpfs can be mounted here: " << r.output;
    if (c.refused) {
      EXPECT_THAT(r.output, HasSubstr("OUTCOME box Not enough storage space|")) << r.output;
    } else {
      EXPECT_THAT(r.output, HasSubstr("OUTCOME success")) << r.output;
    }
  }
}

}  // namespace
}  // namespace AppEntry
