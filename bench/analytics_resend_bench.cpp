// The analytics reporter's offline cache, for bench/analytics_resend_vs_curl.sh, which runs curl
// on the same bodies against the same server in the same run. Three modes, one line of
// "key=value" figures each:
//   analytics_resend_bench --make=N --dir=DIR [--short] [--no-bodies]
//       writes N cached records (DIR/data/dotReportNew.txt) and their post bodies, Base64 as the
//       reporter sends them (DIR/bodies/NNNNN), for curl's config. --short: records of a few keys
//       (about 40 bytes), so that 100,000 of them fit the cache's bound.
//   analytics_resend_bench --resend --url=URL --dir=DIR [--ca=PEM]
//       wakes a reporter on DIR/data and runs frames back to back until the server took every
//       cached record (the cache file is gone): the re-send at start; also the bytes the cache's
//       writer thread wrote meanwhile (its write calls, from /proc) beside the file's size.
//   analytics_resend_bench --sends=N --fps=F --lines=L --url=URL --dir=DIR [--ca=PEM]
//       with L records in the cache (kept: the URL answers an error), sends one record a frame
//       for N frames at F frames a second on the wall clock: the main thread's busy time per
//       frame (the frame minus its sleep).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "analytics/LocalAnalytics.h"
#include "core/AppSettings.h"
#include "platform/Crypto.h"
#include "platform/Engine.h"
#include "platform/Files.h"
#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/WebRequest.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Arg(int argc, char** argv, const char* name, const char* fallback = "") {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return fallback;
}
bool Flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == std::string("--") + name) return true;
  return false;
}

// A record as the reporter builds it (its 30 keys with values of the usual length).
std::string Record(int i) {
  platform::Json r = platform::Json::object();
  r["clusterId"] = "12";
  r["openId"] = "open-" + std::to_string(100000 + i);
  r["playerId"] = "p" + std::to_string(900000 + i);
  r["version"] = "1.0.0.0";
  r["localTime"] = int64_t{1700000000000} + i;
  r["packages"] = "com.demo.strategy";
  r["platformChannel"] = "1";
  r["deviceId"] = "9be3de057af23aeeddbc5c6b5b0a700e";
  r["eventName"] = "9";
  for (const char* key : {"afStatus", "mediaSource", "adSet", "country", "ms"})
    r[key] = "value-of-" + std::string(key);
  r["appsFlyerId"] = "1700000000000-0000000000000000001";
  r["advertisingId"] = "00000000-0000-4000-8000-000000000001";
  r["androidId"] = "00000000000000a1";
  for (const char* key :
       {"installTime", "afSiteId", "adGroupId", "adSetId", "agency", "campaign", "campaignId", "httpReferrer",
        "retargetingConversionType", "adMaterial", "adCategory"})
    r[key] = "value-of-" + std::string(key);
  r["language"] = "English";
  r["clientType"] = "1";
  return r.dump();
}

// A record of a few keys, about 40 bytes.
std::string ShortRecord(int i) {
  return R"({"eventName":"9","playerId":"p)" + std::to_string(1000000 + i) + "\"}";
}

