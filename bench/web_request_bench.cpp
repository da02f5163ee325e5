// The engine's web requests against a local static server, for bench/web_vs_curl.sh, which runs
// curl on the same files in the same run. Each mode drives a real engine's frames and prints one
// line of "key=value" figures:
//   web_request_bench --file=URL --out=PATH [--fps=N]   one download through the file handler;
//                                                       frames back to back, or N a second on
//                                                       the wall clock (busy time per frame)
//   web_request_bench --many=URL_PREFIX --count=N       N GETs one after another from a task
//                     [--fps=N]                         (URL_PREFIX + "%05d.bin"), buffer handler;
//                                                       frames back to back, or N a second
// Both report the process's threads (/proc/self/task) before the first request, after it and at
// the end. A failed request ends the program with exit code 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/WebRequest.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::WebRequest;

int Threads() {
  int n = 0;
  for ([[maybe_unused]] auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

std::string Arg(int argc, char** argv, const char* name, const char* fallback = "") {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return fallback;
}

struct ThreadCounts {
  int before = 0, afterFirst = 0;
};

// Fetches the files one after another, each request awaited by the task as game code does.
class Fetcher : public platform::Component {
  ENGINE_COMPONENT("Bench.Fetcher")
 public:
  std::string prefix;
  int count = 0;
  bool done = false;
  bool failed = false;
  uint64_t bytes = 0;
  ThreadCounts* threads = nullptr;

  platform::Task FetchAll() {
    for (int i = 0; i < count && !failed; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%05d.bin", i);
      auto req = WebRequest::Get(prefix + name);
      auto op = req->SendWebRequest();
      if (i == 0) threads->afterFirst = Threads();
      co_await platform::WaitFor(op);
      if (req->result() != WebRequest::Result::Success) {
        std::fprintf(stderr, "%s: %s\n", req->url().c_str(), req->error().c_str());
        failed = true;
      }
      bytes += req->downloadHandler()->text().size();
    }
    done = true;
  }
};

int RunMany(const std::string& prefix, int count, int fps) {
  platform::Engine engine(platform::EngineConfig{.app = {}, .virtualClock = true, .prefsFile = "-"});
  ThreadCounts threads;
  threads.before = Threads();
  auto* fetcher = engine.CreateGameObject("fetcher")->AddComponent<Fetcher>();
  fetcher->prefix = prefix;
  fetcher->count = count;
  fetcher->threads = &threads;
  auto start = Clock::now();
  fetcher->StartTask(fetcher->FetchAll());
  uint64_t frames = 0;
  auto period = fps > 0
                    ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                    : Clock::duration::zero();
  auto next = Clock::now();
  while (!fetcher->done) {
    engine.RunFrame(fps > 0 ? 1.0 / fps : 1.0 / 60);
    ++frames;
    if (fps > 0) {
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  double took = Seconds(Clock::now() - start);
  if (fetcher->failed) return 1;
  std::printf(
      "requests=%d bytes=%llu seconds=%.4f per_request_us=%.1f frames=%llu threads_before=%d "
      "threads_after_first=%d threads_after_all=%d\n",
      count, static_cast<unsigned long long>(fetcher->bytes), took, took * 1e6 / count,
      static_cast<unsigned long long>(frames), threads.before, threads.afterFirst, Threads());
  return 0;
}

int RunFile(const std::string& url, const std::string& out, int fps) {
  platform::Engine engine(platform::EngineConfig{.app = {}, .virtualClock = true, .prefsFile = "-"});
  int before = Threads();
  auto req = std::make_unique<WebRequest>(url, WebRequest::Method::Get);
  req->SetDownloadHandler(std::make_shared<platform::DownloadHandlerFile>(out));
  auto start = Clock::now();
  auto op = req->SendWebRequest();
  int afterFirst = Threads();
  std::vector<double> busyMs;
  auto period = fps > 0
                    ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                    : Clock::duration::zero();
  auto next = Clock::now();
  while (!op->isDone()) {
    auto frameStart = Clock::now();
    engine.RunFrame(fps > 0 ? 1.0 / fps : 1.0 / 60);
    busyMs.push_back(Seconds(Clock::now() - frameStart) * 1e3);
    if (fps > 0) {
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  double took = Seconds(Clock::now() - start);
  if (req->result() != WebRequest::Result::Success) {
    std::fprintf(stderr, "%s: %s\n", url.c_str(), req->error().c_str());
    return 1;
  }
  std::sort(busyMs.begin(), busyMs.end());
  double median = busyMs.empty() ? 0 : busyMs[busyMs.size() / 2];
  double max = busyMs.empty() ? 0 : busyMs.back();
  std::printf(
      "bytes=%llu seconds=%.4f MBps=%.1f frames=%zu busy_median_ms=%.4f busy_max_ms=%.4f "
      "threads_before=%d threads_after_first=%d threads_after_all=%d\n",
      static_cast<unsigned long long>(req->downloadedBytes()), took, req->downloadedBytes() / took / 1e6,
      busyMs.size(), median, max, before, afterFirst, Threads());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = Arg(argc, argv, "file"), many = Arg(argc, argv, "many");
  if (!file.empty())
    return RunFile(file, Arg(argc, argv, "out", "/dev/null"), std::stoi(Arg(argc, argv, "fps", "0")));
  if (!many.empty())
    return RunMany(many, std::stoi(Arg(argc, argv, "count", "2000")), std::stoi(Arg(argc, argv, "fps", "0")));
  std::fprintf(stderr, "usage: %s --file=URL --out=PATH [--fps=N] | --many=URL_PREFIX --count=N [--fps=N]\n",
               argv[0]);
  return 2;
}
