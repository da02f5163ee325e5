// The framework downloader against a local static server, for bench/download_vs_peers.sh, which
// runs curl, wget and aria2c on the same files in the same run. It downloads the URLs listed in a
// file (one a line) through a Downloader component with threaded transfers, driving a real
// engine's frames, and prints one line of "key=value" figures:
//   download_bench --urls=FILE --out=DIR [--cap=BYTES] [--fps=N] [--seconds=S] [--ca=PEM]
//                  [--max-requests=N]
// Files go to DIR/<name>, written through DIR/<name>.part (a .part already there is resumed).
// --cap is MaxDownloadSpeed (default 0: no cap); frames run back to back, or N a second on the
// wall clock; --seconds stops after S seconds and reports the bytes received by then. "fetched" is
// the body bytes this run received, "rate" bytes per second over the run (or over S seconds).
// A failed download ends the program with exit code 1.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/DownloadRequest.h"
#include "framework/Downloader.h"
#include "platform/CurlSetup.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"

namespace {

using Clock = std::chrono::steady_clock;
using REVudid::DownloadContent;
using REVudid::DownloadRequest;

std::string Arg(int argc, char** argv, const char* name, const char* fallback = "") {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return fallback;
}

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string urlsFile = Arg(argc, argv, "urls"), out = Arg(argc, argv, "out");
  if (urlsFile.empty() || out.empty()) {
    std::fprintf(stderr,
                 "usage: %s --urls=FILE --out=DIR [--cap=BYTES] [--fps=N] [--seconds=S] [--ca=PEM] "
                 "[--max-requests=N]\n",
                 argv[0]);
    return 2;
  }
  int cap = std::stoi(Arg(argc, argv, "cap", "0"));
  int fps = std::stoi(Arg(argc, argv, "fps", "0"));
  double limit = std::stod(Arg(argc, argv, "seconds", "0"));
  int maxRequests = std::stoi(Arg(argc, argv, "max-requests", "5"));
  platform::SetExtraCaFile(Arg(argc, argv, "ca"));

  std::vector<std::string> urls;
  std::ifstream in(urlsFile);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) urls.push_back(line);

  platform::EngineConfig config;
  config.prefsFile = "-";  // no preferences file
  platform::Engine engine(config);
  auto* downloader = engine.CreateGameObject("downloader")->AddComponent<REVudid::Downloader>();
  downloader->MaxDownloadSpeed = cap;
  downloader->MaxRequests = static_cast<uint8_t>(maxRequests);

  std::vector<REVudid::DownloadRequestPtr> requests;
  std::vector<uint64_t> resumedFrom;
  for (auto& url : urls) {
    std::string name = url.substr(url.rfind('/') + 1);
    std::string save = out + "/" + name, part = save + ".part";
    std::error_code ec;
    uint64_t present = std::filesystem::exists(part) ? std::filesystem::file_size(part, ec) : 0;
    resumedFrom.push_back(present > 0 ? present - 1 : 0);  // the last byte present comes again
    requests.push_back(downloader->DownloadAsync(DownloadContent::Get(url, save, "", 0, part)));
  }

  auto start = Clock::now();
  auto period = fps > 0
                    ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
                    : Clock::duration::zero();
  auto next = start;
  uint64_t frames = 0;
  uint64_t bytesAtLimit = 0;
  auto received = [&] {
    uint64_t sum = 0;
    for (size_t i = 0; i < requests.size(); ++i)
      sum += requests[i]->downloadedBytes - std::min(requests[i]->downloadedBytes, resumedFrom[i]);
    return sum;
  };
  while (downloader->IsDownloading()) {
    engine.RunFrame(fps > 0 ? 1.0 / fps : 1.0 / 60);
    ++frames;
    if (limit > 0) {
      if (Seconds(Clock::now() - start) >= limit) break;
      bytesAtLimit = received();
    }
    if (fps > 0) {
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  double took = Seconds(Clock::now() - start);
  int failed = 0;
  for (auto& r : requests)
    if (limit <= 0 && r->result != DownloadRequest::Result::Success) {
      std::fprintf(stderr, "%s: %s\n", r->url().c_str(), r->error.c_str());
      ++failed;
    }
  uint64_t fetched = limit > 0 ? bytesAtLimit : received();
  double over = limit > 0 ? limit : took;
  std::printf("files=%zu fetched=%llu seconds=%.4f rate=%.0f MBps=%.1f frames=%llu failed=%d\n",
              requests.size(), static_cast<unsigned long long>(fetched), took, fetched / over,
              fetched / over / 1e6, static_cast<unsigned long long>(frames), failed);
  downloader->CancelAll();
  return failed ? 1 : 0;
}