int Make(int n, const std::string& dir, bool shortRecords, bool bodies) {
  std::filesystem::create_directories(dir + "/data");
  if (bodies) std::filesystem::create_directories(dir + "/bodies");
  std::string cache;
  for (int i = 0; i < n; ++i) {
    std::string line = shortRecords ? ShortRecord(i) : Record(i);
    cache += line + "\n";
    if (!bodies) continue;
    char name[32];
    std::snprintf(name, sizeof name, "/bodies/%05d", i);
    std::string body = platform::Base64Encode({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
    if (!platform::Files::WriteAtomic(dir + name, body).empty()) return 1;
  }
  if (!platform::Files::WriteAtomic(dir + "/data/dotReportNew.txt", cache).empty()) return 1;
  std::printf("records=%d cache_bytes=%zu\n", n, cache.size());
  return 0;
}

// The bytes that the thread named `name` passed to write calls so far ("wchar" of its /proc
// entry); 0 when no such thread runs.
uint64_t ThreadWrites(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    if (!std::getline(comm, threadName) || threadName != name) continue;
    std::ifstream io(task.path() / "io");
    for (std::string key; io >> key;) {
      uint64_t value = 0;
      io >> value;
      if (key == "wchar:") return value;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = Arg(argc, argv, "dir"), url = Arg(argc, argv, "url");
  if (std::string n = Arg(argc, argv, "make"); !n.empty())
    return Make(std::stoi(n), dir, Flag(argc, argv, "short"), !Flag(argc, argv, "no-bodies"));
  const bool resend = Flag(argc, argv, "resend");
  const int sends = std::stoi(Arg(argc, argv, "sends", "0"));
  if (dir.empty() || url.empty() || (!resend && sends <= 0)) {
    std::fprintf(
        stderr,
        "usage: analytics_resend_bench --make=N --dir=DIR [--short] [--no-bodies]\n"
        "       analytics_resend_bench --resend --url=URL --dir=DIR [--ca=PEM]\n"
        "       analytics_resend_bench --sends=N --fps=F --lines=L --url=URL --dir=DIR [--ca=PEM]\n");
    return 2;
  }
  platform::Log::SetConsole(false);  // a line per post would be the figure
  platform::EngineConfig config;
  config.app.dataPath = dir + "/data";
  config.app.packagePath = LAUNCHER_DEMO_PACKAGE_DIR;
  config.virtualClock = resend;
  config.prefsFile = "-";
  platform::Engine engine(config);
  if (std::string ca = Arg(argc, argv, "ca"); !ca.empty()) platform::WebRequest::SetExtraCaFile(ca);
  AppEntry::AppSettings::SetForTest("AnalyticsUrl", url);
  AppEntry::AppSettings::SetForTest("GeoIpUrl", std::nullopt);
  const std::string cacheFile = dir + "/data/dotReportNew.txt";

  if (resend) {
    std::error_code error;
    const uintmax_t fileBytes = std::filesystem::file_size(cacheFile, error);
    const auto start = Clock::now();
    engine.CreateGameObject("Analytics")->AddComponent<AppEntry::LocalAnalytics>();
    uint64_t frames = 0;
    while (platform::Files::Exists(cacheFile) || engine.RunningTaskCount() > 0) {
      engine.RunFrame(1.0 / 60);
      ++frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The reporter still holds the cache, so its writer thread is still there to ask.
    const uint64_t written = ThreadWrites("analytics-cache");
    std::printf("seconds=%.4f frames=%llu cache_bytes=%llu written_bytes=%llu\n", seconds,
                static_cast<unsigned long long>(frames),
                static_cast<unsigned long long>(error ? 0 : fileBytes),
                static_cast<unsigned long long>(written));
    return 0;
  }

  const int fps = std::stoi(Arg(argc, argv, "fps", "60"));
  const int lines = std::stoi(Arg(argc, argv, "lines", "10000"));
  if (Make(lines, dir, false, false) != 0) return 1;
  auto* reporter = engine.CreateGameObject("Analytics")->AddComponent<AppEntry::LocalAnalytics>();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
  std::vector<double> busyMs;
  auto next = Clock::now();
  for (int i = 0; i < sends; ++i) {
    const auto frameStart = Clock::now();
    reporter->SetExtParam("seq", std::to_string(i));
    reporter->LogCustomEvent("9");
    engine.RunFrame(1.0 / fps);
    busyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
    next += period;
    std::this_thread::sleep_until(next);
  }
  std::sort(busyMs.begin(), busyMs.end());
  std::printf("frames=%zu busy_median_ms=%.4f busy_p99_ms=%.4f busy_max_ms=%.4f\n", busyMs.size(),
              busyMs[busyMs.size() / 2], busyMs[busyMs.size() * 99 / 100], busyMs.back());
  return 0;
}
