// One bundle through the update's transport (BundleUpdate::DownloadFile: the bundle handler writes
// each chunk on the main thread) from a local server, for bench/download_file_vs_curl.sh, which
// runs curl on the same file in the same run. Prints one line of "key=value" figures.
//   download_file_bench --base=URL --md5=HEX --size=N --data=DIR [--ca=PEM] [--fps=N]
// URL is the patch folder (the file is URL + "Resources/" + HEX); frames run back to back, or N a
// second on the wall clock, when the figures are the main thread's busy time per frame (the
// frame minus its sleep). Exit code 1 when the download fails; the script checks the bytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Component.h"
#include "platform/Engine.h"
#include "platform/GameObject.h"
#include "platform/WebRequest.h"

namespace {

using Clock = std::chrono::steady_clock;
using DezezOvuridIrived::BundleUpdate;
using DezezOvuridIrived::BundleUtility;

class Host : public platform::Component {
  ENGINE_COMPONENT("Bench.DownloadHost")
};

std::string Arg(int argc, char** argv, const char* name, const char* fallback = "") {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string base = Arg(argc, argv, "base"), md5 = Arg(argc, argv, "md5"),
                    data = Arg(argc, argv, "data");
  const int64_t size = std::stoll(Arg(argc, argv, "size", "0"));
  const int fps = std::stoi(Arg(argc, argv, "fps", "0"));
  if (base.empty() || md5.empty() || data.empty()) {
    std::fprintf(
        stderr, "usage: download_file_bench --base=URL --md5=HEX --size=N --data=DIR [--ca=PEM] [--fps=N]\n");
    return 2;
  }
  platform::EngineConfig config;
  config.app.dataPath = data;
  config.app.packagePath = LAUNCHER_DEMO_PACKAGE_DIR;  // its build settings
  config.virtualClock = true;
  config.prefsFile = "-";
  platform::Engine engine(config);
  if (std::string ca = Arg(argc, argv, "ca"); !ca.empty()) platform::WebRequest::SetExtraCaFile(ca);
  BundleUpdate::localAppVer("1.0.0");
  BundleUpdate::BaseDownloadingURL = base;
  std::filesystem::create_directories(BundleUtility::LocalAssetBundlePath());

  auto* host = engine.CreateGameObject("host")->AddComponent<Host>();
  std::optional<std::string> error;
  bool done = false;
  DezezOvuridIrived::OnDownloadFileFinished finished = [&](const std::string&, int64_t,
                                                           const std::optional<std::string>& e) {
    error = e;
    done = true;
  };
  const auto period =
      fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
              : Clock::duration::zero();
  std::vector<double> busyMs;
  const auto start = Clock::now();
  host->StartTask(BundleUpdate::DownloadFile("bench/bundle", md5, finished, "Resources/",
                                             platform::FileMode::Create, size, {}, 0));
  auto next = Clock::now();
  while (!done) {
    const auto frameStart = Clock::now();
    engine.RunFrame(fps > 0 ? 1.0 / fps : 1.0 / 60);
    busyMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
    if (fps > 0) {
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  if (error) {
    std::fprintf(stderr, "download failed: %s\n", error->c_str());
    return 1;
  }
  std::sort(busyMs.begin(), busyMs.end());
  const double median = busyMs.empty() ? 0 : busyMs[busyMs.size() / 2];
  const double max = busyMs.empty() ? 0 : busyMs.back();
  std::printf("bytes=%lld seconds=%.4f MBps=%.1f frames=%zu busy_median_ms=%.4f busy_max_ms=%.4f\n",
              static_cast<long long>(size), took, static_cast<double>(size) / took / 1e6, busyMs.size(),
              median, max);
  return 0;
}
