// The patch update (AppUpdatePatchMgr) on its own, for bench/patch_update_vs_peers.sh, which runs
// the peers on the same files in the same run. Prints one line of "key=value" figures.
//   patch_update_bench --base=URL --res=VERSION --data=DIR [--ca=PEM] [--fps=N] [--downloads-only]
//       the whole update (or only up to the end of the downloads) of an empty store against the patch folder
//       URL (its list is URL + "Resources/version_" + VERSION): download_s (first download started to last
//       one done), files, bytes, check_s, max_check_frame_ms, files_per_s
//   patch_update_bench --check --data=DIR
//       only the check and repair of the store DIR/Patches (its "version" list), empty record
// Frames run back to back, or N a second on the wall clock. Exit code 1 when the update fails.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "hotupdate/AppUpdatePatchMgr.h"
#include "hotupdate/BundleUpdate.h"
#include "hotupdate/BundleUtility.h"
#include "platform/Engine.h"
#include "platform/Log.h"
#include "platform/WebRequest.h"

namespace {

using Clock = std::chrono::steady_clock;
using AppEntry::AppUpdatePatchMgr;
using DezezOvuridIrived::BundleUpdate;

// The prefix ends in "=", so with name "fps" the argument "--fps=30" matches and yields "30",
// while "--fps" alone doesn't. The first match wins, and "--base=" gives an empty string, which
// main treats as missing.
std::string Arg(int argc, char** argv, const char* name, const char* fallback = "") {
  std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  return fallback;
}
// Compares the whole argument, so "--check=1" does not set the flag "check".
bool Flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == std::string("--") + name) return true;
  return false;
}

// Answers every question with OK and remembers how the update ended.
class Owner : public DezezOvuridIrived::UpdateCallBackInterface {
 public:
  void OnUpdateFailed() override { failed = true; }
  void OnUpdateSuccess() override { succeeded = true; }
  void OnProgress(float) override {}
  void OnMessage(const std::string&, bool) override {}
  void OnPopUpMessageBoxTwo(const std::string&, const std::string& msg, const std::string&,
                            const std::string&, DezezOvuridIrived::PopupDelegate ok,
                            DezezOvuridIrived::PopupDelegate) override {
    std::fprintf(stderr, "question: %s (answered OK)\n", msg.c_str());
    // OK runs inside the call itself, so the update has its answer before this returns.
    if (ok) ok();
  }
  void OnPopUpMessageBox(const std::string& title, const std::string& msg, const std::string&,
                         DezezOvuridIrived::PopupDelegate) override {
    std::fprintf(stderr, "box: %s %s\n", title.c_str(), msg.c_str());
    // A box with a single button counts as the end of the update: its callback is dropped and the
    // main loop stops on the flag.
    failed = true;
  }
  bool failed = false;
  bool succeeded = false;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string base = Arg(argc, argv, "base"), res = Arg(argc, argv, "res"),
                    data = Arg(argc, argv, "data");
  const bool checkOnly = Flag(argc, argv, "check");
  const bool downloadsOnly = Flag(argc, argv, "downloads-only");
  const int fps = std::stoi(Arg(argc, argv, "fps", "0"));
  // The check reads nothing from a server, so it needs the data folder alone; bad usage exits with
  // 2, apart from the 1 of a failed run.
  if (data.empty() || (!checkOnly && (base.empty() || res.empty()))) {
    std::fprintf(stderr,
                 "usage: patch_update_bench --base=URL --res=VERSION --data=DIR [--ca=PEM] [--fps=N] "
                 "[--downloads-only]\n"
                 "       patch_update_bench --check --data=DIR\n");
    return 2;
  }
  platform::Log::SetConsole(false);
  std::atomic<bool> checkStarted{false};
  platform::Log::AddSink([&](platform::LogLevel level, const std::string& line) {
    // This log text is how a whole update reveals that its check began; if the wording changed,
    // checkStart would stay unset and max_check_frame_ms would stay 0.
    if (line.find("start check md5") != std::string::npos) checkStarted = true;
    if (level == platform::LogLevel::Error) std::fprintf(stderr, "%s\n", line.c_str());
  });
  platform::EngineConfig config;
  config.app.dataPath = data;
  config.app.packagePath = LAUNCHER_DEMO_PACKAGE_DIR;  // its build settings
  config.virtualClock = true;
  config.prefsFile = "-";
  // The engine comes before the first use of LocalAssetBundlePath, which depends on the data
  // folder configured above.
  platform::Engine engine(config);
  if (std::string ca = Arg(argc, argv, "ca"); !ca.empty()) platform::WebRequest::SetExtraCaFile(ca);
  BundleUpdate::localAppVer("1.0.0");
  BundleUpdate::BaseDownloadingURL = base;
  BundleUpdate::serverResVer = res;
  std::filesystem::create_directories(DezezOvuridIrived::BundleUtility::LocalAssetBundlePath());

  Owner owner;
  auto* patch = AppEntry::ComponentSingleton<AppUpdatePatchMgr>::CreateInstance(false, {}, "UpdateMgr");
  patch->Init(&owner);
  bool checkDone = false;
  if (checkOnly) {
    // The lambda captures nothing and takes its pointers as parameters: these are copied into the
    // coroutine's frame, whereas captures would die with the temporary lambda while the task is
    // still suspended.
    patch->StartTask([](AppUpdatePatchMgr* p, bool* done) -> platform::Task {
      platform::Task check = p->CheckAndRepair();
      co_await check;
      *done = true;
    }(patch, &checkDone));
  } else {
    patch->CheckAndUpdate(false);
  }

  const auto period =
      fps > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps))
              : Clock::duration::zero();
  // A default time point means "not seen yet" in the tests below.
  Clock::time_point downloadStart{}, downloadEnd{}, checkStart{}, checkEnd{};
  double maxCheckFrameMs = 0;
  bool wasDownloading = false;
  auto next = Clock::now();
  const auto begin = Clock::now();
  for (;;) {
    const auto frameStart = Clock::now();
    engine.RunFrame(fps > 0 ? 1.0 / fps : 1.0 / 60);
    const auto frameEnd = Clock::now();
    // The start is kept from the first rise of mIsDownloading, while the end moves with every
    // fall, so several rounds of downloads are measured as one span, gaps included.
    if (patch->mIsDownloading && !wasDownloading && downloadStart == Clock::time_point{})
      downloadStart = frameStart;
    if (!patch->mIsDownloading && wasDownloading) downloadEnd = frameEnd;
    wasDownloading = patch->mIsDownloading;
    if (checkOnly && checkStart == Clock::time_point{}) checkStart = frameStart;
    // The line was logged during the frame just run, so the check's time counts from that frame's
    // start.
    if (checkStarted && checkStart == Clock::time_point{}) checkStart = frameStart;
    // The frame that ends the check is still measured, since checkEnd is set further down.
    if (checkStart != Clock::time_point{} && checkEnd == Clock::time_point{})
      maxCheckFrameMs =
          std::max(maxCheckFrameMs, std::chrono::duration<double, std::milli>(frameEnd - frameStart).count());
    if (downloadsOnly && downloadEnd != Clock::time_point{}) break;
    if ((checkOnly && checkDone) || owner.succeeded) {
      checkEnd = frameEnd;
      break;
    }
    // The limit is real time, so a stalled update ends with exit code 1 rather than looping
    // forever.
    if (owner.failed || frameEnd - begin > std::chrono::minutes(20)) {
      std::fprintf(stderr, "the update failed: %s\n", patch->mError.value_or("").c_str());
      return 1;
    }
    if (fps > 0) {
      // Deadlines advance by a fixed period instead of restarting after each frame, so delays
      // don't add up. At 50 frames a second, a first frame of 25 ms misses its 20 ms deadline and
      // isn't followed by a sleep; the next has 15 ms left until 40 ms.
      next += period;
      std::this_thread::sleep_until(next);
    }
  }
  // checkDone says that the task ended, not that the files are right, so the store is tested once
  // more, outside the measured time.
  if (checkOnly && !patch->checkLocalAssets()) {
    std::fprintf(stderr, "the store did not pass the check\n");
    return 1;
  }
  const double checkS = std::chrono::duration<double>(checkEnd - checkStart).count();
  if (checkOnly) {
    std::printf("check_s=%.3f max_check_frame_ms=%.1f\n", checkS, maxCheckFrameMs);
    return 0;
  }
  // Without any download both points are unset and the difference is 0, which the rate below
  // guards against.
  const double downloadS = std::chrono::duration<double>(downloadEnd - downloadStart).count();
  // Bundles are stored under their MD5, so the name test leaves out the "version" list. Files
  // present before the run count too, hence the need for an empty store.
  size_t files = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(DezezOvuridIrived::BundleUtility::LocalAssetBundlePath()))
    if (DezezOvuridIrived::BundleUtility::IsValidMD5(entry.path().filename().string())) ++files;
  // The bytes are the updater's own total, not a sum over the folder; 300 files in 2.5 s would
  // print files_per_s=120.0.
  std::printf("download_s=%.3f bytes=%lld files=%zu files_per_s=%.1f check_s=%.3f max_check_frame_ms=%.1f\n",
              downloadS, static_cast<long long>(patch->patchesSize), files,
              downloadS > 0 ? static_cast<double>(files) / downloadS : 0.0, checkS, maxCheckFrameMs);
  return 0;
}
